/*
 * Turns the analyst's raw output into a Phase2Finding, by one of two paths. On the usual one
 * `parse` makes a record, `read` takes the shared members from it, and small helpers judge the
 * candidate, log the move and extend the stored argument trail. When the reply can't be read,
 * `salvage` searches the raw text for single members and lets `plain_voice` word a reply from them
 * without another model call.
 */
#include "engine/socratic/analyst_reply.h"

#include <stdexcept>

#include "engine/core/model_output.h"
#include "support/console.h"
#include "support/regex.h"
#include "support/text.h"

namespace orrivane::analyst_reply {
namespace {

// Compared with the whole candidate in lower case, so entries must be lower case. The length test
// in `real_candidate` already rejects the shorter ones; the list decides for those of 15
// characters or more, such as "act as necessary".
constexpr std::array BAD_CANDIDATES{
    "none", "null", "needs_clarification", "universal principle", "act as necessary", "undetermined", "tbd"};

// MOVE needs capitals and a closing quote. The three patterns below need no closing quote, so text
// cut off in mid-sentence is still found, up to the first quote mark.
const Regex MOVE(R"re("move"\s*:\s*"([A-Z]+)")re");
const Regex ANALYSIS(R"re("philosophical_analysis"\s*:\s*"([^"]{10,})")re");
const Regex PREMISE_TEXT(R"re("premise_text"\s*:\s*"([^"]{5,})")re");
const Regex RECALLED_PREMISE(R"re("recalled_premise"\s*:\s*"([^"]{5,})")re");

}  // namespace

Json parse(const Json& raw_output) {
  Json reply = safe_atomic_parse(raw_output);
  if (!reply.is_object()) throw std::runtime_error("Invalid dialectical output");
  return reply;
}

std::string field(const Json& reply, std::string_view key, std::string_view fallback) {
  if (json::has(reply, key) && !json::at(reply, key).is_string()) {
    throw std::runtime_error(fmt::format("the analyst's '{}' is not text", key));
  }
  // Trimming comes after the fallback is chosen, so a member of blanks gives an empty text and not
  // the fallback.
  return text::strip(json::text(reply, key, fallback));
}

Phase2Finding read(const Phase2Turn& turn, const Json& reply) {
  Phase2Finding finding{.move = text::upper(field(reply, "move", "QUESTION")),
                        .analysis = json::text(reply, "philosophical_analysis"),
                        .candidate = field(reply, "candidate_maxim"),
                        .latent_end = json::text(reply, "latent_end", turn.stored_end_or("resolve this question"))};
  // Read for PROPOSE alone, so a malformed premise beside another move does not throw.
  if (finding.is(DialogueMove::PROPOSE)) finding.epistemic_premise = field(reply, "epistemic_premise");
  return finding;
}

void extend_trail(const Phase2Turn& turn, const Json& reply, std::string_view analysis) {
  const std::string entry =
      text::or_else(field(reply, "trail_entry"), text::first(text::strip(text::before(analysis, ".")), 120));
  if (!entry.empty()) turn.stored_facts["argument_trail"].push_back(entry);
}

// "Always be kind" has 14 characters and is dropped; "Never lie to me" has 15 and is kept.
std::string real_candidate(std::string_view candidate) {
  const bool unusable = text::length(candidate) < 15 || text::is_one_of(text::lower(candidate), BAD_CANDIDATES);
  return unusable ? "" : std::string(candidate);
}

void print_move(const Phase2Finding& finding) {
  console::line("[PHASE 2 MOVE]: {} | Candidate: '{}'", finding.move,
                text::or_else(text::first(finding.candidate, 60), "none"));
}

bool is_speakable(std::string_view voice_response) { return text::length(voice_response) >= 20; }

std::string plain_voice(const Phase2Finding& finding) {
  if (finding.is(DialogueMove::RATIFY) && !finding.premise_text.empty()) {
    return fmt::format("The case for this seems established: {}. Shall we treat it as settled?", finding.premise_text);
  }
  if (finding.is(DialogueMove::RECALL) && !finding.recalled_premise.empty()) {
    return fmt::format("Earlier we established: {}. Are you revising that, or pressing from a different angle?",
                       finding.recalled_premise);
  }
  return text::or_else(finding.analysis,
                       "What is the strongest reason in favour of the principle you are working toward?");
}

Phase2Finding salvage(const Phase2Turn& turn, const Json& raw_output, const Phase2Finding& so_far,
                      std::string_view failure) {
  console::line("[PHASE 2 ERROR]: {}", failure);
  // Output that is not a string leaves nothing to search: the move becomes QUESTION and the reply
  // the fixed question.
  const std::string raw_text = raw_output.is_string() ? raw_output.get<std::string>() : "";
  const auto found = [&](const Regex& pattern) {
    const auto match = pattern.search(raw_text);
    return match ? (*match)[1] : "";
  };
  Phase2Finding finding{.move = text::or_else(found(MOVE), "QUESTION"),
                        .analysis = found(ANALYSIS),
                        .latent_end = turn.stored_end_or(turn.user_input),
                        .premise_text = found(PREMISE_TEXT),
                        .recalled_premise = found(RECALLED_PREMISE),
                        .provisional_note = so_far.provisional_note,
                        .unread = true};
  // Must come last, since `plain_voice` chooses by the move, premises and analysis set above.
  finding.voice_response = plain_voice(finding);
  return finding;
}

}  // namespace orrivane::analyst_reply
