# R's figures for the designs test (CLUSTER, WEIGHT, COUNTS), kept as
# fixtures so that the test needs no R. Run from this folder:
#   Rscript references.R
# It writes the data sets (matched.csv, counts.csv) from a fixed seed and
# the figures (figures.csv: data,quantity,term,value).
#
# matched: m:n sets of 2 to 14 subjects, a cluster ID shared by several
# sets and a frequency weight W for each set. The exact conditional
# likelihood is fitted by clogit(method = "exact"); each set's score at the
# estimates is computed here by enumerating the subsets of its size, and
# checked against numerical derivatives of the set's log likelihood
# (numDeriv). The robust variance is V = I^-1 (sum_c U_c U_c') I^-1 with
# no small-sample factor. Under WEIGHT the reference is the same data with
# each set repeated W times, fitted without weights.
#
# counts: three years of daily counts of events with two predictors, the
# stratum year x month x day of week, and the cluster year x month. The
# reference is gnm(quasipoisson, eliminate = stratum); the estimates and
# model-based SE are checked against clogit on the data expanded to one
# case set per event, whose cluster() variance is checked against the
# sandwich computed here.
library(survival)
library(numDeriv)
library(gnm)

out <- file("figures.csv", "w")
writeLines("data,quantity,term,value", out)
put <- function(name, quantity, term, value) {
  writeLines(sprintf("%s,%s,%s,%.12g", name, quantity, term, value), out)
}
control <- coxph.control(eps = 1e-13, toler.chol = 1e-14, iter.max = 100)

# ------------------------------------------------------------- matched sets
set.seed(20261214)
shapes <- list(c(1, 1), c(1, 3), c(2, 2), c(2, 4), c(3, 3), c(3, 5), c(1, 9), c(4, 6))
large <- list(c(3, 9), c(4, 10), c(2, 11))
make_sets <- function(shapes, count, first_set) {
  rows <- list()
  for (k in seq_len(count)) {
    shape <- shapes[[(k - 1) %% length(shapes) + 1]]
    n <- sum(shape)
    set <- first_set + k - 1
    x1 <- round(rnorm(n), 3)
    x2 <- rbinom(n, 1, 0.4)
    case <- c(rep(1, shape[1]), rep(0, shape[2]))
    # Cases a little higher on X1, more often exposed on X2.
    x1 <- x1 + 0.5 * case
    x2[case == 1] <- rbinom(shape[1], 1, 0.6)
    rows[[k]] <- data.frame(SET = set, CASE = case, X1 = x1, X2 = x2)
  }
  do.call(rbind, rows)
}
small <- make_sets(shapes, 64, 1)
big <- make_sets(large, 9, 101)
matched <- rbind(small, big)
sets <- unique(matched$SET)
# Clusters of one to five sets; weights 0 to 3.
set_id <- cumsum(c(1, rbinom(length(sets) - 1, 1, 0.35)))
set_w <- sample(0:3, length(sets), replace = TRUE, prob = c(0.1, 0.5, 0.25, 0.15))
matched$ID <- set_id[match(matched$SET, sets)]
matched$W <- set_w[match(matched$SET, sets)]
write.csv(matched, "matched.csv", row.names = FALSE)

# Each set's log likelihood and score at b by enumeration.
set_loglik <- function(d, b) {
  x <- as.matrix(d[, c("X1", "X2")])
  m <- sum(d$CASE)
  subsets <- combn(nrow(x), m)
  s <- t(apply(subsets, 2, function(a) colSums(x[a, , drop = FALSE])))
  sum(x[d$CASE == 1, ] %*% b) - log(sum(exp(s %*% b)))
}
set_score <- function(d, b) {
  x <- as.matrix(d[, c("X1", "X2")])
  m <- sum(d$CASE)
  subsets <- combn(nrow(x), m)
  s <- t(apply(subsets, 2, function(a) colSums(x[a, , drop = FALSE])))
  w <- exp(s %*% b - max(s %*% b))
  colSums(x[d$CASE == 1, , drop = FALSE]) - colSums(s * as.vector(w)) / sum(w)
}

