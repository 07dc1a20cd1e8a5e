# COMBINE's reference: the odds ratio of GALL among women with EST = Yes in
# clogit(d ~ gall + est + gall:est + strata(set)) on bdendo11.csv, from
# coef() and vcov(), and the fit's log likelihoods for SAVE's model file.
#   Rscript combine_bdendo11.R   (in tests/csv)
library(survival)
d <- read.csv("bdendo11.csv")
d$g <- as.numeric(d$gall == "Yes") + 1
d$e <- as.numeric(d$est == "Yes") + 1
fit <- clogit(d ~ g + e + I(g * e) + strata(set), data = d)
b <- coef(fit)
V <- vcov(fit)
c <- c(1, 0, 2)  # GALL + 2*GALL*EST: the change in g's effect at e = 2 (EST = Yes)
est <- sum(c * b)
se <- sqrt(drop(t(c) %*% V %*% c))
z <- est / se
q <- qnorm(0.975)
options(digits = 15)
print(c(estimate = est, se = se, z = z, p = 2 * pnorm(-abs(z)),
        or = exp(est), or_lower = exp(est - q * se), or_upper = exp(est + q * se)))
print(fit$loglik)
print(V)
