/*
 * Runs use_file and build_strata end to end on system files written into a scratch folder, and
 * also checks subject_capacity, weight_sum and the design options. Files are written either by the
 * converter path or as raw records for headers the converter never writes. ModelSpec values are
 * built so that their terms are runs of predictors joined by product flags. estimate then does one
 * USE and one build_strata, as an ESTIMATE would. Results are read back as (id, cases, controls)
 * triples and as the flat row block at row_base, with terms values per subject.
 */
#include "stratafit/data/strata.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "testing/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// M stands for the missing value so record tables stay short. A record holding it in the response,
// the stratum or a used predictor is left out as incomplete.
constexpr double M = kMissingValue;

class TempDir : public scratch::ScratchFolder {
 public:
  TempDir() : scratch::ScratchFolder("strata_test") {}
  // Lets dir / name give the full path of a file inside the scratch folder.
  std::string operator/(const std::string& name) const { return file(name); }
};

// A label in label form: the name right-aligned to end in column 8.
VariableLabel label_of(const std::string& name) {
  VariableLabel label;
  label.fill(' ');
  // The name ends at index 7: for "S", 8 - 1 + 0 = 7, and for "V200" the characters fill indexes 4
  // to 7.
  for (std::size_t i = 0; i < name.size(); ++i) label[8 - name.size() + i] = name[i];
  return label;
}

// A system file of the given variables and cases, as the converter writes it.
void write_system_file(const std::string& path, const std::vector<std::string>& names,
                       const std::vector<std::vector<double>>& cases, int value_type = 2) {
  std::vector<VariableLabel> labels;
  for (const auto& n : names) labels.push_back(label_of(n));
  RecordFile file;
  // A failed ASSERT in a void helper only returns from the helper, so a caller then sees a missing
  // or partial file.
  ASSERT_TRUE(create_record_file(file, path));
  // value_type 2 stores doubles and 1 single precision, as the near-missing test's binary32
  // neighbour shows.
  ASSERT_TRUE(write_header(file, {}, labels, value_type));
  for (const auto& c : cases) {
    ASSERT_EQ(c.size(), names.size());
    ASSERT_TRUE(write_case(file, c, value_type));
  }
  ASSERT_TRUE(close_record_file(file));
}

// A record file of raw records, for headers the converter never writes.
void write_raw_records(const std::string& path, const std::vector<std::string>& records) {
  RecordFile file;
  ASSERT_TRUE(create_record_file(file, path));
  for (const auto& r : records) ASSERT_TRUE(write_record(file, r.data(), r.size()));
  ASSERT_TRUE(close_record_file(file));
}

std::string int16s(std::initializer_list<int> values) {
  std::string bytes;
  for (int v : values) {
    // Each value is narrowed to 16 bits and written low byte first: -1 becomes FF FF, and 3
    // becomes 03 00.
    const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
    bytes.push_back(static_cast<char>(u & 0xFF));
    bytes.push_back(static_cast<char>(u >> 8));
  }
  return bytes;
}

std::string label_record(const std::string& name) {
  const VariableLabel l = label_of(name);
  // The label's bytes as one raw record, the form the header stores after the shape record.
  return std::string(l.begin(), l.end());
}

// A model whose terms are the runs of predictors linked by product flags.
ModelSpec make_model(int response, const std::vector<int>& predictors,
                     const std::vector<bool>& products = {}) {
  ModelSpec m;
  m.response = response;
  m.predictor_count = static_cast<int>(predictors.size());
  for (std::size_t i = 0; i < predictors.size(); ++i) {
    m.predictors[i] = predictors[i];
    // Flags past the end of products count as false, so a plain list gives one term per predictor.
    m.product[i] = i < products.size() && products[i];
  }
  int terms = 0;
  for (std::size_t i = 0; i < predictors.size(); ++i) {
    // A set flag joins predictor i to predictor i + 1 in one product. Flags {true, true, false,
    // false, false} over five predictors start terms at 0, 3 and 4, three in all.
    if (i == 0 || !m.product[i - 1]) ++terms;  // a term starts here
  }
  m.term_count = terms;
  return m;
}

// One ESTIMATE's data step: USE the file and build the strata.
struct Estimate {
  UseStatus use = UseStatus::not_found;
  StrataOutcome outcome;
  // The data lives on the heap and stays valid after estimate closes the ActiveFile it was read
  // from.
  std::unique_ptr<StrataData> data = std::make_unique<StrataData>();
};

Estimate estimate(const TempDir& dir, const std::string& base, const ModelSpec& model, int stratum,
                  bool controls_first = false, const Limits& limits = kBannerLimits) {
  Estimate run;
  ActiveFile active;
  run.use = use_file(active, dir / base);
  // build_strata is called whatever use_file returned. With no open file it reports empty, as the
  // last positions case shows.
  run.outcome = build_strata(active, model, stratum, controls_first, limits, *run.data);
  close_active_file(active);
  return run;
}

// Variables Y (response), S (stratum), X (predictor).
const std::vector<std::string> kYSX = {"Y", "S", "X"};
// Response Y at index 0, predictor X at index 2, one term; the tests pass 1, the index of S, as
// the stratum.
const ModelSpec kModelX = make_model(0, {2});

