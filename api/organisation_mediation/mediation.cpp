/*
 * Finds the graph that holds a mediation case and stands between the routes and the mediation
 * engine. A party's tag becomes a `PersonName`, the name gives a graph path, and the path gives a
 * driver on which the case is loaded as Json. The `require_` functions check that record and throw
 * an `http::Error` where a condition fails. The steps that ask the mediator check that the case is
 * open before the model is called, and turn an unpaid call into a `refusal` in an ordinary answer.
 */
#include "api/organisation_mediation/mediation.h"

#include "api/core/graphs.h"
#include "api/core/unanswered.h"
#include "api/http/message.h"
#include "api/organisation_mediation/mediation_steps.h"
#include "engine/core/settings.h"
#include "engine/organisation/member_key.h"
#include "engine/organisation/person_name.h"
#include "engine/organisation/precedents.h"
#include "engine/socratic/self_defense.h"
#include "graph_store/connection.h"
#include "graph_store/database.h"
#include "graph_store/genesis.h"
#include "graph_store/values.h"
#include "inference/authorization.h"
#include "support/text.h"
#include "vantage_engine/mediation_store.h"
#include "vantage_engine/phase_confirmation.h"
#include "vantage_engine/web_mediation.h"

namespace orrivane {
namespace {

constexpr auto NOT_A_PARTY_GRAPH =
    "A contributor tag names a graph of its own: a plain name, without \"/\" or \"\\\", and not that of the "
    "organisation's or the test graph.";

/// The value that the case holds; nothing for one that was never set.
template <class Type>
std::optional<Type> stored(const Json& session, std::string_view key) {
  // Null alone means unset: a stored false, 0 or empty string is a value and is returned as one.
  const Json& value = json::at(session, key);
  return value.is_null() ? std::nullopt : std::optional(value.get<Type>());
}

bool is_closed(const Json& session) {
  const std::string phase = json::text(session, "phase");
  return phase == "COMPLETE" || phase == "ABANDONED";
}

}  // namespace

// A blank report counts as no audit and leaves both fields null. Otherwise `clear` is derived from
// `finding`, so the two can't disagree: a finding gives false, and no finding gives true.
AuditReading read_audit(const std::optional<std::string>& report) {
  if (!report || text::is_blank(*report)) return {};
  AuditReading reading{.finding = audit_finding(*report)};
  reading.clear = !reading.finding;
  return reading;
}

MediationSessionState session_state(const Json& session) {
  const std::optional<std::string> audit = stored<std::string>(session, "argument_audit");
  // Not const, so that the finding can be moved into the state below; `clear` is a separate member
  // and isn't affected by that move.
  AuditReading reading = read_audit(audit);
  return {
      .id = stored<std::string>(session, "id"),
      .phase = stored<std::string>(session, "phase"),
      .phase_objective = json::text(session, "phase_objective"),
      .stakeholder_a = stored<std::string>(session, "stakeholder_a"),
      .stakeholder_b = stored<std::string>(session, "stakeholder_b"),
      .participants = json::at(session, "participants"),
      .phase_confirmations = json::at(session, "phase_confirmations"),
      .ratifications = json::at(session, "ratifications"),
      .intake_report = stored<std::string>(session, "intake_report"),
      .intake_objections = json::at(session, "intake_objections"),
      .party_brief_a = stored<std::string>(session, "party_brief_a"),
      .party_brief_b = stored<std::string>(session, "party_brief_b"),
      .case_summary = stored<std::string>(session, "case_summary"),
      .dialogue_history = json::at(session, "dialogue_history"),
      .reframe = stored<std::string>(session, "reframe"),
      .agreed_maxim = stored<std::string>(session, "agreed_maxim"),
      .ci_verdict = stored<std::string>(session, "ci_verdict"),
      .ci_ie_score = stored<double>(session, "ci_ie_score"),
      .rights_iis_found = stored<bool>(session, "rights_iis_found"),
      .rights_affected_agents = json::at(session, "rights_affected_agents"),
      .argument_audit = audit,
      .argument_audit_clear = reading.clear,
      .argument_audit_finding = std::move(reading.finding),
      .ks_fractions = json::at(session, "ks_fractions"),
      .rights_unverified_parties = json::at(session, "rights_unverified_parties"),
      .created_at = stored<std::int64_t>(session, "created_at"),
      .updated_at = stored<std::int64_t>(session, "updated_at"),
  };
}

// An unknown case passes without an error, since there is no record to be closed; the caller's
// next step has to deal with it.
void require_open(KuzuDriver& driver, std::string_view session_id) {
  if (const std::optional<Json> session = _med_load(driver, session_id); session && is_closed(*session)) {
    throw http::Error(409, std::string(CASE_CLOSED));
  }
}

std::string require_case(KuzuDriver* driver, std::string_view session_id, std::string_view contributor_tag,
                         CaseNeed need, std::string_view missing) {
  // Called for its exception alone. It runs before the graph is read, so an unusable tag gets the
  // same answer whether or not the case exists.
  PersonName::read(contributor_tag);
  // A missing graph is treated as an empty record, so both end in the same 404. That check must
  // precede `require_party`, which lets an empty record through.
  const Json session = driver ? get_web_session_state(*driver, session_id) : Json::object();
  if (session.empty()) throw http::Error(404, std::string(missing));
  std::string party = require_party(session, contributor_tag);
  if (need == CaseNeed::OPEN && is_closed(session)) throw http::Error(409, std::string(CASE_CLOSED));
  return party;
}

std::shared_ptr<KuzuDriver> _org_driver() { return _get_driver(engine_settings().kuzu_db_org); }
std::shared_ptr<KuzuDriver> existing_org_driver() { return existing_driver(engine_settings().kuzu_db_org); }

Path _individual_db_path_for(const PersonName& party) {
  // Checked on the text, before a path is built from it, and for both separators, whatever the
  // platform uses.
  if (party.text().find_first_of("/\\") != std::string::npos) throw http::Error(400, NOT_A_PARTY_GRAPH);
  const EngineSettings settings = engine_settings();
  // A party that the first builds alone knew keeps its graph under its name as typed, and its new cases there too.
  const Path path =
      std::filesystem::exists(party.graph()) ? party.graph() : party.graph_as_typed().value_or(party.graph());
  // Both sides go through `graph_path`, so the comparison is between paths in the same form. It is
  // made on the path chosen above, so a graph found under the name as typed is held to the same
  // rule.
  const Path own = graph_path(path.native());
  if (own == graph_path(settings.kuzu_db_org) || own == graph_path(settings.kuzu_db_test)) {
    throw http::Error(400, NOT_A_PARTY_GRAPH);
  }
  return path;
}

std::shared_ptr<KuzuDriver> _async_mediate_driver(const PersonName& party) {
  std::shared_ptr<KuzuDriver> driver = _get_driver(_individual_db_path_for(party).native());
  // Runs at each call and not just for a new file, so it has to remain repeatable on a graph that
  // already has its schema.
  initialize_manifold_schema_kuzu(*driver);
  return driver;
}

std::shared_ptr<KuzuDriver> _async_case_driver(std::string_view contributor_tag, std::string_view session_id,
                                               std::string_view missing) {
  // No tag is no party, whose copy of any case is missing.
  if (contributor_tag.empty()) throw http::Error(404, std::string(missing));
  const PersonName party = PersonName::read(contributor_tag);
  const Path own = _individual_db_path_for(party);
  // Each opened only if it is still there, under the lock that deleting the party's identity holds.
  const auto holding_the_case = [&](const Path& graph) -> std::shared_ptr<KuzuDriver> {
    std::shared_ptr<KuzuDriver> driver = existing_driver(graph.native());
    if (driver) initialize_manifold_schema_kuzu(*driver);
    return driver;
  };
  std::shared_ptr<KuzuDriver> driver = holding_the_case(own);
  if (driver && _med_load(*driver, session_id)) return driver;
  // A case of the first builds stays in the graph that they named by the tag as typed, whatever graph the name has
  // since.
  if (const std::optional<Path> typed = party.graph_as_typed(); typed && *typed != own) {
    // The comparison with `own` avoids opening one graph twice, as `_individual_db_path_for` may
    // already have chosen the typed one. This older graph is returned only where it really holds
    // the case.
    if (std::shared_ptr<KuzuDriver> kept = holding_the_case(*typed); kept && _med_load(*kept, session_id)) return kept;
  }
  if (!driver) throw http::Error(404, std::string(missing));
  // Here the party has a graph but no copy of the case was found. The caller gets the driver all
  // the same and must check for the case itself, as `require_case` does.
  return driver;
}

void require_saved(bool saved) {
  if (!saved) throw http::Error(500, "The mediation session could not be saved.");
}

void refuse_one_person_as_both(const PersonName& a, const PersonName& b) {
  if (a == b) throw http::Error(409, std::string(ONE_PERSON_AS_BOTH));
}

std::string require_party(const Json& session, std::string_view contributor_tag) {
  if (session.empty()) return std::string(contributor_tag);
  const std::optional<std::string> party = case_party(session, contributor_tag);
  if (!party) throw http::Error(400, std::string(NOT_INVITED));
  // Gives the name as the case holds it, which may be spelled differently from the tag, so callers
  // should go on with this value.
  return *party;
}

MediatorTurnResult talk_to_mediator(KuzuDriver& driver, std::string_view session_id, std::string_view contributor_tag,
                                    std::string_view message) {
  require_open(driver, session_id);
  try {
    MediatorTurnResult turn = mediation_web_turn(driver, _org_call_llm, session_id, contributor_tag, message,
                                                 load_org_precedents(PersonName::read("org")));
    // A case that a party closed while the mediator answered keeps nothing of the turn, and says so as a closed case.
    if (turn.phase == "ERROR") require_open(driver, session_id);
    return turn;
  } catch (UnpaidCall& unpaid) {
    // Nothing of a turn that nobody paid for is kept, so every reader of the case sees the same: no such turn.
    const std::string phase = text::or_else(json::text(get_web_session_state(driver, session_id), "phase"), "OPENING");
    return {
        .phase = phase, .phase_objective = std::string(phase_objective(phase)), .refusal = std::move(unpaid.reason)};
  }
}

ObjectionResult object_to_account(KuzuDriver& driver, std::string_view session_id, std::string_view contributor_tag,
                                  std::string_view objection) {
  require_open(driver, session_id);
  try {
    const ObjectionResult result = submit_objection(driver, _org_call_llm, session_id, contributor_tag, objection);
    // A refused objection carries its reason in `acknowledgment`, which becomes the error's
    // message.
    if (!result.ok) throw http::Error(400, result.acknowledgment.empty() ? "Error" : result.acknowledgment);
    return result;
  } catch (UnpaidCall& unpaid) {
    // The objection went on record before the mediator was asked, and stays there.
    return {.ok = true, .refusal = std::move(unpaid.reason)};
  }
}

void require_intake_written(KuzuDriver& driver, std::string_view session_id) {
  const Json session = get_web_session_state(driver, session_id);
  // Both conditions must hold: INTAKE with a report of spaces is refused, while another phase, or
  // an unknown case, passes.
  if (json::text(session, "phase") == "INTAKE" && text::is_blank(json::text(session, "intake_report"))) {
    throw http::Error(400,
                      "The intake has not been written yet, so there are no facts to confirm. Run the intake first.");
  }
}

AgreedMaxim agree_on_maxim(KuzuDriver& driver, std::string_view session_id, std::string_view maxim) {
  // Held until the function returns, so the checks on the loaded case and the write that rests on
  // them can't be separated by another holder of this lock.
  const auto held = driver.conn().lock();
  const std::optional<Json> session = _med_load(driver, session_id);
  AgreedMaxim agreed{.agreed_maxim = std::string(maxim)};
  if (!session) throw http::Error(404, std::string(NO_SESSION));
  if (is_closed(*session)) throw http::Error(409, std::string(CASE_CLOSED));
  // The comparison is exact: "Keep promises" and "Keep promises." count as different wordings.
  // Sending the stored text again leaves the sign-offs alone.
  const bool reworded = json::text(*session, "agreed_maxim") != maxim;
  // The sign-offs are taken back only together with the wording that replaces what they accepted.
  try {
    driver.conn().transaction([&] {
      if (reworded) require_saved(take_back_sign_offs(driver, session_id, *session, maxim));
      // A plain false would let the transaction finish with the sign-offs gone and the old wording
      // in place. Throwing prevents that and leads to the `GraphError` handler below, which leaves
      // `ok` false.
      if (!set_agreed_maxim(driver, session_id, maxim)) throw GraphError("The agreed maxim was not saved.");
    });
    agreed.ok = true;
  } catch (const StorageError&) {
    // Must stay ahead of the `GraphError` handler: handlers are tried in order, and a storage
    // failure caught there would be answered as a mere `ok` false.
    throw;
  } catch (const GraphError&) {
    // The store refused a statement, so neither the wording nor the taken-back sign-offs were kept: not `ok`.
  }
  return agreed;
}

}  // namespace orrivane
