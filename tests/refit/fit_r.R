# R's figures for the refitting tests, kept as fixtures so that the test
# needs no R. Run from this folder:
#   python3 generate.py --csv csv && Rscript fit_r.R csv figures.csv
# For each analysis of cases.txt (on every generated data set where the data
# is GEN): the conditional logistic regression by the exact likelihood,
# fully converged, with a product A*B as its own column and a FACTOR
# variable as factor(); its coefficients and standard errors in model order,
# the score and likelihood-ratio statistics of the model with their degrees
# of freedom; for TEST alone drop1(..., test = "Chisq") on every term that
# no product contains (drop1's own scope), and
# for TEST A + B the anova() of the model without A and B against the
# model. A fit that R warns of (an infinite coefficient) is marked so.
library(survival)
args <- commandArgs(trailingOnly = TRUE)
out <- file(args[2], "w")
writeLines("case,quantity,term,value", out)
put <- function(case, quantity, term, value) {
  writeLines(sprintf("%s,%s,%s,%.12g", case, quantity, term, value), out)
}
read_dat <- function(file) {
  d <- read.table(file, header = TRUE, comment.char = "!", sep = if (grepl("INFERT", file)) "," else "",
                  strip.white = TRUE)
  d[d == -9] <- NA
  d
}
column <- function(term) gsub("\\*", "_x_", term)
split_terms <- function(text) trimws(strsplit(text, "\\+")[[1]])
control <- coxph.control(eps = 1e-10, iter.max = 200)

run_case <- function(case, d, stratum, response, factors, model, tests) {
  terms <- split_terms(model)
  rhs <- character(0)
  keep <- complete.cases(d[, unique(c(stratum, response, unlist(strsplit(terms, "\\*"))))])
  d <- d[keep, ]
  for (t in terms) {
    parts <- strsplit(t, "\\*")[[1]]
    if (length(parts) > 1 && any(parts %in% factors)) {
      # A product with a factor: one column for each combination of the
      # factors' levels but the lowest (the first factor's level changing
      # fastest), kept together as one matrix term.
      choices <- lapply(parts, function(p) {
        if (p %in% factors) sort(unique(d[[p]]))[-1] else NA
      })
      grid <- expand.grid(choices)
      m <- sapply(seq_len(nrow(grid)), function(i) {
        Reduce(`*`, lapply(seq_along(parts), function(k) {
          v <- d[[parts[k]]]
          if (is.na(grid[i, k])) v else as.numeric(v == grid[i, k])
        }))
      })
      d[[column(t)]] <- matrix(m, nrow = nrow(d))
    } else if (length(parts) > 1) {
      d[[column(t)]] <- Reduce(`*`, lapply(parts, function(p) d[[p]]))
    }
    rhs <- c(rhs, if (t %in% factors) sprintf("factor(%s)", t) else column(t))
  }
  label <- setNames(terms, rhs)
  f <- as.formula(sprintf("%s ~ %s + strata(%s)", response, paste(rhs, collapse = " + "), stratum))
  warned <- FALSE
  fit <- withCallingHandlers(
    eval(bquote(clogit(.(f), data = d, method = "exact", control = control))),
    warning = function(w) { warned <<- TRUE; invokeRestart("muffleWarning") })
  if (warned) { put(case, "warning", "", 1); return() }
  b <- coef(fit)
  se <- sqrt(diag(vcov(fit)))
  for (k in seq_along(b)) {
    put(case, "coef", k, ifelse(is.na(b[k]), 0, b[k]))
    put(case, "se", k, ifelse(is.na(b[k]), 0, se[k]))
  }
  df <- sum(!is.na(b))
  put(case, "score", "", fit$score)
  put(case, "lr", "", 2 * diff(fit$loglik))
  put(case, "df", "", df)
  put(case, "score_p", "", pchisq(fit$score, df, lower.tail = FALSE))
  put(case, "lr_p", "", pchisq(2 * diff(fit$loglik), df, lower.tail = FALSE))
  for (test in strsplit(tests, ";")[[1]]) {
    if (test == "*") {
      # The terms drop1 would drop by itself: those no product contains,
      # as drop.scope finds them on the model written with ":" products.
      written <- gsub("\\*", ":", terms)
      droppable <- drop.scope(terms(as.formula(paste("~", paste(written, collapse = " + ")))))
      kept <- rhs[written %in% droppable]
      dropped <- drop1(fit, scope = as.formula(paste("~", paste(kept, collapse = " + "))),
                       test = "Chisq")
      for (r in kept) {
        put(case, "test_df", label[[r]], dropped[r, "Df"])
        put(case, "test", label[[r]], dropped[r, "LRT"])
        if (dropped[r, "Df"] > 0) put(case, "test_p", label[[r]], dropped[r, "Pr(>Chi)"])
      }
    } else {
      named <- split_terms(test)
      left <- rhs[!(label[rhs] %in% named)]
      g <- as.formula(sprintf("%s ~ %s strata(%s)", response,
                              paste0(paste(left, collapse = " + "), if (length(left)) " +" else ""),
                              stratum))
      reduced <- eval(bquote(clogit(.(g), data = d, method = "exact", control = control)))
      a <- anova(reduced, fit)
      put(case, "joint_df", test, a[2, "Df"])
      put(case, "joint", test, a[2, "Chisq"])
      if (a[2, "Df"] > 0) put(case, "joint_p", test, a[2, "Pr(>|Chi|)"])
    }
  }
}

lines <- readLines("cases.txt")
lines <- lines[!grepl("^#", lines) & nzchar(lines)]
generated <- sort(list.files(args[1], pattern = "\\.csv$", full.names = TRUE))
for (line in lines) {
  f <- strsplit(line, "\\|")[[1]]
  f <- c(f, rep("", 7 - length(f)))
  factors <- strsplit(trimws(f[5]), " +")[[1]]
  if (f[2] == "GEN") {
    for (g in generated) {
      run_case(sprintf("%s/%s", f[1], sub("\\.csv$", "", basename(g))), read.csv(g), f[3], f[4],
               factors, f[6], f[7])
    }
  } else {
    run_case(f[1], read_dat(sprintf("../../examples/%s.DAT", f[2])), f[3], f[4], factors, f[6], f[7])
  }
}
close(out)