// The strata as (id, cases, controls) triples.
std::vector<std::array<std::int64_t, 3>> strata_of(const StrataData& d) {
  std::vector<std::array<std::int64_t, 3>> strata;
  for (int i = 0; i < d.strata; ++i) {
    strata.push_back({d.stratum_id[i], d.case_count[i], d.control_count[i]});
  }
  return strata;
}

using Strata = std::vector<std::array<std::int64_t, 3>>;

std::vector<double> rows_of(const StrataData& d) {
  const int n = d.subjects * d.terms;
  // The block is subjects * terms values after the first row_base entries. In CasesFirst row_base
  // is 3, equal to NV, and 5 one-term subjects give values 3 to 7.
  return std::vector<double>(d.values.begin() + d.row_base, d.values.begin() + d.row_base + n);
}

// ---------------------------------------------------------------- USE

TEST(UseFile, OpensTheArgumentWithSysAppendedAndKeepsNameAndHeader) {
  TempDir dir;
  write_system_file(dir / "survey.SYS", kYSX, {{1, 1, 2}});
  ActiveFile active;
  // The case-insensitive lookup finds survey.SYS for SURVEY.
  ASSERT_EQ(use_file(active, dir / "SURVEY"), UseStatus::ok);
  EXPECT_TRUE(active.open);
  EXPECT_EQ(active.name, dir / "SURVEY");
  EXPECT_EQ(active.header.nv, 3);
  EXPECT_EQ(active.header.shape_code, 1);
  EXPECT_EQ(active.header.labels[1], label_of("S"));
  close_active_file(active);
  EXPECT_FALSE(active.open);
}

TEST(UseFile, AppendsTheEndingOnlyWhereItIsMissing) {
  TempDir dir;
  ActiveFile active;
  // Before the file exists the lookup fails and nothing becomes active.
  EXPECT_EQ(use_file(active, dir / "DATA.SYS"), UseStatus::not_found);
  EXPECT_FALSE(active.open);
  // USE DATA and USE DATA.SYS read DATA.SYS.
  write_system_file(dir / "DATA.SYS", kYSX, {});
  for (const std::string name : {"DATA", "DATA.SYS", "DATA.sys"}) {
    EXPECT_EQ(use_file(active, dir / name), UseStatus::ok) << name;
    EXPECT_EQ(active.name, dir / name);
  }
  close_active_file(active);
}

TEST(UseFile, ReadsTheShortForm) {
  TempDir dir;
  // The shape record first (third value above 0), then the labels.
  write_raw_records(dir / "SHORT.SYS", {int16s({2, 1, 2}), label_record("A"), label_record("B")});
  ActiveFile active;
  EXPECT_EQ(use_file(active, dir / "SHORT"), UseStatus::ok);
  EXPECT_EQ(active.header.nv, 2);
  close_active_file(active);
}

TEST(UseFile, EveryRefusalLeavesNoActiveFile) {
  TempDir dir;
  write_system_file(dir / "GOOD.SYS", kYSX, {{1, 1, 1}});
  const std::string lead = int16s({30, 0, 0});
  // These are the first two records of the long form, ahead of the NV and shape values used in
  // each damaged file below.
  const std::string dollars(72, '$');
  // Not a record file at all.
  { std::ofstream(dir / "TEXT.SYS", std::ios::binary) << "hello, world\n"; }
  // A record file without records: 4B 82.
  write_raw_records(dir / "BARE.SYS", {});
  // Damaged: the file ends after two of its three labels.
  write_raw_records(dir / "CUT.SYS",
                    {lead, dollars, int16s({3, 1, 2}), label_record("A"), label_record("B")});
  // A negative variable count.
  write_raw_records(dir / "NEGNV.SYS", {lead, dollars, int16s({-1, 1, 2})});
  // 201 variables, one more than the label table holds.
  std::vector<std::string> many;
  // 201 names, one past the label table, so use_file refuses the file before reading any case.
  for (int i = 1; i <= 201; ++i) many.push_back(std::string("V").append(std::to_string(i)));
  write_system_file(dir / "WIDE.SYS", many, {});
  // Shape code 2.
  write_raw_records(dir / "SHAPE.SYS",
                    {lead, dollars, int16s({2, 2, 2}), label_record("A"), label_record("B")});

  struct Case {
    const char* base;
    UseStatus expected;
  };
  const Case cases[] = {
      {"NOSUCH", UseStatus::not_found},         // no file of that name
      {"TEXT", UseStatus::unreadable},          // no start marker
      {"BARE", UseStatus::unreadable},          // no lead record
      {"CUT", UseStatus::unreadable},           // labels cut short
      {"NEGNV", UseStatus::unreadable},         // NV below 0
      {"WIDE", UseStatus::too_many_variables},  // NV 201
      {"SHAPE", UseStatus::not_rectangular},    // shape code 2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    ActiveFile active;
    // A good file is active first: the failing USE closes it.
    ASSERT_EQ(use_file(active, dir / "GOOD"), UseStatus::ok);
    EXPECT_EQ(use_file(active, dir / c.base), c.expected);
    EXPECT_FALSE(active.open);
    EXPECT_EQ(active.file.stream, nullptr);
    // The file can be made active again afterwards.
    EXPECT_EQ(use_file(active, dir / "GOOD"), UseStatus::ok);
    close_active_file(active);
  }
}

