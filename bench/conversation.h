#pragma once

#include <array>

#include "tests/harness/scripted_provider.h"

namespace orrivane::bench {

/// Through Phases 1 and 2 to the verdict, which the yes to the candidate gives, and out of its graph offer.
constexpr std::array CONVERSATION{"Should I tell my sister the truth?", "I ought to keep her trust.", "yes", "no"};

/// What the provider answers in that conversation, in place of all it was scripted and sent before, so that what it
/// keeps doesn't grow with a run.
inline void script_conversation(test::ScriptedServer& provider) {
  provider.reset();
  provider.otherwise("What matters most to you here, and why is that?");
  provider.when("\"recalled_premise\"", Json{{"move", "PROPOSE"},
                                             {"candidate_maxim", "I will tell my sister the truth."},
                                             {"latent_end", "keep her trust"}});
  provider.when("\"malformed_maxim\"", Json{{"impacts", {{{"id", "ROOT_CONNECTION"}, {"severity", "STRAIN"}}}}});
}

}  // namespace orrivane::bench
