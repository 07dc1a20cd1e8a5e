# Profile penalized likelihood limits of Firth's conditional likelihood on
# DIAB.DAT (1,000 sets of one case and four controls, six terms), for
# run_firth_large.py. Run once with
#   Rscript reference.R > reference.txt
# from this folder; the test itself needs no R.
#
# Every set has one case, so its case sets are its subjects and
#   l(b) = sum over sets of [x_case'b - log sum_i exp(x_i'b)],
#   I(b) = sum over sets of the covariance of x under p_i ~ exp(x_i'b),
#   l*(b) = l(b) + 1/2 log det I(b).
# l* is maximised by optim (BFGS, a central-difference gradient) from
# several starts; the profile of a term is the maximum over the others
# with the term held, from the last point's solution and from the
# estimate, and a limit is where the profile falls by qchisq(.95, 1) / 2,
# bracketed by doubling steps and found by uniroot. The unpenalized fit is
# checked against survival's clogit on the way.
suppressMessages(library(survival))

d <- read.table("DIAB.DAT", header = TRUE)
terms <- c("AGE", "BMI", "SMOKE", "DIAB", "HYP", "ALC")
k <- length(terms)
sets <- split(seq_len(nrow(d)), d$SET)
stopifnot(all(lengths(sets) == 5), all(sapply(sets, function(i) sum(d$D[i])) == 1))
# x[s, i, ] is subject i of set s, the case first.
x <- array(0, c(length(sets), 5, k))
for (s in seq_along(sets)) {
  rows <- sets[[s]][order(-d$D[sets[[s]]])]
  x[s, , ] <- as.matrix(d[rows, terms])
}

lstar <- function(b, penalty = TRUE) {
  eta <- matrix(flat %*% b, dim(x)[1], 5)
  top <- apply(eta, 1, max)
  w <- exp(eta - top)
  tot <- rowSums(w)
  l <- sum(eta[, 1] - top - log(tot))
  if (!penalty) return(l)
  p <- w / tot
  info <- matrix(0, k, k)
  for (r in seq_len(k)) {
    mr <- rowSums(p * x[, , r])
    for (q in r:k) {
      mq <- rowSums(p * x[, , q])
      info[r, q] <- info[q, r] <- sum(rowSums(p * x[, , r] * x[, , q]) - mr * mq)
    }
  }
  det <- determinant(info, logarithm = TRUE)
  if (det$sign <= 0) return(-Inf)
  l + 0.5 * as.numeric(det$modulus)
}

flat <- matrix(x, ncol = k)

# Steps in each term's own units: the spread of its values.
unit <- apply(x, 3, sd)
gradient <- function(f, v) {
  sapply(seq_along(v), function(i) {
    h <- 1e-5 / unit[i]
    e <- replace(numeric(length(v)), i, h)
    (f(v + e) - f(v - e)) / (2 * h)
  })
}

maximise <- function(starts, free) {
  best <- NULL
  for (start in starts) {
    g <- function(v) { b <- start; b[free] <- v; lstar(b) }
    par <- start[free]
    for (round in 1:3) {
      fit <- optim(par, g, function(v) gradient(g, v), method = "BFGS",
                   control = list(fnscale = -1, reltol = 1e-15, maxit = 1000,
                                  parscale = 1 / unit[free]))
      par <- fit$par
    }
    b <- start
    b[free] <- par
    if (is.null(best) || fit$value > best$value) best <- list(b = b, value = fit$value)
  }
  best
}

ref <- clogit(D ~ AGE + BMI + SMOKE + DIAB + HYP + ALC + strata(SET), data = d,
              control = coxph.control(eps = 1e-12, iter.max = 50))
stopifnot(abs(lstar(coef(ref), FALSE) - ref$loglik[2]) < 1e-6)

hat <- maximise(list(coef(ref), rep(0, k)), rep(TRUE, k))
critical <- qchisq(0.95, 1)
target <- hat$value - critical / 2
cat(sprintf("M %.10f %.10f\n", hat$value, lstar(rep(0, k))))
for (j in seq_len(k)) {
  free <- seq_len(k) != j
  warm <- hat$b
  profile <- function(c) {
    m <- maximise(list(replace(warm, j, c), replace(hat$b, j, c)), free)
    warm <<- m$b
    m$value
  }
  se <- sqrt(diag(solve(-optimHess(hat$b, lstar))))[j]
  limits <- sapply(c(-1, 1), function(side) {
    warm <<- hat$b
    inside <- hat$b[j]
    h <- se
    repeat {
      c <- hat$b[j] + side * h
      if (profile(c) < target) break
      inside <- c
      h <- 2 * h
    }
    uniroot(function(c) profile(c) - target, sort(c(inside, c)), tol = 1e-10)$root
  })
  cat(sprintf("T %s %.10f %.10f %.10f\n", terms[j], hat$b[j], limits[1], limits[2]))
}