// ---------------------------------------------------------------- strata

TEST(BuildStrata, CasesFirst) {
  TempDir dir;
  // Y, S, X: strata 1,1,1,2,2 with responses 1,0,0,1,0.
  write_system_file(dir / "D.SYS", kYSX,
                    {{1, 1, 10}, {0, 1, 11}, {0, 1, 12}, {1, 2, 13}, {0, 2, 14}});
  const Estimate run = estimate(dir, "D", kModelX, 1);
  ASSERT_EQ(run.use, UseStatus::ok);
  ASSERT_EQ(run.outcome.status, StrataStatus::ok);
  const StrataData& d = *run.data;
  EXPECT_EQ(d.records_read, 5);
  EXPECT_EQ(d.subjects, 5);
  EXPECT_EQ(d.cases, 2);
  // Stratum 1 has one case then two controls and stratum 2 one of each, giving {1, 1, 2} and {2,
  // 1, 1}.
  EXPECT_EQ(strata_of(d), (Strata{{1, 1, 2}, {2, 1, 1}}));
  EXPECT_EQ(d.case_code, 1.0);
  EXPECT_EQ(d.control_code, 0.0);
  EXPECT_EQ(d.strata, 2);
  EXPECT_EQ(d.row_base, 3);
  EXPECT_EQ(d.terms, 1);
  // One term, so each row is the X of one subject in file order, after the 3 leading entries.
  EXPECT_EQ(rows_of(d), (std::vector<double>{10, 11, 12, 13, 14}));
}

TEST(BuildStrata, ControlsFirstTakesTheFirstValueAsTheControlCode) {
  TempDir dir;
  write_system_file(dir / "D.SYS", kYSX,
                    {{1, 1, 10}, {0, 1, 11}, {0, 1, 12}, {1, 2, 13}, {0, 2, 14}});
  const Estimate run = estimate(dir, "D", kModelX, 1, /*controls_first=*/true);
  ASSERT_EQ(run.outcome.status, StrataStatus::ok);
  // With controls first, the first response met, 1, becomes the control code. The three 0 records
  // become cases, so stratum 1 turns from 1 case and 2 controls into 2 cases and 1 control.
  EXPECT_EQ(run.data->cases, 3);
  EXPECT_EQ(strata_of(*run.data), (Strata{{1, 2, 1}, {2, 1, 1}}));
  EXPECT_EQ(run.data->case_code, 0.0);
  EXPECT_EQ(run.data->control_code, 1.0);
}

TEST(BuildStrata, CodesComeFromTheFirstTwoValuedStratumInFileOrder) {
  TempDir dir;
  // Stratum 5 holds only 3; the record with the stratum missing does not
  // make stratum 5 two-valued; stratum 6 meets 7 first, then 3. Predictors
  // are not looked at while the codes are fixed.
  write_system_file(dir / "D.SYS", kYSX,
                    {{3, 5, 1}, {3, 5, 1}, {7, M, 1}, {7, 6, M}, {3, 6, 1}, {7, 6, 1}});
  // Trace: stratum 5 sees only 3, and the record with S missing is skipped. Stratum 6 meets 7 in a
  // record missing X, since predictors do not matter here, then 3. So 7, met first, becomes the
  // case code. The last 7 is then a case after a control.
  const Estimate run = estimate(dir, "D", kModelX, 1);
  // 7 is the case code; the 7 after the 3 in stratum 6 is out of sequence.
  EXPECT_EQ(run.outcome.status, StrataStatus::out_of_sequence);
  EXPECT_EQ(run.data->case_code, 7.0);
  EXPECT_EQ(run.data->control_code, 3.0);
}

TEST(BuildStrata, TermsAreProductRunsWithTheResponseAsOneOrZero) {
  TempDir dir;
  // Y, S, A, B, C; the response codes are 4 (first) and 9.
  write_system_file(dir / "D.SYS", {"Y", "S", "A", "B", "C"},
                    {{4, 1, 2, 3, 5}, {9, 1, 7, 11, 13}, {4, 2, 0.5, -2, 17}, {9, 2, 19, 23, 29}});
  // MODEL Y = A*B*C + Y + C
  const ModelSpec model = make_model(0, {2, 3, 4, 0, 4}, {true, true, false, false, false});
  // A*B*C is one run joined by two product flags, and Y and C stand alone, making three terms.
  ASSERT_EQ(model.term_count, 3);
  {
    const Estimate run = estimate(dir, "D", model, 1);
    ASSERT_EQ(run.outcome.status, StrataStatus::ok);
    EXPECT_EQ(run.data->row_base, 5);
    EXPECT_EQ(run.data->terms, 3);
    // Products per record: 2*3*5 = 30, 7*11*13 = 1001, 0.5*-2*17 = -17 and 19*23*29 = 12673. Y as
    // a term shows 1 for the case code 4 and 0 for 9.
    EXPECT_EQ(rows_of(*run.data), (std::vector<double>{30, 1, 5,         // case
                                                       1001, 0, 13,      // control
                                                       -17, 1, 17,       // case
                                                       12673, 0, 29}));  // control
  }
  {
    // Controls first: 4 is now the control code, so Y contributes 0 there.
    const Estimate run = estimate(dir, "D", model, 1, true);
    ASSERT_EQ(run.outcome.status, StrataStatus::ok);
    // The products and C are unchanged; only the Y column swaps to 0 for 4 and 1 for 9.
    EXPECT_EQ(rows_of(*run.data),
              (std::vector<double>{30, 0, 5, 1001, 1, 13, -17, 0, 17, 12673, 1, 29}));
  }
}

