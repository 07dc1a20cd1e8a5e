# Writes bdendo11.csv, the endometrial cancer study of the Epi package as R
# users save it (factors as quoted texts, missing values as empty cells),
# and controls_first.csv, the same rows sorted as R's natural
# d[order(d$set, d$d), ] leaves them; prints clogit's figures, which the
# STRATAFIT transcripts of these files are checked against.
#   Rscript make_bdendo11.R   (in tests/csv)
library(Epi)
library(survival)
data(bdendo11)
write.csv(bdendo11, "bdendo11.csv", na = "", row.names = FALSE)
write.csv(bdendo11[order(bdendo11$set, bdendo11$d), ], "controls_first.csv", na = "",
          row.names = FALSE)
fit <- clogit(d ~ gall + ob + strata(set), data = bdendo11)
options(digits = 10)
print(cbind(coef = coef(fit), se = sqrt(diag(vcov(fit)))))
print(fit$loglik)
print(summary(fit)$conf.int)
