#include "api/health/report.h"

#include <algorithm>
#include <functional>

#include "api/core/graphs.h"
#include "api/core/session_track.h"
#include "api/core/unanswered.h"
#include "api/core/who_pays.h"
#include "api/health/graph_reads.h"
#include "api/views/organisation.h"
#include "engine/core/measures.h"
#include "engine/core/model_output.h"
#include "engine/core/project_split.h"
#include "engine/counsel/report.h"
#include "physics/verdict.h"
#include "support/clock.h"
#include "support/number.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr auto NEWEST_VALID_VERDICT = R"(
    MATCH (m:MetabolicPulse)
    WHERE m.invalidated = false AND m.verdict IS NOT NULL AND m.verdict <> '' AND m.verdict <> 'MAINTENANCE'
    RETURN m.timestamp_ms AS ts, m.verdict AS verdict, m.ie_score AS ie_score, m.maxim_text AS maxim_text,
           m.contributor AS contributor, m.pillar_strain AS pillar_strain, m.iis_found AS iis_found,
           m.argument_audit AS argument_audit
    ORDER BY m.timestamp_ms DESC LIMIT 1)";

constexpr auto NEWEST_FIVE = R"(
    MATCH (m:MetabolicPulse) RETURN m.timestamp_ms AS ts, m.ie_score AS ie_score, m.verdict AS verdict
    ORDER BY m.timestamp_ms DESC LIMIT 5)";

constexpr auto LEAVES_BY_NAME = R"(
    MATCH (p:Project) RETURN p.id AS id, p.name AS name, p.desc_text AS description ORDER BY p.name)";

constexpr auto BOUGHS = "MATCH (b:BasalEnd) WHERE b.tier = 1 RETURN b.id AS id ORDER BY b.id";

/// An organisation's last rights test as its newest valid pulse kept it, in the shape of a session's record. This and
/// the report's other reads of the graph fail the report when the store refuses them: a report written without what
/// could not be read would tell of a graph other than it is.
Json verdict_from_history(KuzuDriver& driver) {
  const std::optional<Row> pulse = driver.conn().execute(NEWEST_VALID_VERDICT).single();
  if (!pulse) return Json::object();
  // The strain column holds the fully blocked agents when the rule excludes someone, else each one's share.
  const bool excludes = pulse->flag("iis_found") || pulse->text("verdict") == "STRUCTURAL_EXCLUSION";
  const Json strain = stored_json(*pulse, "pillar_strain");
  Json agents = Json::array();
  if (excludes && strain.is_object()) {
    for (const auto& [agent, value] : strain.items()) agents.push_back(agent);
  }
  return {
      {"verdict", (*pulse)["verdict"]},
      {"ie_score", (*pulse)["ie_score"]},
      {"formal_maxim", (*pulse)["maxim_text"]},
      {"contributor", (*pulse)["contributor"]},
      {"timestamp_ms", (*pulse)["ts"]},
      {"org_slots", Json::object()},
      {"rights_result",
       {
           {"verdict", (*pulse)["verdict"]},
           {"iis_found", excludes},
           {"affected_agents", agents},
           {"ks_delta", pulse->number("ie_score")},
           {"ks_fractions", !excludes && strain.is_object() ? strain : Json::object()},
       }},
      {"argument_audit", (*pulse)["argument_audit"]},
  };
}

/// The same record as the narrative takes it.
LastVerdict verdict_of_pulse(const Json& block) {
  const Json& rights = json::object(block, "rights_result");
  RightsRecord record{
      .verdict = json::text(rights, "verdict"),
      .iis_found = json::truthy(rights, "iis_found"),
      .affected_agents = json::texts(rights, "affected_agents"),
      .ks_delta = json::number(rights, "ks_delta"),
  };
  for (const auto& [agent, share] : json::object(rights, "ks_fractions").items()) {
    if (const std::optional<double> number = json::as_number(share)) record.ks_fractions[agent] = *number;
  }
  return {
      .verdict = json::text(block, "verdict"),
      .ie_score = json::as_number(json::at(block, "ie_score")),
      .formal_maxim = json::text(block, "formal_maxim"),
      .contributor = json::text(block, "contributor"),
      .timestamp_ms = json::integer(block, "timestamp_ms"),
      .rights_result = record,
      .argument_audit = json::text(block, "argument_audit"),
  };
}

/// The verdict that a report in verdict mode speaks of.
struct ReportVerdict {
  Json block;          ///< As the reply shows it.
  LastVerdict record;  ///< As the narrative takes it.
  std::string source;  ///< "session", or "history" for an organisation's newest valid pulse.
};