TEST(BuildStrata, IncompleteRecordsAreCountedAndDoNotInterruptAStratum) {
  // Each value type: in single precision the missing value is the nearest
  // binary32 value; its neighbour is an ordinary number.
  const double near_missing[] = {
      static_cast<double>(std::nextafter(static_cast<float>(kMissingValue), 0.0f)),
      std::nextafter(kMissingValue, 0.0)};
  for (int value_type : {1, 2}) {
    SCOPED_TRACE(value_type);
    TempDir dir;
    // near is one step below the missing value in the precision the file is written in, so it must
    // be kept as an ordinary number.
    const double near = near_missing[value_type - 1];
    write_system_file(dir / "D.SYS", kYSX,
                      {{1, 1, 1},     // stratum 1 case
                       {0, 9, M},     // missing predictor, other stratum value
                       {0, M, 3},     // missing stratum
                       {M, 9, 4},     // missing response
                       {0, 1, 2},     // stratum 1 control: the run goes on
                       {1, 2, near},  // not missing
                       {0, 2, 0},     // zero is not missing
                       {0, 2, -1}},
                      value_type);
    const Estimate run = estimate(dir, "D", kModelX, 1);
    ASSERT_EQ(run.outcome.status, StrataStatus::ok);
    // records_read counts all 8 records, the three incomplete ones too.
    EXPECT_EQ(run.data->records_read, 8);
    EXPECT_EQ(run.data->subjects, 5);
    EXPECT_EQ(run.data->cases, 2);
    // The record with S 9 and X missing is skipped and does not end stratum 1, so the control
    // after it joins stratum 1. Stratum 2 has 1 case and 2 controls.
    EXPECT_EQ(strata_of(*run.data), (Strata{{1, 1, 1}, {2, 1, 2}}));
    EXPECT_EQ(rows_of(*run.data), (std::vector<double>{1, 2, near, 0, -1}));
  }
}

// A personal number of 12 digits is shown as it is; only values beyond the
// 64-bit range saturate.
TEST(BuildStrata, StratumIdsAreTruncatedTowardZeroAndSaturate) {
  TempDir dir;
  const double values[] = {7.9,  7.2,   -2.5, 2147483647.5, -2147483648.5, 1e10, -198512310123.0,
                           kInf, -1e19, kNaN};
  std::vector<std::vector<double>> cases;
  for (double s : values) {
    // Each value gives one case and one control, so 10 values make 20 records.
    cases.push_back({1, s, 0});
    cases.push_back({0, s, 0});
  }
  write_system_file(dir / "D.SYS", kYSX, cases);
  const Estimate run = estimate(dir, "D", kModelX, 1);
  ASSERT_EQ(run.outcome.status, StrataStatus::ok);
  const StrataData& d = *run.data;
  // A NaN names no stratum (it equals no value, not even itself): its
  // records are left out as missing, not made strata of one.
  ASSERT_EQ(d.strata, 9);
  EXPECT_EQ(d.records_read, 20);
  EXPECT_EQ(d.subjects, 18);
  constexpr std::int64_t kTop = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kBottom = std::numeric_limits<std::int64_t>::min();
  const std::int64_t expected[] = {
      7, 7, -2, 2147483647, -2147483648, 10000000000, -198512310123, kTop, kBottom};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(d.stratum_id[i], expected[i]) << i;
}

TEST(BuildStrata, OrderOfCasesAndControls) {
  struct Case {
    const char* why;
    std::vector<std::vector<double>> records;  // Y, S, X
    bool controls_first;
    StrataStatus expected;
  };
  const Case cases[] = {
      {"case after a control in one stratum",
       {{1, 1, 0}, {0, 1, 0}, {1, 1, 0}},
       false,
       StrataStatus::out_of_sequence},
      {"the same file with controls first: control, case, control",
       {{1, 1, 0}, {0, 1, 0}, {1, 1, 0}},
       true,
       StrataStatus::out_of_sequence},
      {"a stratum that begins with a control, then a case",
       {{1, 1, 0}, {0, 1, 0}, {0, 2, 0}, {1, 2, 0}},
       false,
       StrataStatus::out_of_sequence},
      {"an incomplete case after a control is skipped before the check",
       {{1, 1, 0}, {0, 1, 0}, {1, 1, M}},
       false,
       StrataStatus::ok},
      {"a new stratum starts the order afresh, also for a value seen before",
       {{1, 1, 0}, {0, 1, 0}, {1, 2, 0}, {1, 1, 0}, {0, 1, 0}},
       false,
       StrataStatus::ok},
      {"controls first: controls then cases",
       {{1, 1, 0}, {1, 1, 0}, {0, 1, 0}},
       true,
       StrataStatus::ok},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    write_system_file(dir / "D.SYS", kYSX, c.records);
    const Estimate run = estimate(dir, "D", kModelX, 1, c.controls_first);
    EXPECT_EQ(run.outcome.status, c.expected);
  }
}

