# Reference values for the exact tests of one binary exposure: R's
# mantelhaen.test(exact = TRUE) on 2 x 2 x K tables, one table per design.
# Run with
#   Rscript exact_reference.R > exact_reference.txt
# from this folder; the tests read exact_reference.txt (R is not needed to
# run them).
#
# Each design is a list of strata; a stratum is (cases, controls, exposed
# cases, exposed controls). Each output line holds the design name, the
# strata as c/n/a/b groups, then
#   p     mantelhaen.test's two-sided P value
#   or    its conditional MLE of the odds ratio (Inf at the upper end)
#   lo hi its 95% limits (uniroot's default accuracy)
#   mle   the conditional MLE recomputed here to full accuracy
#   tlo thi the limits recomputed here to full accuracy
# The full-accuracy figures solve the same equations on the same
# distribution (the convolution of the strata's hypergeometric laws) with
# uniroot(tol = 1e-13) on the log odds ratio.

designs <- list(
  pairs_1to1 = list(c(1, 1, 1, 0), c(1, 1, 1, 0), c(1, 1, 0, 1), c(1, 1, 1, 1),
                    c(1, 1, 1, 0), c(1, 1, 0, 0), c(1, 1, 1, 0), c(1, 1, 1, 0)),
  sets_1to4 = list(c(1, 4, 1, 1), c(1, 4, 0, 2), c(1, 4, 1, 0), c(1, 4, 1, 3),
                   c(1, 4, 0, 1), c(1, 4, 1, 1), c(1, 4, 0, 0), c(1, 4, 1, 2)),
  sets_2to3 = list(c(2, 3, 1, 1), c(2, 3, 2, 1), c(2, 3, 0, 2), c(2, 3, 1, 0),
                   c(2, 3, 2, 2)),
  mixed = list(c(1, 1, 1, 0), c(2, 5, 1, 2), c(3, 3, 2, 1), c(1, 9, 1, 4),
               c(4, 2, 3, 2), c(2, 2, 0, 1)),
  protective = list(c(1, 3, 0, 2), c(1, 3, 0, 1), c(2, 2, 0, 2), c(1, 2, 1, 1),
                    c(1, 5, 0, 3)),
  separated = list(c(1, 3, 1, 0), c(1, 3, 1, 1), c(2, 2, 1, 0), c(1, 4, 1, 2),
                   c(1, 2, 0, 0)),
  # 60 sets of 1:4 (5^60 case sets), exposure patterns in a fixed cycle.
  sixty_1to4 = lapply(0:59, function(i) c(1, 4, as.numeric(i %% 3 == 0 || i %% 7 == 1), i %% 5)),
  # 200 sets of 5:5 (252^200 case sets): the weights pass any double range.
  two_hundred_5to5 = lapply(0:199, function(i) c(5, 5, (i * 7) %% 6, (i * 3) %% 5))
)

table_of <- function(strata) {
  k <- length(strata)
  x <- array(0, c(2, 2, k))
  for (i in seq_len(k)) {
    s <- strata[[i]]
    # rows: exposed, unexposed; columns: case, control
    x[, , i] <- matrix(c(s[3], s[1] - s[3], s[4], s[2] - s[4]), 2, 2)
  }
  x
}

# The conditional law of the number of exposed cases given every margin.
density_of <- function(strata) {
  lo <- 0; d <- 1
  for (s in strata) {
    m <- s[3] + s[4]          # exposed in the stratum
    n <- s[1] + s[2] - m      # unexposed
    k <- s[1]                 # cases
    a <- max(0, k - n):min(k, m)
    di <- dhyper(a, m, n, k)
    # Direct convolution: an FFT would leave noise far above the true
    # tails of a long run of strata.
    d <- as.vector(outer(d, di)) |> split(outer(seq_along(d), seq_along(di), "+")) |>
      vapply(sum, 0)
    lo <- lo + min(a)
  }
  list(support = lo + seq_along(d) - 1, d = d / sum(d))
}

tilted <- function(law, beta) {
  w <- log(law$d) + beta * law$support
  w <- exp(w - max(w))
  w / sum(w)
}

full_accuracy <- function(law, x, alpha = 0.05) {
  s <- law$support; keep <- law$d > 0; s <- s[keep]; law$d <- law$d[keep]
  law$support <- s
  lo <- min(s); hi <- max(s)
  root <- function(f) uniroot(f, c(-30, 30), tol = 1e-13)$root
  mle <- if (x == lo) -Inf else if (x == hi) Inf else
    root(function(b) sum(s * tilted(law, b)) - x)
  tlo <- if (x == lo) -Inf else root(function(b) sum(tilted(law, b)[s >= x]) - alpha / 2)
  thi <- if (x == hi) Inf else root(function(b) sum(tilted(law, b)[s <= x]) - alpha / 2)
  c(mle, tlo, thi)
}

for (name in names(designs)) {
  strata <- designs[[name]]
  r <- mantelhaen.test(table_of(strata), exact = TRUE)
  x <- sum(sapply(strata, function(s) s[3]))
  full <- full_accuracy(density_of(strata), x)
  groups <- paste(sapply(strata, function(s) paste(s, collapse = "/")), collapse = ",")
  cat(name, groups,
      sprintf("%.15g", c(r$p.value, r$estimate, r$conf.int[1], r$conf.int[2],
                         exp(full[1]), exp(full[2]), exp(full[3]))), "\n")
}