/// The session's last verdict, else for an organisation the last rights test that its graph kept. Throws a 400 when
/// there is none, or when a person's last test reached no verdict.
ReportVerdict reported_verdict(const OrrivaneSession& session, KuzuDriver& driver) {
  const bool organisation = is_organisation(session);
  constexpr auto NO_RIGHTS_TEST =
      "No rights test on record for this graph yet. Run a proposal through Discern first, or use mode=snapshot.";
  if (organisation && !session.last_verdict.exists()) {
    const Json kept = verdict_from_history(driver);
    if (kept.empty()) throw http::Error(400, NO_RIGHTS_TEST);
    return {.block = kept, .record = verdict_of_pulse(kept), .source = "history"};
  }
  const Json block = Json(session.last_verdict);
  if (block.empty()) {
    throw http::Error(400, organisation ? NO_RIGHTS_TEST
                                        : "No verdict on record for this session. Run a dialogue to verdict first, "
                                          "or use mode=snapshot.");
  }
  // A rule's report says itself that its test did not run; a person's would have the model explain a verdict that
  // was never reached.
  if (!organisation && session.last_verdict.verdict == name_of(Verdict::TRANSDUCER_ERROR)) {
    throw http::Error(400,
                      "The last test in this session reached no verdict: the model gave no rating. Test the "
                      "maxim again, or use mode=snapshot.");
  }
  return {.block = block, .record = session.last_verdict, .source = "session"};
}

/// The five newest pulses of any kind.
Json recent_pulses(KuzuDriver& driver) {
  Json history = Json::array();
  for (const Row& row : driver.conn().execute(NEWEST_FIVE)) {
    history.push_back({{"timestamp_ms", row["ts"]},
                       {"ie_score", number::round(row.number("ie_score"), 4)},
                       {"verdict", row.text("verdict")}});
  }
  return history;
}

/// One of a person's Leaves, as the report lists it.
struct ReportedLeaf {
  std::string id;
  std::string name;
  std::string desc;
};
ORRIVANE_TO_JSON(ReportedLeaf, id, name, desc)

/// What a person's report adds: their Leaves, the Boughs that nothing loads, and the split by Leaf name.
struct PersonalPart {
  std::vector<ReportedLeaf> projects;
  std::vector<std::string> zero_pillars;
  std::vector<std::string> fiedler_proj_a;
  std::vector<std::string> fiedler_proj_b;
  std::optional<GraphHealthScore> health;
};

PersonalPart personal_part(KuzuDriver& driver, const Wiring& wiring, const std::vector<BoughLoad>& loads,
                           const std::optional<ProjectSplit>& split) {
  PersonalPart part;
  OrderedMap<std::string> names;
  for (const Row& row : driver.conn().execute(LEAVES_BY_NAME)) {
    const std::string id = row.text("id");
    if (id.empty()) continue;
    const std::string& name = names[id] = text::or_else(row.text("name"), id);
    part.projects.push_back({.id = id, .name = name, .desc = row.text("description")});
  }
  part.zero_pillars = driver.conn().execute(BOUGHS).texts("id");
  std::erase_if(part.zero_pillars, [&](const std::string& id) {
    return id.empty() || std::ranges::any_of(loads, [&](const BoughLoad& load) { return load.id == id; });
  });
  const auto by_name = [&](const std::vector<std::string>& ids) {
    std::vector<std::string> named;
    for (const std::string& id : ids) named.push_back(names.value_or(id, id));
    return named;
  };
  if (split) {
    part.fiedler_proj_a = by_name(split->proj_side_a);
    part.fiedler_proj_b = by_name(split->proj_side_b);
  }
  part.health = compute_graph_health_score(driver, wiring);
  return part;
}

/// What an organisation's report adds: which Boughs each participant holds a commitment on.
struct OrganisationPart {
  OrderedMap<std::vector<std::string>> coverage_summary;
  std::vector<std::string> participants;
};

OrganisationPart organisation_part(const OrrivaneSession& session) {
  OrganisationPart part;
  const CoverageMatrix coverage = org_coverage(session);
  for (const std::string& participant : coverage.participants) {
    std::vector<std::string>& labels = part.coverage_summary[participant];
    for (const CoverageRow& row : coverage.matrix) {
      const CoverageCell* cell = row.cells.find(participant);
      if (cell && cell->count > 0) labels.push_back(row.label);
    }
  }
  part.participants = coverage.participants;
  if (part.participants.empty()) part.coverage_summary = {};
  return part;
}

/// Gives the reply's data and the narrative each part alike, in the reply after what every report holds.
void add_personal_part(Json& data, ReportData& narrative, PersonalPart part) {
  data.update({{"projects", part.projects},
               {"zero_pillars", part.zero_pillars},
               {"fiedler_proj_a", part.fiedler_proj_a},
               {"fiedler_proj_b", part.fiedler_proj_b},
               {"health_score", part.health ? Json(*part.health) : Json::object()}});
  for (ReportedLeaf& leaf : part.projects) narrative.projects.push_back({std::move(leaf.name), std::move(leaf.desc)});
  narrative.zero_pillars = std::move(part.zero_pillars);
  narrative.fiedler_proj_a = std::move(part.fiedler_proj_a);
  narrative.fiedler_proj_b = std::move(part.fiedler_proj_b);
  narrative.health_score = part.health.value_or(GraphHealthScore{});
}