TEST(BuildStrata, StrataOfOneGroupStay) {
  TempDir dir;
  // Stratum 2 holds only controls, stratum 3 only a case.
  write_system_file(dir / "D.SYS", kYSX, {{1, 1, 0}, {0, 1, 0}, {0, 2, 0}, {0, 2, 0}, {1, 3, 0}});
  const Estimate run = estimate(dir, "D", kModelX, 1);
  ASSERT_EQ(run.outcome.status, StrataStatus::ok);
  EXPECT_EQ(run.data->cases, 2);
  // Strata with one group are kept with a zero count, and cases adds up the single cases of strata
  // 1 and 3.
  EXPECT_EQ(strata_of(*run.data), (Strata{{1, 1, 1}, {2, 0, 2}, {3, 1, 0}}));
}

TEST(BuildStrata, EachFailureHasItsStatus) {
  struct Case {
    const char* why;
    std::vector<std::vector<double>> records;  // Y, S, X
    StrataStatus expected;
  };
  // An empty file gives degenerate, not empty, because the codes are fixed before completeness
  // counts. A NaN response equals neither code, so it is a third value. Empty means no complete
  // record is left. degenerate_response means complete records hold only one code.
  const Case cases[] = {
      {"every response the same", {{1, 1, 0}, {1, 1, 0}, {1, 2, 0}}, StrataStatus::degenerate},
      {"two values, but never in one stratum",
       {{1, 1, 0}, {0, 2, 0}, {1, 3, 0}, {0, 4, 0}},
       StrataStatus::degenerate},
      {"the second value only where the stratum is missing",
       {{1, 1, 0}, {0, M, 0}, {1, 1, 0}},
       StrataStatus::degenerate},
      {"no case records at all", {}, StrataStatus::degenerate},
      {"a third response value in a complete record",
       {{1, 1, 0}, {0, 1, 0}, {2, 2, 0}},
       StrataStatus::three_values},
      {"a NaN response is a third value",
       {{1, 1, 0}, {0, 1, 0}, {kNaN, 2, 0}},
       StrataStatus::three_values},
      {"every record misses the predictor", {{1, 1, M}, {0, 1, M}}, StrataStatus::empty},
      {"the only complete records are cases",
       {{1, 1, 0}, {0, 1, M}, {1, 2, 0}},
       StrataStatus::degenerate_response},
      {"the only complete records are controls",
       {{1, 1, M}, {0, 1, 0}},
       StrataStatus::degenerate_response},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    write_system_file(dir / "D.SYS", kYSX, c.records);
    const Estimate run = estimate(dir, "D", kModelX, 1);
    EXPECT_EQ(run.outcome.status, c.expected);
  }
}

TEST(BuildStrata, ThreeValuesHandsBackTheCodesAndTheValue) {
  TempDir dir;
  // A 2 in an incomplete record is skipped; the complete one is refused.
  write_system_file(dir / "D.SYS", kYSX, {{1, 1, 0}, {0, 1, 0}, {2, 2, M}, {2, 2, 0}});
  const Estimate run = estimate(dir, "D", kModelX, 1);
  ASSERT_EQ(run.outcome.status, StrataStatus::three_values);
  // The 2 in the incomplete record is passed over; the refusal hands back the complete record's 2
  // along with the codes already fixed.
  EXPECT_EQ(run.outcome.third_value, 2.0);
  EXPECT_EQ(run.data->case_code, 1.0);
  EXPECT_EQ(run.data->control_code, 0.0);
}

TEST(SubjectCapacity, WhatTheRecordLeavesInRecordWidths) {
  struct Case {
    int nv;
    int nt;
    int capacity;
  };
  // capacity = (6200 - nv) / (nt + 2) in integer division: (6200 - 200) / 2 = 3000, and (6200 - 0)
  // / 2 = 3100.
  const Case cases[] = {
      {3, 1, 2065},    // (6200 - 3) / 3
      {200, 20, 272},  // (6200 - 200) / 22
      {200, 0, 3000},  // CONSTANT alone
      {1, 20, 281},    // 6199 / 22, rounded down
      {0, 0, 3100},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(subject_capacity(c.nv, c.nt), c.capacity) << c.nv << " " << c.nt;
  }
}

TEST(BuildStrata, CapacityWithTwoHundredVariablesAndTwentyTerms) {
  // C = (6200 - 200) / (20 + 2) = 272 subjects.
  std::vector<std::string> names;
  for (int i = 1; i <= 200; ++i) names.push_back(std::string("V").append(std::to_string(i)));
  std::vector<int> predictors;
  for (int p = 2; p <= 21; ++p) predictors.push_back(p);
  const ModelSpec model = make_model(0, predictors);
  ASSERT_EQ(model.term_count, 20);
  auto records = [](int n) {
    std::vector<std::vector<double>> r;
    for (int t = 1; t <= n; ++t) {
      std::vector<double> v(200);
      // Record t has stratum (t + 1) / 2, so records 1 and 2 share stratum 1, and odd t is a case,
      // giving 136 strata of two for 272 records.
      const int stratum = (t + 1) / 2;  // strata of two
      v[0] = t % 2;                     // case, control, case, control, ...
      v[1] = stratum;
      for (int j = 2; j < 200; ++j) v[j] = t * 1000 + j;
      r.push_back(v);
    }
    return r;
  };
  {
    TempDir dir;
    write_system_file(dir / "D.SYS", names, records(272));
    const Estimate run = estimate(dir, "D", model, 1);
    ASSERT_EQ(run.outcome.status, StrataStatus::ok);
    const StrataData& d = *run.data;
    EXPECT_EQ(d.subjects, 272);
    EXPECT_EQ(d.strata, 136);
    EXPECT_EQ(d.row_base, 200);
    // Term r of subject t is variable r + 2 of record t.
    EXPECT_EQ(d.values[d.row_base + 271 * 20 + 19], 272 * 1000 + 21);
    EXPECT_EQ(d.values[d.row_base + 0], 1000 + 2);
  }
  {
    TempDir dir;
    write_system_file(dir / "D.SYS", names, records(273));
    const Estimate run = estimate(dir, "D", model, 1);
    // 273 subjects are one past the capacity of 272 computed for NV 200 and 20 terms.
    EXPECT_EQ(run.outcome.status, StrataStatus::too_large);
  }
}

