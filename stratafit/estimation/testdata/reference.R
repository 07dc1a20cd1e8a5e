# Reference values for the estimation tests: exact conditional logistic
# regression by survival::clogit on the two example data sets. Run with
#   Rscript reference.R
# from this folder; the numbers it prints are recorded in
# reference_fit_test.cc (R itself is not needed to run the tests).
library(survival)

source("read_dat.R")

report <- function(title, formula, data) {
  fit <- clogit(formula, data = data, method = "exact",
                control = coxph.control(eps = 1e-12, toler.chol = 1e-14, iter.max = 100))
  s <- summary(fit)
  cat("==", title, "\n")
  cat("n used:", fit$n, " events:", fit$nevent, "\n")
  print(data.frame(coef = sprintf("%.6f", coef(fit)),
                   se = sprintf("%.6f", sqrt(diag(vcov(fit))))),
        row.names = names(coef(fit)))
  # The score test is taken at beta = 0; the likelihood-ratio test is
  # 2 (loglik(beta hat) - loglik(0)). Both correspond to the two model tests.
  cat(sprintf("score %.6f  lr %.6f  df %d\n", fit$score,
              2 * (fit$loglik[2] - fit$loglik[1]), length(coef(fit))))
}

endomet <- read_dat("../../../examples/ENDOMET.DAT")
endomet[endomet == -9] <- NA
infert <- read_dat("../../../examples/INFERT.DAT")

report("ENDOMET D = GALL + EST + HYP",
       D ~ GALL + EST + HYP + strata(SET), endomet)
# OB is missing (-9) for some subjects: those records are dropped.
report("ENDOMET D = GALL + EST + OB + GALL*EST",
       D ~ GALL + EST + OB + I(GALL * EST) + strata(SET), endomet)
report("INFERT CASE = SPONT + INDUCED",
       CASE ~ SPONT + INDUCED + strata(STRATUM), infert)
report("INFERT CASE = SPONT + INDUCED + EDUC + PARITY",
       CASE ~ SPONT + INDUCED + EDUC + PARITY + strata(STRATUM), infert)
