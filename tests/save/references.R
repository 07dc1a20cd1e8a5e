# R's figures for the SAVE and COMBINE test, kept as fixtures so that the
# test needs no R. Run from this folder:
#   Rscript references.R
# It writes factor.csv (a design with a three-level factor, from a fixed
# seed) and figures.csv (data,analysis,term,quantity,value), every value
# with 17 significant digits.
#
# infert:  the worked example's infertility study, CASE ~ SPONT + INDUCED.
# endomet: the endometrial cancer study with -9 as missing,
#          D ~ GALL + EST + GALL:EST, and two combinations of its terms.
# bdendo11: the CSV of tests/csv, its No/Yes columns coded 1, 2 as USE
#          codes them, D ~ GALL * EST, and GALL + 2*GALL*EST: the odds
#          ratio of GALL where EST is Yes (as tests/csv/combine_bdendo11.R).
# factor:  m:n sets of 3 to 7 subjects, CASE ~ X + factor(F), the joint
#          test of F by the refit without it, and F=2 - F=3.
# Each model is fitted by the exact conditional likelihood; the Wald
# limits and the combinations come from coef() and vcov().
library(survival)

out <- file("figures.csv", "w")
writeLines("data,analysis,term,quantity,value", out)
put <- function(data, analysis, term, quantity, value) {
  writeLines(sprintf("%s,%s,%s,%s,%.17g", data, analysis, term, quantity, value), out)
}
control <- coxph.control(eps = 1e-14, toler.chol = 1e-15, iter.max = 100)
level <- 0.95
q <- qnorm(1 - (1 - level) / 2)

put_row <- function(data, analysis, term, est, se) {
  z <- est / se
  put(data, analysis, term, "estimate", est)
  put(data, analysis, term, "se", se)
  put(data, analysis, term, "z", z)
  put(data, analysis, term, "p", 2 * pnorm(-abs(z)))
  put(data, analysis, term, "lower", est - q * se)
  put(data, analysis, term, "upper", est + q * se)
  put(data, analysis, term, "or", exp(est))
  put(data, analysis, term, "or_lower", exp(est - q * se))
  put(data, analysis, term, "or_upper", exp(est + q * se))
}

# terms: STRATAFIT's names of the model's terms, in R's order.
put_fit <- function(data, fit, terms) {
  b <- coef(fit)
  V <- vcov(fit)
  for (k in seq_along(b)) put_row(data, "ESTIMATE", terms[k], b[k], sqrt(V[k, k]))
  put(data, "model", "", "loglik_null", fit$loglik[1])
  put(data, "model", "", "loglik", fit$loglik[2])
  put(data, "model", "", "aic", -2 * fit$loglik[2] + 2 * length(b))
  for (i in seq_along(b)) {
    for (j in seq_along(b)) put(data, "vcov", terms[i], terms[j], V[i, j])
  }
}

put_combination <- function(data, fit, text, multiples) {
  est <- sum(multiples * coef(fit))
  se <- sqrt(drop(t(multiples) %*% vcov(fit) %*% multiples))
  put_row(data, "COMBINE", text, est, se)
}

read_dat <- function(file, sep = "") {
  read.table(file, header = TRUE, comment.char = "!", sep = sep, strip.white = TRUE)
}

infert <- read_dat("../../examples/INFERT.DAT", sep = ",")
fit <- clogit(CASE ~ SPONT + INDUCED + strata(STRATUM), infert, method = "exact",
              control = control)
put_fit("infert", fit, c("SPONT", "INDUCED"))

endomet <- read_dat("../../examples/ENDOMET.DAT")
endomet[endomet == -9] <- NA
fit <- clogit(D ~ GALL + EST + GALL:EST + strata(SET), endomet, method = "exact",
              control = control)
put_fit("endomet", fit, c("GALL", "EST", "GALL*EST"))
put_combination("endomet", fit, "GALL+GALL*EST", c(1, 0, 1))
put_combination("endomet", fit, "2*EST-0.5*GALL*EST+GALL", c(1, 2, -0.5))

bdendo <- read.csv("../csv/bdendo11.csv")
bdendo$GALL <- as.numeric(bdendo$gall == "Yes") + 1
bdendo$EST <- as.numeric(bdendo$est == "Yes") + 1
fit <- clogit(d ~ GALL + EST + GALL:EST + strata(set), bdendo, method = "exact",
              control = control)
put_fit("bdendo11", fit, c("GALL", "EST", "GALL*EST"))
put_combination("bdendo11", fit, "GALL+2*GALL*EST", c(1, 0, 2))

set.seed(20261214)
rows <- list()
shapes <- list(c(1, 2), c(1, 4), c(2, 3), c(2, 5), c(1, 6), c(3, 4))
for (k in 1:90) {
  shape <- shapes[[(k - 1) %% length(shapes) + 1]]
  n <- sum(shape)
  case <- c(rep(1, shape[1]), rep(0, shape[2]))
  x <- round(rnorm(n) + 0.4 * case, 3)
  f <- ifelse(case == 1, sample(1:3, n, replace = TRUE, prob = c(0.3, 0.3, 0.4)),
              sample(1:3, n, replace = TRUE, prob = c(0.45, 0.3, 0.25)))
  rows[[k]] <- data.frame(SET = k, CASE = case, X = x, F = f)
}
design <- do.call(rbind, rows)
write.csv(design, "factor.csv", row.names = FALSE)
fit <- clogit(CASE ~ X + factor(F) + strata(SET), design, method = "exact", control = control)
put_fit("factor", fit, c("X", "F=2", "F=3"))
put_combination("factor", fit, "F=2-F=3", c(0, 1, -1))
without <- clogit(CASE ~ X + strata(SET), design, method = "exact", control = control)
statistic <- 2 * (fit$loglik[2] - without$loglik[2])
put("factor", "TEST", "F=2+F=3", "statistic", statistic)
put("factor", "TEST", "F=2+F=3", "p", pchisq(statistic, 2, lower.tail = FALSE))
close(out)