std::vector<std::vector<double>> strata_of_pairs(int count) {
  std::vector<std::vector<double>> r;
  for (int s = 1; s <= count; ++s) {
    r.push_back({1, static_cast<double>(s), 0});
    r.push_back({0, static_cast<double>(s), 0});
  }
  return r;
}

TEST(BuildStrata, FiveHundredStrataAtMost) {
  {
    TempDir dir;
    write_system_file(dir / "D.SYS", kYSX, strata_of_pairs(500));
    const Estimate run = estimate(dir, "D", kModelX, 1);
    ASSERT_EQ(run.outcome.status, StrataStatus::ok);
    EXPECT_EQ(run.data->strata, 500);
    EXPECT_EQ(run.data->stratum_id[499], 500);
    EXPECT_EQ(run.data->case_count[499], 1);
    EXPECT_EQ(run.data->control_count[499], 1);
  }
  {
    TempDir dir;
    write_system_file(dir / "D.SYS", kYSX, strata_of_pairs(501));
    const Estimate run = estimate(dir, "D", kModelX, 1);
    EXPECT_EQ(run.outcome.status, StrataStatus::too_many_strata);
    // The 501st stratum is refused, and the strata count stays at the last one kept.
    EXPECT_EQ(run.data->strata, 500);
  }
}

// The store and the strata keep whatever limits they are given, not only
// the banner's: a bounded store of `values` doubles takes (values - NV) /
// (NT + 2) subjects, and unbounded ones grow past the banner's sizes.
TEST(BuildStrata, KeepsTheLimitsItIsGiven) {
  Limits three_strata = kBannerLimits;
  three_strata.strata = 3;
  Limits six_subjects = kBannerLimits;
  // (21 - 3) / (1 + 2) = 6 subjects, so three pairs fit and a fourth pair does not, while strata
  // stays at 3.
  six_subjects.values = 3 + 6 * 3;  // NV = 3, NT = 1
  struct Case {
    const char* name;
    Limits limits;
    int pairs;
    StrataStatus status;
    int strata;
  };
  const Case cases[] = {
      {"three strata, three", three_strata, 3, StrataStatus::ok, 3},
      {"three strata, four", three_strata, 4, StrataStatus::too_many_strata, 3},
      {"six subjects, six", six_subjects, 3, StrataStatus::ok, 3},
      {"six subjects, eight", six_subjects, 4, StrataStatus::too_large, 3},
      {"lifted, past the banner's strata", kLiftedLimits, kMaxStrata + 1, StrataStatus::ok,
       kMaxStrata + 1},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_system_file(dir / "D.SYS", kYSX, strata_of_pairs(c.pairs));
    const Estimate run = estimate(dir, "D", kModelX, 1, false, c.limits);
    EXPECT_EQ(run.outcome.status, c.status) << c.name;
    EXPECT_EQ(run.data->strata, c.strata) << c.name;
    // build_strata stores the limits it was given in the data, for later steps that size from
    // them.
    EXPECT_EQ(run.data->limits, c.limits) << c.name;
    if (c.status == StrataStatus::ok) {
      EXPECT_EQ(run.data->subjects, 2 * c.pairs) << c.name;
      EXPECT_EQ(run.data->case_count[c.pairs - 1], 1) << c.name;
    }
  }
}

std::string case_record(std::initializer_list<double> values, const std::string& text) {
  std::string bytes;
  // Each double is appended in the machine's byte order, followed by the text of the character
  // variable.
  for (double v : values) bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
  return bytes + text;
}

TEST(BuildStrata, CharacterVariablesKeepTheirPositions) {
  TempDir dir;
  // Y, NAME$, S, X: each case record holds Y, S, X and then the text.
  std::string name_label = label_record("NAME");
  // A '$' after the right-aligned name marks NAME as a character variable.
  name_label[8] = '$';
  const std::string text = "abcdefghijkl";
  write_raw_records(dir / "D.SYS",
                    {int16s({30, 0, 0}), std::string(72, '$'), int16s({4, 1, 2}), label_record("Y"),
                     name_label, label_record("S"), label_record("X"),
                     case_record({1, 1, 10}, text), case_record({0, 1, 11}, text),
                     case_record({1, 2, 12}, text), case_record({0, 2, 13}, text)});
  // Predictor 3 and stratum 2 keep their label positions although NAME's text sits after the
  // numbers. row_base 4 counts NAME in NV.
  const Estimate run = estimate(dir, "D", make_model(0, {3}), 2);
  ASSERT_EQ(run.outcome.status, StrataStatus::ok);
  EXPECT_EQ(run.data->strata, 2);
  EXPECT_EQ(run.data->row_base, 4);
  EXPECT_EQ(rows_of(*run.data), (std::vector<double>{10, 11, 12, 13}));
}

