// TEST: likelihood-ratio tests by refitting the last ESTIMATE's model
// without a term. TEST alone gives a row for each term; TEST with terms
// written as in MODEL ("A + B*C") gives one joint row for them.
#pragma once

#include "stratafit/session/reader.h"
#include "stratafit/session/session.h"

void test_command(Session& session, const CommandWords& words);
