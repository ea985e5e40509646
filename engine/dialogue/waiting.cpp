/*
 * Keeps, under the single key WAITING of the dialogue state, the record of what the person's next
 * line may answer. `put_to_person` writes one candidate with the gate that is to hear it,
 * `offer_premise` adds a premise beside it, and `what_waits`, `candidate_at` and `on_the_table`
 * read them back. A reconstruction is laid over whatever waited before and can be lifted off
 * again. `read_older_waiting` converts a state that has no such record, and must run before the
 * readers can find what that state was waiting for.
 */
#include "engine/dialogue/waiting.h"

#include "engine/dialogue/progress.h"
#include "support/text.h"

namespace orrivane {
namespace {

/// The keys in which a state kept from before the record held what waits, and which only the gates read.
constexpr auto OLDER_RULE_TO_CONFIRM = "awaiting_org_confirm";
constexpr auto OLDER_UNTESTED_EXTRACTION = "untested_extraction";
constexpr auto OLDER_TEST_UNFINISHED = "test_unfinished";
constexpr auto OLDER_RECONSTRUCTION = "awaiting_lsd_confirm";

const Json& record_in(const Json& state) { return json::object(state, WAITING); }

// Repairs as it reads: a missing record, or one that is no object, becomes an empty object in the
// state. The const overload changes nothing.
Json& record_in(Json& state) {
  Json& waiting = state[WAITING];
  if (!waiting.is_object()) waiting = Json::object();
  return waiting;
}

// Gates are stored by name, so renaming an `Awaiting` value affects how states that are already
// saved are read.
std::optional<Awaiting> gate_in(const Json& waiting) { return named<Awaiting>(json::text(waiting, "gate")); }

/// The candidate of a record that was tested or verified.
std::string tested_candidate(const Json& record) {
  return text::or_else(json::text(record, "formal_maxim"), json::text(record, "candidate_maxim"));
}

/// No candidate waits any more; a premise on offer and the mark of a let-go stay.
void take_candidate_off(Json& state) {
  Json& waiting = record_in(state);
  // `extraction` and `original` describe the candidate, so they go with it.
  for (const char* key : {"gate", "candidate", "extraction", "original"}) waiting.erase(key);
}

/// What waited in the keys of an older state, on the order in which its gates heard them.
void put_older_candidate(Json& state, Track track) {
  const Json& stored = json::object(state, "stored_data");
  const std::string rule =
      text::or_else(json::text(state, OLDER_RULE_TO_CONFIRM), json::text(stored, "awaiting_rule_confirm"));
  // A copy, because it is handed to `put_to_person`, which writes to the same state.
  const Json untested = json::object(state, OLDER_UNTESTED_EXTRACTION);
  // An UNKNOWN verdict or the older mark counts only while the dialogue stands in Phase 3; in
  // another phase neither brings the test back.
  const bool verification_unknown =
      json::integer(state, "current_phase") == 3 &&
      (json::text(stored, "llm_verdict") == "UNKNOWN" || json::truthy(stored, OLDER_TEST_UNFINISHED));
  // The first match wins, so at most one candidate is put. An organisation's state in Phase 2 with
  // both a rule to confirm and a candidate comes out at RULE_CONFIRMATION.
  if (track == Track::ORGANIZATION && !rule.empty()) {
    put_to_person(state, Awaiting::RULE_CONFIRMATION, rule);
  } else if (json::truthy(state, "affirmed") && !untested.empty()) {
    put_to_person(state, Awaiting::RATING_AGAIN, tested_candidate(untested), untested);
  } else if (verification_unknown) {
    put_to_person(state, Awaiting::RATING_AGAIN, tested_candidate(stored));
  } else if (json::integer(state, "current_phase") == 2 && json::truthy(stored, "candidate_maxim")) {
    put_to_person(state, Awaiting::RATIFICATION, json::text(stored, "candidate_maxim"));
  }
}

}  // namespace

std::optional<Waiting> what_waits(const Json& state) {
  const Json& waiting = record_in(state);
  // A premise goes ahead of a candidate. With both in the record this returns the premise, and the
  // candidate shows once `withdraw_premise` has run; `candidate_at` and `on_the_table` do not look
  // at the premise.
  if (std::string premise = json::text(waiting, "premise"); !premise.empty())
    return Waiting{Awaiting::PREMISE, std::move(premise)};
  const std::optional<Awaiting> gate = gate_in(waiting);
  if (!gate) return std::nullopt;
  return Waiting{*gate, json::text(waiting, "candidate")};
}

std::optional<std::string> candidate_at(const Json& state, Awaiting gate) {
  const Json& waiting = record_in(state);
  // With no gate the optional is empty and equals no `Awaiting` value, so nothing is returned. An
  // open gate with an empty candidate gives an empty string instead.
  if (gate_in(waiting) != gate) return std::nullopt;
  return json::text(waiting, "candidate");
}

OnTheTable on_the_table(const Json& state) {
  const Json& waiting = record_in(state);
  return {.candidate = gate_in(waiting) ? json::text(waiting, "candidate") : "",
          .let_go = json::truthy(waiting, "let_go")};
}

const Json& untested_extraction(const Json& state) {
  const Json& waiting = record_in(state);
  // Static because a reference is returned: a local object would be gone before the caller could
  // read it.
  static const Json NONE = Json::object();
  return gate_in(waiting) == Awaiting::RATING_AGAIN ? json::object(waiting, "extraction") : NONE;
}

void put_to_person(Json& state, Awaiting gate, std::string_view candidate, const Json& extraction) {
  // Built anew, so `premise`, `let_go` and `under` of the old record are dropped; a caller that
  // needs one of them has to add it back afterwards, as `put_reconstruction` does with `under`.
  // Building it before the assignment also lets `candidate` point into the old record.
  Json waiting = {{"gate", name_of(gate)}, {"candidate", candidate}};
  if (!extraction.empty()) waiting["extraction"] = extraction;
  state[WAITING] = std::move(waiting);
}

void put_phase_offer(Json& state, const Json& result, int phase) {
  // Leaves what waited as it was, just as `merge_phase_result` leaves `stored_data`.
  if (analyst_failed(result)) return;
  // Consulted outside Phase 2 only. There a complete maxim leaves the record untouched, while an
  // incomplete one is either held for another test or taken off.
  const bool maxim_complete = json::truthy(result, "maxim_complete");
  if (phase == 2) {
    const std::string rule = json::text(result, "awaiting_rule_confirm");
    const std::string candidate = json::text(result, "candidate_maxim");
    if (!rule.empty()) {
      put_to_person(state, Awaiting::RULE_CONFIRMATION, rule);
    } else if (!candidate.empty() && is_real_maxim(candidate)) {
      put_to_person(state, Awaiting::RATIFICATION, candidate);
    } else {
      // Reached for a placeholder such as “undetermined” as well as for an empty candidate.
      take_candidate_off(state);
    }
    // `take_candidate_off` keeps an earlier premise, so it is erased here and the one in this
    // result, if any, takes its place.
    record_in(state).erase("premise");
    if (const std::string premise = json::text(result, "pending_ratify_premise"); !premise.empty())
      offer_premise(state, premise);
  } else if (phase == 3 && !maxim_complete && json::text(result, "llm_verdict") == "UNKNOWN") {
    // The text comes from `stored_data`, not from `result`, so it is whatever was last merged
    // there.
    put_to_person(state, Awaiting::RATING_AGAIN, tested_candidate(json::object(state, "stored_data")));
  } else if (!maxim_complete) {
    take_candidate_off(state);
  }
}

void put_reconstruction(Json& state, std::string_view original, std::string_view restated) {
  const Json& before = record_in(state);
  // Reconstructions do not pile up: a second one inherits the first one's `under`. With rule R
  // waiting, offers A and then B leave B on top and R beneath, and letting B go brings back R. The
  // copy is needed because `put_to_person` overwrites the record that `before` refers to.
  Json under = gate_in(before) == Awaiting::RECONSTRUCTION ? json::object(before, "under") : before;
  // An old let-go mark is not to be brought back, and a record that held nothing else then counts
  // as empty.
  under.erase("let_go");
  put_to_person(state, Awaiting::RECONSTRUCTION, restated);
  Json& waiting = record_in(state);
  waiting["original"] = original;
  if (!under.empty()) waiting["under"] = std::move(under);
}

std::string let_go_reconstruction(Json& state) {
  // Copied out first, because the next assignment overwrites the record that holds it.
  Json under = json::object(record_in(state), "under");
  state[WAITING] = std::move(under);
  const std::optional<Waiting> again = what_waits(state);
  if (!again || again->candidate.empty()) return "";
  const std::string named = text::shorten(again->candidate, 120, "…");
  switch (again->gate) {
    case Awaiting::PREMISE:
      return fmt::format("The premise “{}” is still offered as settled.", named);
    case Awaiting::RULE_CONFIRMATION:
      return fmt::format("The proposed rule “{}” stays on the table.", named);
    default:
      return fmt::format("The dialogue's candidate “{}” stays on the table.", named);
  }
}

std::string reconstructed_original(const Json& state) {
  return candidate_at(state, Awaiting::RECONSTRUCTION) ? json::text(record_in(state), "original") : "";
}

// Added to the record as it stands, so a candidate goes on waiting behind the premise.
void offer_premise(Json& state, std::string_view premise) { record_in(state)["premise"] = premise; }

std::string withdraw_premise(Json& state) {
  Json& waiting = record_in(state);
  std::string premise = json::text(waiting, "premise");
  waiting.erase("premise");
  return premise;
}

// Unlike `let_go_waiting`, this leaves no `let_go` mark and does not touch `stored_data`.
void clear_waiting(Json& state) { state[WAITING] = Json::object(); }

std::string let_go_waiting(Json& state) {
  // The premise on offer is let go with the rest, but it is no candidate: the one named is what a yes would test.
  std::string candidate = on_the_table(state).candidate;
  state[WAITING] = {{"let_go", true}};
  const bool stood_in_phase_3 = json::integer(state, "current_phase") == 3;
  // The gate went with the old record, so what this still does is blank the rule's copy in
  // `stored_data`.
  close_rule_confirmation(state);
  state["stored_data"].erase("llm_verdict");
  forget_maxim(state);
  // In Phase 3 nothing is left to test, so the dialogue returns to Phase 2 at depth 0. From any
  // other phase it stays where it is.
  if (stood_in_phase_3) reopen_phase_2(state);
  return candidate;
}

void withdraw_graph_offer(Json& state) {
  state.update({{"awaiting_graph_offer", false}, {"graph_offer_maxim", ""}, {"graph_offer_verdict", ""}});
}

void close_rule_confirmation(Json& state) {
  // A candidate at another gate stays; the copy in `stored_data` is blanked either way.
  if (candidate_at(state, Awaiting::RULE_CONFIRMATION)) take_candidate_off(state);
  state["stored_data"]["awaiting_rule_confirm"] = "";
}

void read_older_waiting(Json& state, Track track) {
  // The presence of the record marks a state as converted, so a second call cannot put back a
  // candidate that has been answered since. `clear_waiting` creates the record even when nothing
  // waited.
  if (!json::has(state, WAITING)) {
    clear_waiting(state);
    put_older_candidate(state, track);
    if (const std::string premise = json::text(state, "pending_ratify_premise"); !premise.empty())
      offer_premise(state, premise);
    // Read once: none of them is heard again.
    state.erase(OLDER_RULE_TO_CONFIRM);
    state.erase(OLDER_UNTESTED_EXTRACTION);
    state["pending_ratify_premise"] = "";
    if (state["stored_data"].is_object()) state["stored_data"].erase(OLDER_TEST_UNFINISHED);
  }
  // A reconstruction was offered after anything else that waited, and its gate heard the next line first.
  if (const Json offer = json::object(state, OLDER_RECONSTRUCTION); !offer.empty())
    put_reconstruction(state, json::text(offer, "original"), json::text(offer, "restated"));
  state.erase(OLDER_RECONSTRUCTION);
}

std::string let_go_rule_reply(std::string_view rule) {
  return fmt::format(
      "Let go of the proposed rule “{}”: no rights analysis was run on it. Say what you would like to examine instead.",
      text::shorten(rule, 120, "…"));
}

}  // namespace orrivane
