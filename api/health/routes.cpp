#include "api/health/routes.h"

#include "api/core/graphs.h"
#include "api/core/session_track.h"
#include "api/core/who_pays.h"
#include "api/editor/guards.h"
#include "api/health/graph_reads.h"
#include "api/health/report.h"
#include "api/http/model.h"
#include "engine/briefs/graph_snapshot.h"
#include "engine/briefs/personal_brief.h"
#include "engine/core/manifold_upkeep.h"
#include "engine/core/measures.h"
#include "engine/core/project_split.h"
#include "graph_store/health.h"
#include "support/config.h"
#include "support/console.h"
#include "support/crypto.h"
#include "support/guarded.h"
#include "support/number.h"
#include "support/parallel.h"
#include "support/text.h"

namespace orrivane {
namespace {

ORRIVANE_MODEL(GraphEndsResponse,
               (Json, nodes),
               (Json, edges),
               (std::int64_t, total_projects),
               (std::int64_t, total_pillars));

ORRIVANE_MODEL(BriefResponse, (std::optional<std::string>, brief));

ORRIVANE_MODEL(ClaimMaximRequest, (std::string, session_id), (std::string, maxim_text, ""));

/// One verdict on the chart of incoherence over time.
ORRIVANE_MODEL(IePoint,
               (std::int64_t, ts),
               (double, ie),
               (std::string, verdict),
               (std::string, maxim),
               (bool, owned));
ORRIVANE_MODEL(IeHistory, (std::vector<IePoint>, points));
ORRIVANE_MODEL(MaximClaimed, (bool, claimed), (std::string, maxim_text));
ORRIVANE_MODEL(GraphWiped,
               (bool, wiped),
               (std::int64_t, deleted_projects),
               (std::int64_t, deleted_personalends),
               (std::string, db));
/// A pulse as the health page lists it; its strain is the stored object as it was kept.
ORRIVANE_MODEL(PulsePoint,
               (std::optional<std::int64_t>, timestamp_ms),
               (double, ie_score),
               (std::string, verdict),
               (std::string, maxim_text),
               (Json, pillar_strain));
ORRIVANE_MODEL(Hindrance, (std::int64_t, total), (std::vector<HindrancePair>, pairs));
/// The strain is the individual measure or, in a group, the newest pulse's stored one; the score is empty when it
/// couldn't be read.
ORRIVANE_MODEL(GraphHealth,
               (double, current_ie),
               (Json, pillar_strain),
               (std::vector<std::string>, all_contributors),
               (std::vector<PulsePoint>, history),
               (Json, bandwidth),
               (std::vector<BoughLoad>, pillar_loading),
               (Hindrance, hinders),
               (std::optional<ProjectSplit>, fiedler),
               (std::optional<std::string>, last_verdict),
               (std::optional<double>, last_ks_delta),
               (std::optional<LastTransduction>, last_transduction),
               (Json, graph_health_score));
ORRIVANE_MODEL(SessionList, (std::vector<SessionSummary>, sessions));

GraphEndsResponse graph_ends(const std::string& session_id) {
  const GraphSnapshot snapshot = build_graph_snapshot(*driver_of(*_session_or_404(session_id)));
  return {
      .nodes = snapshot.nodes,
      .edges = snapshot.edges,
      .total_projects = static_cast<std::int64_t>(snapshot.total_projects),
      .total_pillars = static_cast<std::int64_t>(snapshot.total_pillars),
  };
}

BriefResponse graph_brief(const std::string& session_id) {
  const HeldSession session = _session_or_404(session_id);
  const std::shared_ptr<KuzuDriver> driver = driver_of(*session);
  return {session->contributor_tag.empty() ? generate_personal_brief(driver.get())
                                           : generate_persona_brief(driver.get(), session->contributor_tag)};
}

constexpr auto NEWEST_STRAIN = R"(
    MATCH (m:MetabolicPulse) WHERE m.pillar_strain IS NOT NULL AND m.pillar_strain <> '{}'
    RETURN m.pillar_strain AS ps ORDER BY m.timestamp_ms DESC LIMIT 1)";

constexpr auto NEWEST_PULSES = R"(
    MATCH (m:MetabolicPulse)
    RETURN m.timestamp_ms AS ts, m.ie_score AS ie_score, m.verdict AS verdict, m.pillar_strain AS pillar_strain,
           m.maxim_text AS maxim_text
    ORDER BY m.timestamp_ms DESC LIMIT $lim)";

