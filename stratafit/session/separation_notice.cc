/*
 * Writes the console notices about infinite estimates. write_separation walks the model's terms,
 * skips those whose separation sign is none, and lists the rest with "+", "-" or "+/-" between a
 * heading and advice. any_unbounded reports whether any flag is set, and write_unbounded lists
 * each flagged term by name in the same heading, term, advice shape.
 */
#include "stratafit/session/separation_notice.h"

#include <algorithm>
#include <string>

#include "stratafit/session/messages.h"

void write_separation(Session& session, const ModelSpec& model, const Separation& separation) {
  write_records(session.console, kSeparationHeading);
  for (int k = 0; k < model.term_count; ++k) {
    const char* sign = nullptr;
    switch (separation.sign[k]) {
      case SeparationSign::none:
        // A term that does not separate writes no line at all, not even its name.
        continue;
      case SeparationSign::grows:
        sign = "+";
        break;
      case SeparationSign::falls:
        sign = "-";
        break;
      case SeparationSign::either:
        sign = "+/-";
        break;
    }
    std::string name = term_name(model, active_labels(session.active), k);
    // The signs line up after names of up to 12 characters.
    name.resize(std::max<std::size_t>(name.size() + 1, 13), ' ');
    write_records(session.console, kSeparatedTerm, {name, std::string(sign)});
  }
  write_records(session.console, kSeparationAdvice);
}

bool any_unbounded(const std::array<bool, kMaxTerms>& unbounded) {
  return std::find(unbounded.begin(), unbounded.end(), true) != unbounded.end();
}

void write_unbounded(Session& session, const ModelSpec& model,
                     const std::array<bool, kMaxTerms>& unbounded) {
  write_records(session.console, kUnboundedHeading);
  for (int k = 0; k < kMaxTerms; ++k) {
    if (unbounded[k])
      write_records(session.console, kUnboundedTerm,
                    {term_name(model, active_labels(session.active), k)});
  }
  write_records(session.console, kUnboundedAdvice);
}
