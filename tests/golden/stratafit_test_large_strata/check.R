# Checks this transcript against R: the same twelve matched sets of 12 to
# 279 subjects (D.DAT, from which files/D.SYS was made by dcv), fitted by
# survival::clogit on the exact conditional likelihood, each term dropped
# by drop1 (the likelihood-ratio test of the model refitted without it).
# Run from this folder:
#   Rscript check.R
# It prints the estimates, their standard errors and TEST's statistics
# and P values to the digits the report shows; R gives
#    X1  -0.8353  0.1062  70.9975  0.0000
#     E  0.6577  0.2005  10.6393  0.0011
library(survival)
source("../../../stratafit/estimation/testdata/read_dat.R")

d <- read_dat("D.DAT")
fit <- clogit(Y ~ X1 + E + strata(SET), data = d, method = "exact",
              control = coxph.control(eps = 1e-12, toler.chol = 1e-14, iter.max = 100))
dropped <- drop1(fit, test = "Chisq")
se <- sqrt(diag(vcov(fit)))
for (j in 1:2) {
  cat(sprintf("%3s  %.4f  %.4f  %.4f  %.4f\n", names(coef(fit))[j], coef(fit)[j], se[j],
              dropped$LRT[j + 1], dropped[["Pr(>Chi)"]][j + 1]))
}
