/*
 * Reads the facts out of an utterance and asks the question that opens a moral inquiry, as two
 * separate steps. The first classifies the utterance, then asks a light model call for its
 * entities, constraints, timeline and category. The second picks the prompt for the track and
 * leaves the call and the record to open_with. Both prepare a fixed result before they call the
 * model and replace it inside a guarded block, so a call that fails still leaves something to say.
 * The steps share no state: facts reach the opening only if the caller passes them as
 * `gate_facts`.
 */
#include "engine/socratic/phase_1.h"

#include "engine/core/gateway.h"
#include "engine/core/model_output.h"
#include "engine/core/prompt_blocks.h"
#include "engine/core/stand_in.h"
#include "engine/socratic/prompt_parts.h"
#include "engine/socratic/prompts.h"
#include "support/guarded.h"
#include "support/text.h"

namespace orrivane {
namespace {

using prompt_parts::block;

// Asked when a reply came but was blank or held no prose. OPENING_AFTER_ERROR is for a call that
// gave no reply at all.
constexpr std::string_view OPENING_WITHOUT_REPLY =
    "Before we examine the principle — what is the specific action you are considering taking?";
constexpr std::string_view OPENING_AFTER_ERROR =
    "What is the specific action you are considering, and whose choice is it?";

// One attempt, with the total budget equal to the timeout: a failed call isn't repeated, and the
// defaults stand after about 12 seconds at most.
constexpr LlmOptions FACTS_CALL{.call_type_override = CallType::LIGHT,
                                .max_tokens = 160,
                                .timeout_s = 12,
                                .max_attempts = 1,
                                .total_budget_s = 12.0};

/// Only a missing member takes the fallback.
std::string text_form(const Json& reply, std::string_view key, std::string_view fallback) {
  return json::has(reply, key) ? json::plain_text(json::at(reply, key)) : std::string(fallback);
}

// If the reply's entities scrub down to nothing, as ["None"] does, the classifier's concepts take
// their place. Constraints have no such substitute and may stay empty. The model's key for the
// category is `english_category`, while the record calls it `human_category`.
StoredFacts read_facts(const Json& reply, const std::vector<std::string>& concepts) {
  const std::vector<std::string> entities = scrub(json::at(reply, "entities"));
  const StoredFacts defaults;
  return {.entities = entities.empty() ? concepts : entities,
          .constraints = scrub(json::at(reply, "constraints")),
          .timeline = text_form(reply, "timeline", defaults.timeline),
          .human_category = text_form(reply, "english_category", defaults.human_category)};
}

// Without gate facts the category is worded to fit into a prompt, and the other members keep their
// defaults: empty lists and the timeline "unspecified".
StoredFacts known_facts(const Phase1Options& options) {
  return options.gate_facts.value_or(StoredFacts{.human_category = "this situation"});
}

/// The question of the opening, or a fixed one said in its place, which asks the same and so opens the inquiry too.
Phase1OpeningResult open_with(std::string_view prompt, const Phase1Options& options) {
  // Set before the call, so that it stands if anything in the guarded block throws before a reply
  // is read.
  std::string question = said_in_place({"opening question", OPENING_AFTER_ERROR});
  bool refused = false;
  bool unread = false;
  guarded("[PHASE 1 MORAL OPENING ERROR]: ", [&] {
    const TextReply reply =
        call_llm_text_or_refusal(prompt, {.max_tokens = 2000, .temperature = 0.6, .thinking = Thinking::LOW});
    // The reason for the refusal is shown in place of a question. The return leaves only the
    // lambda; the record is still built below, with `phase_complete` false.
    if (reply.refusal) {
      refused = true;
      question = *reply.refusal;
      return;
    }
    // Artifacts are stripped before the test for blankness, so a reply that held nothing else gets
    // the fixed question.
    question = strip_llm_artifacts(reply.text);
    if (text::is_blank(question)) {
      question = said_in_place({"opening question", OPENING_WITHOUT_REPLY});
    } else if (!holds_prose(question)) {
      // A record or bare markup asks nothing: the same question stands in, said as standing in for a reply unread.
      unread = true;
      question = said_in_place_of_unread({"opening question", OPENING_WITHOUT_REPLY});
    }
  });

  const StoredFacts facts = known_facts(options);
  // The flat members are filled even without gate facts, but `facts_stored` is then an empty
  // object, which tells defaults from facts that were handed in.
  return {{"classification", UtteranceType::MORAL},
          {"move", "QUESTION"},
          {"phase_complete", !refused},
          {"maxim_complete", false},
          {"voice_response", question},
          {"entities", facts.entities},
          {"constraints", facts.constraints},
          {"timeline", facts.timeline},
          {"human_category", facts.human_category},
          {"facts_stored", options.gate_facts ? Json(facts) : Json::object()},
          {"is_ink_request", false},
          {"unread", unread}};
}

// The context is cut to its last 800, and the utterance goes in separately, so the cut can't lose
// it.
Phase1OpeningResult extract_phase_1_individual(std::string_view full_context, std::string_view user_input,
                                               const Phase1Options& options) {
  const StoredFacts facts = known_facts(options);
  const std::string prompt = prompts::opening_individual.fill({
      {"orientation", SYSTEM_ORIENTATION_BLOCK},
      {"situation", block("", options.situation_brief, "\n\n")},
      {"personal_context", block(prompts::personal_context, options.personal_context)},
      {"prior_context", block(prompts::prior_context, options.prior_context)},
      {"register", CCL_REGISTER},
      {"context", text::last(full_context, 800)},
      {"input", user_input},
      {"entities", json::plain_text(facts.entities)},
      {"category", facts.human_category},
      {"brief", block("", options.personal_brief, "\n")},
  });
  return open_with(prompt, options);
}

// The context goes in whole, as this prompt has no separate place for the utterance that a cut
// could spare.
Phase1OpeningResult extract_phase_1_org(std::string_view full_context, const Phase1Options& options) {
  const std::string prompt = prompts::opening_org.fill({
      {"orientation", SYSTEM_ORIENTATION_BLOCK},
      {"situation", block("", options.situation_brief, "\n\n")},
      {"register", CCL_REGISTER},
      {"frame", KANTIAN_REGISTER},
      {"context", text::or_else(full_context, "(first turn)")},
      {"brief", block("", options.personal_brief, "\n")},
  });
  return open_with(prompt, options);
}

}  // namespace

// Order and duplicates are kept. For example, ["ward", null, "None", "", "nurse"] gives ["ward",
// "nurse"].
std::vector<std::string> scrub(const Json& items) {
  std::vector<std::string> kept;
  if (!items.is_array()) return kept;
  for (const Json& item : items) {
    const std::string shown = json::plain_text(item);
    // The whole item must be the word, in upper or lower case: "none of the staff" is kept.
    if (json::truthy(item) && !text::is_one_of(text::lower(shown), {"none", "null"})) kept.push_back(shown);
  }
  return kept;
}

// `extracted` is not part of the record, so a caller that needs it must read it from the struct
// before the conversion.
void to_json(Json& out, const Phase1FactsResult& result) {
  const StoredFacts& facts = result.facts_stored;
  out = {
      {"classification", result.classification}, {"is_ink_request", result.classification == UtteranceType::STRUCTURAL},
      {"human_category", facts.human_category},  {"entities", facts.entities},
      {"constraints", facts.constraints},        {"timeline", facts.timeline},
      {"voice_response", result.voice_response}, {"phase_complete", true},
      {"confidence", result.confidence},         {"facts_stored", facts}};
}

Phase1FactsResult extract_phase_1_facts(std::string_view full_context, std::string_view user_input) {
  const UtteranceClassification utterance = classify_utterance_type(user_input);
  console::line("[PHASE 1/3]: Classification... [{}] [Confidence: {:.2f}]", utterance.classification,
                utterance.confidence);
  console::line("  Reasoning: {}", utterance.reasoning);

  const std::string prompt = prompts::phase_1_facts.fill({
      {"concepts", json::plain_text(utterance.extracted_concepts)},
      {"context", text::last(full_context, 1000)},
      {"input", user_input},
  });
  // These values stand when the call or the parsing throws. A reply that parses but names no
  // entities gets the classifier's concepts from read_facts instead of "unknown".
  Phase1FactsResult result{.classification = utterance.classification,
                           .confidence = utterance.confidence,
                           .facts_stored = {.entities = {"unknown"}},
                           .voice_response = said_in_place({"confirmation", "I am ready to record that."})};
  guarded("[SHAKER ERROR]: ", [&] {
    const Json reply = safe_atomic_parse(call_llm(prompt, FACTS_CALL));
    result.facts_stored = read_facts(reply, utterance.extracted_concepts);
    // An empty object counts as no extraction, though read_facts has already filled the facts with
    // defaults and concepts. The facts are assigned first, so they stay if a later step throws.
    result.extracted = reply.is_object() && !reply.empty();
    result.voice_response = json::has(reply, "voice_response") ? json::text(reply, "voice_response")
                                                               : said_in_place({"confirmation", "Acknowledged."});
  });
  return result;
}

Phase1OpeningResult extract_phase_1_moral_opening(std::string_view full_context, std::string_view user_input,
                                                  const Phase1Options& options) {
  return options.orrivane_mode == Track::ORGANIZATION ? extract_phase_1_org(full_context, options)
                                                      : extract_phase_1_individual(full_context, user_input, options);
}

}  // namespace orrivane