void add_organisation_part(Json& data, ReportData& narrative, OrganisationPart part) {
  data.update({{"coverage_summary", part.coverage_summary}, {"participants", part.participants}});
  narrative.coverage_summary = std::move(part.coverage_summary);
  narrative.participants = std::move(part.participants);
}

}  // namespace

Json generate_report(const ReportRequest& request) {
  const HeldSession session = _session_or_404(request.session_id);
  const std::shared_ptr<KuzuDriver> driver = driver_of(*session);
  const std::optional<ReportVerdict> verdict =
      request.mode == "verdict" ? std::optional(reported_verdict(*session, *driver)) : std::nullopt;

  const double ie = standing_incoherence(*driver, is_organisation(*session));
  const Wiring wiring = Wiring::read(*driver);
  std::vector<BoughLoad> loads = loaded_boughs(wiring);
  if (loads.size() > 8) loads.resize(8);
  const std::vector<HindrancePair> pairs = strongest_hindrance(wiring);
  std::int64_t hinders_total = 0;
  for (const HindrancePair& pair : pairs) hinders_total += pair.cnt;
  const std::optional<ProjectSplit> split = _calculate_fiedler(wiring);

  ReportData narrative{
      .orrivane_mode = track_of(*session),
      .mode = verdict ? ReportMode::VERDICT : ReportMode::SNAPSHOT,
      .contributor = text::or_else(session->contributor_tag, "individual"),
      .group = Path(session->active_db).stem().string(),
      .date = clock::today(),
      .concern = text::strip(request.concern),
      .ie_score = ie,
      .hinders_total = hinders_total,
      .last_verdict = verdict ? verdict->record : LastVerdict{},
      .verdict_source = verdict && verdict->source == "history" ? VerdictSource::HISTORY : VerdictSource::SESSION,
      .contested_claims = json::texts(session->dialogue_state, "contested_claims"),
  };
  for (const BoughLoad& load : loads) narrative.pillar_loading[load.id] = load.load;
  for (const HindrancePair& pair : pairs) narrative.hinders_pairs.push_back({pair.a, pair.b});
  if (split) narrative.fiedler = {split->lambda2, split->side_a, split->side_b};

  Json data{
      {"mode", request.mode},
      {"orrivane_mode", session->orrivane_mode},
      {"contributor", narrative.contributor},
      {"group", narrative.group},
      {"date", narrative.date},
      {"concern", narrative.concern},
      {"ie_score", ie},
      {"pillar_strain", Json(calculate_pillar_strain(*driver, track_of(*session)))},
      {"pillar_loading", loads},
      {"hinders_total", hinders_total},
      {"hinders_pairs", pairs},
      {"fiedler", split},
      {"bandwidth", Json::object()},
      {"history", recent_pulses(*driver)},
      {"last_verdict", verdict ? verdict->block : Json::object()},
      {"verdict_source", verdict ? verdict->source : ""},
      {"contested_claims", narrative.contested_claims},
  };
  if (data["pillar_strain"].is_null()) data["pillar_strain"] = Json::object();
  if (data["history"].is_null()) data["history"] = Json::array();
  for (const Json& pulse : data["history"]) narrative.history.push_back(pulse["verdict"]);

  if (session->orrivane_mode == "individual")
    add_personal_part(data, narrative, personal_part(*driver, wiring, loads, split));
  if (session->orrivane_mode == "organization") add_organisation_part(data, narrative, organisation_part(*session));

  std::string report;
  std::optional<std::string> refusal;
  try {
    report = or_refusal([&] { return generate_report_narrative(narrative); }, refusal).value_or("");
  } catch (const std::exception& error) {
    throw http::Error(500, fmt::format("Report generation failed: {}", error.what()));
  }
  // A narrative is prose: a reply that is a record of the model's own, or nothing but markup, is none to show.
  const bool unread = !text::is_blank(report) && !holds_prose(report);
  const std::string_view outcome = refusal ? "refused" : unread ? "unread" : text::is_blank(report) ? "failed" : "done";
  // An empty narrative is a report that was not written, and `outcome` says why; the figures it would have told of
  // still come back, and a refusal gives its reason.
  Json reply{{"report", unread ? "" : report}, {"data", data}, {"outcome", outcome}};
  if (refusal) reply["refusal"] = *refusal;
  return reply;
}

}  // namespace orrivane