TEST(BuildStrata, EachRunReadsTheFileFromTheStart) {
  TempDir dir;
  write_system_file(dir / "D.SYS", kYSX,
                    {{1, 1, 10}, {0, 1, 11}, {0, 1, 12}, {1, 2, 13}, {0, 2, 14}});
  ActiveFile active;
  ASSERT_EQ(use_file(active, dir / "D"), UseStatus::ok);
  std::unique_ptr<StrataData> runs[2];
  for (auto& data : runs) {
    data = std::make_unique<StrataData>();
    // Two runs on one ActiveFile give the same counts and rows, so each run starts reading from
    // the first case.
    EXPECT_EQ(build_strata(active, kModelX, 1, false, kBannerLimits, *data).status,
              StrataStatus::ok);
    EXPECT_EQ(data->subjects, 5);
  }
  EXPECT_EQ(runs[0]->records_read, runs[1]->records_read);
  EXPECT_EQ(strata_of(*runs[0]), strata_of(*runs[1]));
  EXPECT_EQ(rows_of(*runs[0]), rows_of(*runs[1]));
  close_active_file(active);
}

TEST(BuildStrata, PositionsOutsideTheRecordAreRefused) {
  TempDir dir;
  write_system_file(dir / "D.SYS", kYSX, {{1, 1, 10}, {0, 1, 11}});
  // The product flag on the last predictor has no partner to multiply.
  ModelSpec product_at_end = make_model(0, {2, 2}, {false, true});
  ModelSpec too_many_terms = make_model(0, {2});
  // term_count 2 with a single predictor run claims more terms than the flags make.
  too_many_terms.term_count = 2;
  ModelSpec negative_count = make_model(0, {2});
  negative_count.predictor_count = -1;
  ModelSpec oversized = make_model(0, {2});
  oversized.predictor_count = kMaxPredictors + 1;
  struct Case {
    const char* why;
    ModelSpec model;
    int stratum;
  };
  const Case cases[] = {
      {"a negative response", make_model(-1, {2}), 1},
      {"response beyond NV", make_model(3, {2}), 1},
      {"a negative stratum", kModelX, -1},
      {"stratum beyond NV", kModelX, 3},
      {"predictor beyond NV", make_model(0, {2, 3}), 1},
      {"a negative predictor", make_model(0, {-1}), 1},
      {"a product run past the last predictor", product_at_end, 1},
      {"more terms than predictor runs", too_many_terms, 1},
      {"a negative predictor count", negative_count, 1},
      {"more predictors than the model holds", oversized, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const Estimate run = estimate(dir, "D", c.model, c.stratum);
    // Every bad position or count gives empty rather than reading outside the record.
    EXPECT_EQ(run.outcome.status, StrataStatus::empty);
  }
  // No active file at all.
  ActiveFile none;
  auto data = std::make_unique<StrataData>();
  EXPECT_EQ(build_strata(none, kModelX, 1, false, kBannerLimits, *data).status,
            StrataStatus::empty);
}

}  // namespace

// ----------------------------------------------------------------- designs

namespace {

// Variables Y, S, X, C (cluster), W (weight).
const std::vector<std::string> kDesignNames = {"Y", "S", "X", "C", "W"};

Estimate estimate_design(const TempDir& dir, const std::vector<std::vector<double>>& cases,
                         const StrataDesign& design, bool limits_on = true) {
  write_system_file(dir / "DESIGN.SYS", kDesignNames, cases);
  Estimate run;
  ActiveFile active;
  run.use = use_file(active, dir / "DESIGN");
  // The design's slots are variable indexes, and -1 leaves a slot unused. limits_for chooses the
  // limits with the flag given.
  run.outcome = build_strata(active, kModelX, 1, false, limits_for(limits_on), *run.data, design);
  close_active_file(active);
  return run;
}

}  // namespace

