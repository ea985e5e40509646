#include "api/organisation_mediation/mediation.h"

#include <algorithm>
#include <climits>

#include "api/core/graphs.h"
#include "api/http/message.h"
#include "engine/core/settings.h"
#include "graph_store/connection.h"
#include "graph_store/genesis.h"
#include "support/paths.h"
#include "support/text.h"
#include "vantage_engine/intake.h"
#include "vantage_engine/party_directory.h"
#include "vantage_engine/phase_confirmation.h"

namespace orrivane {
namespace {

/// A file name holds 255 bytes, and the database puts files of its own beside its graph under longer names.
constexpr std::size_t LONGEST_TAG = 200;

constexpr auto NOT_A_PARTY_GRAPH =
    "A contributor tag names a graph of its own: a plain name, without \"/\", \"\\\" or NUL, of at most 200 bytes, "
    "and not that of the organisation's or the test graph.";

constexpr auto NO_GRAPH_DATA = "No graph data found for this party.";
constexpr auto SEALED_DATA_ONLY =
    "This party's declared-ends data was submitted through a shared decision (Collective Decide) rather than a "
    "personal graph — a structural summary is available for the rights check, but no narrative brief.";

/// What the model wrote, which must be something.
std::string written(std::string text) {
  if (text::strip(text).empty()) throw http::Error(500, "The intake could not be written.");
  return text;
}

/// One party's brief. A graph that a project records for the party but that isn't there is not made by reading it.
std::string _brief_for(KuzuDriver& driver, std::string_view tag, ContributorParty contributor_party) {
  const PartyGraphSource party = resolve_party_graph(driver, tag);
  switch (party.source) {
    case PartySource::INDIVIDUAL:
    case PartySource::PROJECT:
      if (!std::filesystem::exists(graph_path(*party.db_path))) return NO_GRAPH_DATA;
      return written(generate_party_brief(*_get_driver(*party.db_path), _org_call_llm, tag, /*filter_by_tag=*/false));
    case PartySource::ORG:
      if (contributor_party == ContributorParty::UNBRIEFED) return NO_GRAPH_DATA;
      return written(generate_party_brief(driver, _org_call_llm, tag, /*filter_by_tag=*/true));
    case PartySource::PROJECT_SEALED:
      return SEALED_DATA_ONLY;
    case PartySource::NONE:
      break;
  }
  return NO_GRAPH_DATA;
}

}  // namespace

std::shared_ptr<KuzuDriver> _org_driver() { return _get_driver(engine_settings().kuzu_db_org); }

const TextModel _org_call_llm = [](std::string_view prompt, const LlmOptions& options) {
  return call_llm_text(prompt, options);
};

Path _individual_db_path_for(std::string_view contributor_tag) {
  if (contributor_tag.size() > LONGEST_TAG ||
      contributor_tag.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
    throw http::Error(400, NOT_A_PARTY_GRAPH);
  }
  Path path = paths::data_folder() / (std::string(contributor_tag) + ".db");
  const EngineSettings settings = engine_settings();
  const Path own = graph_path(path.native());
  if (own == graph_path(settings.kuzu_db_org) || own == graph_path(settings.kuzu_db_test)) {
    throw http::Error(400, NOT_A_PARTY_GRAPH);
  }
  return path;
}

std::shared_ptr<KuzuDriver> _async_mediate_driver(std::string_view contributor_tag) {
  std::shared_ptr<KuzuDriver> driver = _get_driver(_individual_db_path_for(contributor_tag).native());
  initialize_manifold_schema_kuzu(*driver);
  return driver;
}

void require_saved(bool saved) {
  if (!saved) throw http::Error(500, "The mediation session could not be saved.");
}

void require_party(KuzuDriver& driver, std::string_view session_id, std::string_view contributor_tag) {
  const Json session = get_web_session_state(driver, session_id);
  if (!session.empty() && session["stakeholder_a"] != contributor_tag && session["stakeholder_b"] != contributor_tag) {
    throw http::Error(400, "You were not invited to this session.");
  }
}

Json object_to_account(KuzuDriver& driver, std::string_view session_id, std::string_view contributor_tag,
                       std::string_view objection) {
  const ObjectionResult result = submit_objection(driver, _org_call_llm, session_id, contributor_tag, objection);
  if (!result.ok) throw http::Error(400, result.acknowledgment.empty() ? "Error" : result.acknowledgment);
  return result;
}

Json run_intake(KuzuDriver& driver, std::string_view session_id, std::int64_t token_limit,
                ContributorParty contributor_party) {
  const Json session = get_web_session_state(driver, session_id);
  if (session.empty()) throw http::Error(404, "Session not found.");
  if (const std::string phase = json::plain_text(session["phase"]); phase != "INTAKE") {
    throw http::Error(400, fmt::format("Intake only available in INTAKE phase (current: {}).", phase));
  }
  const std::string stakeholder_a = json::text(session, "stakeholder_a");
  const std::string stakeholder_b = json::text(session, "stakeholder_b");
  const std::string brief_a = _brief_for(driver, stakeholder_a, contributor_party);
  const std::string brief_b = _brief_for(driver, stakeholder_b, contributor_party);
  const std::string report = written(generate_intake_report(
      driver, _org_call_llm, stakeholder_a, stakeholder_b, brief_a, brief_b, json::text(session, "case_summary"),
      static_cast<int>(std::clamp<std::int64_t>(token_limit, INT_MIN, INT_MAX))));
  const Json intake{{"party_brief_a", brief_a}, {"party_brief_b", brief_b}, {"intake_report", report}};
  require_saved(_med_save(driver, session_id,
                          {{"party_brief_a", brief_a}, {"party_brief_b", brief_b}, {"intake_report", report}}));
  return intake;
}

Json agree_on_maxim(KuzuDriver& driver, std::string_view session_id, std::string_view maxim) {
  const auto held = driver.conn().lock();
  const bool known = _med_load(driver, session_id).has_value();
  return {{"ok", known && set_agreed_maxim(driver, session_id, maxim)}, {"agreed_maxim", maxim}};
}

}  // namespace orrivane
