/*
 * Has the model draw candidates from a narrative, and revises one candidate after a remark by the
 * person. `distil_narrative` makes one call, reads the list in the reply and keeps one candidate
 * for each Bough; the two functions after it reduce its failures to nothing or to an empty list. A
 * refinement takes two calls in a fixed order: `structure_reply` gets the analysis as data,
 * `revision_of` merges it with the candidate, and `voice_of` then has the result put into words.
 */
#include "engine/graph_building/distillation.h"

#include <stdexcept>

#include "engine/graph_building/prompts.h"
#include "engine/graph_building/replies.h"
#include "graph_store/manifold.h"
#include "support/console.h"
#include "support/guarded.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

std::string existing_block(const std::vector<ExistingNode>& nodes) {
  // Without nodes the whole block drops out of the prompt, not just its lines.
  if (nodes.empty()) return "";
  const auto line = [](const ExistingNode& node) {
    return fmt::format(R"(  - id: "{}" | name: "{}" | desc: {})", node.id, node.name, node.description);
  };
  return prompts::distillation_existing.fill({{"nodes", text::join(lists::map(nodes, line), "\n")}});
}

// Keeps the first candidate for each connection, in the order given. With connections [A, B], [A]
// and [B], the first is cut to [A], the second is dropped as its equal, and the third stays.
std::vector<E2Candidate> one_to_a_bough(std::vector<E2Candidate> candidates) {
  std::vector<E2Candidate> kept;
  for (E2Candidate& candidate : candidates) {
    // The cut must come before the comparison, which looks at the whole list: [A, B] and [A] would
    // otherwise count as different.
    candidate.basal_connections = lists::first(candidate.basal_connections, 1);
    if (std::ranges::find(kept, candidate.basal_connections, &E2Candidate::basal_connections) == kept.end()) {
      kept.push_back(std::move(candidate));
    } else {
      console::line("[E2 DEDUP]: '{}' dropped — functionally equivalent to an earlier candidate.",
                    candidate.name.value_or("?"));
    }
  }
  return kept;
}

/// What the model made of the person's remark, before it is put into words.
struct Revision {
  E2Candidate candidate;
  // The default holds when the reply is no object: the dialogue then goes on with a clarifying
  // question.
  std::string move = "CLARIFY";
  std::string next_question;
};

/// The basal ends among the ids that a reply names, in any case, as a list or in one text with commas.
std::vector<std::string> basal_ends_in(const Json& ids) {
  // Anything but a text or a list leaves this empty, which `revision_of` takes as no end named.
  std::vector<std::string> entries;
  if (ids.is_string()) entries = text::split(ids.get<std::string>(), ",");
  if (ids.is_array()) entries = lists::map(ids, json::plain_text);
  std::vector<std::string> ends;
  for (const std::string& entry : entries) {
    std::string id = text::upper(text::strip(entry));
    // Roots are accepted beside Boughs. No prefix is added here, so an id must be complete apart
    // from case and outer spaces.
    if (text::is_one_of(id, ROOT_IDS) || text::is_one_of(id, BOUGH_IDS)) ends.push_back(std::move(id));
  }
  return ends;
}

Revision revision_of(const E2Candidate& candidate, const Json& reply) {
  // Also takes the null that `structure_reply` gives after an exception: the candidate stays as it
  // was.
  if (!reply.is_object()) return {.candidate = candidate};

  // A reply that names no end the graph has leaves the candidate's own, or the Branch would be wired to nothing.
  const std::vector<std::string> named = basal_ends_in(json::at(reply, "basal_connections"));
  // The reply's own answer comes first, then the one the candidate already had, and true when
  // neither has one.
  const Json needed_a_project = candidate.details.value("needs_project_node", Json(true));
  // A blank refinement, as a clarifying question may give, leaves the words the candidate had.
  const auto refined = [&](std::string_view key, const std::optional<std::string>& own) {
    const std::string given = json::text(reply, key);
    return text::is_blank(given) ? own.value_or("") : given;
  };
  // Built as a record and read back through `from_json`, which puts the last two keys into
  // `details`. `precision_met` is not carried over from the earlier candidate: each reply must
  // state it anew, and silence counts as false.
  const Json revised = {
      {"name", refined("refined_name", candidate.name)},
      {"description", refined("refined_description", candidate.description)},
      {"basal_connections", named.empty() ? candidate.basal_connections : named},
      {"needs_project_node", reply.value("needs_project_node", needed_a_project)},
      {"precision_met", reply.value("precision_met", Json(false))},
  };
  return {revised.get<E2Candidate>(), json::text(reply, "move", "CLARIFY"), json::text(reply, "next_question")};
}

/// What the model made of the person's remark; null when the call threw.
Json structure_reply(const E2Candidate& candidate, std::string_view user_input, std::string_view narrative_context) {
  // The analysis gets the connections as ids, since it must answer with ids; `voice_of` uses their
  // display names. The narrative is cut to its first 800 characters.
  const std::string prompt = prompts::refinement_structure.fill({
      {"name", candidate.name.value_or("")},
      {"description", candidate.description.value_or("")},
      {"connections", text::join(candidate.basal_connections, ", ")},
      {"narrative", text::first(narrative_context, 800)},
      {"input", user_input},
  });
  Json reply;
  // An exception leaves `reply` null, which is how callers tell a broken call. The temperature is
  // lower than that of the voice.
  guarded("[E2 REFINEMENT CALL A ERROR]: ", [&] { reply = call_llm(prompt, {.max_tokens = 600, .temperature = 0.2}); });
  return reply;
}

