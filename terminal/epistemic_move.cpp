/*
 * Picks the explorer's next conversational move and words it, in two model calls. The first weighs
 * the topic, recent context, the turn's concepts and a digest of the person's graph, and yields a
 * move, an analysis and a norm; the second turns these into the spoken reply. When the second
 * yields no text, a reply is made from the first one's analysis or norm. The conversation is taken
 * as const, so recording the outcome is left to the caller.
 */
#include "terminal/epistemic_move.h"

#include "engine/core/gateway.h"
#include "engine/core/model_output.h"
#include "engine/counsel/wording.h"
#include "support/guarded.h"
#include "support/lists.h"
#include "support/text.h"
#include "terminal/prompts.h"

namespace orrivane {
namespace {

// The category test respects case while the description test ignores it: 'THEORY' matches in a
// description, not in a category. The three heaviest matches are kept.
constexpr auto EPISTEMIC_LEAVES = R"(
    MATCH (p:Project)
    WHERE p.category CONTAINS 'Epistemic' OR p.category CONTAINS 'Theory' OR p.category CONTAINS 'Science'
       OR regexp_matches(p.desc_text, '(?i)theory|hypothesis|belief')
    RETURN p.name AS name, p.desc_text AS description, p.weight AS weight ORDER BY weight DESC LIMIT 3)";

// A project that furthers two of these ends is counted under both.
constexpr auto EPISTEMIC_FOUNDATIONS = R"(
    MATCH (p:Project)-[:FURTHERS]->(b:BasalEnd)
    WHERE b.id IN ['BOUGH_UNDERSTANDING', 'BOUGH_MASTERY', 'ROOT_FLOURISHING', 'BOUGH_DIALECTIC', 'ROOT_JUSTICE']
    RETURN b.name AS basal_name, count(p) AS project_count, collect(p.name) AS projects
    ORDER BY project_count DESC LIMIT 2)";

// Each marker starts with a newline, so "Person:" within a sentence does not cut the reply.
constexpr std::array ROLE_MARKERS{"\nPerson >",  "\nPerson:",   "\nUser:", "\nMe:", "\nEpistemic Explorer >",
                                  "\nExplorer:", "\nOrrivane >"};

std::string graph_context(KuzuDriver& driver) {
  const KuzuResult leaves = driver.conn().execute(EPISTEMIC_LEAVES);
  const KuzuResult foundations = driver.conn().execute(EPISTEMIC_FOUNDATIONS);
  if (leaves.empty() && foundations.empty()) return "";

  std::string block = "\n\n[GRAPH CONTEXT]";
  if (!leaves.empty()) block += "\nRelated epistemic commitments:\n";
  for (const Row& leaf : leaves) block += fmt::format("  • {}: {}\n", leaf.text("name"), leaf.text("description"));
  if (!foundations.empty()) block += "\nYour epistemic foundations currently emphasize:\n";
  for (const Row& end : foundations) {
    const std::string name = text::replace(text::replace(end.text("basal_name"), "Foundation: ", ""), "Pillar: ", "");
    // The count covers all the projects but at most two are named: with five, the line reads
    // "Truth (5 projects: A, B)".
    const std::string samples = text::join(lists::first(json::texts(end, "projects"), 2), ", ");
    block += fmt::format("  • {} ({} projects{}{})\n", name, end.integer("project_count"), samples.empty() ? "" : ": ",
                         samples);
  }
  return block + "[END GRAPH CONTEXT]\n";
}

EpistemicMove choose_move(const Conversation& conversation, const Turn& turn) {
  const Json& state = conversation.dialogue_state;
  std::string graph;
  // `graph` is assigned only once the whole block is built, so a failed query leaves it empty
  // rather than half written.
  guarded("[GRAPH CONTEXT ERROR]: ", [&] { graph = graph_context(conversation.driver); });
  const std::string prompt = prompts::epistemic_move.fill({
      {"topic", json::text(state, "exploration_topic", "philosophical inquiry")},
      {"depth",
       fmt::format("{}/{}", json::integer(state, "exploration_depth"), json::integer(state, "exploration_max_depth"))},
      {"previous_norm", json::text(state, "epistemic_candidate_norm", "None yet")},
      {"context", text::last(conversation.full_context, 1200)},
      {"concepts", turn.gate_facts ? text::join(turn.gate_facts->entities, ", ") : ""},
      {"graph_context", graph},
      {"input", turn.user_input},
  });
  Json reply = call_llm(prompt, {.max_tokens = 800, .temperature = 0.3});
  // The reply may arrive as text that still has to be parsed. One that is no object even then is
  // reported but does not stop the turn: without a usable move the choice below is QUESTION.
  if (reply.is_string()) reply = safe_atomic_parse(reply);
  if (!reply.is_object()) console::line("[EXPLORER CALL A ERROR]: Invalid explorer Call A output");

  // The moves after PROPOSE belong to a moral dialogue.
  const std::optional<DialogueMove> move = named<DialogueMove>(text::upper(json::text(reply, "move")));
  // The comparison depends on the order in which `DialogueMove` declares its values: an explorer
  // move declared after PROPOSE would be turned into QUESTION, as an unknown name is.
  return {.move = move && *move <= DialogueMove::PROPOSE ? *move : DialogueMove::QUESTION,
          .analysis = json::text(reply, "analysis"),
          .epistemic_norm = text::strip(json::text(reply, "epistemic_norm"))};
}

