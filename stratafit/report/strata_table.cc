#include "stratafit/report/strata_table.h"

#include <algorithm>
#include <map>
#include <utility>

namespace {

// The characters of a whole number as I editing writes it.
int digits_of(std::int64_t v) {
  int n = v < 0 ? 2 : 1;
  // The magnitude as unsigned: the most negative value has no positive twin.
  const auto u = static_cast<std::uint64_t>(v);
  for (std::uint64_t a = v < 0 ? 0 - u : u; a >= 10; a /= 10) ++n;
  return n;
}

// The field of the table: I4 while every value leaves a blank before it,
// else one wider than the widest value, for every row of every group.
int field_width(const StrataData& data) {
  int widest = 3;
  for (int i = 0; i < data.strata; ++i) {
    widest = std::max({widest, digits_of(data.stratum_id[i]), digits_of(data.case_count[i]),
                       digits_of(data.control_count[i])});
  }
  return widest + 1;
}

// The table's layouts for each field width, I4 (as the table always was)
// to I21 (the widest 64-bit value with its sign and a blank): as many strata
// to a group as keep a line within 80 characters after the 10 of the row's
// name. Row k is the field of width 4 + k.
struct TableLayout {
  int per_group;
  LayoutText ids;
  LayoutText cases;
  LayoutText controls;
};
constexpr int kWidestField = 21;
constexpr TableLayout kTableLayouts[] = {
    {15, "/, \"  Stratum \", 15I4, END", "\"    Cases \", 15I4, END", "\" Controls \", 15I4, END"},
    {14, "/, \"  Stratum \", 14I5, END", "\"    Cases \", 14I5, END", "\" Controls \", 14I5, END"},
    {11, "/, \"  Stratum \", 11I6, END", "\"    Cases \", 11I6, END", "\" Controls \", 11I6, END"},
    {10, "/, \"  Stratum \", 10I7, END", "\"    Cases \", 10I7, END", "\" Controls \", 10I7, END"},
    {8, "/, \"  Stratum \", 8I8, END", "\"    Cases \", 8I8, END", "\" Controls \", 8I8, END"},
    {7, "/, \"  Stratum \", 7I9, END", "\"    Cases \", 7I9, END", "\" Controls \", 7I9, END"},
    {7, "/, \"  Stratum \", 7I10, END", "\"    Cases \", 7I10, END", "\" Controls \", 7I10, END"},
    {6, "/, \"  Stratum \", 6I11, END", "\"    Cases \", 6I11, END", "\" Controls \", 6I11, END"},
    {5, "/, \"  Stratum \", 5I12, END", "\"    Cases \", 5I12, END", "\" Controls \", 5I12, END"},
    {5, "/, \"  Stratum \", 5I13, END", "\"    Cases \", 5I13, END", "\" Controls \", 5I13, END"},
    {5, "/, \"  Stratum \", 5I14, END", "\"    Cases \", 5I14, END", "\" Controls \", 5I14, END"},
    {4, "/, \"  Stratum \", 4I15, END", "\"    Cases \", 4I15, END", "\" Controls \", 4I15, END"},
    {4, "/, \"  Stratum \", 4I16, END", "\"    Cases \", 4I16, END", "\" Controls \", 4I16, END"},
    {4, "/, \"  Stratum \", 4I17, END", "\"    Cases \", 4I17, END", "\" Controls \", 4I17, END"},
    {3, "/, \"  Stratum \", 3I18, END", "\"    Cases \", 3I18, END", "\" Controls \", 3I18, END"},
    {3, "/, \"  Stratum \", 3I19, END", "\"    Cases \", 3I19, END", "\" Controls \", 3I19, END"},
    {3, "/, \"  Stratum \", 3I20, END", "\"    Cases \", 3I20, END", "\" Controls \", 3I20, END"},
    {3, "/, \"  Stratum \", 3I21, END", "\"    Cases \", 3I21, END", "\" Controls \", 3I21, END"},
};

void write_table(Unit& output, const StrataData& data) {
  const int width = std::min(field_width(data), kWidestField);
  const TableLayout& layout = kTableLayouts[static_cast<std::size_t>(width - 4)];
  for (int g = 0; g < data.strata; g += layout.per_group) {
    const int e = std::min(g + layout.per_group, data.strata);
    FieldValues ids;
    FieldValues case_counts;
    FieldValues control_counts;
    for (int i = g; i < e; ++i) {
      ids.emplace_back(data.stratum_id[i]);
      case_counts.emplace_back(data.case_count[i]);
      control_counts.emplace_back(data.control_count[i]);
    }
    write_records(output, layout.ids, ids);
    write_records(output, layout.cases, case_counts);
    write_records(output, layout.controls, control_counts);
  }
}

// Beyond kStrataInTable strata: how many strata have each shape, in order
// of cases, then controls.
void write_shapes(Unit& output, const StrataData& data) {
  std::map<std::pair<int, int>, long long> shapes;
  for (int i = 0; i < data.strata; ++i) ++shapes[{data.case_count[i], data.control_count[i]}];
  write_records(output,
                "/, \" The data set has\", I10, \" strata; in place of the strata table,\", /,"
                " \" a summary of their shapes:\", /, /,"
                " \"       Cases   Controls     Strata\", END",
                {data.strata});
  for (const auto& [shape, count] : shapes) {
    write_records(output, "1X, 3I11, END", {shape.first, shape.second, count});
  }
}

}  // namespace

void write_strata_summary(Unit& output, const StrataData& data) {
  // Counts of six digits and more would run into the words before them.
  if (data.records_read < 1000000 && data.cases < 100000 && data.subjects - data.cases < 100000) {
    write_records(output,
                  "/, 1X, I6, \" records were read.\", /, 1X, I6,"
                  " \" were missing one or more study variables.\", /, 1X, I6,"
                  " \" were complete.\", END",
                  {data.records_read, data.records_read - data.subjects, data.subjects});
    write_records(output,
                  "7X, \" There were\", I6, \" cases (\", F4.1, \") and\", I6,"
                  " \" controls (\", F4.1, \").\", END",
                  {data.cases, data.case_code, data.subjects - data.cases, data.control_code});
  } else {
    // Counts beyond those fields, which only lifted limits allow: fields
    // of ten.
    write_records(output,
                  "/, 1X, I10, \" records were read.\", /, 1X, I10,"
                  " \" were missing one or more study variables.\", /, 1X, I10,"
                  " \" were complete.\", END",
                  {data.records_read, data.records_read - data.subjects, data.subjects});
    write_records(output,
                  "7X, \" There were\", I10, \" cases (\", F4.1, \") and\", I10,"
                  " \" controls (\", F4.1, \").\", END",
                  {data.cases, data.case_code, data.subjects - data.cases, data.control_code});
  }
  if (data.strata > kStrataInTable) {
    write_shapes(output, data);
  } else {
    write_table(output, data);
  }
}
