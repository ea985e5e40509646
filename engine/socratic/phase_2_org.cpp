/*
 * Runs one turn toward an organisation's rule, which is built from four slots. While a slot is
 * open, or when a rule already put forward may change, the analyst is called; otherwise a reply is
 * assembled from the slots. Both kinds of reply go through the same interpret step, which updates
 * the slots, the stored facts, the finding and the audit, and org_voice then words the result from
 * them. The turn's writes come before the voice, so they stay even if the voice fails.
 */
#include "engine/socratic/phase_2_org.h"

#include "engine/core/gateway.h"
#include "engine/socratic/analyst_reply.h"
#include "engine/socratic/org_slots.h"
#include "engine/socratic/org_wording.h"
#include "support/console.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

using analyst_reply::field;

const ShortcutWording SHORTCUT{
    .subject = "rule",
    .test_now = {"proceed to phase 3", "proceed to phase three", "go to phase 3", "let's test it", "lets test it",
                 "let's test it now", "test it now", "test it", "let us test it", "run the test", "run the test now",
                 "test the rule", "test this rule", "run the rights test", "run a rights test", "advance to phase 3"},
    .line_markers = {"shall", "must not", "will not", "members in", "agents in"},
};

constexpr auto GAPS = "iis_critical_gaps";
constexpr auto CLAIMS = "world_knowledge_claims";

constexpr LlmOptions ANALYST_CALL{.call_type_override = CallType::SOCRATIC, .max_tokens = 8192, .temperature = 0.3};

// Empty texts are dropped, so that a reply with [""] counts as having no gaps and doesn't lead the
// voice to ask about a blank one.
std::vector<std::string> entries(const Json& record, std::string_view key) {
  std::vector<std::string> found = json::texts(record, key);
  std::erase(found, "");
  return found;
}

// Stored ["a", "b"] and fresh ["b", "c"] give ["a", "b", "c"]. As nothing is added twice, the
// record can be built from gaps that store_audit has already stored.
std::vector<std::string> stored_with(const Phase2Turn& turn, std::string_view key,
                                     const std::vector<std::string>& fresh) {
  std::vector<std::string> all = json::texts(turn.stored_facts, key);
  for (const std::string& entry : fresh) lists::add_once(all, entry);
  return all;
}

/// A complete rule was put forward and the proposer did not ratify it, so what they said may change it.
bool is_revision(const Phase2Turn& turn) {
  return !first_open_slot(turn.slots()) && !turn.options.readiness_check &&
         (!turn.previous_candidate().empty() || json::truthy(turn.stored_facts, "awaiting_rule_confirm"));
}

/// Stands in for the analyst's reply when all four slots are confirmed.
Json prebuilt_reply(const Phase2Turn& turn) {
  // The reply uses the analyst's keys so that interpret can read it like any other. It has no slot
  // fills, as there is nothing left to fill.
  const std::string rule = assembled_rule(turn.slots());
  Json reply = {{"candidate_maxim", rule}, {"latent_end", slot_value(turn.slots(), RuleSlot::ACTION)}};
  if (turn.options.readiness_check) {
    console::line(
        "[PHASE 2 READINESS]: All slots confirmed and gaps covered — surfacing readiness summary before final "
        "CONFIRM.");
    // The move is ASK because a CONFIRM would make org_voice put the confirmation question instead
    // of the summary. The stored gaps and claims are copied in, since the summary is made from the
    // reply's lists.
    reply.update({{"move", DialogueMove::ASK},
                  {"trail_entry", "Readiness summary surfaced."},
                  {GAPS, json::list(turn.stored_facts, GAPS)},
                  {CLAIMS, json::list(turn.stored_facts, CLAIMS)}});
  } else {
    console::line("[PHASE 2 FAST PATH]: All slots confirmed — skipping Call A. Maxim: '{}'", text::first(rule, 80));
    // With CONFIRM and an assembled rule, org_voice uses its fixed question, so such a turn needs
    // no model call.
    reply.update({{"move", DialogueMove::CONFIRM},
                  {"graph_ready", true},
                  {"trail_entry", "All slots confirmed — rule assembled for ratification."}});
  }
  return reply;
}

