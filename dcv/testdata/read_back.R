# Reads system files written by dcv with R's foreign::read.systat and prints
# every variable name and value (17 significant digits, NA for missing), so
# that the values an outside reader sees can be compared with dcv's own.
#
# From a scratch directory holding READBACK.DAT (beside this script):
#   printf 'READBACK.DAT\n\nD\nY\nC\n-9\nRBDOUBLE\n\n' | dcv
#   printf 'READBACK.DAT\n\nS\nY\nC\n-9\nRBSINGLE\n\n' | dcv
#   Rscript read_back.R RBDOUBLE.SYS RBSINGLE.SYS
library(foreign)
for (file in commandArgs(trailingOnly = TRUE)) {
  data <- read.systat(file, to.data.frame = TRUE)
  cat("file", file, "\n")
  cat("names", names(data), "\n")
  for (i in seq_len(nrow(data))) {
    values <- unlist(data[i, ])
    cat("case", i, ifelse(is.na(values), "NA", sprintf("%.17g", values)), "\n")
  }
  comment <- attr(data, "comment")
  if (!is.null(comment)) cat("comment", comment, sep = "\n")
}