constexpr auto NEWEST_VERDICTS = R"(
    MATCH (m:MetabolicPulse) WHERE m.verdict <> 'MAINTENANCE' OR m.verdict IS NULL
    RETURN m.timestamp_ms AS ts, m.ie_score AS ie, m.verdict AS verdict, m.maxim_text AS maxim, m.owned AS owned
    ORDER BY m.timestamp_ms DESC LIMIT $lim)";

constexpr auto CONTRIBUTORS = R"(
    MATCH (p:Project) WHERE p.contributor IS NOT NULL RETURN DISTINCT p.contributor AS cid ORDER BY cid)";

Json strain_of(KuzuDriver& driver, const OrrivaneSession& session) {
  if (!is_organisation(session)) {
    return Json(calculate_pillar_strain(driver, track_of(session)));
  }
  // Only the newest pulse that kept a strain: an older one would describe a graph that has moved on.
  const std::optional<Row> newest = driver.conn().execute(NEWEST_STRAIN).single();
  Json strain = newest ? stored_json(*newest, "ps") : Json::object();
  return strain.is_object() ? strain : Json::object();
}

/// The newest pulses, newest first. A read that fails fails the view, as the contributors' and the incoherence
/// history's do: an empty history would read as a graph that was never tested.
std::vector<PulsePoint> pulse_history(KuzuDriver& driver, std::int64_t limit) {
  std::vector<PulsePoint> history;
  for (const Row& row : reported("[HEALTH HISTORY ERROR]: ", [&] {
         return driver.conn().execute(NEWEST_PULSES, {{"lim", limit}});
       })) {
    history.push_back({
        .timestamp_ms = row.is_null("ts") ? std::nullopt : std::optional(row.integer("ts")),
        .ie_score = number::round(row.number("ie_score"), 4),
        .verdict = row.text("verdict"),
        .maxim_text = row.text("maxim_text"),
        .pillar_strain = stored_json(row, "pillar_strain"),
    });
  }
  return history;
}

Hindrance hindrance_of(const Wiring& wiring) {
  std::vector<HindrancePair> pairs = strongest_hindrance(wiring);
  std::int64_t total = 0;
  for (const HindrancePair& pair : pairs) total += pair.cnt;
  return {.total = total, .pairs = std::move(pairs)};
}

std::vector<std::string> contributors_of(KuzuDriver& driver) {
  std::vector<std::string> tags = driver.conn().execute(CONTRIBUTORS).texts("cid");
  std::erase(tags, "");
  return tags;
}

/// How many of the newest rows a chart asks for. A negative number is refused before the read, as one that is no
/// number is, so that the store's refusal of it never reads as an empty history.
std::int64_t rows_asked(std::int64_t limit) {
  http::Problems problems;
  if (limit < 0) problems.add("query.limit", "Input should be greater than or equal to 0");
  problems.throw_if_any();
  return limit;
}

/// What the health view works out from the wiring alone.
struct WiringMeasures {
  GraphHealthScore score;  ///< Without what the pulses give.
  std::vector<BoughLoad> loads;
  Hindrance hinders;
};

