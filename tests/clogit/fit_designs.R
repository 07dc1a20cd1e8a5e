# R's figures for the studies of designs.py, kept as fixtures so that the
# test needs no R. Run from this folder:
#   python3 designs.py --csv csv && Rscript fit_designs.R csv r_designs.csv
# For each study: the conditional logistic regression by the exact
# likelihood of Y on X1..Xk within SET, fully converged; its coefficients
# and standard errors, the score and likelihood-ratio statistics of the
# model, and for each term twice the drop in log likelihood when that
# coefficient alone is set to 0 at the estimates (the program's LR rows).
library(survival)
args <- commandArgs(trailingOnly = TRUE)
files <- sort(list.files(args[1], pattern = "\\.csv$", full.names = TRUE))
out <- file(args[2], "w")
writeLines("data,quantity,term,value", out)
put <- function(name, quantity, term, value) {
  writeLines(sprintf("%s,%s,%s,%.12g", name, quantity, term, value), out)
}
for (f in files) {
  name <- sub("\\.csv$", "", basename(f))
  d <- read.csv(f)
  terms <- setdiff(names(d), c("SET", "Y"))
  form <- as.formula(paste("Y ~", paste(terms, collapse = " + "), "+ strata(SET)"))
  control <- coxph.control(eps = 1e-12, toler.chol = 1e-14, iter.max = 50)
  fit <- clogit(form, data = d, method = "exact", control = control)
  b <- coef(fit)
  se <- sqrt(diag(vcov(fit)))
  for (k in seq_along(terms)) {
    put(name, "coef", terms[k], b[k])
    put(name, "se", terms[k], se[k])
  }
  put(name, "score", "", fit$score)
  put(name, "lr", "", 2 * diff(fit$loglik))
  for (k in seq_along(terms)) {
    b0 <- b
    b0[k] <- 0
    at <- clogit(form, data = d, method = "exact", init = b0,
                 control = coxph.control(iter.max = 0))
    put(name, "lr_term", terms[k], 2 * (fit$loglik[2] - at$loglik[2]))
  }
}
close(out)
