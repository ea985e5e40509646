/*
 * Deals with a maxim or rule whose test ended without a verdict, from the sentence that says so to
 * the line that answers it. `hold_untested` opens the RATING_AGAIN gate in the waiting record;
 * from there the text can be let go, replaced by a new wording, or asked about again. Letting go
 * and restating change the shared state and return the matching reply in one call, while the other
 * replies are formatted without touching the state. The track chooses the word “rule” or “maxim”
 * and the gate at which a new wording waits.
 */
#include "engine/dialogue/untested.h"

#include "engine/dialogue/progress.h"
#include "engine/dialogue/verdict_words.h"
#include "engine/dialogue/waiting.h"
#include "engine/socratic/answer.h"
#include "support/text.h"

namespace orrivane {
namespace {

std::string_view what_is_tested(Track track) { return track == Track::ORGANIZATION ? "rule" : "maxim"; }

}  // namespace

std::string untested_sentence(const Untested& untested, Track track) {
  const std::string_view what = what_is_tested(track);
  // With no `unrated` the failure lay in another step, so that step's own words are quoted.
  if (!untested.unrated) {
    return fmt::format("The test of this {} could not be completed, which is no approval of it: {}", what,
                       text::or_else(untested.failure, "the engine failed."));
  }
  switch (*untested.unrated) {
    case Unrated::UNANSWERED:
      return fmt::format(
          "No ratings came back from the model for this {}, because the rating call failed or was refused: this is "
          "not an approval, and the wording is not at fault.",
          what);
    case Unrated::UNREADABLE:
      return fmt::format(
          "The model's ratings for this {} could not be read: this is not an approval, and the wording is not at "
          "fault.",
          what);
    default:
      // The prefix ends in a blank line meant to precede a reply. It is stripped here because
      // callers place the sentence inside a longer text.
      return text::strip(_verdict_prefix("TRANSDUCER_ERROR", track));
  }
}

std::string untested_reply(const Untested& untested, Track track) {
  const std::string_view what = what_is_tested(track);
  return fmt::format(
      "{}\n\nThe {} stays on the table: say “test it again” to run the test again as it stands, state it anew in its "
      "place, or say cancel to let it go.",
      untested_sentence(untested, track), what);
}

std::string untested_by_command(const Untested& untested, Track track, std::string_view verb) {
  return fmt::format("{} {} the same /test again to run it once more.", untested_sentence(untested, track), verb);
}

void hold_untested(Json& state) {
  enter_phase(state, 3);
  const Json& stored = json::object(state, "stored_data");
  // `put_to_person` replaces the whole waiting record, so a premise still on offer goes with it.
  put_to_person(state, Awaiting::RATING_AGAIN,
                text::or_else(json::text(stored, "formal_maxim"), json::text(stored, "candidate_maxim")));
}

std::string let_go_untested(Json& state, std::string_view kept, Track track) {
  let_go_waiting(state);
  // `let_go_waiting` reopens Phase 2 by itself only from Phase 3; this call makes the move from
  // any phase. It does not write to the waiting record, so the `let_go` mark survives.
  return_to_phase_2(state);
  return fmt::format("Let go of the {} “{}”: it was not tested. Say what you would like to examine instead.",
                     what_is_tested(track), kept);
}

std::string restate_untested(Json& state, std::string_view line, std::string_view kept, Track track) {
  // The affirmation was given to the old wording and must not carry over to one that nobody has
  // confirmed.
  state["affirmed"] = false;
  enter_phase(state, 2);
  if (track == Track::ORGANIZATION) {
    put_to_person(state, Awaiting::RULE_CONFIRMATION, line);
    return fmt::format(
        "The proposed rule is now: “{}”, in place of “{}”.\n\nSay yes to run the rights analysis on it, or say what "
        "adjustment you would like to make.",
        line, kept);
  }
  // Both keys take the new wording; otherwise `hold_untested`, which prefers `formal_maxim`, could
  // put the old one back on the table.
  state["stored_data"].update({{"candidate_maxim", line}, {"formal_maxim", line}});
  put_to_person(state, Awaiting::RATIFICATION, line);
  return fmt::format(
      "Is this the maxim to test, in place of “{}”: “{}”? Say yes to test it, or tell me what to change.", kept, line);
}

std::string ask_test_again(std::string_view kept, Track track) {
  // The text is shortened for the reply alone; the record keeps it whole.
  return fmt::format(
      "The {} on the table is “{}”, and it was not tested. Say “test it again” to run the test again as it stands, "
      "cancel to let it go, or state it anew in its place; a no leaves it as it is.",
      what_is_tested(track), text::shorten(kept, 120, "…"));
}

std::optional<std::string> cancel_untested(Json& state, std::string_view line, Track track) {
  // A copy, so the reply can still quote it after `let_go_untested` has emptied the record.
  const std::optional<std::string> kept = candidate_at(state, Awaiting::RATING_AGAIN);
  if (!kept || hear(line, AnswerGate::TEST_AGAIN).is != Said::CANCEL) return std::nullopt;
  return let_go_untested(state, *kept, track);
}

}  // namespace orrivane
