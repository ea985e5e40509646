/*
 * Decides when an organisation's rule is ready to be summed up, and moves the dialogue to Phase 3
 * once the proposer consents. The dialogue state carries this between turns: whether a summary was
 * given, which rule it covered and which gaps were already asked. run_phase_2 first checks the
 * line against a waiting summary or proposed rule, then asks is_summary_due before the analyst
 * runs, and calls track_readiness after the analyst's result is merged.
 */
#include "api/dialogue/readiness.h"

#include "engine/dialogue/progress.h"
#include "engine/dialogue/waiting.h"
#include "engine/socratic/org_slots.h"
#include "support/console.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {

namespace {

constexpr std::size_t LARGEST_SMALL_EDIT = 30;
// A slot value must be longer than this to be looked for in the rule, so one of 8 characters or
// fewer never counts as left out.
constexpr std::size_t LONGEST_VAGUE_SLOT = 8;

std::vector<std::string> proposer_gaps(const Json& record) {
  return lists::filter(json::texts(record, "iis_critical_gaps"),
                       [](const std::string& gap) { return gap.starts_with("[proposer-answerable]"); });
}

// A rule counts as changed when its length moved by more than the small edit, or when it no longer
// contains the action or conditions word for word. Against a summary of 100 characters, 130 still
// passes the length test and 131 does not. Without a new rule, or without one summed up, nothing
// has changed.
bool has_rule_changed(const Json& state, std::string_view rule) {
  const std::string summed_up = json::text(state, "last_readiness_maxim");
  if (rule.empty() || summed_up.empty()) return false;
  // The braces matter: given a list, std::minmax returns copies, while two temporaries passed
  // singly would leave dangling references.
  const auto [shorter, longer] = std::minmax({text::length(rule), text::length(summed_up)});
  const auto is_left_out = [&](RuleSlot slot) {
    const std::string value = slot_value(json::at(state, "org_slots"), slot);
    return text::length(value) > LONGEST_VAGUE_SLOT && !text::contains(rule, value);
  };
  return longer - shorter > LARGEST_SMALL_EDIT || is_left_out(RuleSlot::ACTION) || is_left_out(RuleSlot::CONDITIONS);
}

}  // namespace

std::optional<Said> answer_to_summary(const Json& state, std::string_view input) {
  if (!json::truthy(state, "readiness_surfaced") || on_the_table(state).candidate.empty()) return std::nullopt;
  return hear(input, AnswerGate::READINESS).is;
}

void confirm_candidate_rule(Json& state) {
  console::line("[READY INTERCEPT]: User signalled ready — forcing CONFIRM.");
  const Json& stored = json::at(state, "stored_data");
  const std::string rule = on_the_table(state).candidate;
  // Has the shape of an analyst's result, so that the consent is merged the same way as a turn of
  // Phase 2.
  merge_phase_result(state, {{"move", "CONFIRM"},
                             {"graph_ready", true},
                             {"formal_maxim", rule},
                             {"latent_end", json::text(stored, "latent_end")},
                             {"maxim_complete", true},
                             {"is_affirmed", true},
                             {"depth", json::integer(state, "depth") + 1}});
  enter_phase(state, 3);
  state.update({{"org_phase3_auto", true}, {"affirmed", true}});
}

bool is_summary_due(const Json& state) {
  const Json& stored = json::at(state, "stored_data");
  const std::vector<std::string> asked = json::texts(state, "iis_gaps_asked");
  // With no proposer gaps at all, the last condition holds. Gaps without the proposer's tag do not
  // delay the summary.
  return !json::truthy(state, "readiness_surfaced") && !first_open_slot(json::at(state, "org_slots")) &&
         json::truthy(stored, "generalized_principle") &&
         std::ranges::all_of(proposer_gaps(stored),
                             [&](const std::string& gap) { return lists::contains(asked, gap); });
}

void track_readiness(Json& state, const Json& result, bool gave_summary) {
  std::vector<std::string> asked = json::texts(state, "iis_gaps_asked");
  // This runs after is_summary_due in the same turn, so a gap raised now can count as asked from
  // the next turn on.
  for (const std::string& gap : proposer_gaps(result)) lists::add_once(asked, gap);
  state["iis_gaps_asked"] = asked;

  const std::string rule = json::text(result, "candidate_maxim");
  if (gave_summary) {
    state.update({{"readiness_surfaced", true}, {"last_readiness_maxim", rule}});
    console::line("[READINESS]: Summary surfaced. last_readiness_maxim set.");
  } else if (json::truthy(state, "readiness_surfaced") && has_rule_changed(state, rule)) {
    // Clearing the flag lets is_summary_due hold again, so the changed rule gets a summary of its
    // own.
    state.update({{"readiness_surfaced", false}, {"last_readiness_maxim", ""}});
    console::line("[READINESS RESET]: Rule changed — readiness_surfaced cleared.");
  }
}

std::optional<std::string> rule_confirmed_by(const Json& state, std::string_view input) {
  const Json& stored = json::at(state, "stored_data");
  const std::string rule = candidate_at(state, Awaiting::RULE_CONFIRMATION).value_or("");
  // A missing graph_ready counts as ready. Only a value that is present and false holds the rule
  // back.
  const bool graph_ready = !json::has(stored, "graph_ready") || json::truthy(stored, "graph_ready");
  if (rule.empty() || !graph_ready || hear(input, AnswerGate::PROPOSED_RULE).is != Said::CONSENT) return std::nullopt;
  return rule;
}

void confirm_proposed_rule(Json& state, const std::string& rule) {
  state["stored_data"].update(
      {{"candidate_maxim", rule}, {"formal_maxim", rule}, {"awaiting_rule_confirm", ""}, {"move", "CONFIRM"}});
  enter_phase(state, 3);
  state["org_phase3_auto"] = true;
}

}  // namespace orrivane
