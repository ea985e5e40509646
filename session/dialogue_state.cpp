/*
 * Supplies the JSON state from which a dialogue starts. The session takes the whole of it when it
 * is created or started over, and copies chosen keys from it after a verdict.
 */
#include "session/dialogue_state.h"

namespace orrivane {

Json _default_dialogue_state() {
  // Parsed once, at the first call, and from then on only read. A key that `reset_after_verdict`
  // lists must be present here, because it is looked up in a constant object, where indexing can't
  // add it.
  static const Json DEFAULTS = Json::parse(R"({
    "depth": 0, "current_phase": 1, "in_maxim_discovery": false, "affirmed": false, "stored_data": {},

    "pending_ratify_premise": "", "show_premises": false, "waiting": {},

    "in_epistemic_exploration": false, "exploration_topic": null, "exploration_depth": 0, "exploration_max_depth": 8,
    "last_exploration_signal": null, "turns_since_consultation": 0, "pending_epistemic_exit": false,
    "epistemic_candidate_norm": "", "epistemic_context": "standalone", "epistemic_grounding_result": null,
    "epistemic_grounding_done": false, "pending_moral_resume": false, "suspended_extraction": {},

    "contributor_id": null, "in_briefing_elicitation": false,
    "org_slots": {"role": null, "action": null, "conditions": null, "affected": null},

    "in_graph_seeding": false, "seeding_depth": 0, "in_e2_seeding": false, "e2_candidates": [], "e2_current_idx": 0,
    "e2_approved": [], "e2_approve_all": false, "e2_refinement_depth": 0, "e2_session_tag": "",

    "in_comparison_mode": false, "comparison_phase": "collect", "comparison_options": [], "comparison_cache": [],
    "comparison_history": [],

    "cascade_pending": false, "cascade_law_id": "", "cascade_queue": [], "cascade_decisions": {},

    "contested_claims": [], "gca_completed": false,

    "awaiting_graph_offer": false, "graph_offer_maxim": "", "graph_offer_verdict": "",

    "awaiting_mprime": false, "mprime_iis_context": null, "mprime_original_maxim": "", "mprime_attempt": 0,

    "in_think_mode": false, "think_history": [], "think_proposals": [], "think_graph_state": "", "think_brief_str": ""
  })");
  // Returned by value, so each caller changes a copy of its own and the defaults stay as they are.
  return DEFAULTS;
}

}  // namespace orrivane
