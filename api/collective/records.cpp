/*
 * Creates projects, registers their options, records the members' decisions on them and serves the
 * views that members read. Creation is the one route here that opens a project file without first
 * requiring it to exist; the others work on what it left. Options must be registered before a
 * decision can be ratified or contested, since both look the option up by its registered name. The
 * setup and results views end with a fingerprint of their own content, by which members can tell
 * whether they see the same thing. Writes are checkpointed before the reply.
 */
#include "api/collective/records.h"

#include <filesystem>

#include "api/collective/project.h"
#include "api/core/graphs.h"
#include "engine/collective/project_files.h"
#include "engine/collective/rights.h"
#include "engine/organisation/member_key.h"
#include "project_store/ends.h"
#include "project_store/reads.h"
#include "project_store/records.h"
#include "support/console.h"
#include "support/crypto.h"
#include "support/text.h"

namespace orrivane {
namespace {

namespace fs = std::filesystem;

// The participants are raw JSON, so an element need not be a string; creation turns each into text
// itself.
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

ORRIVANE_MODEL(ProjectCreated,
               (std::string, project_id),
               (std::string, file_key),
               (std::string, name),
               (std::vector<std::string>, participants));

/// A contestation as stored, with why the verdict stored on it no longer stands on the latest assessments, when it
/// doesn't: null while they still give it, or while none is stored.
ORRIVANE_MODEL(ShownContestation,
               (std::string, option_name),
               (std::string, contested_by),
               (std::string, reason),
               (std::string, rights_verdict),
               (std::string, contested_at),
               (std::optional<std::string>, verdict_lapsed, std::nullopt));

/// The state as the store holds it, under the name that the request gave.
ORRIVANE_MODEL(NamedProjectState,
               (std::vector<ProjectParticipant>, participants),
               (std::vector<ProjectOption>, options),
               (std::vector<RatifiedDecision>, ratified),
               (std::vector<AssessmentDone>, assessments_done),
               (std::vector<ShownContestation>, contestations),
               (std::vector<ProjectEndSummary>, project_ends),
               (std::string, description),
               (std::string, name));

/// Status and time are as stored, and null where the record has none.
ORRIVANE_MODEL(ProjectListing,
               (std::string, file_key),
               (std::string, project_id),
               (std::string, name),
               (std::optional<std::string>, status),
               (std::optional<std::string>, created_at),
               (std::vector<std::string>, participants));
ORRIVANE_MODEL(ProjectGroups, (std::vector<ProjectListing>, projects));

ORRIVANE_MODEL(OptionsRegistered, (std::string, project), (std::vector<std::string>, options_registered));

// Carries no graph path, unlike the participants in the state and the results, so the setup's
// fingerprint doesn't depend on where a graph lies.
ORRIVANE_MODEL(SetupParticipant, (std::string, name), (std::string, role));
ORRIVANE_MODEL(ProjectSetup,
               (std::string, project),
               (std::vector<SetupParticipant>, participants),
               (std::vector<ProjectOption>, options),
               (std::vector<ProjectEnd>, ratified_ends),
               (std::vector<ProjectEnd>, proposed_ends),
               (std::string, content_hash));

// The contestations keep their stored form, without the lapse mark that the project state adds. No
// verdict is weighed again for this reply, so the fingerprint rests on stored records alone.
ORRIVANE_MODEL(ProjectResults,
               (std::string, project),
               (std::vector<ProjectParticipant>, participants),
               (std::vector<ProjectOption>, options),
               (std::vector<AssessmentDone>, assessments),
               (std::vector<RatifiedDecision>, ratified_decisions),
               (std::vector<OptionContestation>, contestations),
               (std::vector<ProjectEndSummary>, project_ends),
               (std::string, content_hash));

ORRIVANE_MODEL(DecisionRatified,
               (std::string, decision_id),
               (std::string, option),
               (std::string, rationale),
               (std::string, results_url));

ORRIVANE_MODEL(DecisionContested,
               (std::string, contestation_id),
               (std::string, option),
               (std::string, contested_by),
               (std::string, reason),
               (std::string, results_url));

// A string gives its bare characters, without the quotes of JSON; any other value, such as the
// number 42, gives its printed form.
std::string text_form(const Json& value) {
  return value.is_string() ? value.get<std::string>() : json::plain_text(value);
}

/// The fingerprint that members compare: the start of the SHA-256 of the summary's canonical spaced text, the
/// fingerprint itself left out.
std::string content_hash(const http::Model auto& summary) {
  Json payload = summary;
  // Erased by name, so the result is the same whether or not the field was filled before. A field
  // added to a summary enters the fingerprint by itself, and so changes it for every project.
  payload.erase("content_hash");
  // SHA-256 gives 64 hex digits, of which the first 16 are kept: 64 bits, enough to compare two
  // views and short enough to read out.
  return crypto::sha256_hex(json::canonical(payload, json::Layout::SPACED)).substr(0, 16);
}

// Keeps a missing value apart from an empty text, so that the reply can say null for the one and
// "" for the other.
std::optional<std::string> stored_text(const Row& row, std::string_view column) {
  return row.is_null(column) ? std::nullopt : std::optional(row.text(column));
}

std::string results_url(std::string_view key) { return fmt::format("/project/{}/results", key); }

// Checks run from cheap to costly: the name and the participants among themselves first, with no
// file opened, then both against what the file already holds, under the lock. Sending the same
// project again is not refused; the upserts then work on the record that is there.
ProjectCreated create_project_endpoint(const CreateProjectRequest& request) {
  const std::string name = text::strip(request.name);
  const std::string key = new_project_key(name);
  // new_project_key lets an empty key through, so it must be caught here, before the key is made
  // into a file path.
  if (key.empty()) throw http::Error(400, "Project name required");
  std::vector<std::string> participants;
  for (const Json& element : request.participants) {
    // Each element is made text and then a person's name; one that comes out empty is dropped
    // without an error, so the reply may list fewer participants than were sent.
    if (std::string participant = person_name(text_form(element)); !participant.empty())
      participants.push_back(std::move(participant));
  }
  // One person is one participant, however the name is typed: one graph's ends weighed once.
  check_participants_apart({}, participants);
  const ProjectDriver pd(project_file(key));
  // Held from the look at what the file keeps to the last write, so that two creations at once can't both find the
  // file free: of another project under its key, or of another spelling of one person.
  const auto held = pd.conn().lock();
  // A file is named by its key, and different names can give one key. A file that keeps another
  // project is refused, or the two would mix their participants and options.
  if (const std::optional<std::string> other = other_project_kept_in(pd.conn(), name)) {
    throw http::Error(409, kept_under_another_message(*other, key));
  }
  // The name under which the file keeps this project, which may not be spelled as in the request.
  // The participants are looked up and the project is stored under it; the reply still gives the
  // request's name.
  const std::string kept = kept_project_name(pd.conn(), name);
  // The second check, now against the people already registered. It can only be made here, with
  // the file open and the lock held, and it stands before the first write so that a refusal
  // changes nothing.
  check_participants_apart(participants_named_in(pd.conn(), kept), participants);
  const std::string project_id = upsert_project(pd.conn(), kept);
  ProjectCreated created{.project_id = project_id, .file_key = key, .name = name};
  for (const std::string& participant : participants) {
    // The path is derived from the participant's name, never taken from the request, so a client
    // can't point a participant at a file of its choosing.
    upsert_participant(pd.conn(), project_id, participant,
                       participant_graph_path(PersonName::read(participant)).string());
    created.participants.push_back(participant);
  }
  pd.checkpoint();
  return created;
}

/// The participants as a reply names them: each graph's path in the form that hides the server's folders.
std::vector<ProjectParticipant> shown(std::vector<ProjectParticipant> participants) {
  // Changes only this reply's copy. The stored path stays as it is, and code that opens graphs
  // must read that one.
  for (ProjectParticipant& participant : participants) participant.db_path = shown_path(participant.db_path);
  return participants;
}

/// Each contestation, a stored verdict marked where the latest assessments give none, so that every reader of the
/// project sees the same: the tab that just ran the test, another member's and one reloaded. A verdict that can't be
/// weighed again now (a graph that can't be read) is shown as stored.
std::vector<ShownContestation> shown(Connection& conn, const std::string& project_id,
                                     std::vector<OptionContestation> contestations) {
  std::vector<ShownContestation> rows;
  for (OptionContestation& contestation : contestations) {
    // The reference holds until the next emplace_back, which may move the rows; it is used only
    // within this turn of the loop.
    ShownContestation& row =
        rows.emplace_back(ShownContestation{.option_name = std::move(contestation.option_name),
                                            .contested_by = std::move(contestation.contested_by),
                                            .reason = std::move(contestation.reason),
                                            .rights_verdict = std::move(contestation.rights_verdict),
                                            .contested_at = std::move(contestation.contested_at)});
    // Without a stored verdict nothing can have lapsed, and the costlier weighing is spared.
    if (row.rights_verdict.empty()) continue;
    try {
      // The option's name is read from the row, since it was moved out of the contestation above.
      // Caught for each row separately, a failure leaves this mark null and the other
      // contestations are still weighed.
      row.verdict_lapsed = why_stored_verdict_lapsed(compute_project_rights_verdict(conn, project_id, row.option_name));
    } catch (const std::exception& error) {
      console::line("[PROJECT STATE]: The verdict on {} could not be weighed again: {}", row.option_name, error.what());
    }
  }
  return rows;
}

// Finds the project by the same steps as _load_project, but words its 404s with the name as the
// request gave it. The reply repeats that name too, untrimmed.
NamedProjectState get_project_state_endpoint(const std::string& name) {
  const std::string key = _safe_project_name(name);
  const Path path = project_file(key);
  // Comes before the driver for the same reason as in _load_project: a mere look must not create a
  // file.
  if (!fs::exists(path)) throw http::Error(404, "Project not found: " + name);
  const ProjectDriver pd(path);
  const std::optional<std::string> pid = find_project_id(pd.conn(), text::strip(name), key);
  if (!pid) {
    const std::optional<std::string> other = other_project_kept_in(pd.conn(), text::strip(name));
    throw http::Error(
        404, other ? kept_under_another_message(*other, key) : fmt::format("No project named '{}' in DB", name));
  }
  ProjectState state = get_project_state(pd.conn(), *pid);
  // Each part of the state is moved out once. The contestations go through the overload that
  // weighs verdicts, which queries the connection again, so this view costs more than the results
  // do.
  return {.participants = shown(std::move(state.participants)),
          .options = std::move(state.options),
          .ratified = std::move(state.ratified),
          .assessments_done = std::move(state.assessments_done),
          .contestations = shown(pd.conn(), *pid, std::move(state.contestations)),
          .project_ends = std::move(state.project_ends),
          .description = std::move(state.description),
          .name = name};
}

// Answers with whatever can be read. A folder that can't be listed gives an empty list, and a
// store that fails is told on the console and passed over, so one damaged file can't hide the
// other projects.
ProjectGroups list_project_groups() {
  std::vector<Path> stores;
  try {
    const Path folder = projects_folder();
    if (fs::is_directory(folder)) {
      for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string file = entry.path().filename().string();
        // Takes "garden.db" but not its log "garden.db.wal", which ends differently, nor a hidden
        // file.
        if (!file.starts_with('.') && file.ends_with(".db")) stores.push_back(entry.path());
      }
    }
  } catch (const std::exception&) {
    return {};
  }
  // A directory is walked in no set order; sorting by path keeps the list the same from one call
  // to the next.
  std::ranges::sort(stores);
  ProjectGroups groups;
  for (const Path& store : stores) {
    // The stem drops the last extension: "garden.db" gives the key "garden".
    const std::string key = store.stem().string();
    try {
      const ProjectDriver pd(store);
      const KuzuResult records = pd.conn().execute(
          "MATCH (p:QrvProject) RETURN p.id AS id, p.name AS name, p.status AS status, p.created_at AS created_at");
      // One listing for each project record, not for each file: a file with two records gives two
      // listings with one file_key. Listings already added stay if a later query on the same store
      // fails.
      for (const Row& record : records) {
        const KuzuResult members = pd.conn().execute(
            "MATCH (p:QrvParticipant) WHERE p.project_id = $pid RETURN p.name AS name", {{"pid", record.text("id")}});
        groups.projects.push_back({.file_key = key,
                                   .project_id = record.text("id"),
                                   .name = record.text("name"),
                                   .status = stored_text(record, "status"),
                                   .created_at = stored_text(record, "created_at"),
                                   .participants = members.texts("name")});
      }
    } catch (const std::exception& error) {
      console::line("[project/groups] {}: {}", key, error.what());
    }
  }
  return groups;
}

OptionsRegistered register_project_options_endpoint(const std::string& name,
                                                    const RegisterProjectOptionsRequest& request) {
  const ProjectName project_name = _read_project_name(name);
  const std::string& key = project_name.key;
  const LoadedProject project = _load_project(project_name);
  // The request's own shape is checked before the lock is taken: 422 for an item that is no
  // object, 400 for fewer than two named options.
  const std::vector<DecideOption> options = at_least_two(normalised_options(request.options));
  OptionsRegistered registered{.project = key};
  // Decided under the lock that writes them, so that of two people who add one name at once, the second is told.
  const auto held = project.pd.conn().lock();
  // Goes through the whole list before the first write, so that a conflict in the last option
  // doesn't leave the earlier ones stored.
  refuse_another_option_of_a_name(project, options);
  for (const DecideOption& option : options) {
    upsert_option(project.pd.conn(), project.pid, option.name, option.desc);
    registered.options_registered.push_back(option.name);
  }
  project.pd.checkpoint();
  return registered;
}

ProjectSetup get_project_setup(const std::string& name) {
  const ProjectName project_name = _read_project_name(name);
  const std::string& key = project_name.key;
  const LoadedProject project = _load_project(project_name);
  Connection& conn = project.pd.conn();
  // Shared by both queries below, which therefore can't drift to different projects.
  const Params of_project{{"pid", project.pid}};
  ProjectSetup setup{.project = key};
  // Ordered by name, as the options are below, because the fingerprint covers the order of the
  // lists. Without it, two equal projects could give different fingerprints.
  for (const Row& row : conn.execute("MATCH (p:QrvParticipant) WHERE p.project_id = $pid RETURN p.name AS name, "
                                     "p.role AS role ORDER BY p.name",
                                     of_project)) {
    setup.participants.push_back({.name = row.text("name"), .role = row.text("role")});
  }
  for (const Row& row : conn.execute("MATCH (o:QrvOption) WHERE o.project_id = $pid RETURN o.name AS name, "
                                     "o.description AS description ORDER BY o.name",
                                     of_project)) {
    setup.options.push_back({.name = row.text("name"), .description = row.text("description")});
  }
  setup.ratified_ends = get_project_ends(conn, project.pid, "ratified");
  setup.proposed_ends = get_project_ends(conn, project.pid, "proposed");
  // Must stay last: a field filled after this would not be covered by the fingerprint.
  setup.content_hash = content_hash(setup);
  return setup;
}

ProjectResults get_project_results(const std::string& name) {
  const ProjectName project_name = _read_project_name(name);
  const std::string& key = project_name.key;
  const LoadedProject project = _load_project(project_name);
  ProjectState state = get_project_state(project.pd.conn(), project.pid);
  ProjectResults results{
      .project = key,
      .participants = shown(std::move(state.participants)),
      .options = std::move(state.options),
      .assessments = std::move(state.assessments_done),
      .ratified_decisions = std::move(state.ratified),
      .contestations = std::move(state.contestations),
      .project_ends = std::move(state.project_ends),
  };
  // Taken from the finished reply, for the same reason as in the setup.
  results.content_hash = content_hash(results);
  return results;
}

DecisionRatified ratify_collective_decision_endpoint(const std::string& name,
                                                     const RatifyCollectiveDecisionRequest& request) {
  const ProjectName project_name = _read_project_name(name);
  const std::string& key = project_name.key;
  const LoadedProject project = _load_project(project_name);
  // The registered spelling is what gets stored and returned; an option that isn't registered ends
  // here with a 404, before any write.
  const std::string option = _match_project_option(project, request.option_name);
  const std::string rationale = text::strip(request.rationale);
  const std::string id = save_ratified_decision(project.pd.conn(), project.pid, option, rationale);
  project.pd.checkpoint();
  return {.decision_id = id, .option = option, .rationale = rationale, .results_url = results_url(key)};
}

DecisionContested contest_collective_decision_endpoint(const std::string& name,
                                                       const ContestCollectiveDecisionRequest& request) {
  const ProjectName project_name = _read_project_name(name);
  const std::string& key = project_name.key;
  const LoadedProject project = _load_project(project_name);
  const std::string option = _match_project_option(project, request.option_name);
  // A blank name counts as none: "  " is trimmed to "" and stored as "unknown", so the record
  // always names someone.
  const std::string contested_by = text::or_else(text::strip(request.contested_by), "unknown");
  const std::string reason = text::strip(request.reason);
  const std::string id = save_contested_decision(project.pd.conn(), project.pid, option, contested_by, reason);
  project.pd.checkpoint();
  // Gives back the values as stored, trimmed and with the fallback name, not as they were typed.
  return {.contestation_id = id,
          .option = option,
          .contested_by = contested_by,
          .reason = reason,
          .results_url = results_url(key)};
}

}  // namespace

// A request for "/project/groups" would also fit "/project/{name}", so the fixed path is listed
// ahead of the pattern. The options route lists the most statuses: 422 and 400 for the list's
// shape, 404 for the project and 409 for a name held with another description.
http::Routes project_record_routes() {
  return {
      {"GET", "/project/groups", list_project_groups},
      {"GET", "/project/{name}", get_project_state_endpoint, {400, 404}},
      {"POST", "/project/create", create_project_endpoint, {400, 409}},
      {"POST", "/project/{name}/options", register_project_options_endpoint, {400, 404, 409, 422}},
      {"GET", "/project/{name}/setup", get_project_setup, {400, 404}},
      {"GET", "/project/{name}/results", get_project_results, {400, 404}},
      {"POST", "/project/{name}/decision/ratify", ratify_collective_decision_endpoint, {400, 404}},
      {"POST", "/project/{name}/decision/contest", contest_collective_decision_endpoint, {400, 404}},
  };
}

}  // namespace orrivane
