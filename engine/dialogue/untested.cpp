#include "engine/dialogue/untested.h"

#include "engine/dialogue/progress.h"
#include "engine/dialogue/verdict_words.h"
#include "support/text.h"

namespace orrivane {

std::string untested_sentence(const Untested& untested, Track track) {
  const std::string_view what = track == Track::ORGANIZATION ? "rule" : "maxim";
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
      return text::strip(_verdict_prefix("TRANSDUCER_ERROR", Track::INDIVIDUAL));
  }
}

std::string untested_reply(const Untested& untested, Track track) {
  const std::string_view what = track == Track::ORGANIZATION ? "rule" : "maxim";
  return fmt::format(
      "{}\n\nThe {} stays on the table: say “test it again” to run the test again as it stands, or state it anew "
      "in its place.",
      untested_sentence(untested, track), what);
}

void hold_untested(Json& state) {
  enter_phase(state, 3);
  state["stored_data"]["test_unfinished"] = true;
}

}  // namespace orrivane
