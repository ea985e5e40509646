#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "graph_store/driver.h"
#include "support/vocabulary.h"
#include "vantage_engine/mediator.h"

/// Mediation at the terminal: two groups, each with a maxim that passed its own test, sit at one console and answer in
/// turn while the model proposes a bridge maxim, round after round. The session lives in a MediationSession node
/// without a phase, so that the party it awaits can take it up again in a later run. Every prompt throws EndOfInput
/// at the end of input and may throw Interrupted; a session then stays as it was last saved.
namespace orrivane {

/// The rounds that a new terminal mediation offers.
inline constexpr int MAX_MEDIATION_ROUNDS = 5;

enum class TerminalStatus { OPEN, DIRECT_EDIT_PENDING, ACCEPTED, CLOSED };
constexpr auto names_of(TerminalStatus) { return std::array{"OPEN", "DIRECT_EDIT_PENDING", "ACCEPTED", "CLOSED"}; }

/// A terminal session that awaits someone's answer.
struct PendingMediation {
  std::string id;
  std::string stakeholder_a;
  std::string stakeholder_b;
  std::string candidate;   ///< The bridge maxim last proposed.
  std::int64_t round = 0;  ///< The rounds answered; the party answers the next.
  std::int64_t created_at = 0;
};

/// The open terminal sessions that await the tag's answer, newest first. A web session, which has a phase, is never
/// among them. A failed read is printed and gives none.
std::vector<PendingMediation> get_pending_mediation_sessions(KuzuDriver& driver, std::string_view contributor_tag);

/// What a terminal session keeps of itself.
struct TerminalMediationData {
  std::string id;  ///< Empty until the first save gives it "MED_" and the first free whole second.
  std::string stakeholder_a;
  std::string stakeholder_b;
  std::string maxim_a_id;  ///< The tested maxim's time stamp in milliseconds, or empty.
  std::string maxim_b_id;
  std::string maxim_a_text;
  std::string maxim_b_text;
  std::string current_candidate;
  std::string pending_response_from;
  std::int64_t round = 0;  ///< The rounds that were answered; a new session has none.
  TerminalStatus status = TerminalStatus::OPEN;
  std::string conflict_domain;  ///< Reserved; always empty.
  std::string rejection_reason_a;
  std::string rejection_reason_b;
};

/// The first save creates the session whole and gives the record its id; a later one writes only what changes in a
/// mediation (candidate, pending party, round, status, domain and both reasons) and `updated_at`. False, printed,
/// when the store refused; nothing is then written.
bool _save_mediation_session(KuzuDriver& driver, TerminalMediationData& session_data);

/// Takes a session up for the party at the console, and writes the party's answer in one statement. When the other
/// party accepted the stored candidate, that is what the party answers, and accepting it agrees the session; otherwise
/// a new proposal weighs the stored objections. An answer hands the session to the other party, except an agreement and
/// a rejection in the last round, which closes it; a session taken up past the last round is closed at once. A failed
/// load, or a proposal that came back empty, is printed and writes nothing.
void _resume_mediation_session(KuzuDriver& driver, const TextModel& call_llm_fn, std::string_view contributor_tag,
                               const PendingMediation& session_stub);

/// "/mediate": resumes a session that awaits `contributor_tag`, or opens one between two tested maxims of different
/// contributors and runs its rounds to an agreed maxim or the round limit.
void mediation_session(KuzuDriver& driver, const TextModel& call_llm_fn, std::string_view contributor_tag = "");

}  // namespace orrivane