std::string voice_of(const Revision& revision) {
  // The next question enters the prompt only for the move CLARIFY, though it can still serve as
  // the fallback below for another move.
  const std::string prompt = prompts::refinement_voice.fill({
      {"move", revision.move},
      {"name", revision.candidate.name.value_or("")},
      {"description", revision.candidate.description.value_or("")},
      {"connections", connection_names(revision.candidate)},
      {"next_question", revision.move == "CLARIFY" ? "Next question to ask: " + revision.next_question : ""},
  });
  // The analysis's own question is the model's too, so it stands when the voice gives none.
  const std::string asked = text::strip(revision.next_question);
  const LlmOptions voice{.max_tokens = 300, .temperature = 0.6};
  if (!asked.empty()) return text::strip(spoken("[E2 REFINEMENT CALL B ERROR]: ", prompt, voice).value_or(asked));
  // With neither a voiced reply nor a question from the analysis, a stock question keeps the turn
  // from ending without words.
  return text::strip(
      spoken_or({"question", "Can you tell me more about that?"}, "[E2 REFINEMENT CALL B ERROR]: ", prompt, voice));
}

}  // namespace

Distillation distil_narrative(const Transcript& narrative, const std::vector<ExistingNode>& existing_nodes,
                              std::string_view contributor_id) {
  // A contributor id only switches on the organisational part of the prompt; the id itself is not
  // written into it.
  const std::string prompt = prompts::branch_distillation.fill({
      {"existing", existing_block(existing_nodes)},
      {"transcript", transcript_text(narrative)},
      {"valid_ids", text::join(BOUGH_IDS, ", ")},
      {"org_tier", contributor_id.empty() ? "" : prompts::distillation_org_tier.fill()},
  });
  Json answer;
  const bool called = guarded("[E2 DISTILLATION ERROR]: ",
                              [&] { answer = call_llm(prompt, {.max_tokens = 4000, .temperature = 0.3}); });
  // Comes before any parsing, so that an error result is never read as a list of candidates.
  if (const std::optional<LlmErrorResult> error = llm_error(answer)) {
    console::line("[E2 DISTILLATION ERROR]: {}", error->message);
    return {.failure = error->unreadable ? Distillation::Failure::UNREADABLE : Distillation::Failure::NO_REPLY};
  }
  // A call that threw, a null and a blank text all count as no reply; `UNREADABLE` is kept for an
  // answer that came but could not be used.
  if (!called || answer.is_null() || (answer.is_string() && text::is_blank(answer.get_ref<const std::string&>()))) {
    return {.failure = Distillation::Failure::NO_REPLY};
  }
  std::vector<E2Candidate> candidates;
  const bool read = guarded("[E2 DISTILLATION ERROR]: ", [&] {
    const Json reply = json_within(answer, '[');
    // Only a list, even an empty one, says what the conversation holds; a reply without one said nothing of it.
    const Json& list = reply.is_object() ? json::at(reply, "candidates") : reply;
    // Thrown inside `guarded`, so it is logged and leaves `read` false, as a parsing error does.
    if (!list.is_array()) throw std::runtime_error("the reply holds no list of candidates");
    candidates = candidates_in(list);
    // An empty list is a valid answer with no candidates. A list such as ["a", "b"] is unreadable,
    // while one with at least one record passes and its other entries are dropped.
    if (candidates.empty() && !list.empty()) throw std::runtime_error("the reply's candidates are not records");
  });
  if (!read) return {.failure = Distillation::Failure::UNREADABLE};
  return {.candidates = one_to_a_bough(std::move(candidates))};
}

std::optional<std::vector<E2Candidate>> distilled_candidates(const Transcript& narrative,
                                                             const std::vector<ExistingNode>& existing_nodes,
                                                             std::string_view contributor_id) {
  Distillation distilled = distil_narrative(narrative, existing_nodes, contributor_id);
  // Nothing means that the distillation failed; an empty list means that it found no candidates.
  if (distilled.failure) return std::nullopt;
  return std::move(distilled.candidates);
}

std::vector<E2Candidate> run_e2_distillation(const Transcript& narrative,
                                             const std::vector<ExistingNode>& existing_nodes,
                                             std::string_view contributor_id) {
  // Here a failure and a conversation without candidates look the same; a caller that must tell
  // them apart needs one of the two functions above.
  return distilled_candidates(narrative, existing_nodes, contributor_id).value_or(std::vector<E2Candidate>());
}

RefinedCandidate run_e2_refinement_turn(const E2Candidate& candidate, std::string_view user_input,
                                        std::string_view narrative_context) {
  // Gives a reply even when the analysis threw: the candidate then comes back unchanged, with a
  // question.
  const Revision revision = revision_of(candidate, structure_reply(candidate, user_input, narrative_context));
  return {voice_of(revision), revision.candidate};
}

std::optional<RefinedCandidate> refinement_reply(const E2Candidate& candidate, std::string_view user_input,
                                                 std::string_view narrative_context) {
  const Json reply = structure_reply(candidate, user_input, narrative_context);
  // Returns before `voice_of`, so a failed analysis costs no second call. A text that is neither
  // blank nor an error passes, and `revision_of` then keeps the candidate as it is.
  if (reply.is_null() || llm_error(reply) || (reply.is_string() && text::is_blank(reply.get_ref<const std::string&>())))
    return std::nullopt;
  const Revision revision = revision_of(candidate, reply);
  return RefinedCandidate{voice_of(revision), revision.candidate};
}

}  // namespace orrivane
