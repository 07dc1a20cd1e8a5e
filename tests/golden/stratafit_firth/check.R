# Checks the FIRTH reports of this transcript against an independent
# computation: enumeration of the case sets and a general optimiser
# (stratafit/estimation/testdata/firth_functions.R). Run from this folder:
#   Rscript check.R
# It prints, for each design, every term's estimate, standard error,
# penalized LR statistic and P value and the profile limits, then l* at the
# estimate and at 0 and the global test, to the digits the report shows.
setwd("../../../stratafit/estimation/testdata")
source("firth_functions.R")

show <- function(name, design, level) {
  critical <- qchisq(level / 100, 1)
  r <- firth(design, critical)
  cat(name, "\n")
  for (row in r$rows) {
    cat(sprintf("  term %d  %.4f  %.4f  %.4f  %.4f   %.4f  %.4f\n", row[1], row[2], row[3], row[4],
                pchisq(row[4], 1, lower.tail = FALSE), row[5], row[6]))
  }
  k <- length(r$rows)
  cat(sprintf("  l* %.4f  l*(0) %.4f  global %.4f  P %.4f\n", r$hat, r$zero, r$global,
              pchisq(r$global, k, lower.tail = FALSE)))
}

row <- function(...) matrix(c(...), nrow = 1)
rows <- function(...) do.call(rbind, list(...))
term_row <- function(e1, e2, e3, z) row(e1, e2, e3, z, e1 * e2)
sep <- list(
  stratum(term_row(1, 0, 0, 0.3), rows(term_row(0, 0, 1, 1.2), term_row(0, 0, 0, -0.4), term_row(1, 0, 0, 0.1))),
  stratum(term_row(0, 1, 1, -1.1), rows(term_row(0, 0, 0, 0.5), term_row(1, 1, 1, 0.7))),
  stratum(term_row(1, 1, 0, 0.2), rows(term_row(0, 1, 0, 0.9), term_row(1, 0, 1, -0.3))),
  stratum(term_row(0, 0, 1, 0.6), rows(term_row(0, 0, 0, 0.4), term_row(0, 0, 1, 1.9), term_row(0, 0, 0, 2.2))),
  stratum(term_row(0, 0, 0, 1.5), term_row(0, 0, 1, -0.2)),
  stratum(term_row(1, 0, 1, -0.5), rows(term_row(0, 1, 0, 0.8), term_row(1, 1, 0, -0.9), term_row(0, 0, 1, 0.0))),
  stratum(term_row(0, 1, 0, 0.0), term_row(1, 0, 0, 1.0)))
show("SEP: E1 E2 E3 Z E1*E2, level 95", sep, 95)

pair <- function(case, control, n) rep(list(stratum(row(case), row(control))), n)
pairs <- c(pair(c(1, 1), c(0, 0), 3), pair(c(0, 1), c(1, 0), 2), pair(c(0, 0), c(1, 0), 5),
           pair(c(1, 0), c(0, 0), 4), pair(c(1, 1), c(1, 1), 2))
show("PAIRS: OB EST, level 90", pairs, 90)

# EXACT.SYS of the golden fixtures: X and X*K.
xk <- function(x, k) c(x, x * k)
exact <- list(stratum(row(xk(1, 2)), rows(row(xk(0, 2)), row(xk(1, 2)))),
              stratum(row(xk(0, 5)), rows(row(xk(0, 5)), row(xk(1, 5)))),
              stratum(row(xk(1, 1)), row(xk(0, 1))))
show("EXACT: X X*K, level 95", exact, 95)