GraphHealth graph_health(const std::string& session_id, std::int64_t limit) {
  rows_asked(limit);
  const HeldSession session = _session_or_404(session_id);
  const std::shared_ptr<KuzuDriver> driver = driver_of(*session);
  const bool organisation = is_organisation(*session);
  const LastVerdict& last = session->last_verdict;
  // The Leaves and their edges once, for the loads, the hindrances, the split and the score alike. What is only
  // arithmetic on that read is worked out beside the reads after it, on kept threads: with a thread started for each
  // request, the health of 2,000 Leaves took some 1.4 to 1.6 times its floor, and with a kept one 1.15 to 1.3. The
  // split, the longest, has a thread of its own, and begins once the Leaves, their ends and their hindrances are in.
  // Both reads of the wiring are made under the graph's lock, so that they agree.
  auto held = driver->conn().lock();
  const Wiring leaf_wiring = Wiring::read(*driver, {.leaves = true, .leaf_ends = true, .hinders = true});
  parallel::Beside<std::optional<ProjectSplit>> split(parallel::kept_threads(),
                                                      [&leaf_wiring] { return _calculate_fiedler(leaf_wiring); });
  const Wiring wiring =
      Wiring::read(*driver, {.boughs = true, .leaf_branches = true, .branch_ends = true}).with(leaf_wiring);
  held.unlock();
  parallel::Beside<WiringMeasures> measures(parallel::kept_threads(), [&wiring] {
    return WiringMeasures{
        .score = wiring_score(wiring), .loads = loaded_boughs(wiring), .hinders = hindrance_of(wiring)};
  });
  const double current_ie = standing_incoherence(*driver, organisation);
  Json strain = strain_of(*driver, *session);
  std::vector<std::string> contributors = organisation ? contributors_of(*driver) : std::vector<std::string>{};
  std::vector<PulsePoint> history = pulse_history(*driver, limit);
  WiringMeasures measured = measures.get();
  score_pulses(*driver, measured.score);
  return {
      .current_ie = current_ie,
      .pillar_strain = std::move(strain),
      .all_contributors = std::move(contributors),
      .history = std::move(history),
      .bandwidth = Json::object(),
      .pillar_loading = std::move(measured.loads),
      .hinders = std::move(measured.hinders),
      .fiedler = split.get(),
      .last_verdict = last.exists() ? std::optional(last.verdict) : std::nullopt,
      .last_ks_delta = last.exists() && last.rights_result ? std::optional(last.rights_result->ks_delta) : std::nullopt,
      .last_transduction = session->last_transduction,
      .graph_health_score = Json(measured.score),
  };
}

IeHistory graph_ie_history(const std::string& session_id, std::int64_t limit) {
  rows_asked(limit);
  const std::shared_ptr<KuzuDriver> driver = driver_of(*_session_or_404(session_id));
  std::vector<IePoint> points;
  // The newest `limit`, handed to the chart oldest first.
  const KuzuResult rows = reported("[IE HISTORY ERROR]: ", [&] {
    return driver->conn().execute(NEWEST_VERDICTS, {{"lim", limit}});
  });
  for (auto row = rows.data().rbegin(); row != rows.data().rend(); ++row) {
    if (row->is_null("ts") || row->is_null("ie")) continue;
    points.push_back({
        .ts = row->integer("ts"),
        .ie = number::round(row->number("ie"), 4),
        .verdict = row->text("verdict"),
        .maxim = text::first(row->text("maxim"), 120),
        .owned = row->flag("owned"),
    });
  }
  return {.points = std::move(points)};
}

MaximClaimed graph_claim_maxim(const ClaimMaximRequest& request) {
  const HeldSession session = _session_or_404(request.session_id);
  if (session->orrivane_mode != "individual") throw http::Error(400, "Ownership claims are individual track only.");
  const std::shared_ptr<KuzuDriver> driver = driver_of(*session);
  std::string maxim = text::strip(request.maxim_text);
  if (maxim.empty() && session->last_verdict.exists()) maxim = session->last_verdict.formal_maxim;
  if (maxim.empty()) throw http::Error(400, "No maxim text provided and no last verdict on record.");
  return {.claimed = claim_pulse_ownership(*driver, maxim), .maxim_text = maxim};
}

