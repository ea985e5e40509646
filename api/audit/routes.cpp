/*
 * Serves a session's coherence audit, the calibration runs and the checks on how a maxim was
 * rated. Each handler looks its session up first, which answers an unknown id before any other
 * work. The audit handlers share the findings and the time of the last run kept in the session: a
 * run replaces both, resolving changes statuses in place, and the status and gate replies read
 * them. The calibration handlers work on the session's graph under a name derived from its file,
 * while the two verify handlers use only what the request carries.
 */
#include "api/audit/routes.h"

#include <optional>
#include <set>

#include "api/core/graphs.h"
#include "api/core/side_files.h"
#include "api/core/unanswered.h"
#include "api/core/who_pays.h"
#include "engine/audit/audit_chat.h"
#include "engine/audit/coherence_audit.h"
#include "engine/dialogue/verdict_words.h"
#include "engine/moral_test/calibration.h"
#include "engine/moral_test/path_b.h"
#include "engine/moral_test/transducer.h"
#include "graph_store/genesis.h"
#include "physics/impact.h"
#include "physics/incoherence.h"
#include "physics/verdict.h"
#include "support/clock.h"
#include "support/text.h"

namespace orrivane {
namespace {

ORRIVANE_MODEL(AuditChatRequest,
               (std::string, session_id),
               (std::string, user_input),
               (std::vector<Json>, chat_history, std::vector<Json>{}));

ORRIVANE_MODEL(CalibrationCaseIn, (std::string, category_id), (std::string, maxim), (std::string, expected));
ORRIVANE_MODEL(CalibrationRunRequest, (std::string, session_id), (std::vector<CalibrationCaseIn>, cases));
// The ratings stay raw JSON so that verify_reasoning can check them itself and say what is wrong
// with them.
ORRIVANE_MODEL(VerifyReasoningRequest, (std::string, session_id), (std::string, maxim), (std::vector<Json>, impact_list));
ORRIVANE_MODEL(VerifyRerunRequest, (std::string, session_id), (std::string, maxim), (std::string, user_correction));

// A finding is the model's record, with whatever keys it gave besides ours.
ORRIVANE_MODEL(AuditRun,
               (std::size_t, found),
               (std::size_t, pending),
               (std::size_t, resolved),
               (std::vector<Json>, findings));
// `last_run` is null until an audit has succeeded, which tells an audit with no findings from no
// audit at all.
ORRIVANE_MODEL(AuditStatus,
               (std::optional<double>, last_run),
               (std::size_t, found),
               (std::size_t, pending),
               (std::size_t, resolved),
               (std::vector<Json>, findings));
ORRIVANE_MODEL(AuditResolved, (std::size_t, pending), (std::size_t, resolved), (std::vector<Json>, findings));
ORRIVANE_MODEL(AuditGate, (bool, audit_run), (std::size_t, pending_count), (std::optional<double>, last_run));
/// `refusal` is there only when nobody paid for the call, and says why `reasoning` is empty.
ORRIVANE_MODEL(TransductionReasoning, (std::string, reasoning), (std::optional<std::string>, refusal, std::nullopt));
ORRIVANE_MODEL(RevisedVerdict,
               (Verdict, verdict),
               (std::string, verdict_label),
               (double, ie_score),
               (ImpactList, impact_list));

std::string status_of(const Json& finding) { return json::text(finding, "status"); }

/// Settled: resolved, dismissed, or overtaken by another's fix.
std::size_t settled_count(const OrrivaneSession& session) {
  return static_cast<std::size_t>(std::ranges::count_if(session.audit_findings, [](const Json& finding) {
    // A finding with any other status, "pending" among them, is not counted here.
    return text::is_one_of(status_of(finding), std::array{"resolved", "dismissed", "superseded"});
  }));
}

AuditRun audit_run(const std::string& session_id) {
  const HeldSession session = _session_or_404(session_id);
  const std::shared_ptr<KuzuDriver> driver = driver_of(*session);
  initialize_manifold_schema_kuzu(*driver);
  AuditResult audit = run_graph_coherence_audit(*driver);
  // A model that gave no audit has not found the graph clean: the earlier findings and the gate stay as they were.
  if (audit.unread) throw model_unread("The audit could not be run");
  if (audit.error) throw model_unanswered("The audit could not be run");
  // Both failure checks must come before this line, as the whole list is replaced. Statuses given
  // to the earlier findings go with it, so the reply counts none as resolved.
  session->audit_findings = std::move(audit.findings);
  session->audit_last_run = clock::unix_seconds();
  session->touch();
  return {.found = session->audit_findings.size(),
          .pending = session->audit_pending_count(),
          .resolved = 0,
          .findings = session->audit_findings};
}

AuditStatus audit_status(const std::string& session_id) {
  const HeldSession session = _session_or_404(session_id);
  return {.last_run = session->audit_last_run,
          .found = session->audit_findings.size(),
          .pending = session->audit_pending_count(),
          .resolved = settled_count(*session),
          .findings = session->audit_findings};
}

/// The id by which a finding is named in a request. A model may have numbered its findings.
std::optional<std::string> id_of(const Json& finding) {
  const Json& id = json::at(finding, "id");
  if (id.is_string() || id.is_number()) return json::plain_text(id);
  // A finding without a usable id is still listed and can be superseded, but no request can name
  // it: an empty optional equals no string.
  return std::nullopt;
}

// A finding that names no nodes gives an empty set, so it shares a node with nothing and neither
// supersedes nor is superseded.
std::set<std::string> nodes_of(const Json& finding) {
  const std::vector<std::string> nodes = json::texts(finding, "nodes_involved");
  return {nodes.begin(), nodes.end()};
}

/// A fix upstream makes the findings downstream of it moot: every pending one that shares a node with it.
AuditResolved audit_resolve(const std::string& session_id, const std::string& finding_id, const std::string& action) {
  const HeldSession session = _session_or_404(session_id);
  std::vector<Json>& findings = session->audit_findings;
  const auto named = std::ranges::find_if(findings, [&](const Json& finding) { return id_of(finding) == finding_id; });
  if (named == findings.end()) throw http::Error(404, fmt::format("Finding {} not found", finding_id));
  (*named)["status"] = action;
  if (action == "resolved") {
    // The nodes are those of the named finding alone and do not grow in the loop, so the effect
    // goes one step. Resolving a finding on {a, b} supersedes a pending one on {b, c}, but one on
    // {c} stays pending. Any other action, such as "dismissed", leaves the rest untouched.
    const std::set<std::string> touched = nodes_of(*named);
    for (Json& other : findings) {
      // Only pending findings may change: one that was already resolved or dismissed keeps the
      // status it was given.
      if (id_of(other) == finding_id || status_of(other) != "pending") continue;
      const std::set<std::string> nodes = nodes_of(other);
      if (std::ranges::any_of(nodes, [&](const std::string& node) { return touched.contains(node); })) {
        other["status"] = "superseded";
      }
    }
  }
  session->touch();
  return {.pending = session->audit_pending_count(), .resolved = settled_count(*session), .findings = findings};
}

// The chat history comes with each request and is not stored here. The session stays held through
// the turn, because the findings are read from it.
AuditChatReply audit_chat_turn(const AuditChatRequest& request) {
  const HeldSession session = _session_or_404(request.session_id);
  const std::shared_ptr<KuzuDriver> driver = driver_of(*session);
  initialize_manifold_schema_kuzu(*driver);
  AuditChatReply reply =
      run_audit_chat_turn(request.user_input, session->audit_findings, Json(request.chat_history), *driver);
  session->touch();
  return reply;
}

// `pending_count` means little without `audit_run`: zero with no run says that nobody has looked,
// zero after a run says that nothing is left to settle.
AuditGate audit_decide_gate(const std::string& session_id) {
  const HeldSession session = _session_or_404(session_id);
  return {.audit_run = session->audit_last_run.has_value(),
          .pending_count = session->audit_pending_count(),
          .last_run = session->audit_last_run};
}

/// Whose calibration record this is: the graph's, by the key of the name that made it, else the session's.
std::string graph_name(const OrrivaneSession& session, const std::string& session_id) {
  // A session on "/data/anna.db" gives "anna", which calibration_name then turns into the record's
  // name. With no active graph the file name is empty and the session's id is used.
  const std::string graph = text::replace(Path(session.active_db).filename().string(), ".db", "");
  return graph.empty() ? session_id : calibration_name(graph);
}

CalibrationStatus calibration_status(const std::string& session_id) {
  const HeldSession session = _session_or_404(session_id);
  return get_calibration_status_web(*driver_of(*session), graph_name(*session, session_id));
}

/// The eight model calls take minutes, so the session is let go before them: nothing of it is written.
CalibrationRunResult calibration_run(const CalibrationRunRequest& request) {
  // The hold on the session ends when this lambda returns. The driver is shared and the name is a
  // copy, so both outlive it.
  const auto [driver, name] = [&] {
    const HeldSession session = _session_or_404(request.session_id);
    return std::pair(driver_of(*session), graph_name(*session, request.session_id));
  }();
  std::vector<CalibrationCase> cases;
  for (const CalibrationCaseIn& offered : request.cases) {
    cases.push_back({offered.category_id, offered.maxim, offered.expected});
  }
  return run_web_calibration_all(*driver, name, cases);
}

TransductionReasoning verify_reasoning(const VerifyReasoningRequest& request) {
  (void)_session_or_404(request.session_id);
  // The hold on the session was a temporary that ended with its statement, so the model call below
  // runs without it.
  http::Problems problems;
  for (const Json& rating : request.impact_list) {
    if (!json::at(rating, "id").is_string() || !json::at(rating, "severity").is_string()) {
      problems.add("body.impact_list", "Each rating should be a record with an id and a severity");
    }
  }
  // Ratings of the wrong shape are reported before any are read, so read_rating gets only records
  // whose id and severity are strings.
  problems.throw_if_any();
  // A rating that can't be read would be told to the model as neutral, and its reading explained as no contact.
  const Rating rating = read_rating(Json(request.impact_list));
  // A rating can have the right shape and still be unreadable, such as one with a severity outside
  // the scale. One such rating refuses the whole request.
  if (rating.left_out() > 0) {
    problems.add("body.impact_list",
                 fmt::format("{} of the ratings can't be read: each needs an end and a severity of the scale "
                             "(DESTROY, DEGRADE, STRAIN, NEUTRAL or STRENGTHEN)",
                             rating.left_out()));
    problems.throw_if_any();
  }
  // A call that nobody pays for ends up in `refusal` with empty reasoning, as an ordinary reply,
  // instead of reaching the outer handler that answers 502.
  TransductionReasoning reply;
  reply.reasoning =
      or_refusal([&] { return _generate_transduction_reasoning(request.maxim, rating.impacts()); }, reply.refusal)
          .value_or("");
  return reply;
}

/// Rated again with the person's correction in view. Nothing is recorded: the revised verdict lives in the reply.
RevisedVerdict verify_rerun(const VerifyRerunRequest& request) {
  (void)_session_or_404(request.session_id);
  try {
    const Transduction transduction = extract_impacted_ends(
        request.maxim,
        {.burden_report = "STABLE", .track = Track::INDIVIDUAL, .user_correction = request.user_correction});
    // The verdict is computed from the new ratings and not asked of the model: the impact list
    // gives the score, and the score gives the verdict. The label uses the same track as the
    // rating above.
    const double score = compute_executive_incoherence(impact_map_of(transduction.impact_list)).score;
    const Verdict verdict = verdict_of_score(score);
    return {.verdict = verdict,
            .verdict_label = _verdict_display_label(name_of(verdict), Track::INDIVIDUAL),
            .ie_score = score,
            .impact_list = transduction.impact_list};
  } catch (const TransducerError&) {
    throw model_unanswered("The maxim could not be rated again");
  }
}

}  // namespace

// The names after each question mark stand in the order of the handler's parameters. Those are all
// strings, so a swapped pair would still compile. The statuses in braces are added to by
// describe_layers, which gives routes that name a session 404 and 410, and each POST 502.
http::Routes audit_routes() {
  return {
      {"POST", "/audit/run?session_id", audit_run, {502}},
      {"GET", "/audit/status?session_id", audit_status},
      {"POST", "/audit/resolve?session_id&finding_id&action", audit_resolve, {404}},
      {"POST", "/audit/chat/turn", audit_chat_turn},
      {"GET", "/audit/decide-gate?session_id", audit_decide_gate},
      {"GET", "/calibration/status?session_id", calibration_status},
      {"POST", "/calibration/run", calibration_run, {502}},
      {"POST", "/verify/reasoning", verify_reasoning},
      {"POST", "/verify/rerun", verify_rerun, {502}},
  };
}

}  // namespace orrivane
