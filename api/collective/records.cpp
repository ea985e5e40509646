#include "api/collective/records.h"

#include <filesystem>

#include "api/collective/project.h"
#include "engine/collective/project_files.h"
#include "project_store/ends.h"
#include "project_store/reads.h"
#include "project_store/records.h"
#include "support/console.h"
#include "support/crypto.h"
#include "support/text.h"

namespace orrivane {
namespace {

namespace fs = std::filesystem;

ORRIVANE_MODEL(CreateProjectRequest,
               (std::string, name),
               (std::vector<Json>, participants));

ORRIVANE_MODEL(RegisterProjectOptionsRequest,
               (std::vector<Json>, options));

ORRIVANE_MODEL(RatifyCollectiveDecisionRequest,
               (std::string, option_name),
               (std::string, rationale, ""));

ORRIVANE_MODEL(ContestCollectiveDecisionRequest,
               (std::string, option_name),
               (std::string, contested_by, ""),
               (std::string, reason, ""));

std::string text_form(const Json& value) {
  return value.is_string() ? value.get<std::string>() : json::plain_text(value);
}

/// The fingerprint that members compare: the start of the SHA-256 of the payload's canonical spaced text.
std::string content_hash(const Json& payload) {
  return crypto::sha256_hex(json::canonical(payload, json::Layout::SPACED)).substr(0, 16);
}

std::string results_url(std::string_view key) { return fmt::format("/project/{}/results", key); }

Json create_project_endpoint(const CreateProjectRequest& request) {
  const std::string name = text::strip(request.name);
  const std::string key = new_project_key(name);
  if (key.empty()) throw http::Error(400, "Project name required");
  const ProjectDriver pd(project_file(key));
  const std::string project_id = upsert_project(pd.conn(), name);
  Json participants = Json::array();
  for (const Json& element : request.participants) {
    const std::string participant = text::strip(text_form(element));
    if (participant.empty()) continue;
    upsert_participant(pd.conn(), project_id, participant, participant_graph_path(participant).string());
    participants.push_back(participant);
  }
  pd.checkpoint();
  return {{"project_id", project_id}, {"file_key", key}, {"name", name}, {"participants", participants}};
}

Json get_project_state_endpoint(const std::string& name) {
  const std::string key = _safe_project_name(name);
  const Path path = project_file(key);
  if (!fs::exists(path)) throw http::Error(404, "Project not found: " + name);
  const ProjectDriver pd(path);
  const std::optional<std::string> pid = find_project_id(pd.conn(), name);
  if (!pid) throw http::Error(404, fmt::format("No project named '{}' in DB", name));
  Json state = get_project_state(pd.conn(), *pid);
  state["name"] = name;
  return state;
}

Json list_project_groups() {
  std::vector<Path> stores;
  try {
    const Path folder = projects_folder();
    if (fs::is_directory(folder)) {
      for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string file = entry.path().filename().string();
        if (!file.starts_with('.') && file.ends_with(".db")) stores.push_back(entry.path());
      }
    }
  } catch (const std::exception&) {
    return {{"projects", Json::array()}};
  }
  std::ranges::sort(stores);
  Json projects = Json::array();
  for (const Path& store : stores) {
    const std::string key = store.stem().string();
    try {
      const ProjectDriver pd(store);
      const KuzuResult records = pd.conn().execute(
          "MATCH (p:QrvProject) RETURN p.id AS id, p.name AS name, p.status AS status, p.created_at AS created_at");
      for (const Row& record : records) {
        const KuzuResult members = pd.conn().execute(
            "MATCH (p:QrvParticipant) WHERE p.project_id = $pid RETURN p.name AS name", {{"pid", record.text("id")}});
        projects.push_back({{"file_key", key},
                            {"project_id", record["id"]},
                            {"name", record["name"]},
                            {"status", record["status"]},
                            {"created_at", record["created_at"]},
                            {"participants", members.texts("name")}});
      }
    } catch (const std::exception& error) {
      console::line("[project/groups] {}: {}", key, error.what());
    }
  }
  return {{"projects", projects}};
}

Json register_project_options_endpoint(const std::string& name, const RegisterProjectOptionsRequest& request) {
  const std::string key = _safe_project_name(name);
  const LoadedProject project = _load_project(key);
  const std::vector<DecideOption> options = at_least_two(normalised_options(request.options));
  Json registered = Json::array();
  for (const DecideOption& option : options) {
    upsert_option(project.pd.conn(), project.pid, option.name, option.desc);
    registered.push_back(option.name);
  }
  project.pd.checkpoint();
  return {{"project", key}, {"options_registered", registered}};
}

Json get_project_setup(const std::string& name) {
  const std::string key = _safe_project_name(name);
  const LoadedProject project = _load_project(key);
  Connection& conn = project.pd.conn();
  const Params of_project{{"pid", project.pid}};
  Json payload = {
      {"project", key},
      {"participants",
       _rows(conn.execute("MATCH (p:QrvParticipant) WHERE p.project_id = $pid RETURN p.name AS name, p.role AS role "
                          "ORDER BY p.name",
                          of_project))},
      {"options", _rows(conn.execute("MATCH (o:QrvOption) WHERE o.project_id = $pid RETURN o.name AS name, "
                                     "o.description AS description ORDER BY o.name",
                                     of_project))},
      {"ratified_ends", get_project_ends(conn, project.pid, "ratified")},
      {"proposed_ends", get_project_ends(conn, project.pid, "proposed")},
  };
  payload["content_hash"] = content_hash(payload);
  return payload;
}

Json get_project_results(const std::string& name) {
  const std::string key = _safe_project_name(name);
  const LoadedProject project = _load_project(key);
  const ProjectState state = get_project_state(project.pd.conn(), project.pid);
  Json payload = {
      {"project", key},
      {"participants", state.participants},
      {"options", state.options},
      {"assessments", state.assessments_done},
      {"ratified_decisions", state.ratified},
      {"contestations", state.contestations},
      {"project_ends", state.project_ends},
  };
  payload["content_hash"] = content_hash(payload);
  return payload;
}

Json ratify_collective_decision_endpoint(const std::string& name, const RatifyCollectiveDecisionRequest& request) {
  const std::string key = _safe_project_name(name);
  const LoadedProject project = _load_project(key);
  const std::string option = _match_project_option(project, request.option_name);
  const std::string rationale = text::strip(request.rationale);
  const std::string id = save_ratified_decision(project.pd.conn(), project.pid, option, rationale);
  project.pd.checkpoint();
  return {{"decision_id", id}, {"option", option}, {"rationale", rationale}, {"results_url", results_url(key)}};
}

Json contest_collective_decision_endpoint(const std::string& name, const ContestCollectiveDecisionRequest& request) {
  const std::string key = _safe_project_name(name);
  const LoadedProject project = _load_project(key);
  const std::string option = _match_project_option(project, request.option_name);
  const std::string contested_by = text::or_else(text::strip(request.contested_by), "unknown");
  const std::string reason = text::strip(request.reason);
  const std::string id = save_contested_decision(project.pd.conn(), project.pid, option, contested_by, reason);
  project.pd.checkpoint();
  return {{"contestation_id", id},
          {"option", option},
          {"contested_by", contested_by},
          {"reason", reason},
          {"results_url", results_url(key)}};
}

}  // namespace

http::Routes project_record_routes() {
  return {
      {"GET", "/project/groups", list_project_groups},
      {"GET", "/project/{name}", get_project_state_endpoint, {400, 404}},
      {"POST", "/project/create", create_project_endpoint, {400}},
      {"POST", "/project/{name}/options", register_project_options_endpoint, {400, 404, 422}},
      {"GET", "/project/{name}/setup", get_project_setup, {400, 404}},
      {"GET", "/project/{name}/results", get_project_results, {400, 404}},
      {"POST", "/project/{name}/decision/ratify", ratify_collective_decision_endpoint, {400, 404}},
      {"POST", "/project/{name}/decision/contest", contest_collective_decision_endpoint, {400, 404}},
  };
}

}  // namespace orrivane
