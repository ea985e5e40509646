#include "engine/dialogue/waiting.h"

#include "engine/dialogue/progress.h"
#include "support/text.h"

namespace orrivane {
namespace {

/// The rule that waits for its proposer's confirmation: the terminal keeps it beside the state, the web in the stored
/// data, and the analyst's record copies it there too.
std::string rule_put_to_proposer(const Json& state) {
  return text::or_else(json::text(state, "awaiting_org_confirm"),
                       json::text(json::object(state, "stored_data"), "awaiting_rule_confirm"));
}

std::string tested_candidate(const Json& record) {
  return text::or_else(json::text(record, "formal_maxim"), json::text(record, "candidate_maxim"));
}

}  // namespace

std::optional<Waiting> what_waits(const Json& state, Track track) {
  const Json& stored = json::object(state, "stored_data");
  if (const std::string premise = json::text(state, "pending_ratify_premise"); !premise.empty())
    return Waiting{Awaiting::PREMISE, premise};
  if (const std::string rule = rule_put_to_proposer(state); track == Track::ORGANIZATION && !rule.empty())
    return Waiting{Awaiting::RULE_CONFIRMATION, rule};
  const Json& untested = json::object(state, UNTESTED_EXTRACTION);
  if (json::truthy(state, "affirmed") && !untested.empty())
    return Waiting{Awaiting::RATING_AGAIN, tested_candidate(untested)};
  if (awaits_test_again(state)) return Waiting{Awaiting::RATING_AGAIN, tested_candidate(stored)};
  if (json::integer(state, "current_phase") == 2 && json::truthy(stored, "candidate_maxim"))
    return Waiting{Awaiting::RATIFICATION, json::text(stored, "candidate_maxim")};
  return std::nullopt;
}

std::string let_go_waiting(Json& state, Track track) {
  // The premise on offer is let go with the rest, but it is no candidate: the one named is what a yes would test.
  state["pending_ratify_premise"] = "";
  const std::optional<Waiting> waiting = what_waits(state, track);
  std::string candidate = waiting ? waiting->candidate : "";
  const bool stood_in_phase_3 = json::integer(state, "current_phase") == 3;
  state.erase(UNTESTED_EXTRACTION);
  close_rule_confirmation(state);
  Json& stored = state["stored_data"];
  stored.erase("test_unfinished");
  stored.erase("llm_verdict");
  forget_maxim(state);
  if (stood_in_phase_3) reopen_phase_2(state);
  return candidate;
}

void close_rule_confirmation(Json& state) {
  state["awaiting_org_confirm"] = nullptr;
  state["stored_data"]["awaiting_rule_confirm"] = "";
}

std::string let_go_rule_reply(std::string_view rule) {
  return fmt::format(
      "Let go of the proposed rule “{}”: no rights analysis was run on it. Say what you would like to examine instead.",
      text::shorten(rule, 120, "…"));
}

}  // namespace orrivane
