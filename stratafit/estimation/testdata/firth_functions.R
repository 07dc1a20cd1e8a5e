# The penalized conditional likelihood by enumeration and a general
# optimiser, for the reference figures of firth_reference.R and the
# golden transcript's check (tests/golden/stratafit_firth/check.R).
suppressMessages(library(brglm2))

source("read_dat.R")

# A design: a list of strata, each list(cases = matrix, controls = matrix).
prepare <- function(design) {
  lapply(design, function(s) {
    x <- rbind(s$cases, s$controls)
    m <- nrow(s$cases)
    sets <- combn(nrow(x), m)
    sums <- t(apply(sets, 2, function(ix) colSums(x[ix, , drop = FALSE])))
    if (ncol(x) == 1) sums <- matrix(sums, ncol = 1)
    list(sums = sums, observed = colSums(s$cases))
  })
}

lstar <- function(b, prepared) {
  k <- length(b)
  l <- 0
  info <- matrix(0, k, k)
  for (s in prepared) {
    e <- drop(s$sums %*% b)
    top <- max(e)
    w <- exp(e - top)
    p <- w / sum(w)
    l <- l + sum(s$observed * b) - top - log(sum(w))
    mu <- colSums(s$sums * p)
    info <- info + crossprod(s$sums * sqrt(p)) - outer(mu, mu)
  }
  d <- determinant(info, logarithm = TRUE)
  if (d$sign <= 0) return(-Inf)
  l + 0.5 * as.numeric(d$modulus)
}

information <- function(b, prepared) {
  k <- length(b)
  info <- matrix(0, k, k)
  for (s in prepared) {
    e <- drop(s$sums %*% b)
    w <- exp(e - max(e))
    p <- w / sum(w)
    mu <- colSums(s$sums * p)
    info <- info + crossprod(s$sums * sqrt(p)) - outer(mu, mu)
  }
  info
}

# Central differences with one Richardson step.
gradient <- function(f, b) {
  sapply(seq_along(b), function(i) {
    g <- function(h) {
      e <- replace(numeric(length(b)), i, h)
      (f(b + e) - f(b - e)) / (2 * h)
    }
    (4 * g(1e-4) - g(2e-4)) / 3
  })
}

# The maximum of f over b[free], from several starts.
maximise <- function(f, starts, free) {
  best <- NULL
  for (start in starts) {
    g <- function(v) { b <- start; b[free] <- v; f(b) }
    if (!any(free)) return(list(b = start, value = f(start)))
    fit <- optim(start[free], g, function(v) gradient(g, v), method = "BFGS",
                 control = list(fnscale = -1, reltol = 1e-16, maxit = 10000))
    fit <- optim(fit$par, g, function(v) gradient(g, v), method = "BFGS",
                 control = list(fnscale = -1, reltol = 1e-16, maxit = 10000))
    b <- start
    b[free] <- fit$par
    if (is.null(best) || fit$value > best$value) best <- list(b = b, value = fit$value)
  }
  best
}

firth <- function(design, critical = qchisq(0.95, 1)) {
  prepared <- prepare(design)
  k <- ncol(design[[1]]$cases)
  f <- function(b) lstar(b, prepared)
  starts <- list(rep(0, k))
  for (j in seq_len(k)) for (v in c(-3, 3)) starts[[length(starts) + 1]] <- replace(rep(0, k), j, v)
  hat <- maximise(f, starts, rep(TRUE, k))
  se <- sqrt(diag(solve(information(hat$b, prepared))))
  target <- hat$value - critical / 2
  rows <- lapply(seq_len(k), function(j) {
    free <- seq_len(k) != j
    profile <- function(c) {
      maximise(f, list(replace(hat$b, j, c), replace(rep(0, k), j, c)), free)$value
    }
    lr <- 2 * (hat$value - profile(0))
    limit <- function(side) {
      h <- max(se[j], 0.1)
      inside <- hat$b[j]
      repeat {
        c <- hat$b[j] + side * h
        if (profile(c) < target) break
        inside <- c
        h <- 2 * h
      }
      uniroot(function(c) profile(c) - target, sort(c(inside, c)), tol = 1e-11)$root
    }
    c(j, hat$b[j], se[j], lr, limit(-1), limit(1))
  })
  list(rows = rows, hat = hat$value, zero = f(rep(0, k)),
       global = 2 * (hat$value - f(rep(0, k))), b = hat$b, se = se)
}

# brglm2 on the within-pair differences, for a design of pairs.
brglm_pairs <- function(design) {
  d <- t(sapply(design, function(s) s$cases[1, ] - s$controls[1, ]))
  if (ncol(design[[1]]$cases) == 1) d <- matrix(d, ncol = 1)
  frame <- data.frame(y = 1, d)
  fit <- glm(y ~ . - 1, family = binomial, data = frame, method = "brglmFit",
             type = "AS_mean", epsilon = 1e-12, maxit = 1000)
  list(b = unname(coef(fit)), se = unname(sqrt(diag(vcov(fit)))))
}

write_design <- function(name, design, pairs = FALSE) {
  k <- ncol(design[[1]]$cases)
  critical <- qchisq(0.95, 1)
  result <- firth(design, critical)
  if (pairs) {
    b <- brglm_pairs(design)
    stopifnot(max(abs(b$b - result$b)) < 1e-6, max(abs(b$se - result$se)) < 1e-6)
    for (j in seq_len(k)) {
      result$rows[[j]][2] <- b$b[j]
      result$rows[[j]][3] <- b$se[j]
    }
  }
  cat(sprintf("DESIGN %s %d %.15g\n", name, k, critical))
  for (s in design) {
    cat(sprintf("S %d %d %s\n", nrow(s$cases), nrow(s$controls),
                paste(sprintf("%.15g", c(t(s$cases), t(s$controls))), collapse = " ")))
  }
  for (r in result$rows) cat(sprintf("T %d %s\n", r[1], paste(sprintf("%.10f", r[-1]), collapse = " ")))
  cat(sprintf("M %.10f %.10f %.10f\n", result$hat, result$zero, result$global))
  cat("END\n")
}

stratum <- function(cases, controls) {
  list(cases = as.matrix(cases), controls = as.matrix(controls))
}
