# Checks this transcript against R: 600 matched sets of one case and three
# controls in MANY.DAT (from which files/MANY.SYS was made by dcv), with
# the factors A, B and C of 34 levels each and a continuous X: 100 terms,
# fitted under LIMITS OFF. R fits the same model by survival::clogit on the
# exact conditional likelihood. Run from this folder:
#   Rscript check.R
# Its output is kept in r_figures.txt: all 100 estimates and standard errors
# there equal the transcript's to the digits shown.
# It prints each term's estimate and standard error to the digits the
# report shows, then the likelihood-ratio and score statistics.
library(survival)
source("../../../stratafit/estimation/testdata/read_dat.R")

d <- read_dat("MANY.DAT")
fit <- clogit(Y ~ factor(A) + factor(B) + factor(C) + X + strata(SET), data = d,
              method = "exact",
              control = coxph.control(eps = 1e-12, toler.chol = 1e-14, iter.max = 100))
se <- sqrt(diag(vcov(fit)))
cat(sprintf("%-12s %.4f %.4f\n", names(coef(fit)), coef(fit), se), sep = "")
cat(sprintf("likelihood ratio %.4f  score %.4f  df %d\n", 2 * diff(fit$loglik), fit$score,
            length(coef(fit))))
