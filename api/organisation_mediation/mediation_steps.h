#pragma once

#include <string>
#include <string_view>

#include "api/http/model.h"
#include "graph_store/driver.h"
#include "support/json.h"
#include "vantage_engine/mediator.h"

/// What a web mediation and an asynchronous one do alike, on whichever graph holds the case: the organisation's for a
/// web case, the caller's own for an asynchronous copy. The caller has settled who pays.
namespace orrivane {

/// The engine's gateway, with the request's payer.
extern const TextModel _org_call_llm;

/// Where a party's ends are found from the graph that holds the case. A shared graph briefs a party of the
/// organisation from its own nodes there; a party's own graph holds no one else's, so it briefs nobody so.
enum class CaseGraph { SHARED, OWN };

/// One party's brief: by the model from the graph where its ends are recorded, else a fixed sentence. A recorded
/// graph whose file is gone is no data, and is not made again. Throws http::Error 502 when the model wrote nothing.
std::string _brief_for(KuzuDriver& driver, const TextModel& call_llm_fn, std::string_view tag, CaseGraph graph);

ORRIVANE_MODEL(MediateIntakeReply, (std::string, party_brief_a), (std::string, party_brief_b), (std::string, intake_report));

/// Writes both briefs and the intake report of a case in INTAKE, and answers them. Nothing is saved unless all three
/// were written, and only while the case is still in INTAKE. Throws http::Error: 404 for an unknown case, 400 outside
/// INTAKE, also when the case left it meanwhile, 409 when it was closed meanwhile, 502 when the model wrote no text,
/// 500 when the save failed.
MediateIntakeReply _run_mediate_intake(KuzuDriver& driver, const std::string& session_id, int token_limit,
                                       CaseGraph graph);

/// Records a party's sign-off of the agreed maxim. The last one completes the case, and the maxim's audit and its
/// rights verdict over both parties' ends are then stored on it and answered with the sign-off; a party whose ends
/// are found nowhere makes the verdict UNVERIFIED. Throws http::Error: 404 for an unknown case, 400 for a tag that is
/// no party, a case still pending or with no agreed maxim, 409 for an abandoned case; 502 when the maxim could not be
/// rated, 500 when the verdict was not saved. Whether a sign-off closes the case is decided under the connection's
/// lock, and one that closes it is kept only together with its verdict: a refused or failed ruling, or an unsaved
/// verdict, keeps nothing of that sign-off. Sign-offs that come at once answer as if they had come one after the other.
/// A sign-off of a completed case answers what the completing one did, as the case keeps it, with no model call and
/// nothing written.
Json _run_mediate_ratify(KuzuDriver& driver, const std::string& session_id, const std::string& contributor_tag);

/// What a sign-off answers, for the API description.
inline constexpr std::string_view RATIFIED =
    "The sign-off: `ok`, `all_ratified`, `agreed_maxim`, `ratifications` and `participants`. The last one completes "
    "the case and adds its verdict: `ci_verdict`, `ci_ie_score`, `rights_iis_found`, `rights_affected_agents`, "
    "`argument_audit` with the engine's reading of it (`argument_audit_clear`, `argument_audit_finding`), "
    "`ks_fractions` and `rights_unverified_parties`.";

}  // namespace orrivane
