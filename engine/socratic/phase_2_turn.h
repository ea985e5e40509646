#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/socratic/answer.h"
#include "engine/socratic/phase_2.h"
#include "engine/socratic/phrases.h"

/// What the two tracks of Phase 2 share: the ratification shortcut and the forms of a turn's record.
namespace orrivane {

/// Everything a turn knows. It lives no longer than the call that it stands for.
struct Phase2Turn {
  std::string_view full_context;
  std::string_view user_input;
  Json& stored_facts;
  const Phase2Options& options;

  /// The number of earlier turns in this phase.
  std::int64_t depth() const { return json::integer(stored_facts, "depth"); }
  std::string previous_candidate() const { return json::text(stored_facts, "candidate_maxim"); }
  /// The candidate that waits for the person, which alone a consent ratifies.
  std::string waiting_candidate() const {
    return options.on_the_table ? options.on_the_table->candidate : previous_candidate();
  }
  /// Null when the caller keeps no slots.
  Json slots() const { return options.org_slots ? *options.org_slots : Json(); }
  std::string stored_end_or(std::string_view fallback) const {
    return json::text(stored_facts, "latent_end", fallback);
  }
};

/// What a turn has made of the analyst's reply so far.
struct Phase2Finding {
  std::string move;
  std::string analysis;
  std::string candidate;
  std::string latent_end;
  std::string epistemic_premise;
  std::string premise_text;  ///< The premise that RATIFY offers as settled.
  std::string recalled_premise;
  std::string provisional_note;
  std::string voice_response;
  bool unread = false;  ///< The reply could not be read: what it said of the candidate is unknown.

  bool is(DialogueMove code) const { return move == name_of(code); }
};

/// How one track speaks of ending the phase.
struct ShortcutWording {
  std::string_view subject;
  AnswerWords test_now;                        ///< Whole answers that ask for the test.
  std::vector<std::string_view> line_markers;  ///< Words by which a line of the dialogue looks like a candidate.
};

/// Whether a candidate is long enough for a yes to test it: one of 15 code points or fewer is no maxim yet.
bool may_be_ratified(std::string_view candidate);

/// The record that ends the phase, when the person ratifies a standing candidate or asks for its test.
std::optional<Phase2Result> ratification_shortcut(const Phase2Turn& turn, const ShortcutWording& wording);

/// The failure record, when the analyst call gave no reply at all: an error, an empty text, or something neither record
/// nor text.
std::optional<Phase2Result> circuit_breaker(const Phase2Turn& turn, const Json& raw_output);

/// `track_keys` follow `provisional_note`, or replace a key in its place.
Phase2Result full_phase_2_record(const Phase2Turn& turn, const Phase2Finding& finding,
                                 const Json& track_keys = Json::object());

}  // namespace orrivane
