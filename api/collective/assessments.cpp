#include "api/collective/assessments.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "api/collective/project.h"
#include "api/core/assessed.h"
#include "api/core/graphs.h"
#include "api/core/side_files.h"
#include "api/core/unanswered.h"
#include "api/core/who_pays.h"
#include "engine/collective/assignment.h"
#include "engine/collective/collective_assessment.h"
#include "engine/collective/share_codes.h"
#include "engine/collective/trade_off.h"
#include "graph_store/genesis.h"
#include "project_store/reads.h"
#include "project_store/records.h"
#include "support/clock.h"
#include "support/console.h"
#include "support/text.h"

namespace orrivane {
namespace {

ORRIVANE_MODEL(RunCollectiveAssessmentRequest,
               (std::vector<Json>, options),
               (std::string, situation, ""),
               (std::string, session_id, ""));

ORRIVANE_MODEL(CollectiveReadinessCheckRequest,
               (std::vector<Json>, options),
               (std::string, situation, ""),
               (std::string, session_id, ""));

ORRIVANE_MODEL(CollectiveParticipantAssessRequest,
               (std::string, session_id),
               (std::vector<Json>, options, {}),
               (std::string, situation, ""),
               (std::string, invite, ""));

ORRIVANE_MODEL(AssignmentPlanRequest,
               (std::vector<Json>, options),
               (std::vector<std::string>, participant_names, {}),
               (std::string, session_id, ""));

/// An option's incoherence for each participant, null for one whose assessment holds no rating of it; their mean, null
/// unless every participant rated it; and how many of each one's ratings could not be read and were not weighed, where
/// any.
ORRIVANE_MODEL(ComportmentRow,
               (std::string, option),
               (OrderedMap<std::optional<double>>, personal_scores),
               (std::optional<double>, mean_comportment),
               (OrderedMap<std::size_t>, ratings_left_out));
ORRIVANE_MODEL(CollectiveAssessmentRun,
               (std::string, project),
               (std::vector<std::string>, participants_run),
               (std::vector<ComportmentRow>, matrix),
               (std::string, results_url),
               (std::string, setup_url),
               (std::string, suggestion));

ORRIVANE_MODEL(ParticipantAssessed,
               (std::string, artifact),
               (std::string, participant_name),
               (std::int64_t, options_assessed));

constexpr clock::Seconds PAUSE_BETWEEN_PARTICIPANTS{3};

std::vector<CollectiveParticipant> engine_view(const std::vector<ParticipantGraph>& graphs) {
  std::vector<CollectiveParticipant> participants;
  for (const ParticipantGraph& graph : graphs)
    participants.push_back({.name = graph.name, .driver = graph.driver.get()});
  return participants;
}

/// Checkpoints each graph, on the way out whatever happened.
class ClosedAfterwards {
 public:
  explicit ClosedAfterwards(const std::vector<ParticipantGraph>& graphs) : graphs_(graphs) {}
  ClosedAfterwards(const ClosedAfterwards&) = delete;
  ClosedAfterwards& operator=(const ClosedAfterwards&) = delete;
  ~ClosedAfterwards() {
    for (const ParticipantGraph& graph : graphs_) graph.driver->close();
  }

