#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/core/track.h"
#include "engine/moral_test/transducer.h"
#include "support/json.h"

namespace orrivane {

/// What a test that came to no verdict leaves, alike in either program and on either track: the maxim or rule stays on
/// the table, and the person is told in one sentence what failed, and how to run the test again.

/// Why a test came to no verdict: the transducer rated nothing, or another step failed with `failure`.
struct Untested {
  std::optional<Unrated> unrated;
  std::string failure;
};

/// What failed, in one sentence. Only a rating that came back and rated none of the track's ends asks for a
/// rephrasing; of any other it says that the wording is not at fault.
std::string untested_sentence(const Untested& untested, Track track);

/// The same, and that "test it again" runs the test again on the same maxim or rule, or that a new wording takes its
/// place.
std::string untested_reply(const Untested& untested, Track track);

/// What a test run by /test says of itself: the sentence, and that the same command runs it again. `verb` is how the
/// program has a command given: "Type", "Send".
std::string untested_by_command(const Untested& untested, Track track, std::string_view verb);

/// Keeps the maxim or rule of a test that came to no verdict on the table, in Phase 3, where `phase_for_line` hears
/// the next line. `state` is the whole dialogue state.
void hold_untested(Json& state);

/// Puts `line`, a wording of the person's own said where `kept` waited after a test that came to no verdict, on the
/// table in its place, to be confirmed as a first statement is: the rule to confirm on the organisation's track, the
/// candidate to ratify on the individual's, in Phase 2. `kept` waits no longer. The reply that puts it.
std::string restate_untested(Json& state, std::string_view line, std::string_view kept, Track track);

/// The reply to a line that is neither an answer nor a wording where `kept` waits after a test that came to no
/// verdict: what waits, and what is heard there.
std::string ask_test_again(std::string_view kept, Track track);

/// Lets `kept`, the maxim or rule that waited after a test that came to no verdict, go: nothing is left to test again,
/// and the dialogue looks for one anew in Phase 2, keeping what was found on the way. The reply that says so.
std::string let_go_untested(Json& state, std::string_view kept, Track track);

/// The same when the line cancels the maxim or rule that `hold_untested` kept ("Cancel", "Never mind, cancel."), which
/// no model then hears; nothing, and the state untouched, when none waits or the line is no cancel.
std::optional<std::string> cancel_untested(Json& state, std::string_view line, Track track);

}  // namespace orrivane
