# Checks this transcript's FIRTH report against R: 300 matched pairs
# (FAR.DAT, from which files/FAR.SYS was made by dcv) with a dose X taken
# in small steps and one case far out at X = 20. Firth's penalized
# likelihood has two maxima here: one near 0, made by the information of
# the pair far out, and the higher one near the ordinary estimates. For
# pairs l* is that of brglm2's bias-reduced logistic regression without
# intercept on the within-pair differences; started from 0 brglm2 finds
# the lower maximum (X .1229, l* -201.6824), started from the ordinary
# estimates the higher one. The profile limits are found here by
# maximising l* over E with X held (and over X with E held), and uniroot.
# Run from this folder:
#   Rscript check.R
# R gives
#   l* at estimate -121.1785, at 0 -203.9796, global LR 165.6022
#   X  34.9922  4.0872  162.6704  27.5234  43.6656
#   E   0.8012  0.2644    9.7593   0.2943   1.3325
suppressMessages(library(brglm2))
source("../../../stratafit/estimation/testdata/read_dat.R")

d <- read_dat("FAR.DAT")
cases <- d[d$D == 1, ]
controls <- d[d$D == 0, ]
stopifnot(all(cases$SET == controls$SET))
x <- cbind(X = cases$X - controls$X, E = cases$E - controls$E)

lstar <- function(b) {
  eta <- drop(x %*% b)
  p <- plogis(eta)
  info <- crossprod(x * sqrt(p * (1 - p)))
  sum(plogis(eta, log.p = TRUE)) + 0.5 * as.numeric(determinant(info)$modulus)
}
fit <- suppressWarnings(glm(y ~ X + E - 1, family = binomial, data = data.frame(y = 1, x),
                            method = "brglmFit", type = "AS_mean", epsilon = 1e-12,
                            maxit = 1000, start = c(35, 0.8)))
b <- coef(fit)
se <- sqrt(diag(vcov(fit)))
top <- lstar(b)
cat(sprintf("l* at estimate %.4f, at 0 %.4f, global LR %.4f\n", top, lstar(c(0, 0)),
            2 * (top - lstar(c(0, 0)))))
# The most l* with term j held at c, over the other term near its estimate.
profile <- function(j, c) {
  f <- function(v) { p <- b; p[j] <- c; p[-j] <- v; lstar(p) }
  optimize(f, b[-j] + c(-5, 5), maximum = TRUE, tol = 1e-12)$objective
}
target <- top - qchisq(0.95, 1) / 2
for (j in 1:2) {
  lr <- 2 * (top - profile(j, 0))
  limit <- function(side) {
    h <- se[j]
    while (profile(j, b[j] + side * h) > target) h <- 2 * h
    uniroot(function(c) profile(j, c) - target, sort(c(b[j], b[j] + side * h)),
            tol = 1e-12)$root
  }
  cat(sprintf("%s  %.4f  %.4f  %.4f  %.4f  %.4f\n", colnames(x)[j], b[j], se[j], lr,
              limit(-1), limit(1)))
}