 private:
  const std::vector<ParticipantGraph>& graphs_;
};

CollectiveReadiness collective_readiness_check_endpoint(const std::string& name,
                                                        const CollectiveReadinessCheckRequest& request) {
  // Each graph's check asks the model which domains the options touch: the coordinator's session pays for it.
  _authorize_by_session_id(request.session_id);
  const std::vector<DecideOption> options = at_least_two(normalised_options(request.options));
  const LoadedProject project = _load_project(_read_project_name(name));
  const std::vector<ParticipantGraph> graphs = _load_collective_participants(project);
  const ClosedAfterwards closed{graphs};
  CollectiveReadiness readiness = check_collective_readiness(options, engine_view(graphs), request.situation);
  // Where the model's call failed, or its reply named none of the domains, all eight stood in for the decision's: what
  // they found would block or clear the run on a question that nobody answered.
  const bool named =
      std::ranges::all_of(readiness.by_person, [](const auto& entry) { return entry.second.domains_named; });
  if (!named) throw model_unanswered("The graphs' readiness could not be checked");
  return readiness;
}

/// The project's description and the request's situation, those that are given, a blank line apart.
std::string decision_situation(Connection& conn, const std::string& project_id, const std::string& given) {
  std::vector<std::string> parts;
  for (std::string part : {get_project_description(conn, project_id), given}) {
    if (!part.empty()) parts.push_back(std::move(part));
  }
  return text::join(parts, "\n\n");
}

/// Each participant's graph in turn, a pause apart: its assessment, saved to the project at once, then the graph
/// closed. The options are registered with the first rows, so that a run that is refused or fails at its first
/// assessment leaves the project as it was.
ResultsByPerson assess_and_record(const LoadedProject& project, const std::vector<ParticipantGraph>& graphs,
                                  const std::vector<DecideOption>& options, const std::string& situation) {
  ResultsByPerson results;
  for (std::size_t at = 0; at < graphs.size(); ++at) {
    const ParticipantGraph& graph = graphs[at];
    console::line("[assess-all] [{}/{}] Assessing {}...", at + 1, graphs.size(), graph.name);
    results[graph.name] = assessed([&] { return assess_options_agentic(options, graph.driver.get(), situation); });
    if (at == 0) {
      for (const DecideOption& option : options)
        upsert_option(project.pd.conn(), project.pid, option.name, option.desc);
    }
    for (const OptionAssessment& assessment : *results.find(graph.name)) {
      save_assessment(project.pd.conn(), project.pid, graph.name, assessment.name, json::spaced(assessment.impact_list),
                      assessment.ie, name_of(assessment.verdict));
    }
    graph.driver->close();
    if (at + 1 < graphs.size()) clock::sleep(PAUSE_BETWEEN_PARTICIPANTS);
  }
  return results;
}

CollectiveAssessmentRun run_collective_assessment_endpoint(const std::string& name,
                                                           const RunCollectiveAssessmentRequest& request) {
  _authorize_by_session_id(request.session_id);
  const ProjectName project_name = _read_project_name(name);
  const std::string& key = project_name.key;
  const LoadedProject project = _load_project(project_name);
  Connection& conn = project.pd.conn();
  const std::vector<DecideOption> options = at_least_two(normalised_options(request.options));
  // Whom to assess is settled before anything is written: a project without graphs answers 400 as it found it.
  const std::vector<ParticipantGraph> graphs = _load_collective_participants(project);
  const ResultsByPerson results =
      assess_and_record(project, graphs, options, decision_situation(conn, project.pid, request.situation));
  CollectiveAssessmentRun run{
      .project = key,
      .participants_run = results.keys(),
      .results_url = fmt::format("/project/{}/results", key),
      .setup_url = fmt::format("/project/{}/setup", key),
      .suggestion =
          "Assessment complete. Rights analysis is the mandatory next step — use the Run Rights Test button "
          "in this panel.",
  };
  for (const PersonalScores& row : personal_scores(results, results.keys(), options)) {
    run.matrix.push_back({.option = row.option,
                          .personal_scores = row.scores,
                          .mean_comportment = row.mean,
                          .ratings_left_out = row.ratings_left_out});
  }
  project.pd.checkpoint();
  return run;
}

ParticipantAssessed collective_participant_assess_endpoint(const CollectiveParticipantAssessRequest& request) {
  _authorize_by_session_id(request.session_id);
  std::string active_db;
  {
    const HeldSession session = _session_or_404(request.session_id);
    active_db = session->active_db;
  }
  const Path graph_file = paths::expand_home(active_db);
  std::vector<Json> raw_options = request.options;
  std::string situation = request.situation;
  if (!request.invite.empty()) {
    try {
      const Json invite = decode_collective_invite(request.invite);
      raw_options = json::list(invite, "options").get<std::vector<Json>>();
      situation = json::text(invite, "situation");
    } catch (const ShareCodeError& error) {
      throw http::Error(400, fmt::format("Invalid invite: {}", error.what()));
    }
  }
  const std::vector<DecideOption> options = at_least_two(normalised_options(raw_options));
  // The artifact names its person as they typed their name, as the coordinator's page shows it.
  const std::string participant = typed_name_of(graph_file.stem().string());
  // The graph is made ready only for options that can be assessed.
  const std::shared_ptr<KuzuDriver> driver = _get_driver(graph_file.string());
  initialize_manifold_schema_kuzu(*driver);
  const Json artifact =
      assessed([&] { return run_local_collective_assessment(options, *driver, situation, participant); });
  return {.artifact = encode_collective_artifact(artifact),
          .participant_name = participant,
          .options_assessed = static_cast<std::int64_t>(artifact["options"].size())};
}

Json assignment_plan_endpoint(const std::string& name, const AssignmentPlanRequest& request) {
  _authorize_by_session_id(request.session_id);
  const LoadedProject project = _load_project(_read_project_name(name));
  const std::vector<DecideOption> tasks = normalised_options(request.options);
  if (tasks.empty()) throw http::Error(400, "At least one option required.");
  const KuzuResult rows = project.pd.conn().execute(
      "MATCH (p:QrvParticipant) WHERE p.project_id = $pid RETURN p.name AS name, p.db_path AS db_path ORDER BY p.name",
      {{"pid", project.pid}});
  std::vector<std::pair<std::string, Path>> found;
  Json missing = Json::array();
  bool any = false;
  for (const Row& row : rows) {
    const std::string person = row.text("name");
    if (!request.participant_names.empty() &&
        std::ranges::find(request.participant_names, person) == request.participant_names.end()) {
      continue;
    }
    any = true;
    const Path path = paths::expand_home(row.text("db_path"));
    if (!std::filesystem::exists(path)) {
      missing.push_back(person);
      continue;
    }
    found.emplace_back(person, path);
  }
  if (!any) throw http::Error(400, "No matching participants registered in this project.");
  if (found.empty()) throw http::Error(400, "No participant graphs found on disk.");
  // The members' graphs are made ready only for a plan that will be made.
  refuse_unpaid();
  std::vector<ParticipantGraph> graphs;
  for (const auto& [person, path] : found) {
    std::shared_ptr<KuzuDriver> driver = existing_driver(path.native());
    if (!driver) {  // deleted since it was found
      missing.push_back(person);
      continue;
    }
    initialize_manifold_schema_kuzu(*driver);
    graphs.push_back({.name = person, .driver = std::move(driver)});
  }
  if (graphs.empty()) throw http::Error(400, "No participant graphs found on disk.");
  const ClosedAfterwards closed{graphs};
  Json plan;
  try {
    plan = compute_assignment_plan(tasks, engine_view(graphs));
  } catch (const NoTaskAssessed&) {
    throw model_unanswered("No task could be assessed");
  }
  if (!missing.empty()) plan["missing_graphs"] = missing;
  return plan;
}

}  // namespace

http::Routes assessment_routes() {
  return {
      {"POST", "/project/{name}/readiness-check", collective_readiness_check_endpoint, {400, 404, 422, 502}},
      {"POST", "/project/{name}/assess-all", run_collective_assessment_endpoint, {400, 404, 422, 502}},
      {"POST", "/collective/participant-assess", collective_participant_assess_endpoint, {400, 422, 502}},
      {"POST",
       "/project/{name}/assignment-plan",
       assignment_plan_endpoint,
       {400, 404, 422, 502},
       http::Route::DESCRIBED,
       "The assignment plan: each task's fitness for each participant, the participants and tasks that nobody can take "
       "on, and the spread of the burden. `missing_graphs` is added, naming the participants whose graph isn't on this "
       "device, only when there are any."},
  };
}

}  // namespace orrivane
