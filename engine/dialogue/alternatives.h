#pragma once

#include <string>
#include <string_view>

#include "engine/dialogue/testing.h"
#include "engine/dialogue/untested.h"

namespace orrivane {

/// After a rule that shuts someone out, its proposer may offer three alternatives. `state` is the dialogue state, whose
/// `awaiting_mprime` says that the loop is open.

/// Opens the loop, and returns its first question.
std::string arm_alternative_loop(Json& state, std::string_view rule, const RightsResult& rights,
                                 std::string_view latent_end);

void close_alternative_loop(Json& state);

/// Whether the proposer says that they have no alternative, or cancels the search for one.
bool gives_up_on_alternatives(std::string_view user_input);

/// Whether the line states an alternative. A line that asks, a line of answers, or one that opens with a yes or a no
/// ("What do you mean?", "OK, thanks.", "Test it again", "No, yes."), states none.
bool states_an_alternative(std::string_view line);

enum class AlternativeOutcome {
  UNSTATED,    ///< The line states no alternative: nothing is tested or counted, and `question` asks for one.
  NOT_TESTED,  ///< The state is as it was.
  BLOCKED,     ///< Counted; the loop stays open.
  EXHAUSTED,   ///< The third to be blocked. The loop is closed.
  CLEARED,     ///< The loop is closed.
};

struct AlternativeResult {
  AlternativeOutcome outcome = AlternativeOutcome::NOT_TESTED;
  RightsTest test;
  std::string question;  ///< When BLOCKED or UNSTATED: what to ask next.
  Untested untested;     ///< When NOT_TESTED: why.
};

/// What a proposer is told of an alternative that came to no verdict: what failed, and that the loop waits for it.
std::string alternative_untested(const Untested& untested);

/// Tests the alternative that the line states, if it states one. No graph is written to.
AlternativeResult try_alternative(Json& state, std::string_view rule, std::string_view proposer_id, KuzuDriver& driver);

}  // namespace orrivane