// The default serves QUESTION. The returned view stays valid because it points at string literals.
std::string_view instruction_for(DialogueMove move) {
  switch (move) {
    case DialogueMove::ARGUMENT:
      return "Make a concise case for or against the position — take a stand, expose the tension directly, end with an "
             "invitation to respond. 3-5 sentences.";
    case DialogueMove::ANALOGY:
      return "Offer a comparison that sharpens what kind of belief-norm is at stake. Explain briefly why the analogy "
             "is apt, then ask whether it holds. 3-5 sentences.";
    case DialogueMove::CONCESSION:
      return "Acknowledge explicitly what the position gets right — specifically, not vaguely. Then press the part "
             "that still needs examination. 3-5 sentences.";
    case DialogueMove::SCAFFOLD:
      return "Supply the missing information clearly and concisely. Then identify the one point where the person’s "
             "reasoning can now be tested. 3-6 sentences.";
    case DialogueMove::PROPOSE:
      return "Present the epistemic norm clearly. Explain briefly what makes it the right formulation of the position "
             "being examined. Then ask whether this captures what the person means to assert. 3-5 sentences.";
    default:
      return "One specific gap is blocking the epistemic norm from being stated. Press on it with one precise "
             "question. 2-4 sentences.";
  }
}

std::string norm_line(const EpistemicMove& next) {
  if (next.move == DialogueMove::PROPOSE)
    return fmt::format("\nEpistemic norm identified: \"{}\"", next.epistemic_norm);
  return next.epistemic_norm.empty() ? "" : fmt::format("\nCandidate norm: \"{}\"", next.epistemic_norm);
}

std::string voice_move(const EpistemicMove& next, std::string_view full_context) {
  const std::string prompt = prompts::epistemic_voice.fill({
      {"norm_line", norm_line(next)},
      {"analysis", next.analysis},
      {"context", curl_apostrophes(text::last(full_context, 800))},
      {"instruction", instruction_for(next.move)},
  });
  std::string voice = strip_llm_artifacts(call_llm_text(prompt, {.max_tokens = 600, .temperature = 0.4}));
  // Cuts the reply where the model starts writing another speaker's line: "Does it hold?\nPerson:
  // Yes" becomes "Does it hold?". Every marker is tried on what the earlier cuts left.
  for (const std::string_view marker : ROLE_MARKERS) voice = text::strip(text::before(voice, marker));
  return voice;
}

/// What the choice of move said, when its voicing never came; empty when it said nothing either.
std::string unvoiced(const EpistemicMove& next) {
  // A proposed norm can stand as the reply without any analysis; a PROPOSE that lacks a norm needs
  // the analysis and ends with the default question below.
  if (next.move == DialogueMove::PROPOSE && !next.epistemic_norm.empty()) {
    return fmt::format("The principle I can see here is: \"{}\" — does that capture what you mean to assert?",
                       next.epistemic_norm);
  }
  if (next.analysis.empty()) return "";
  switch (next.move) {
    case DialogueMove::ARGUMENT:
      return next.analysis + " What is your response to that?";
    case DialogueMove::ANALOGY:
      return next.analysis + " Does that comparison hold?";
    case DialogueMove::CONCESSION:
      return next.analysis + " What does that leave unresolved?";
    case DialogueMove::SCAFFOLD:
      return next.analysis + " Where does that leave the claim you are defending?";
    default:
      return next.analysis + " What specifically would change your mind on this?";
  }
}

}  // namespace

EpistemicMove next_epistemic_move(const Conversation& conversation, const Turn& turn) {
  EpistemicMove next = choose_move(conversation, turn);
  next.voice_response = voice_move(next, conversation.full_context);
  // Only an empty voice takes the fallback; an exception from either model call goes to the
  // caller. The result can still be empty when the first call gave neither an analysis nor a
  // proposed norm.
  if (next.voice_response.empty()) next.voice_response = unvoiced(next);
  return next;
}

std::string explored_topic(const Json& dialogue_state) {
  return json::text(dialogue_state, "exploration_topic", "this question");
}

}  // namespace orrivane
