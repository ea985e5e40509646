#include "engine/socratic/phase_2_turn.h"

#include "engine/core/gateway.h"
#include "engine/socratic/answer.h"
#include "engine/socratic/phase_1.h"
#include "support/console.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr std::size_t MAX_RATIFICATION_WORDS = 35;

/// How the person's own lines of the dialogue open; the engine's own ("Orrivane:", "Socratic Partner >") are never a
/// candidate of theirs.
constexpr std::array<std::string_view, 3> PERSON_PREFIXES{"Person:", "User:", "YOU"};

constexpr auto NO_MAXIM_YET = "NEEDS_CLARIFICATION";
constexpr auto TRANSCEPTION_FAILED = "TRANSCEPTION_FAILED";

/// The line ratifies the standing candidate. A line of more than 35 words argues, whatever it opens with.
bool consents_to_candidate(std::string_view utterance) {
  return text::words(utterance).size() <= MAX_RATIFICATION_WORDS &&
         hear(utterance, AnswerGate::CANDIDATE).is == Said::CONSENT;
}

/// The last line of the person's own that looks like a candidate, less its speaker; empty when there is none.
std::string candidate_in_dialogue(std::string_view full_context, const std::vector<std::string_view>& markers) {
  std::string found;
  for (const std::string& line : text::lines(full_context)) {
    const std::string trimmed = text::strip(line);
    for (const std::string_view prefix : PERSON_PREFIXES) {
      if (!trimmed.starts_with(prefix)) continue;
      const std::string said = text::strip(trimmed.substr(prefix.size()));
      if (text::length(said) > 20 && text::contains_any(text::lower(said), markers)) found = said;
    }
  }
  return found;
}

std::vector<std::string> constraints_with_harm_note(const Phase2Turn& turn) {
  std::vector<std::string> constraints = scrub(json::at(turn.stored_facts, "constraints"));
  // Whole words: "I believe her" mentions no lie.
  static const PhraseList HARM_WORDS{"harm", "kill", "lie", "deceive", "protect", "save"};
  const bool mentioned = HARM_WORDS.found_in(turn.user_input);
  const bool noted = text::contains_any(text::lower(text::join(constraints, "\n")), {"harm", "lie", "deception"});
  if (mentioned && !noted) constraints.emplace_back("potential ethical tension/harm detected");
  return constraints;
}

Phase2Result with_facts(const Phase2Turn& turn, Phase2Result record) {
  const Json& timeline = json::at(turn.stored_facts, "timeline");
  record["entities"] = scrub(json::at(turn.stored_facts, "entities"));
  record["constraints"] = constraints_with_harm_note(turn);
  record["timeline"] = timeline.is_null() ? "unspecified" : json::plain_text(timeline);
  return record;
}

/// The record of a turn after which the dialogue goes on.
Phase2Result continuing_record(const Phase2Turn& turn, const Phase2Finding& finding, const Json& further_keys) {
  Phase2Result record = {{"latent_end", finding.latent_end},
                         {"formal_maxim", text::or_else(finding.candidate, NO_MAXIM_YET)},
                         // A reply that couldn't be read leaves the candidate on the table for the person to ratify.
                         {"candidate_maxim", finding.unread ? turn.waiting_candidate() : finding.candidate},
                         {"epistemic_premise", finding.epistemic_premise},
                         {"pending_ratify_premise", finding.is(DialogueMove::RATIFY) ? finding.premise_text : ""},
                         {"move", finding.move},
                         {"voice_response", finding.voice_response},
                         {"missing_information", Json::array()},
                         {"phase_complete", true},
                         {"maxim_complete", false},
                         {"is_affirmed", false}};
  record.update(further_keys);
  record = with_facts(turn, record);
  record["depth"] = turn.depth() + 1;
  return record;
}

std::optional<std::string> outright_failure(const Json& raw_output) {
  if (const auto error = llm_error(raw_output))
    return text::or_else(error->message, "LLM returned error sentinel dict");
  // A reply that came back empty holds nothing to salvage, whichever provider gave it.
  if (raw_output.is_string() && text::is_blank(raw_output.get<std::string>())) return "LLM returned empty output";
  if (raw_output.is_object() || raw_output.is_string()) return std::nullopt;
  return fmt::format("LLM returned non-string output type: {}",
                     raw_output.is_array() ? "list" : raw_output.type_name());
}

}  // namespace

bool may_be_ratified(std::string_view candidate) { return text::length(candidate) > 15; }

std::optional<Phase2Result> ratification_shortcut(const Phase2Turn& turn, const ShortcutWording& wording) {
  // A line that answered another question this turn ratifies nothing. Every line that neither consents nor only asks
  // for the test, however long, is the dialogue's to read.
  if (turn.options.line_answered) return std::nullopt;
  const bool wants_test = only_asks_for(turn.user_input, wording.test_now);
  if (!wants_test && !consents_to_candidate(turn.user_input)) return std::nullopt;

  // Only what waits is ratified. A request for the test may find the person's own wording in the dialogue, unless a
  // candidate was let go since one was last put: the dialogue still holds what was let go.
  std::string candidate = turn.waiting_candidate();
  const bool let_go = turn.options.on_the_table && turn.options.on_the_table->let_go;
  if (wants_test && !may_be_ratified(candidate) && !let_go)
    candidate = candidate_in_dialogue(turn.full_context, wording.line_markers);
  // With nothing of the person's own to test, the line tests nothing: the analyst reads it, and asks for the principle.
  if (!may_be_ratified(candidate)) return std::nullopt;

  console::line("[PHASE 2]: Ratification detected. Candidate confirmed: '{}'", candidate);
  const std::string voice =
      fmt::format("The {} under examination: \"{}\". Testing it now.", wording.subject, candidate);
  return std::make_optional(with_facts(turn, {{"latent_end", turn.stored_end_or(turn.user_input)},
                                              {"formal_maxim", candidate},
                                              {"candidate_maxim", candidate},
                                              {"voice_response", voice},
                                              {"missing_information", Json::array()},
                                              {"phase_complete", true},
                                              {"maxim_implied", true}}));
}

bool analyst_failed(const Phase2Result& record) {
  return json::text(record, "transception_status") == TRANSCEPTION_FAILED;
}

std::optional<Phase2Result> circuit_breaker(const Phase2Turn& turn, const Json& raw_output) {
  const auto failure = outright_failure(raw_output);
  if (!failure) return std::nullopt;

  console::line("[PHASE 2 CIRCUIT BREAKER]: TRANSCEPTION_FAILED — {}", *failure);
  const Phase2Finding apology{.move = "QUESTION",
                              .latent_end = turn.stored_end_or(turn.user_input),
                              .voice_response =
                                  "I could not parse the analysis output just now. Please restate your "
                                  "principle in one plain sentence, and we will continue."};
  Phase2Result record = continuing_record(turn, apology, Json::object());
  record["transception_status"] = TRANSCEPTION_FAILED;
  return std::make_optional(record);
}

Phase2Result full_phase_2_record(const Phase2Turn& turn, const Phase2Finding& finding, const Json& track_keys) {
  Json further_keys = {{"awaiting_rule_confirm", ""}, {"provisional_note", finding.provisional_note}};
  further_keys.update(track_keys);
  return continuing_record(turn, finding, further_keys);
}

}  // namespace orrivane
