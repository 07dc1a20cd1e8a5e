# R's conditional MLE, standard error and model likelihood-ratio statistic
# for the designs of fit_test.cc's shifted-predictor test (the same data,
# built by the same formulas). Run: Rscript shift_reference.R > shift_reference.txt
library(survival)

designs <- list()
# Six pairs of a calendar year.
designs$year <- data.frame(
  S = rep(1:6, each = 2), Y = rep(c(1, 0), 6),
  X = c(1950, 1948, 1955, 1956, 1961, 1958, 1947, 1946, 1952, 1953, 1959, 1957))
# Eight pairs of a covariate near 1000, within 0.4 of it.
d <- c(0.4, -0.4, 0.1, -0.2, 0.3, 0.3, -0.1, 0.2, 0.4, 0.0, -0.3, -0.4, 0.2, -0.2, 0.0, 0.1)
designs$near1000 <- data.frame(S = rep(1:8, each = 2), Y = rep(c(1, 0), 8), X = 1000 + d)
# Forty pairs of a year and a binary smoking term.
i <- 1:40
designs$year_smoking <- data.frame(
  S = rep(i, each = 2), Y = rep(c(1, 0), 40),
  X = as.vector(rbind(1943 + (i * 7) %% 13, 1940 + (i * 5) %% 13)),
  Z = as.vector(rbind(as.numeric(i %% 3 != 0), as.numeric(i %% 4 == 0))))

for (name in names(designs)) {
  data <- designs[[name]]
  terms <- if ("Z" %in% names(data)) "X + Z" else "X"
  fit <- clogit(as.formula(paste("Y ~", terms, "+ strata(S)")), data = data,
                method = "exact", control = coxph.control(eps = 1e-12, toler.chol = 1e-15, iter.max = 100))
  lr <- 2 * (fit$loglik[2] - fit$loglik[1])
  for (k in seq_along(coef(fit)))
    cat(sprintf("%s %s coef %.6f se %.6f lr %.6f\n", name, names(coef(fit))[k],
                coef(fit)[k], sqrt(diag(vcov(fit)))[k], lr))
}
