/*
 * Asks the model which basal end a sub-task serves and shapes the answer into a candidate. A
 * default candidate is built first and gives way to the model's record if one can be read. The
 * steps after that run in either case, so they settle the connection and the name whatever the
 * model returned.
 */
#include "engine/graph_building/subtask_wiring.h"

#include "engine/graph_building/prompts.h"
#include "engine/graph_building/replies.h"
#include "support/guarded.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

/// In the order in which the model is shown them.
constexpr std::array<std::string_view, 16> VALID_IDS{
    "ROOT_FLOURISHING",  "ROOT_FREEDOM",    "ROOT_AGENCY",         "ROOT_BEAUTY",
    "ROOT_PRESERVATION", "ROOT_JUSTICE",    "ROOT_CONNECTION",     "ROOT_REASON",
    "BOUGH_VITALITY",    "BOUGH_DIALECTIC", "BOUGH_UNDERSTANDING", "BOUGH_CHARACTER",
    "BOUGH_POLITEIA",    "BOUGH_MASTERY",   "BOUGH_AESTHETICS",    "BOUGH_CARE",
};

}  // namespace

E2Candidate run_subtask_wiring(const SubtaskRequest& request) {
  const std::string prompt = prompts::subtask_wiring.fill({
      {"parent_name", request.parent_name},
      {"parent_description", request.parent_description},
      {"parent_ids", text::or_else(text::join(request.parent_basal_ids, ", "), "none identified")},
      {"name", request.subtask_name},
      {"description", request.subtask_description},
      {"valid_ids", text::join(VALID_IDS, ", ")},
  });

  // Stands whenever the call throws or the reply holds no object.
  E2Candidate candidate{.description = request.subtask_description, .details = {{"strength", 0.5}}};
  guarded("[SUBTASK WIRING ERROR]: ", [&] {
    const Json reply =
        call_llm(prompt, {.call_type_override = CallType::E2_SEED, .max_tokens = 500, .temperature = 0.1});
    // A record that the model wrapped in a list is found in the list's text.
    const Json record = json_within(reply.is_array() ? Json(json::compact(reply)) : reply, '{');
    // Replaces the whole candidate, so the default description and strength do not carry over into
    // the model's record.
    if (record.is_object()) candidate = record.get<E2Candidate>();
  });

  const auto chosen =
      lists::filter(candidate.basal_connections, [](const std::string& id) { return text::is_one_of(id, VALID_IDS); });
  // Keeps one id at most. From an unlisted id, "ROOT_AGENCY" and "BOUGH_CARE", the filter leaves
  // the last two and the first of them, "ROOT_AGENCY", is kept. If the parent has no ends either,
  // the list ends up empty.
  candidate.basal_connections = lists::first(chosen.empty() ? request.parent_basal_ids : chosen, 1);
  // Overrides any name in the model's record, so the candidate still matches the sub-task that was
  // asked about.
  candidate.name = request.subtask_name;
  // Here and below, emplace adds a key that is absent and leaves a present one alone, so values
  // from the model's record win over these.
  candidate.details.emplace("needs_project_node", true);
  candidate.details.emplace("action", "new");
  candidate.details.emplace("node_id", nullptr);
  return candidate;
}

}  // namespace orrivane
