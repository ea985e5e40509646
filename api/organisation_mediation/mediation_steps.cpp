#include "api/organisation_mediation/mediation_steps.h"

#include <filesystem>

#include "api/core/graphs.h"
#include "api/core/unanswered.h"
#include "api/http/message.h"
#include "api/organisation_mediation/mediation.h"
#include "engine/collective/rights.h"
#include "engine/core/gateway.h"
#include "engine/organisation/option_assessment.h"
#include "engine/organisation/rights_verdict.h"
#include "engine/socratic/self_defense.h"
#include "graph_store/connection.h"
#include "graph_store/values.h"
#include "support/console.h"
#include "support/lists.h"
#include "support/text.h"
#include "vantage_engine/intake.h"
#include "vantage_engine/party_directory.h"
#include "vantage_engine/phase_confirmation.h"

namespace orrivane {

const TextModel _org_call_llm = [](std::string_view prompt, const LlmOptions& options) {
  return call_llm_text(prompt, options);
};

namespace {

constexpr auto NO_DATA = "No graph data found for this party.";
constexpr auto SEALED_ONLY =
    "This party's declared-ends data was submitted through a shared decision (Collective Decide) rather than a "
    "personal graph — a structural summary is available for the rights check, but no narrative brief.";

/// The party's own graph, when its file is there: a project records a member's path whether or not it exists.
std::shared_ptr<KuzuDriver> existing_graph(const PartyGraphSource& party) {
  if (!party.db_path || !std::filesystem::is_regular_file(graph_path(*party.db_path))) return nullptr;
  return _get_driver(*party.db_path);
}

bool has_own_graph(const PartyGraphSource& party) {
  return party.source == PartySource::INDIVIDUAL || party.source == PartySource::PROJECT;
}

std::string written(std::string text) {
  if (text::is_blank(text)) throw model_unanswered("No intake was written, so nothing of it is kept");
  return text;
}

/// Throws the 400 of a case whose intake is over, or not yet begun.
void require_intake_phase(const Json& session) {
  if (const std::string phase = json::text(session, "phase"); phase != "INTAKE") {
    throw http::Error(400, fmt::format("Intake only available in INTAKE phase (current: {}).", phase));
  }
}

void save(KuzuDriver& driver, const std::string& session_id, const Params& fields) {
  require_saved(_med_save(driver, session_id, fields));
}

/// The party's paths to the Boughs, under its tag; nothing when none of its ends can be found.
AgentFurthers contribution(KuzuDriver& driver, const std::string& tag) {
  const PartyGraphSource party = resolve_party_graph(driver, tag);
  if (has_own_graph(party)) {
    const std::shared_ptr<KuzuDriver> own = existing_graph(party);
    if (!own) return {};
    return {{tag, _query_personal_furthers_collective(*own, tag).furthers}};
  }
  if (party.source == PartySource::PROJECT_SEALED) {
    try {
      const std::string stored = text::or_else(party.furthers_json.value_or(""), "{}");
      if (std::optional<PersonalFurthers> furthers = furthers_from(json::parse_canonical(stored))) {
        return {{tag, std::move(*furthers)}};
      }
    } catch (const std::invalid_argument&) {
    }
    return {};
  }
  if (party.source == PartySource::ORG) return _query_org_furthers_for_tag(driver, tag);
  return {};
}

struct CaseVerdict {
  std::string verdict = "UNVERIFIED";
  double ks_delta = 0.0;
  bool iis_found = false;
  std::vector<std::string> affected_agents;
  OrderedMap<double> ks_fractions;
};

/// The rights test of the maxim over exactly these two parties; UNVERIFIED, untested, when either has no ends found.
CaseVerdict verdict_over(KuzuDriver& driver, const std::string& maxim, const std::vector<std::string>& parties,
                         std::vector<std::string>& unverified) {
  AgentFurthers agent_furthers;
  for (const std::string& tag : parties) {
    AgentFurthers found = contribution(driver, tag);
    if (found.empty()) unverified.push_back(tag);
    for (auto& [agent, anchors] : found) agent_furthers[agent] = std::move(anchors);
  }
  if (!unverified.empty()) {
    const auto quoted = lists::map(unverified, [](const std::string& tag) { return fmt::format("'{}'", tag); });
    console::line("[MEDIATE RATIFY]: No graph data for [{}] — rights result UNVERIFIED, not COEXISTS.",
                  text::join(quoted, ", "));
    return {};
  }
  ImpactList impacts;
  try {
    impacts = _rate_org_bough_impact(maxim, "").impacts();
  } catch (const OptionNotRated&) {
    throw model_unanswered("The agreed maxim could not be rated");
  }
  const RightsResult rights = _verdict_from_agent_furthers(impacts, agent_furthers);
  return {.verdict = std::string(name_of(rights.verdict)),
          .ks_delta = rights.ks_delta,
          .iis_found = rights.iis_found,
          .affected_agents = rights.affected_agents,
          .ks_fractions = rights.ks_fractions};
}

/// What the sign-off that completed the case answered, read from the case as it was kept: a party's sign-off sent
/// again, say after a reply that never reached them, is told what came of it, and the case is neither rated nor
/// written again.
Json completed_sign_off(const Json& session) {
  const MediationSessionState state = session_state(session);
  return {
      {"ok", true},
      {"all_ratified", true},
      {"agreed_maxim", state.agreed_maxim.value_or("")},
      {"ratifications", state.ratifications},
      {"participants", state.participants},
      {"ci_verdict", state.ci_verdict},
      {"ci_ie_score", state.ci_ie_score},
      {"rights_iis_found", state.rights_iis_found},
      {"rights_affected_agents", state.rights_affected_agents},
      {"argument_audit", state.argument_audit},
      {"argument_audit_clear", state.argument_audit_clear},
      {"argument_audit_finding", state.argument_audit_finding},
      {"ks_fractions", state.ks_fractions},
      {"rights_unverified_parties", state.rights_unverified_parties},
  };
}

bool is_complete(const Json& session) { return json::text(session, "phase") == "COMPLETE"; }

/// The checks that a sign-off must pass, on the case as it stands; throws the reply to one that fails.
/// Gives the party who signs off, as the case holds their name.
std::string require_sign_off_open(const Json& session, const std::string& contributor_tag) {
  if (session.empty()) throw http::Error(404, std::string(NO_SESSION));
  std::string party = require_party(session, contributor_tag);
  const std::string phase = json::text(session, "phase");
  if (phase == "COMPLETE") return party;
  if (phase == "ABANDONED") throw http::Error(409, std::string(CASE_CLOSED));
  if (phase == "PENDING") throw http::Error(400, "Ratification is not open in phase PENDING.");
  // Signed off without a maxim, the case would close on an agreement to nothing, with a verdict on it.
  if (text::strip(json::text(session, "agreed_maxim")).empty()) {
    throw http::Error(400, "There is no agreed maxim to sign off yet.");
  }
  return party;
}

/// The agreed maxim's audit and its rights verdict over both parties, with nothing saved.
struct CaseRuling {
  std::string maxim;
  std::string argument_audit;
  std::vector<std::string> unverified;
  CaseVerdict verdict;
};

/// Throws UnpaidCall when nobody pays for the audit or the rating, and the 502 of an unrated maxim.
CaseRuling rule_on(KuzuDriver& driver, const std::string& session_id, const std::string& maxim) {
  const Json session = get_web_session_state(driver, session_id);
  if (session.empty()) throw GraphError("The mediation session could not be read again.");
  CaseRuling ruling{.maxim = maxim, .argument_audit = _audit_rule_argument(maxim, "")};
  ruling.verdict = verdict_over(
      driver, maxim, {json::text(session, "stakeholder_a"), json::text(session, "stakeholder_b")}, ruling.unverified);
  return ruling;
}

/// The ruling, saved on the case and added to the reply.
void give_verdict(KuzuDriver& driver, const std::string& session_id, const CaseRuling& ruling, Json& reply) {
  const CaseVerdict& verdict = ruling.verdict;
  const Json affected_agents = verdict.affected_agents;
  const Json ks_fractions = verdict.ks_fractions;
  const AuditReading audit = read_audit(ruling.argument_audit);
  save(driver, session_id,
       {
           {"ci_verdict", verdict.verdict},
           {"ci_ie_score", verdict.ks_delta},
           {"rights_iis_found", verdict.iis_found},
           {"rights_affected_agents", _json_dumps_safe(affected_agents)},
           {"argument_audit", ruling.argument_audit},
           {"ks_fractions", _json_dumps_safe(ks_fractions)},
           {"rights_unverified_parties", _json_dumps_safe(ruling.unverified)},
       });
  reply.update({
      {"ci_verdict", verdict.verdict},
      {"ci_ie_score", verdict.ks_delta},
      {"rights_iis_found", verdict.iis_found},
      {"rights_affected_agents", affected_agents},
      {"argument_audit", ruling.argument_audit},
      {"argument_audit_clear", audit.clear ? Json(*audit.clear) : Json()},
      {"argument_audit_finding", audit.finding ? Json(*audit.finding) : Json()},
      {"ks_fractions", ks_fractions},
      {"rights_unverified_parties", ruling.unverified},
  });
}

/// What a sign-off comes to, decided under the connection's lock: kept at once when it leaves the case open; when it
/// closes the case, kept with its ruling in one transaction, or, while no ruling on the maxim as it stands is at
/// hand, not kept at all, with the maxim to rule on.
struct SignOff {
  std::optional<Json> reply;
  std::string maxim_to_rule;
};

SignOff sign_off(KuzuDriver& driver, const std::string& session_id, const std::string& contributor_tag,
                 const std::optional<CaseRuling>& ruling) {
  const auto held = driver.conn().lock();
  const Json session = get_web_session_state(driver, session_id);
  const std::string party = require_sign_off_open(session, contributor_tag);
  if (is_complete(session)) return {.reply = completed_sign_off(session)};
  const std::string maxim = json::text(session, "agreed_maxim");
  const bool closes = closes_with_sign_off(driver, session_id, party);
  if (closes && (!ruling || ruling->maxim != maxim)) return {.maxim_to_rule = maxim};
  Json reply;
  driver.conn().transaction([&] {
    const RatificationResult signed_off = submit_ratification(driver, session_id, party);
    if (!signed_off.ok) throw http::Error(400, "Ratification failed.");
    reply = signed_off;
    if (signed_off.all_ratified) give_verdict(driver, session_id, *ruling, reply);
  });
  return {.reply = std::move(reply)};
}

}  // namespace

std::string _brief_for(KuzuDriver& driver, const TextModel& call_llm_fn, std::string_view tag, CaseGraph graph) {
  const PartyGraphSource party = resolve_party_graph(driver, tag);
  if (has_own_graph(party)) {
    const std::shared_ptr<KuzuDriver> own = existing_graph(party);
    return own ? written(generate_party_brief(*own, call_llm_fn, tag, false)) : NO_DATA;
  }
  if (party.source == PartySource::PROJECT_SEALED) return SEALED_ONLY;
  if (party.source == PartySource::ORG && graph == CaseGraph::SHARED) {
    return written(generate_party_brief(driver, call_llm_fn, tag, true));
  }
  return NO_DATA;
}

MediateIntakeReply _run_mediate_intake(KuzuDriver& driver, const std::string& session_id, int token_limit,
                                       CaseGraph graph) {
  const Json session = get_web_session_state(driver, session_id);
  if (session.empty()) throw http::Error(404, std::string(NO_SESSION));
  require_intake_phase(session);
  const std::string party_a = json::text(session, "stakeholder_a");
  const std::string party_b = json::text(session, "stakeholder_b");
  const std::string brief_a = _brief_for(driver, _org_call_llm, party_a, graph);
  const std::string brief_b = _brief_for(driver, _org_call_llm, party_b, graph);
  const std::string report = written(generate_intake_report(driver, _org_call_llm, party_a, party_b, brief_a, brief_b,
                                                            json::text(session, "case_summary"), token_limit));
  const Params intake{{"party_brief_a", brief_a}, {"party_brief_b", brief_b}, {"intake_report", report}};
  // A party may have left the case while its intake was being written, or both may have confirmed another's facts.
  const auto held = driver.conn().lock();
  require_open(driver, session_id);
  require_intake_phase(get_web_session_state(driver, session_id));
  save(driver, session_id, intake);
  return {.party_brief_a = brief_a, .party_brief_b = brief_b, .intake_report = report};
}

Json _run_mediate_ratify(KuzuDriver& driver, const std::string& session_id, const std::string& contributor_tag) {
  // The ruling's calls are made with the lock let go, so another party's sign-off or a new wording may come between:
  // the sign-off is then decided again on the case as it stands.
  std::optional<CaseRuling> ruling;
  while (true) {
    SignOff signed_off = sign_off(driver, session_id, contributor_tag, ruling);
    if (signed_off.reply) return std::move(*signed_off.reply);
    ruling = rule_on(driver, session_id, signed_off.maxim_to_rule);
  }
}

}  // namespace orrivane