sandwich <- function(d, b, vc, weight) {
  by_set <- split(d, d$SET)
  u <- t(sapply(by_set, function(s) set_score(s, b)))
  # The scores against numerical derivatives of each set's log likelihood.
  for (i in seq_along(by_set)) {
    g <- grad(function(bb) set_loglik(by_set[[i]], bb), b)
    stopifnot(max(abs(g - u[i, ])) < 1e-7)
  }
  w <- sapply(by_set, function(s) if (weight) s$W[1] else 1)
  id <- sapply(by_set, function(s) s$ID[1])
  keep <- w > 0
  uc <- rowsum(u[keep, , drop = FALSE] * w[keep], id[keep])
  list(v = vc %*% crossprod(uc) %*% vc, clusters = nrow(uc))
}

put_fit <- function(name, b, vc, robust) {
  se <- sqrt(diag(vc))
  rse <- sqrt(diag(robust$v))
  for (k in seq_along(b)) {
    put(name, "coef", names(b)[k], b[k])
    put(name, "se", names(b)[k], se[k])
    put(name, "robust_se", names(b)[k], rse[k])
  }
  put(name, "clusters", "", robust$clusters)
  put(name, "robust_wald", "", drop(t(b) %*% solve(robust$v) %*% b))
}

fit_exact <- function(d) {
  clogit(CASE ~ X1 + X2 + strata(SET), data = d, method = "exact", control = control)
}

# Every set, under LIMITS OFF (sets of up to 14 subjects).
fit <- fit_exact(matched)
put_fit("matched_cluster", coef(fit), vcov(fit), sandwich(matched, coef(fit), vcov(fit), FALSE))
# The sets of at most 10 subjects, under LIMITS ON or OFF.
fit <- fit_exact(small)
small$ID <- matched$ID[matched$SET <= 64]
small$W <- matched$W[matched$SET <= 64]
put_fit("small_cluster", coef(fit), vcov(fit), sandwich(small, coef(fit), vcov(fit), FALSE))

# WEIGHT: the sets repeated W times, fitted without weights.
repeated <- do.call(rbind, lapply(split(matched, matched$SET), function(s) {
  if (s$W[1] == 0) return(NULL)
  do.call(rbind, lapply(seq_len(s$W[1]), function(r) transform(s, SET = SET * 10 + r)))
}))
fit <- fit_exact(repeated)
put_fit("matched_weight", coef(fit), vcov(fit), sandwich(matched, coef(fit), vcov(fit), TRUE))
put("matched_weight", "weight_sum", "", sum(set_w))

# ------------------------------------------------------------------ infert
# One case a set, where the exact likelihood and Breslow's coincide, so
# clogit's own cluster() variance is the reference; AGE is matched, so
# clustering by it joins sets.
infert_dat <- read.table("../../examples/INFERT.DAT", header = TRUE, comment.char = "!",
                         sep = ",", strip.white = TRUE)
for (by in c("STRATUM", "AGE")) {
  f <- as.formula(paste("CASE ~ SPONT + INDUCED + strata(STRATUM) + cluster(", by, ")"))
  fit <- clogit(f, data = infert_dat, method = "breslow", control = control)
  name <- paste0("infert_", tolower(by))
  b <- coef(fit)
  for (k in seq_along(b)) {
    put(name, "coef", names(b)[k], b[k])
    put(name, "se", names(b)[k], sqrt(diag(fit$naive.var))[k])
    put(name, "robust_se", names(b)[k], sqrt(diag(vcov(fit)))[k])
  }
  put(name, "clusters", "", length(unique(infert_dat[[by]])))
  put(name, "robust_wald", "", drop(t(b) %*% solve(vcov(fit)) %*% b))
}

# ------------------------------------------------------------------ counts
set.seed(7305)
day <- seq(as.Date("2019-01-01"), as.Date("2021-12-31"), by = "day")
n <- length(day)
year <- as.integer(format(day, "%Y"))
month <- as.integer(format(day, "%m"))
dow <- as.integer(format(day, "%u"))
temp <- round(15 - 10 * cos(2 * pi * (as.integer(format(day, "%j")) - 20) / 365) +
                rnorm(n, 0, 3), 1)
