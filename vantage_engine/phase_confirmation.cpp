/*
 * Moves a shared mediation session forward by unanimous consent, with the stored session as its
 * only state. Confirming a phase and ratifying the maxim follow one pattern: take the lock, load
 * the session, mark the party's tag true in a JSON map, compare that map with the participants,
 * and save. Confirmations lead through the phases up to RATIFICATION, and from there only
 * sign-offs complete the session. Because a sign-off belongs to one wording, take_back_sign_offs
 * clears the map when the wording changes.
 */
#include "vantage_engine/phase_confirmation.h"

#include <algorithm>

#include "graph_store/connection.h"
#include "graph_store/values.h"
#include "support/text.h"

namespace orrivane {
namespace {

std::vector<std::string> participants_of(const Json& session) {
  std::vector<std::string> tags;
  for (const Json& tag : _med_decode(session, "participants", Json::array())) tags.push_back(json::plain_text(tag));
  return tags;
}

/// The participants whose entry isn't true, in their order.
std::vector<std::string> missing_from(const std::vector<std::string>& participants, const Json& given) {
  std::vector<std::string> missing;
  for (const std::string& tag : participants) {
    // A missing entry and a false one count alike. For participants A and B, a map with A true, B
    // false and C true gives only B, as C is no participant.
    if (json::at(given, tag) != true) missing.push_back(tag);
  }
  return missing;
}

/// The phase after this one; itself at the end or when it is no phase.
std::string next_phase(std::string_view phase) {
  const std::optional<MediationPhase> known = named<MediationPhase>(phase);
  // The step is the enumerator's value plus one, so the order of MediationPhase is the order of
  // the mediation. A phase that can be advanced has to stand before COMPLETE there.
  if (!known || *known >= MediationPhase::COMPLETE) return std::string(phase);
  return std::string(name_of(static_cast<MediationPhase>(static_cast<int>(*known) + 1)));
}

}  // namespace

void to_json(Json& out, const PhaseConfirmResult& result) {
  out = {{"ok", result.ok}, {"advanced", result.advanced}, {"new_phase", result.new_phase}};
  if (result.waiting_for) out["waiting_for"] = *result.waiting_for;
}

void to_json(Json& out, const RatificationResult& result) {
  out = {{"ok", result.ok}, {"all_ratified", result.all_ratified}, {"agreed_maxim", result.agreed_maxim}};
  if (result.ratifications) out["ratifications"] = *result.ratifications;
  if (result.participants) out["participants"] = *result.participants;
}

PhaseConfirmResult confirm_phase_advance(KuzuDriver& driver, std::string_view session_id,
                                         std::string_view contributor_tag) {
  // The lock is held by a named variable so that it lasts until the function returns. Otherwise
  // two parties could both load an empty map, and the later save would erase the earlier
  // confirmation.
  const auto held = driver.conn().lock();
  const std::optional<Json> session = _med_load(driver, session_id);
  if (!session) return {};
  std::string phase = json::text(*session, "phase");
  if (phase.empty()) phase = "OPENING";
  // RATIFICATION is refused here because it ends through submit_ratification, not through a
  // confirmation.
  if (phase == "COMPLETE" || phase == "ABANDONED" || phase == "PENDING" || phase == "RATIFICATION") {
    return {.new_phase = phase};
  }
  const std::vector<std::string> participants = participants_of(*session);
  Json confirmations = _med_decode(*session, "phase_confirmations", Json::object());
  // Confirming twice leaves the same map. A tag that is no participant's is kept but has no effect
  // on who is waited for.
  confirmations[std::string(contributor_tag)] = true;
  // With participants A and B, A's confirmation leaves B waiting and is saved as it is; B's then
  // leaves nobody, and the phase moves.
  std::vector<std::string> waiting = missing_from(participants, confirmations);
  if (!waiting.empty()) {
    // A confirmation that the store refused is not recorded, and is not answered as if it were.
    if (!_med_save(driver, session_id, {{"phase_confirmations", kuzu_safe_json_dumps(confirmations)}})) {
      return {.new_phase = phase};
    }
    return {.ok = true, .new_phase = phase, .waiting_for = std::move(waiting)};
  }
  const std::string next = next_phase(phase);
  // The confirmations are emptied in the same save that changes the phase; left in place, they
  // would count at once as consent to leave the next one.
  if (!_med_save_noting(
          driver, session_id, {{"phase_confirmations", kuzu_safe_json_dumps(Json::object())}, {"phase", next}},
          {.role = "system", .content = fmt::format("Phase advanced: {} → {}", phase, next), .phase = next})) {
    return {.new_phase = phase};
  }
  return {.ok = true, .advanced = true, .new_phase = next};
}

bool set_agreed_maxim(KuzuDriver& driver, std::string_view session_id, std::string_view maxim_text) {
  // Sign-offs are not touched here; take_back_sign_offs handles them by comparing the new wording
  // with the one the session held.
  return _med_save(driver, session_id, {{"agreed_maxim", maxim_text}, {"current_candidate", maxim_text}});
}

std::string bridge_maxim(const Json& session) {
  return text::or_else(json::text(session, "agreed_maxim"), json::text(session, "current_candidate"));
}

bool take_back_sign_offs(KuzuDriver& driver, std::string_view session_id, const Json& session, std::string_view maxim) {
  // Restating the wording in force writes nothing and keeps the sign-offs, for instance when the
  // candidate becomes the agreed maxim unchanged.
  if (bridge_maxim(session) == maxim) return true;
  Json ratifications = _med_decode(session, "ratifications", Json::object());
  // This must be worked out before the loop below sets every entry to false. The type check comes
  // first because reading a non-boolean as a boolean would throw.
  const bool signed_before = std::ranges::any_of(
      ratifications, [](const Json& signed_off) { return signed_off.is_boolean() && signed_off.get<bool>(); });
  // Entries become false instead of being removed, which missing_from treats the same way.
  for (auto& [tag, signed_off] : ratifications.items()) signed_off = false;
  const Params taken_back{{"ratifications", kuzu_safe_json_dumps(ratifications)}};
  if (!signed_before) return _med_save(driver, session_id, taken_back);
  return _med_save_noting(
      driver, session_id, taken_back,
      {.role = "system",
       .content = fmt::format("The bridge maxim is now “{}”: every party signs it off again.", maxim),
       .phase = json::at(session, "phase")});
}

bool closes_with_sign_off(KuzuDriver& driver, std::string_view session_id, std::string_view contributor_tag) {
  const std::optional<Json> session = _med_load(driver, session_id);
  if (!session) return false;
  Json ratifications = _med_decode(*session, "ratifications", Json::object());
  // The sign-off is added to a local copy only, to see what would follow. No lock is taken here,
  // so the answer is sure to hold at the later submission only if the caller keeps the connection
  // locked across both.
  ratifications[std::string(contributor_tag)] = true;
  return missing_from(participants_of(*session), ratifications).empty();
}

RatificationResult submit_ratification(KuzuDriver& driver, std::string_view session_id,
                                       std::string_view contributor_tag) {
  const auto held = driver.conn().lock();
  const std::optional<Json> session = _med_load(driver, session_id);
  if (!session) return {};
  std::vector<std::string> participants = participants_of(*session);
  Json ratifications = _med_decode(*session, "ratifications", Json::object());
  ratifications[std::string(contributor_tag)] = true;
  const bool all_ratified = missing_from(participants, ratifications).empty();

  Params updates{{"ratifications", kuzu_safe_json_dumps(ratifications)}};
  // Phase and status join the same update as the last sign-off, so the completion is not left to a
  // second save that could fail by itself.
  if (all_ratified) {
    updates["phase"] = "COMPLETE";
    updates["status"] = "RATIFIED";
  }
  // The history line is filed under RATIFICATION whatever phase the session is in.
  if (!_med_save_noting(
          driver, session_id, updates,
          {.role = "system",
           .contributor = std::string(contributor_tag),
           .content = fmt::format(
               "{}: “I (and the group I represent, if applicable) can and do accept this principle.”", contributor_tag),
           .phase = "RATIFICATION"})) {
    return {};
  }
  // The maxim comes from the session as loaded before the save, which changes neither wording,
  // while the ratifications returned already include this sign-off.
  return {.ok = true,
          .all_ratified = all_ratified,
          .agreed_maxim = bridge_maxim(*session),
          .ratifications = std::move(ratifications),
          .participants = std::move(participants)};
}

}  // namespace orrivane
