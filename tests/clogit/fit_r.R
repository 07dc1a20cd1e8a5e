# R's figures for the generated data sets, kept as fixtures so that the
# test needs no R. Run from this folder:
#   python3 generate.py --csv csv && Rscript fit_r.R csv r_figures.csv
# For each data set: the conditional logistic regression by the exact
# likelihood of Y on E1, E2, E12 (= E1*E2) and X within SET, fully
# converged; its coefficients and standard errors, the score and
# likelihood-ratio statistics of the model, for each term twice the drop
# in log likelihood when that coefficient alone is set to 0 at the
# estimates (the single-term test the program prints), and the terms R
# warns may have an infinite coefficient.
library(survival)
args <- commandArgs(trailingOnly = TRUE)
files <- sort(list.files(args[1], pattern = "\\.csv$", full.names = TRUE))
out <- file(args[2], "w")
writeLines("data,quantity,term,value", out)
terms <- c("E1", "E2", "E12", "X")
put <- function(name, quantity, term, value) {
  writeLines(sprintf("%s,%s,%s,%.12g", name, quantity, term, value), out)
}
for (f in files) {
  name <- sub("\\.csv$", "", basename(f))
  d <- read.csv(f)
  warned <- character(0)
  fit <- withCallingHandlers(
    clogit(Y ~ E1 + E2 + E12 + X + strata(SET), data = d, method = "exact"),
    warning = function(w) {
      warned <<- c(warned, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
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
    at <- suppressWarnings(clogit(Y ~ E1 + E2 + E12 + X + strata(SET), data = d,
                                  method = "exact", init = b0,
                                  control = coxph.control(iter.max = 0)))
    put(name, "lr_term", terms[k], 2 * (fit$loglik[2] - at$loglik[2]))
  }
  for (w in warned) {
    m <- regmatches(w, regexec("variable ([0-9, ]+);", w))[[1]]
    if (length(m) == 2) {
      for (v in as.integer(strsplit(m[2], ",")[[1]])) put(name, "infinite", terms[v], 1)
    } else {
      put(name, "warning", gsub("[, ]+", "_", w), 1)
    }
  }
}
close(out)