/// Models put the template's "Members in ... may" even before a rule that is complete without it.
std::string without_spurious_prefix(const std::string& candidate) {
  // The place is a single word. "Members in oncology may staff shall log access" becomes "staff
  // shall log access".
  static const Regex PREFIXED(R"((?is)^Members(?:/agents)?\s+in\s+\S+\s+may\s+(.+)$)");
  const auto match = PREFIXED.search(candidate);
  if (!match) return candidate;
  const std::string remainder = text::strip((*match)[1]);
  // Without a word of duty in the remainder, "may" carries the rule itself: "Members in oncology
  // may open records" stays whole.
  if (!text::contains_any(text::lower(remainder), {"shall", "must", "will not", "are required", "are prohibited"})) {
    return candidate;
  }
  console::line("[PHASE 2 CLEANUP]: Stripped spurious role/may prefix from org candidate_maxim.");
  return remainder;
}

void store_audit(const Phase2Turn& turn, const Json& reply) {
  const std::string principle = field(reply, "generalized_principle");
  // The first principle stored is kept; later replies don't replace it.
  if (!principle.empty() && !json::truthy(turn.stored_facts, "generalized_principle")) {
    turn.stored_facts["generalized_principle"] = principle;
  }
  // Claims aren't stored here. They leave the turn in the record, for the caller to merge.
  if (const auto gaps = entries(reply, GAPS); !gaps.empty()) turn.stored_facts[GAPS] = stored_with(turn, GAPS, gaps);
}

/// When this throws, `finding`, `audit` and the caller's records keep what was read before.
void interpret(const Phase2Turn& turn, const Json& reply, SlotMerge merge, Phase2Finding& finding, RuleAudit& audit) {
  finding = analyst_reply::read(turn, reply);
  finding.provisional_note = field(reply, "provisional_note");
  audit.graph_ready = json::says_yes(reply, "graph_ready");
  if (turn.options.org_slots) merge_slot_fills(*turn.options.org_slots, reply, merge);
  // This track has two moves, and any other that the model gives is mapped to one of them: PROPOSE
  // with a candidate becomes CONFIRM, and without one ASK.
  if (!finding.is(DialogueMove::ASK) && !finding.is(DialogueMove::CONFIRM)) {
    finding.move = name_of(finding.candidate.empty() ? DialogueMove::ASK : DialogueMove::CONFIRM);
  }
  store_audit(turn, reply);
  analyst_reply::extend_trail(turn, reply, finding.analysis);
  finding.candidate = without_spurious_prefix(analyst_reply::real_candidate(finding.candidate));
  analyst_reply::print_move(finding);
  // These are the gaps of this reply alone, and the voice asks about them rather than the whole
  // stored list.
  audit.gaps = entries(reply, GAPS);
  audit.claims = entries(reply, CLAIMS);
}

}  // namespace

Phase2Result extract_phase_2_org(const Phase2Turn& turn) {
  if (const auto ratified = ratification_shortcut(turn, SHORTCUT)) return *ratified;

  // Decided before interpret changes the slots. With four full slots and no rule put forward yet,
  // the reply is prebuilt; if one was put forward, the analyst is called and its fills replace
  // confirmed values. With a slot open the analyst is called too, but confirmed values win over
  // its fills.
  const SlotMerge merge = is_revision(turn) ? SlotMerge::REVISE : SlotMerge::FIRST_VALUE_WINS;
  const bool needs_analyst = merge == SlotMerge::REVISE || first_open_slot(turn.slots());
  Json raw_output;
  Phase2Finding finding;
  RuleAudit audit;
  try {
    raw_output = needs_analyst ? call_llm(org_analyst_prompt(turn), ANALYST_CALL) : prebuilt_reply(turn);
    if (const auto failed = circuit_breaker(turn, raw_output)) return *failed;
    interpret(turn, analyst_reply::parse(raw_output), merge, finding, audit);
    finding.voice_response = org_voice(turn, finding, audit);
  } catch (const std::exception& error) {
    finding = analyst_reply::salvage(turn, raw_output, finding, error.what());
  }
  // Unless the turn ends in CONFIRM, `awaiting_rule_confirm` is an empty text and not left out, so
  // that the caller's merge clears an earlier rule that is_revision would otherwise still see as
  // waiting.
  return full_phase_2_record(turn, finding,
                             {{"awaiting_rule_confirm", finding.is(DialogueMove::CONFIRM) ? finding.candidate : ""},
                              {"graph_ready", audit.graph_ready},
                              {GAPS, stored_with(turn, GAPS, audit.gaps)},
                              {CLAIMS, stored_with(turn, CLAIMS, audit.claims)}});
}

}  // namespace orrivane