pm <- round(pmax(2, rgamma(n, shape = 4, scale = 6)), 1)
level <- rnorm(length(unique(year * 100 + month)), 0, 0.2)[match(year * 100 + month,
                                                                 unique(year * 100 + month))]
mu <- exp(log(6) + level + 0.004 * pm - 0.01 * temp + 0.05 * (dow <= 5))
# Overdispersed: a negative binomial of size 8.
y <- rnbinom(n, mu = mu, size = 8)
counts <- data.frame(STRATUM = year * 1000 + month * 10 + dow, DAY = seq_len(n), Y = y,
                     PM = pm, TEMP = temp, MONTH = year * 100 + month)
counts <- counts[order(counts$STRATUM, counts$DAY), ]
write.csv(counts, "counts.csv", row.names = FALSE)

q <- gnm(Y ~ PM + TEMP, family = quasipoisson, eliminate = factor(STRATUM), data = counts,
         control = gnm.control(tolerance = 1e-12, iterMax = 200))
bq <- coef(q)[c("PM", "TEMP")]
vq <- vcov(q, dispersion = 1)[c("PM", "TEMP"), c("PM", "TEMP")]
with_events <- tapply(counts$Y, counts$STRATUM, sum) > 0
days_with_events <- sum(counts$STRATUM %in% names(with_events)[with_events])
mu_hat <- fitted(q)
keep <- counts$STRATUM %in% names(with_events)[with_events]
pearson <- sum(((counts$Y - mu_hat)^2 / mu_hat)[keep])
phi <- pearson / (days_with_events - sum(with_events) - 2)
stopifnot(abs(phi / summary(q)$dispersion - 1) < 1e-6)

# The same model as conditional logistic sets, one a event.
expanded <- counts[rep(seq_len(n), counts$Y), ]
expanded$EVENT <- seq_len(nrow(expanded))
sets_of <- lapply(seq_len(nrow(expanded)), function(e) {
  s <- counts[counts$STRATUM == expanded$STRATUM[e], ]
  s$CASE <- as.integer(s$DAY == expanded$DAY[e])
  s$SET <- e
  s
})
sets_of <- do.call(rbind, sets_of)
cl <- clogit(CASE ~ PM + TEMP + strata(SET) + cluster(MONTH), data = sets_of,
             method = "breslow", control = control)
stopifnot(max(abs(coef(cl) - bq)) < 1e-8)
stopifnot(max(abs(sqrt(diag(cl$naive.var)) / sqrt(diag(vq)) - 1)) < 1e-7)

# The sandwich by strata: U_s = sum_t y_t x_t - n_s sum_t p_t x_t.
x <- as.matrix(counts[, c("PM", "TEMP")])
eta <- drop(x %*% bq)
u <- do.call(rbind, lapply(split(seq_len(n), counts$STRATUM), function(i) {
  p <- exp(eta[i] - max(eta[i]))
  p <- p / sum(p)
  colSums(counts$Y[i] * x[i, , drop = FALSE]) - sum(counts$Y[i]) * colSums(p * x[i, , drop = FALSE])
}))
month_of <- tapply(counts$MONTH, counts$STRATUM, function(v) v[1])
uc <- rowsum(u, month_of[rownames(u)])
vr <- vq %*% crossprod(uc) %*% vq
stopifnot(max(abs(sqrt(diag(vr)) / sqrt(diag(vcov(cl))) - 1)) < 1e-7)

for (k in 1:2) {
  term <- names(bq)[k]
  put("counts", "coef", term, bq[k])
  put("counts", "se", term, sqrt(vq[k, k]))
  put("counts", "quasi_se", term, sqrt(phi * vq[k, k]))
  put("counts", "robust_se", term, sqrt(vr[k, k]))
}
put("counts", "phi", "", phi)
put("counts", "pearson", "", pearson)
put("counts", "events", "", sum(counts$Y))
put("counts", "clusters", "", nrow(uc))
put("counts", "robust_wald", "", drop(t(bq) %*% solve(vr) %*% bq))
close(out)
