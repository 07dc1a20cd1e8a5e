# Reference figures for the penalized conditional likelihood on strata far
# beyond the size whose case sets are listed (firth_test.cc), where the
# program sums each stratum by the recursion over its subjects. Run with
#   Rscript firth_large_reference.R > firth_large_reference.txt
# from this folder; R is not needed to run the tests.
#
# The strata have few cases, so that R can still list every case set of
# each (combn): l*(b) = l(b) + 1/2 log det I(b) is computed from them and
# maximised as in firth_reference.R (firth_functions.R). Output as there.
source("firth_functions.R")

set.seed(2718)
# A binary exposure E, more common among the cases, and a continuous Z.
large_stratum <- function(cases, controls) {
  n <- cases + controls
  e <- rbinom(n, 1, c(rep(0.5, cases), rep(0.3, controls)))
  z <- round(rnorm(n, c(rep(0.3, cases), rep(0, controls))), 2)
  x <- cbind(e, z)
  stratum(x[seq_len(cases), , drop = FALSE], x[cases + seq_len(controls), , drop = FALSE])
}
# Strata of 300 subjects with 1 case, of 120 with 2 and of 40 with 3, and
# two small ones that are listed.
design <- list(large_stratum(1, 299), large_stratum(2, 118), large_stratum(1, 299),
               large_stratum(3, 37), large_stratum(1, 4), large_stratum(2, 3),
               large_stratum(1, 299), large_stratum(2, 298))
write_design("large_strata", design)
