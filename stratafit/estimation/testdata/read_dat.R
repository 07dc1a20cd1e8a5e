# Reads a data file of examples/: "!" comment lines, a header line of
# names, then rows of numbers separated by blanks or commas. Sourced by
# reference.R and firth_functions.R.
read_dat <- function(name) {
  lines <- readLines(name)
  lines <- lines[!startsWith(lines, "!")]
  fields <- strsplit(trimws(gsub(",", " ", lines)), " +")
  header <- fields[[1]]
  values <- do.call(rbind, lapply(fields[-1], as.numeric))
  d <- as.data.frame(values)
  names(d) <- header
  d
}
