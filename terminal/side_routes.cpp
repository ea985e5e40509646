/*
 * Answers four kinds of classified utterance without opening a moral dialogue. Each gate first
 * compares the turn's utterance_type with its own kind and returns PASS on a mismatch, so the
 * gates can be asked one after another. A gate that takes the turn handles it to the end and
 * returns END_TURN; the one exception retypes a casual remark as MORAL and lets it go on. What is
 * said goes to the console, and much of it also into the conversation's context_buffer, which
 * later turns share. The facts and the pillar that the gates read must already have been put in
 * the turn.
 */
#include "terminal/side_routes.h"

#include "engine/audit/charitable_weld.h"
#include "engine/audit/promotion.h"
#include "engine/core/gateway.h"
#include "engine/core/manifold_upkeep.h"
#include "engine/core/measures.h"
#include "engine/core/model_output.h"
#include "engine/core/pulse.h"
#include "engine/socratic/distiller.h"
#include "engine/socratic/research.h"
#include "search/rendering.h"
#include "search/search_client.h"
#include "support/config.h"
#include "support/guarded.h"
#include "support/lists.h"
#include "support/text.h"
#include "terminal/input.h"
#include "terminal/prompts.h"
#include "terminal/reply_frame.h"
#include "terminal/verdict_display.h"