/// Counts what a statement is about to delete, and deletes it; a failure anywhere fails the step, with this name.
std::int64_t wipe_step(Connection& conn, std::string_view count, std::string_view erase, std::string_view failure) try {
  const std::int64_t counted = conn.execute(count).count("n");
  conn.execute(erase);
  return counted;
} catch (const std::exception& error) {
  throw http::Error(500, fmt::format("{}{}", failure, error.what()));
}

GraphWiped graph_wipe(const std::string& session_id) {
  const std::optional<HeldSession> session = [&]() -> std::optional<HeldSession> {
    try {
      return session_manager.require(session_id);
    } catch (const SessionNotFound&) {
      throw http::Error(404, "Session not found");
    }
  }();
  const std::string db = _db_for_mode((*session)->orrivane_mode, (*session)->active_db);
  const std::shared_ptr<KuzuDriver> driver = _get_driver(db);
  // A group's Leaves are what its locked assessment is to weigh, so they stay until it is revealed.
  _assert_org_writable(**session, *driver);
  const std::int64_t projects = wipe_step(driver->conn(), "MATCH (p:Project) RETURN count(p) AS n",
                                          "MATCH (p:Project) DETACH DELETE p", "Project wipe failed: ");
  const std::int64_t personal_ends = wipe_step(driver->conn(), "MATCH (pe:PersonalEnd) RETURN count(pe) AS n",
                                               "MATCH (pe:PersonalEnd) DETACH DELETE pe", "PersonalEnd wipe failed: ");
  or_fallback([&] { return recalculate_holarchic_geometry(*driver); }, 0);
  return {.wiped = true, .deleted_projects = projects, .deleted_personalends = personal_ends, .db = db};
}

/// Only a caller who brings the configured operator token; without one configured, nobody.
bool is_operator(const http::Request& request) {
  const std::string token = orrivane_config().overridable("OPERATOR_TOKEN");
  const std::string given = request.header("authorization");
  constexpr std::string_view SCHEME = "bearer ";  // In any case, as every scheme's name.
  return !token.empty() && text::lower(given.substr(0, SCHEME.size())) == SCHEME &&
         crypto::same_secret(given.substr(SCHEME.size()), token);
}

SessionList admin_sessions(const http::Request& request) {
  if (!is_operator(request)) throw http::Error(403, "Only the operator may list sessions.");
  return {.sessions = session_manager.all_sessions()};
}

constexpr auto ABOUT_REPORT =
    "The graph's report: {report: the narrative, empty when the model gave none; data: the figures that it tells of}; "
    "outcome, what came of the narrative: done, failed (the call failed), unread (a reply came that is no narrative) "
    "or refused; refusal, when nobody pays for the model's call, is why. "
    "data always holds mode, orrivane_mode, contributor, group, date, concern, ie_score, pillar_strain, "
    "pillar_loading, hinders_total, hinders_pairs, fiedler, bandwidth, history, last_verdict, verdict_source and "
    "contested_claims; on the individual track also projects, zero_pillars, fiedler_proj_a, fiedler_proj_b and "
    "health_score, on the organisation track coverage_summary and participants.";

}  // namespace

http::Routes health_routes() {
  return {
      {"GET", "/graph/ends?session_id", graph_ends},
      {"GET", "/graph/brief?session_id", graph_brief},
      {"GET", "/graph/health?session_id&limit=20", graph_health},
      {"GET", "/graph/ie-history?session_id&limit=100", graph_ie_history},
      {"POST", "/graph/claim-maxim", graph_claim_maxim, {400}},
      {"POST", "/graph/wipe?session_id", graph_wipe, {403, 404, 423}},
      {"GET", "/admin/sessions", admin_sessions, {403}},
      {"POST", "/report/generate", generate_report, {400}, http::Route::DESCRIBED, ABOUT_REPORT},
  };
}

}  // namespace orrivane
