#include "stratafit/report/strata_table.h"

#include <algorithm>

void write_strata_summary(Unit& output, const StrataData& data) {
  write_records(output,
                "/, 1X, I6, \" records were read.\", /, 1X, I6,"
                " \" were missing one or more study variables.\", /, 1X, I6,"
                " \" were complete.\", END",
                {data.records_read, data.records_read - data.subjects, data.subjects});
  write_records(output,
                "7X, \" There were\", I6, \" cases (\", F4.1, \") and\", I6,"
                " \" controls (\", F4.1, \").\", END",
                {data.cases, data.case_code, data.subjects - data.cases, data.control_code});
  for (int g = 0; g < data.strata; g += kStrataPerGroup) {
    const int e = std::min(g + kStrataPerGroup, data.strata);
    FieldValues ids;
    FieldValues case_counts;
    FieldValues control_counts;
    for (int i = g; i < e; ++i) {
      ids.emplace_back(data.stratum_id[i]);
      case_counts.emplace_back(data.case_count[i]);
      control_counts.emplace_back(data.control_count[i]);
    }
    write_records(output, "/, \"  Stratum \", 15I4, END", ids);
    write_records(output, "\"    Cases \", 15I4, END", case_counts);
    write_records(output, "\" Controls \", 15I4, END", control_counts);
  }
}