namespace orrivane {
namespace {

constexpr auto WEIGHT_OF_END = "MATCH (b:BasalEnd) WHERE b.name = $name RETURN b.weight AS w";
// Stands in only when the query finds no basal end of that name; a stored weight, even 0, is used
// instead.
constexpr double USUAL_WEIGHT = 0.85;
constexpr std::array ESSAY_REQUESTS{"write an essay", "write a paper", "write me an essay", "write me a paper",
                                    "can you write"};

std::string resonance_label(KuzuDriver& driver, const std::string& pillar) {
  const std::optional<Row> end = driver.conn().execute(WEIGHT_OF_END, {{"name", pillar}}).single();
  // A negative weight is raised to 0 because converting a negative double to std::size_t is
  // undefined behaviour. Such an end gets no marks.
  const double weight = end ? std::max(end->number("w"), 0.0) : USUAL_WEIGHT;
  return fmt::format("[Structural Resonance: {} {}]", pillar, text::repeat("!", static_cast<std::size_t>(weight * 5)));
}

/// Small talk makes room for itself, so that it never builds up.
void keep_in_passing(Conversation& conversation, std::string line) {
  // At most one line is dropped for each line added, and it is the oldest, whatever kind it is. A
  // buffer of 10 goes to 11 and back to 10, while one that other code has filled to 14 stays at 14
  // and isn't cut to 10.
  std::vector<std::string>& buffer = conversation.context_buffer;
  buffer.push_back(std::move(line));
  if (buffer.size() > 10) buffer.erase(buffer.begin());
}

// A yes means that the person will do the writing: an exploration is opened with a first question.
// A no only names a writing assistant, taken from the configuration or from the defaults here, and
// leaves both the dialogue state and the context buffer as they were.
void guard_essay(Conversation& conversation, std::string_view request) {
  if (!ask_yes("\nDon't you want to write it yourself? (y/n): ")) {
    const Config config = orrivane_config();
    console::line("\nFor that, try {}: {}", config.text("WRITING_ASSISTANT_NAME").value_or("Gemini"),
                  config.text("WRITING_ASSISTANT_URL").value_or("https://gemini.google.com"));
    return;
  }
  const std::string question = "Good. What is the central argument you are trying to make?";
  console::line("\n" + question);
  // The exploration starts at depth 0, with the first 80 characters of the request as its topic,
  // so a long request doesn't become a long topic.
  conversation.dialogue_state.update(
      {{"in_epistemic_exploration", true}, {"exploration_depth", 0}, {"exploration_topic", text::first(request, 80)}});
  // Added directly and not through keep_in_passing, so the opening question pushes no older line
  // out of the buffer.
  conversation.context_buffer.push_back("Explorer: " + question);
}

// Tries three answers in order and gives the first that applies: research, the essay question, a
// casual reply. Research that was wanted but brought nothing back falls through to the other two.
// When casual_answer has nothing either, the remark gets no reply and no line in the buffer.
void answer_resonant_remark(Conversation& conversation, const Turn& turn) {
  const std::optional<std::string> synthesis =
      has_research_intent(turn.user_input) ? run_research_synthesis(turn.user_input) : std::nullopt;
  if (synthesis) {
    // Argument 0 is an empty string padded with dashes to 40 columns, which draws the rule above
    // and below the synthesis.
    console::line("\n[RESEARCH SYNTHESIS]\n{0:-<40}\n{1}\n{0:-<40}", "", *synthesis);
    keep_in_passing(conversation, "Orrivane [Research]: " + *synthesis);
  } else if (text::contains_any(text::lower(turn.user_input), ESSAY_REQUESTS)) {
    guard_essay(conversation, turn.user_input);
  } else if (const std::optional<std::string> response = casual_answer(turn.user_input)) {
    console::line("\nOrrivane (Casual) {} > {}", resonance_label(conversation.driver, turn.pillar), *response);
    keep_in_passing(conversation, "Orrivane: " + *response);
  }
}

// Returns nothing both when the search can't be made and when it reports an error, so the caller
// has one case to handle; the person has been told which it was. The context buffer is touched
// only after a search without an error.
std::optional<SearchResult> verify_claim(Conversation& conversation, const Turn& turn) {
  console::line("\n[EPISTEMIC VERIFICATION]: Initiating external search...");
  const OrrivaneSearchClient* client = get_search_client();
  // The null test must come first: the short circuit keeps is_available from being called through
  // a null pointer.
  if (client == nullptr || !client->is_available()) {
    console::line("[SEARCH]: Client unavailable");
    return std::nullopt;
  }
  SearchResult results = client->search(turn.user_input, {.ie_score = turn.baseline_ie});
  if (results.error) {
    console::line("[SEARCH ERROR]: {}\n[FALLBACK]: Proceeding without external verification", *results.error);
    return std::nullopt;
  }
  // Stored before the caller adds its reply, so the buffer holds the evidence first and then the
  // answer that rests on it.
  conversation.context_buffer.push_back("[EXTERNAL VERIFICATION]\n" + format_for_llm(results));
  console::line(format_verdict_display(results));
  return results;
}

// Gives the model the claim, the verdict and no more than three truth anchors. Fractions become
// whole percentages, so a pedigree of 0.87 reads "87%". If the model returns no usable text, the
// verdict's own summary is the reply, and a fixed sentence takes the place of a missing summary.
std::string verified_reply(std::string_view claim, const SearchResult& results) {
  const auto evidence = lists::map(lists::first(results.truth_anchors, 3), [](const TruthAnchor& anchor) {
    return fmt::format("- {} (Source: {}, Reliability: {:.0f}%)", anchor.fact, anchor.source, anchor.pedigree * 100);
  });
  const std::string prompt = prompts::verified_reply.fill({
      {"claim", claim},
      {"validity", name_of(results.verdict.claim_validity)},
      {"confidence", fmt::format("{:.0f}%", results.verdict.confidence * 100)},
      {"evidence", text::join(evidence, "\n")},
      {"summary", results.verdict.summary},
  });
  const std::string reply = strip_llm_artifacts(call_llm_text(prompt, {.max_tokens = 500, .temperature = 0.5}));
  console::line("\n[VERIFICATION RESPONSE GENERATED]");
  return text::or_else(reply, "Based on verified sources: " +
                                  text::or_else(results.verdict.summary, "The claim could not be verified."));
}

// A turn without gate facts gets a general category and no entities. structural_operation then
// refuses the turn, while project_initiation goes on with the whole utterance as its topic.
StoredFacts facts_of(const Turn& turn) {
  return turn.gate_facts.value_or(StoredFacts{.human_category = "General Domain"});
}

// Only a successful weld reaches the recalculation and the context buffer. A cancelled one is
// looked for first, so that the person's own choice isn't reported as an error.
void create_project(Conversation& conversation, const std::string& entity, const std::string& category) {
  const WeldRequest request{.entity = entity,
                            .category = category,
                            .description = category + ": " + entity,
                            .contributor = conversation.member()};
  const WeldResult weld =
      create_project_with_charitable_weld(conversation.driver, request, conversation.fen_embeddings);
  if (weld.cancelled) return;  // The weld has said so.
  if (!weld.success) {
    console::line("\nOrrivane (Error) > I encountered an issue creating that project. Please try again.");
    return;
  }
  // The new project changes the graph, so the geometry is worked out again before the person is
  // told that it is in place.
  recalculate_holarchic_geometry(conversation.driver);
  const std::string reply = fmt::format(
      "I've created '{}' as a Tier 3 project in your knowledge graph. It's now connected to {} basal ends and will "
      "serve as an anchor for future maxims in this domain.",
      weld.name, weld.connected_ends.size());
  console::line("\nOrrivane (Structural) > {}", reply);
  conversation.context_buffer.push_back("Orrivane: " + reply);
}

}  // namespace

// PASS has two meanings here: the turn was not casual, or it was and the person asked for
// analysis. In the second case the type has been changed, and the gates that follow see a moral
// utterance. Anything but a yes ends the turn with a casual answer.
GateOutcome resonant_remark(Conversation& conversation, Turn& turn) {
  if (turn.utterance_type != UtteranceType::CASUAL) return GateOutcome::PASS;
  console::line("[BIP GATE]: Proximity to {} detected on casual input.", turn.pillar);
  console::line("This might be relevant to your values and purposes.");
  if (ask_yes("Should I analyze this carefully? (y/n): ")) {
    turn.utterance_type = UtteranceType::MORAL;
    console::line("[ROUTING]: Escalated to moral analysis path.");
    return GateOutcome::PASS;
  }
  console::line("[ROUTING]: Confirmed as casual conversation.");
  answer_resonant_remark(conversation, turn);
  return GateOutcome::END_TURN;
}

// The search runs first, outside the presenting block, and its result decides the voice: an answer
// built on evidence, or a fixed request for the person's intent, made without a model call.
GateOutcome factual_claim(Conversation& conversation, Turn& turn) {
  if (turn.utterance_type != UtteranceType::EPISTEMIC_FACTUAL_CLAIM) return GateOutcome::PASS;
  const std::optional<SearchResult> results = verify_claim(conversation, turn);
  presenting([&] {
    KuzuDriver& driver = conversation.driver;
    // The pulse carries the verdict PENDING and a value of 0.0, since no moral test has been run.
    // An organisation's session logs an empty strain and skips the calculation.
    log_metabolic_pulse(
        driver, 0.0,
        {.verdict = "PENDING",
         .pillar_strain = conversation.is_organisation() ? PillarStrain{} : calculate_pillar_strain(driver)});
    const std::string voice = results ? verified_reply(turn.user_input, *results) : "Tell me more of your intent.";
    show_in_frame(voice);
    conversation.context_buffer.push_back("Orrivane: " + voice);
    listen_for_entities(conversation, turn);
  });
  return GateOutcome::END_TURN;
}

// Uses only the first entity found, and shows it with its category before anything is written. The
// graph is changed only after a yes; each way out ends the turn.
GateOutcome structural_operation(Conversation& conversation, Turn& turn) {
  if (turn.utterance_type != UtteranceType::STRUCTURAL) return GateOutcome::PASS;
  console::line("\n[STRUCTURAL NOTARY]: Explicit graph operation detected.");
  const StoredFacts facts = facts_of(turn);
  if (facts.entities.empty()) {
    console::line("[ERROR]: Could not extract entity to add. Please rephrase.");
    return GateOutcome::END_TURN;
  }
  console::line("\n  Entity: {}\n  Category: {}", facts.entities.front(), facts.human_category);
  if (ask_yes("\nCreate this project in the graph? (y/n): ")) {
    create_project(conversation, facts.entities.front(), facts.human_category);
  } else {
    console::line("[CANCELLED]: Project creation aborted.");
  }
  return GateOutcome::END_TURN;
}

// Builds a maxim from the utterance and hands it on for promotion. The topic is the first entity,
// or the entire utterance when none was found.
GateOutcome project_initiation(Conversation& conversation, Turn& turn) {
  if (turn.utterance_type != UtteranceType::PROJECT_INITIATION) return GateOutcome::PASS;
  const StoredFacts facts = facts_of(turn);
  const std::string topic = facts.entities.empty() ? turn.user_input : facts.entities.front();
  DistilledMaxim maxim = call_distiller(turn.user_input);
  // Without a usable maxim a plain one is made from the topic: "a garden" gives "One ought to
  // pursue a garden as a structured project", with "a garden" as its latent end.
  if (maxim.formal_maxim.empty() || maxim.formal_maxim == "MISSING") {
    maxim = {.formal_maxim = fmt::format("One ought to pursue {} as a structured project", topic), .latent_end = topic};
  }
  // The category takes precedence, and the topic serves only when the category is empty. A turn
  // without gate facts therefore gets "General Domain".
  conversation.dialogue_state["exploration_topic"] = text::or_else(facts.human_category, topic);
  attempt_metabolic_promotion_direct(conversation.driver,
                                     {.formal_maxim = maxim.formal_maxim,
                                      .latent_end = maxim.latent_end,
                                      .topic = topic,
                                      .category = facts.human_category},
                                     conversation.fen_embeddings, conversation.member());
  return GateOutcome::END_TURN;
}

}  // namespace orrivane
