# Reference figures for the penalized conditional likelihood tests
# (firth_test.cc). Run with
#   Rscript firth_reference.R > firth_reference.txt
# from this folder; R is not needed to run the tests.
#
# For every design, l*(b) = l(b) + 1/2 log det I(b) is computed here by
# enumerating every case set of each stratum (combn), and maximised by a
# general optimiser with a numerical gradient from several starts; the
# profile penalized likelihood of a term is maximised over the others the
# same way, its limits are found by uniroot, and the penalized LR test of
# a term is 2 [l*(estimate) - max l* with the term at 0]. For sets of pairs
# the estimates and standard errors are those of brglm2's bias-reduced
# (Firth) logistic regression without intercept on the within-pair
# differences, which maximises the same penalized likelihood; the script
# stops if the two ways disagree.
#
# Output, one block per design:
#   DESIGN name terms critical
#   S cases controls x... (the cases' rows, then the controls' rows)
#   T term estimate se lr lower upper
#   M l*(estimate) l*(0) global-lr
#   END
source("firth_functions.R")


# 10 pairs, only the case exposed: complete separation.
ten <- lapply(1:10, function(i) stratum(matrix(1, 1, 1), matrix(0, 1, 1)))
write_design("ten_pairs_separated", ten, pairs = TRUE)

# ENDOMET: the case and the first control of each set, GALL + HYP.
endomet <- read_dat("../../../examples/ENDOMET.DAT")
pairs <- lapply(split(endomet, endomet$SET), function(s) {
  stratum(as.matrix(s[s$D == 1, c("GALL", "HYP")][1, ]),
          as.matrix(s[s$D == 0, c("GALL", "HYP")][1, ]))
})
write_design("endomet_pairs", unname(pairs), pairs = TRUE)

# Generated pairs, three terms: a binary exposure, a continuous one and
# their product.
set.seed(19)
gen_pairs <- lapply(1:30, function(i) {
  e <- rbinom(2, 1, c(0.45, 0.3))
  z <- round(rnorm(2, c(0.4, 0), 1), 2)
  x <- cbind(e, z, e * z)
  stratum(x[1, , drop = FALSE], x[2, , drop = FALSE])
})
write_design("generated_pairs", gen_pairs, pairs = TRUE)

# RARE: 1 case and 3 controls in each of 20 sets; EXPO only in cases.
rare <- read_dat("../../../examples/RARE.DAT")
rare_design <- lapply(split(rare, rare$SET), function(s) {
  stratum(as.matrix(s[s$CASE == 1, c("EXPO", "SMOKE")]),
          as.matrix(s[s$CASE == 0, c("EXPO", "SMOKE")]))
})
write_design("rare_1_3", unname(rare_design))

# m:n sets of 2 to 7 subjects with 1 to 3 cases: a binary and a
# continuous term, once overlapping and once with the binary term
# separating.
gen_mn <- function(separated) {
  lapply(1:18, function(i) {
    cases <- 1 + (i %% 3)
    controls <- 1 + (i %% 4)
    n <- cases + controls
    e <- rbinom(n, 1, 0.4)
    z <- round(rnorm(n), 2)
    if (separated) e <- c(rep(1, cases), rep(0, controls)) * rbinom(1, 1, 0.5)
    x <- cbind(e, z)
    stratum(x[seq_len(cases), , drop = FALSE], x[cases + seq_len(controls), , drop = FALSE])
  })
}
write_design("m_to_n", gen_mn(FALSE))
write_design("m_to_n_separated", gen_mn(TRUE))

# Seven sets of 2 cases and 4 controls, every term infinite without the
# penalty: with E2 fixed far below its estimate, l* has a lower maximum
# that a start from the estimate reaches; the profile is the higher one.
seven <- read_dat("firth_seven_strata.DAT")
seven$F2 <- as.numeric(seven$F == 2)
seven$F3 <- as.numeric(seven$F == 3)
seven_terms <- c("E2", "C", "Z", "F2", "F3")
seven_design <- lapply(split(seven, seven$SET), function(s) {
  stratum(as.matrix(s[s$Y == 1, seven_terms]), as.matrix(s[s$Y == 0, seven_terms]))
})
write_design("seven_strata_two_branches", unname(seven_design))
