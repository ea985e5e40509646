#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "api/http/model.h"
#include "engine/organisation/person_name.h"
#include "graph_store/driver.h"
#include "support/json.h"
#include "vantage_engine/mediator.h"

/// Which graph holds a case, and the short steps that the web and the asynchronous routes take alike (the intake and
/// the sign-off are in mediation_steps.h). A web case lives in the organisation's graph; an asynchronous one in a copy
/// that each party keeps in its own graph, "~/.qrv-kg/<tag>.db", and hands to the other as a checkpoint. Either way a
/// request names its party by tag, and the engine's operations run unchanged on whichever graph holds the case.
namespace orrivane {

/// A case as a party's page shows it. A property that the case holds but that was never set is null; the lists and
/// maps are as they were stored. Beside the argument audit as the model wrote it stands the engine's one reading of it:
/// `argument_audit_clear` (it found nothing) and `argument_audit_finding` (what it found, without its code), both null
/// while there is no audit, so that a page never reads the code itself.
ORRIVANE_MODEL(MediationSessionState,
               (std::optional<std::string>, id),
               (std::optional<std::string>, phase),
               (std::string, phase_objective),
               (std::optional<std::string>, stakeholder_a),
               (std::optional<std::string>, stakeholder_b),
               (Json, participants),
               (Json, phase_confirmations),
               (Json, ratifications),
               (std::optional<std::string>, intake_report),
               (Json, intake_objections),
               (std::optional<std::string>, party_brief_a),
               (std::optional<std::string>, party_brief_b),
               (std::optional<std::string>, case_summary),
               (Json, dialogue_history),
               (std::optional<std::string>, reframe),
               (std::optional<std::string>, agreed_maxim),
               (std::optional<std::string>, ci_verdict),
               (std::optional<double>, ci_ie_score),
               (std::optional<bool>, rights_iis_found),
               (Json, rights_affected_agents),
               (std::optional<std::string>, argument_audit),
               (std::optional<bool>, argument_audit_clear),
               (std::optional<std::string>, argument_audit_finding),
               (Json, ks_fractions),
               (Json, rights_unverified_parties),
               (std::optional<std::int64_t>, created_at),
               (std::optional<std::int64_t>, updated_at));

/// The engine's one reading of an argument audit, as a page is given it beside the report.
struct AuditReading {
  std::optional<bool> clear;           ///< Whether the audit found nothing; null while there is no audit.
  std::optional<std::string> finding;  ///< What it found, without its code; null for a clear audit or none.
};
AuditReading read_audit(const std::optional<std::string>& report);

/// The record of a case that `get_web_session_state` gave, which is not empty.
MediationSessionState session_state(const Json& session);

/// The organisation's graph, where every web case lives. Throws GraphError.
std::shared_ptr<KuzuDriver> _org_driver();
/// The same when its file is there, else null: where it is missing, so is every web case. Throws GraphError.
std::shared_ptr<KuzuDriver> existing_org_driver();

/// The graph that a party keeps as its own: its `PersonName`'s graph, or, while that is missing, the one that the first
/// builds kept its cases in under its name as typed (`PersonName::graph_as_typed`), and never another owner's file, so
/// that a party without either is a party unknown here. Throws http::Error 400, before any folder or file is made, for
/// a name that holds "/" or "\\" or whose graph is the organisation's or the test graph.
Path _individual_db_path_for(const PersonName& party);

/// The party's own graph, opened or created, with its schema and manifold in place. Throws http::Error 400 as
/// `_individual_db_path_for` does, and GraphError.
std::shared_ptr<KuzuDriver> _async_mediate_driver(const PersonName& party);

/// What a party's confirmation of the phase answers, for the API description.
inline constexpr std::string_view PHASE_CONFIRMED =
    "`ok`, `advanced` and `new_phase`, the phase after the call (empty for an unknown case); `waiting_for`, the "
    "participants still to confirm, only when the confirmation was kept without an advance.";

inline constexpr std::string_view NO_LOCAL_COPY = "No local copy of this session — import a checkpoint first.";

/// The graph of the party that the tag names where it holds the case `session_id`: its own graph, else the one that the
/// first builds kept its cases in under its name as typed, where that holds the case; else its own graph, which has no
/// copy of the case. A party without a graph, or no tag, has no copy of any case, and nothing is made for it: that
/// throws http::Error 404 with `missing`. Otherwise throws as `PersonName::read` and `_async_mediate_driver`.
std::shared_ptr<KuzuDriver> _async_case_driver(std::string_view contributor_tag, std::string_view session_id,
                                               std::string_view missing = NO_LOCAL_COPY);

/// The sentences of a case's conditions, each the same on every road that meets it.
inline constexpr std::string_view NO_SESSION = "Session not found.";
inline constexpr std::string_view CASE_CLOSED = "The case is closed: nothing more is added to it.";
inline constexpr std::string_view NOT_INVITED = "You were not invited to this session.";

/// What a road needs of the case that it acts on.
enum class CaseNeed { ANY_PHASE, OPEN };

/// The party of the case `session_id` whom the request's tag names, as the case holds their name. Every road that acts
/// on a case asks this first, so that each condition has one answer on all of them, checked in this order: a tag that
/// can't name a person throws what `PersonName::read` throws; no such case in `driver` (or no graph) throws
/// http::Error 404 with `missing`; a tag of neither party 400 `NOT_INVITED`; a closed case, where `need` is OPEN, 409
/// `CASE_CLOSED`. Nothing is written.
std::string require_case(KuzuDriver* driver, std::string_view session_id, std::string_view contributor_tag,
                         CaseNeed need, std::string_view missing = NO_SESSION);

/// A closed case takes nothing more, nor spends its payer's model calls: throws http::Error 409 for one.
void require_open(KuzuDriver& driver, std::string_view session_id);

/// Throws http::Error 500 unless the case's save went through.
void require_saved(bool saved);

/// A case's two parties are two people: throws http::Error 409 with `ONE_PERSON_AS_BOTH` where both names are of one
/// key ("ann" and "ANN"), before anything is written.
void refuse_one_person_as_both(const PersonName& a, const PersonName& b);
inline constexpr std::string_view ONE_PERSON_AS_BOTH =
    "A case needs two people, and both names given are one person's: name the other party.";

/// The party whom the tag names, as the case holds their name (`case_party`); throws http::Error 400 when the case
/// exists and the tag names neither of its parties. An unknown case gives the tag back.
std::string require_party(const Json& session, std::string_view contributor_tag);

/// The mediator's reply to a party, with the organisation's precedents in view; an empty one, with the message kept,
/// when the model gave none. When nobody pays for the call, nothing is kept and `refusal` says why. Throws http::Error
/// 409 for a closed case, also one closed while the mediator answered.
MediatorTurnResult talk_to_mediator(KuzuDriver& driver, std::string_view session_id, std::string_view contributor_tag,
                                    std::string_view message);

/// The mediator's acknowledgment of a public objection, which is put on record first; `ok` is always true. Throws
/// http::Error 400 for an unknown case and 409 for a closed one.
ObjectionResult object_to_account(KuzuDriver& driver, std::string_view session_id, std::string_view contributor_tag,
                                  std::string_view objection);

struct AgreedMaxim {
  bool ok = false;  ///< False when there is no such case or it couldn't be saved.
  std::string agreed_maxim;
};
ORRIVANE_TO_JSON(AgreedMaxim, ok, agreed_maxim)

/// Stores the maxim that the parties agreed. Another wording than the stored one takes back every sign-off. Refused
/// with http::Error 409 once the case is closed, and 404 for no such case, each decided under the connection's lock.
AgreedMaxim agree_on_maxim(KuzuDriver& driver, std::string_view session_id, std::string_view maxim);

/// The facts of a case in INTAKE are confirmed only once its intake was written: throws http::Error 400 before.
void require_intake_written(KuzuDriver& driver, std::string_view session_id);

}  // namespace orrivane
