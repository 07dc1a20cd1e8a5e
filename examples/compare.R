# The example models fitted by exact conditional logistic regression in R's
# survival package, for the comparison table in the README.
# Run from the examples folder: Rscript compare.R
library(survival)
read_dat <- function(file, sep = "") {
  read.table(file, header = TRUE, comment.char = "!", sep = sep, strip.white = TRUE)
}
endomet <- read_dat("ENDOMET.DAT")
endomet[endomet == -9] <- NA
infert <- read_dat("INFERT.DAT", sep = ",")
show <- function(title, fit) {
  cat("\n", title, "\n")
  print(round(cbind(coef = coef(fit), se = sqrt(diag(vcov(fit)))), 4))
  cat("score", round(fit$score, 4), " LR", round(2 * diff(fit$loglik), 4), "\n")
}
show("INFERT1", clogit(CASE ~ SPONT + INDUCED + strata(STRATUM), infert, method = "exact"))
show("INFERT2", clogit(CASE ~ SPONT * INDUCED + strata(STRATUM), infert, method = "exact"))
# INFERT3: INDUCED as a factor, and TEST's rows by drop1.
fit3 <- clogit(CASE ~ SPONT + factor(INDUCED) + strata(STRATUM), infert, method = "exact")
show("INFERT3", fit3)
print(drop1(fit3, test = "Chisq"))
show("ENDOMET1", clogit(D ~ GALL + EST + strata(SET), endomet, method = "exact"))
show("ENDOMET2", clogit(D ~ GALL + EST + HYP + OB + strata(SET), endomet, method = "exact"))
show("ENDOMET3", clogit(D ~ GALL * EST + strata(SET), endomet, method = "exact"))
# ENDOMET4 with its single-term LR statistics: twice the drop in log
# likelihood when one coefficient alone is set to 0 at the estimates.
fit4 <- clogit(D ~ GALL + EST + GALL:EST + OB + strata(SET), endomet, method = "exact")
show("ENDOMET4", fit4)
for (k in seq_along(coef(fit4))) {
  b0 <- coef(fit4)
  b0[k] <- 0
  at <- suppressWarnings(clogit(D ~ GALL + EST + GALL:EST + OB + strata(SET), endomet,
                                method = "exact", init = b0,
                                control = coxph.control(iter.max = 0)))
  cat(names(b0)[k], "LR", round(2 * (fit4$loglik[2] - at$loglik[2]), 4), "\n")
}
# DEATHS1: the case-crossover analysis of daily deaths under COUNTS, by the
# quasi-Poisson model with the strata eliminated; the robust variance by
# month is checked against R in tests/designs (references.R).
library(gnm)
deaths <- read_dat("DEATHS.DAT")
q <- gnm(DEATHS ~ PM + TEMP, family = quasipoisson, eliminate = factor(STRATUM), data = deaths,
         control = gnm.control(tolerance = 1e-12, iterMax = 200))
cat("\n DEATHS1 \n")
print(round(cbind(coef = coef(q), se = sqrt(diag(vcov(q, dispersion = 1))),
                  quasi_se = sqrt(diag(vcov(q)))), 6))
cat("dispersion", round(summary(q)$dispersion, 4), "\n")
