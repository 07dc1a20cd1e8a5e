/*
 * Drives MODEL and STRATUM against a session whose active file carries the labels of kNames or a
 * short list, capturing what each command writes with console_output. The MODEL table starts every
 * case with an old model and a fitted result, then checks the screen text and whether a model is
 * left. For a defined model it also checks the response, predictor positions, product flags and
 * term count. Further tests cover the refusal without an active file, which MODEL errors end a
 * running command file, lookup_names in stratum mode, and STRATUM with a name, none, an extra word
 * or an unknown name.
 */
#include "stratafit/session/model.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/label.h"
#include "stratafit/session/redirect.h"
#include "stratafit/session/test_support.h"

namespace {

using session_test::console_output;
using session_test::split;

using session_test::session_with;

// Positions run 0 to 6: Y is 0, S is 5, and A appears at both 1 and 6, so a predictor A must come
// back as 1.
const std::vector<std::string> kNames = {"Y", "A", "B", "C", "X", "S", "A"};

struct ModelCase {
  const char* why;
  std::string line;
  bool defined;
  std::string screen;
  std::vector<int> predictors;  // positions
  // products[i] true joins predictor i to the next one by "*": A*B + C gives {true, false, false},
  // and the term count is the predictor count minus the true flags, here 3 - 1 = 2.
  std::vector<bool> products;
  int terms;
};

// MODEL Y = CONSTANT + n predictors A, the first `products` + 1 of them
// joined by "*" into one term, the rest by "+".
std::string many(int n, int products) {
  std::string line = "MODEL Y = CONSTANT + A";
  // For many(3, 1) this builds "MODEL Y = CONSTANT + A*A + A": one "*" and then one "+", giving
  // two terms.
  for (int k = 1; k < n; ++k) line += k <= products ? "*A" : " + A";
  return line;
}

// The refused lines set out the rules the table expects: CONSTANT must be word 3, each predictor
// needs one operator before it, the first of them a "+", and a model has at most 20 terms. So
// many(21, 0), with 21 single terms, is refused, while many(25, 5) folds 25 predictors into 25 - 5
// = 20 terms.
std::vector<ModelCase> model_cases() {
  const std::string unknown_z = "The name        Z     does not appear in the list of variables.";
  return {
      {"the constant alone: no terms", "MODEL Y = CONSTANT", true, "", {}, {}, 0},
      {"A*B + C: one product and one single term",
       "MODEL Y = CONSTANT + A*B + C",
       true,
       "",
       {1, 2, 3},
       {true, false, false},
       2},
      {"A*B*C: one term of three factors",
       "MODEL Y = CONSTANT + A*B*C",
       true,
       "",
       {1, 2, 3},
       {true, true, false},
       1},
      {"the first of two equal labels counts; the response may be a predictor",
       "MODEL Y = CONSTANT + A + Y",
       true,
       "",
       {1, 0},
       {false, false},
       2},
      {"no CONSTANT", "MODEL Y", false, "CONSTANT must be the first term in the model.", {}, {}, 0},
      {"CONSTANT not third",
       "MODEL Y = X + CONSTANT",
       false,
       "CONSTANT must be the first term in the model.",
       {},
       {},
       0},
      {"no operator before the predictor",
       "MODEL Y = CONSTANT X",
       false,
       "Error in command line.",
       {},
       {},
       0},
      {"the first operator must be +",
       "MODEL Y = CONSTANT * X",
       false,
       "Error in command line.",
       {},
       {},
       0},
      {"three operators for two predictors",
       "MODEL Y = CONSTANT + A + B*",
       false,
       "Error in command line.",
       {},
       {},
       0},
      {"an operator with the constant alone",
       "MODEL Y = CONSTANT +",
       false,
       "Error in command line.",
       {},
       {},
       0},
      {"unknown response and predictor: only the response is named",
       "MODEL Z = CONSTANT + W",
       false,
       unknown_z,
       {},
       {},
       0},
      {"two unknown predictors: only the first is named",
       "MODEL Y = CONSTANT + Z + W",
       false,
       unknown_z,
       {},
       {},
       0},
      {"21 terms",
       many(21, 0),
       false,
       "Too many terms in the model.\r\nA maximum of 20 is permitted.",
       {},
       {},
       0},
      {"25 predictors with five products give 20 terms", many(25, 5), true, "", {}, {}, 20},
  };
}

TEST(ModelCommand, Table) {
  for (const ModelCase& c : model_cases()) {
    SCOPED_TRACE(c.why);
    Session session = session_with(kNames);
    // A model from before: every MODEL that reaches the lookup removes it.
    session.model = ModelSpec{};
    // A fitted result to clear: every case, defined or refused, expects it gone afterwards.
    session.fitted.emplace();
    const CommandWords words = split(c.line);
    const std::string screen = console_output([&] { model_command(session, words); });
    EXPECT_EQ(screen, c.screen);
    EXPECT_EQ(session.model.has_value(), c.defined);
    EXPECT_FALSE(session.fitted.has_value());
    if (!c.defined) continue;
    const ModelSpec& m = *session.model;
    // Y is position 0 in kNames and the response of every defined case.
    EXPECT_EQ(m.response, 0);
    EXPECT_EQ(m.term_count, c.terms);
    // The many(25, 5) case lists no positions, so only its term count is compared.
    for (std::size_t i = 0; i < c.predictors.size(); ++i) {
      EXPECT_EQ(m.predictors[i], c.predictors[i]) << i;
      EXPECT_EQ(m.product[i], c.products[i]) << i;
    }
    if (!c.predictors.empty()) {
      EXPECT_EQ(m.predictor_count, static_cast<int>(c.predictors.size()));
    }
  }
}

TEST(ModelCommand, NoActiveFile) {
  // A session built from the console alone has no active file.
  Session session(session_test::test_console());
  session.model = ModelSpec{};
  const CommandWords words = split("MODEL Y = CONSTANT");
  EXPECT_EQ(console_output([&] { model_command(session, words); }), "There is no active file.");
  // Refused before the lookup: the earlier model stays.
  EXPECT_TRUE(session.model.has_value());
}

TEST(ModelCommand, UnknownNameKeepsTheCommandFileRunningMissingConstantEndsIt) {
  Session session = session_with(kNames);
  // A one-line command file makes session.command_file present, so each MODEL below can show
  // whether its error keeps or ends it.
  session_test::run_command_file(session, "HELP\n");

  console_output([&] { model_command(session, split("MODEL Y = CONSTANT + NOSUCH")); });
  EXPECT_TRUE(session.command_file.has_value());
  // CONSTANT missing from word 3 is the error that ends the command file.
  console_output([&] { model_command(session, split("MODEL Y = X")); });
  EXPECT_FALSE(session.command_file.has_value());
}

TEST(LookupNames, StratumModeUsesSlot2Only) {
  Session session = session_with(kNames);
  // With a word count of 2, only slot 2 (S, at position 5) is looked up; the third word NOSUCH is
  // never checked, so nothing is written.
  const CommandWords words = split("STRATUM S NOSUCH");
  LookupResult found;
  std::string screen = console_output([&] {
    found = lookup_names(words, 2, active_labels(session.active), LookupMode::stratum,
                         session_test::test_console());
  });
  EXPECT_EQ(found.status, LookupStatus::ok);
  EXPECT_EQ(found.first, 5);
  EXPECT_EQ(screen, "");

  // PAIR is not among kNames, so the lookup fails on the first name and names it on the console.
  const CommandWords unknown = split("STRATUM PAIR");
  screen = console_output([&] {
    found = lookup_names(unknown, 2, active_labels(session.active), LookupMode::stratum,
                         session_test::test_console());
  });
  EXPECT_EQ(found.status, LookupStatus::first_name_unknown);
  EXPECT_EQ(screen, "The name     PAIR     does not appear in the list of variables.");
}

// The labels Y, X and PAIR put PAIR at position 2; each row starts with the stratum set to 1, so
// every row shows the old variable either replaced or cleared.
TEST(Stratum, Table) {
  struct Row {
    const char* line;
    std::optional<int> index;
    std::string screen;
  };
  const Row rows[] = {
      {"STRATUM PAIR", 2, ""},
      {"STRATUM PAIR EXTRA", 2, ""},  // only the first name counts
      {"STRATUM", std::nullopt, ""},
      {"STRATUM NOSUCH", std::nullopt,  // an unknown name clears the old variable too
       "The name   NOSUCH     does not appear in the list of variables."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    Session session = session_with({"Y", "X", "PAIR"});
    session.stratum = 1;
    const CommandWords words = split(row.line);
    EXPECT_EQ(console_output([&] { stratum_command(session, words); }), row.screen);
    EXPECT_EQ(session.stratum, row.index);
  }
}

TEST(Stratum, NeedsAnActiveFile) {
  Session session(session_test::test_console());
  EXPECT_EQ(console_output([&] { stratum_command(session, split("STRATUM PAIR")); }),
            "There is no active file.");
}

}  // namespace