TEST(Designs, ClusterAndWeightAreTakenOnceAStratum) {
  TempDir dir;
  // Stratum 2 has a missing weight on its second control: that record is
  // incomplete and left out, as one missing a predictor.
  const std::vector<std::vector<double>> cases = {
      {1, 1, 0.5, 7, 2}, {0, 1, 0.1, 7, 2}, {1, 2, 0.3, 7, 0}, {0, 2, 0.2, 7, 0},
      {0, 2, 0.4, 7, M}, {1, 3, 0.9, 9, 3}, {0, 3, 0.8, 9, 3}};
  for (const bool limits_on : {true, false}) {
    // Cluster is variable 3 and weight variable 4, with no counts. The result must not depend on
    // limits_on.
    const Estimate run = estimate_design(dir, cases, {3, 4, false}, limits_on);
    ASSERT_EQ(run.outcome.status, StrataStatus::ok);
    EXPECT_EQ(run.data->subjects, 6);
    EXPECT_EQ(run.data->cluster, (std::vector<double>{7, 7, 9}));
    EXPECT_EQ(run.data->weight, (std::vector<double>{2, 0, 3}));
    // One cluster and weight per stratum: 7, 7, 9 and 2, 0, 3. A weight of 0 is accepted, and the
    // sum is 5.
    EXPECT_EQ(weight_sum(*run.data), 5);
  }
  // Without a design nothing is kept beside the strata.
  const Estimate plain = estimate_design(dir, cases, {});
  ASSERT_EQ(plain.outcome.status, StrataStatus::ok);
  EXPECT_TRUE(plain.data->cluster.empty());
  EXPECT_TRUE(plain.data->weight.empty());
  EXPECT_EQ(plain.data->subjects, 7);
  // With no weights kept, the sum is 3, equal here to the 3 strata. The record missing W is now
  // complete, so there are 7 subjects.
  EXPECT_EQ(weight_sum(*plain.data), 3);
}

TEST(Designs, RefusalsNameTheStratumAndTheValue) {
  TempDir dir;
  struct Case {
    const char* what;
    std::vector<std::vector<double>> cases;
    StrataDesign design;
    StrataStatus status;
    std::int64_t stratum;
    double offending;
  };
  // Each refusal names the stratum and value where the check failed. Stratum 4 passes before
  // stratum 6 is refused for -1, and stratum 5 is refused when its cluster goes from 1 to 2.
  const std::vector<Case> table = {
      {"cluster varies",
       {{1, 4, 1, 1, 1}, {0, 4, 2, 1, 1}, {1, 5, 1, 1, 1}, {0, 5, 2, 2, 1}},
       {3, -1, false},
       StrataStatus::cluster_varies,
       5,
       2},
      {"weight varies",
       {{1, 4, 1, 1, 1}, {0, 4, 2, 1, 2}},
       {-1, 4, false},
       StrataStatus::weight_varies,
       4,
       2},
      {"weight with a fraction",
       {{1, 4, 1, 1, 1.5}, {0, 4, 2, 1, 1.5}},
       {-1, 4, false},
       StrataStatus::weight_invalid,
       4,
       1.5},
      {"negative weight",
       {{1, 4, 1, 1, 1}, {0, 4, 2, 1, 1}, {1, 6, 1, 1, -1}},
       {-1, 4, false},
       StrataStatus::weight_invalid,
       6,
       -1},
      {"NaN weight",
       {{1, 4, 1, 1, kNaN}, {0, 4, 2, 1, kNaN}},
       {-1, 4, false},
       StrataStatus::weight_invalid,
       4,
       kNaN},
      {"count with a fraction",
       {{2, 4, 1, 1, 1}, {0.5, 4, 2, 1, 1}},
       {-1, -1, true},
       StrataStatus::count_invalid,
       4,
       0.5},
      {"negative count", {{-3, 8, 1, 1, 1}}, {-1, -1, true}, StrataStatus::count_invalid, 8, -3},
      {"infinite count",
       {{kInf, 8, 1, 1, 1}},
       {-1, -1, true},
       StrataStatus::count_invalid,
       8,
       kInf},
      {"no events",
       {{0, 8, 1, 1, 1}, {0, 8, 2, 1, 1}},
       {-1, -1, true},
       StrataStatus::no_events,
       0,
       0},
  };
  for (const Case& c : table) {
    const Estimate run = estimate_design(dir, c.cases, c.design);
    EXPECT_EQ(run.outcome.status, c.status) << c.what;
    // no_events concerns the whole file, so no stratum or value is checked.
    if (c.status == StrataStatus::no_events) continue;
    EXPECT_EQ(run.outcome.stratum_id, c.stratum) << c.what;
    // NaN never equals itself, so it is compared with isnan.
    if (std::isnan(c.offending)) {
      EXPECT_TRUE(std::isnan(run.outcome.offending)) << c.what;
    } else {
      EXPECT_EQ(run.outcome.offending, c.offending) << c.what;
    }
  }
}

TEST(Designs, CountsKeepEveryDayAsAControlWithItsEvents) {
  TempDir dir;
  // Counts need no two response values: a stratum of one day is taken, and
  // a day of 0 events stays a referent.
  const std::vector<std::vector<double>> cases = {
      {3, 1, 0.5, 1, 1}, {0, 1, 0.1, 1, 1}, {5, 1, 0.3, 1, 1}, {2, 2, 0.2, 1, 1}};
  const Estimate run = estimate_design(dir, cases, {-1, -1, true});
  ASSERT_EQ(run.outcome.status, StrataStatus::ok);
  EXPECT_TRUE(run.data->counts);
  // Every day is counted as a control with no cases, and stratum 2, a single day, is kept.
  EXPECT_EQ(strata_of(*run.data), (Strata{{1, 0, 3}, {2, 0, 1}}));
  EXPECT_EQ(run.data->events, (std::vector<double>{3, 0, 5, 2}));
  // 3 + 0 + 5 + 2 = 10; the day with 0 events stays in events as a referent.
  EXPECT_EQ(run.data->total_events, 10);
  EXPECT_EQ(rows_of(*run.data), (std::vector<double>{0.5, 0.1, 0.3, 0.2}));
}
