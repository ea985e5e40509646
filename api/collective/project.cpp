/*
 * Turns the names in a request into stored things: a project's file and record, a known reviewer,
 * a registered option, the participants' graphs. A name first becomes a ProjectName; _load_project
 * opens the file of its key and finds the record, and the LoadedProject it returns is what the
 * other look-ups query. The checks on participants and options write nothing themselves, so a
 * caller must run them before its own writes, and under the connection's lock where two requests
 * could collide. Failures leave as http::Error with the status the client sees.
 */
#include "api/collective/project.h"

#include <climits>
#include <filesystem>
#include <iterator>
#include <map>
#include <utility>

#include "api/core/graphs.h"
#include "api/core/unanswered.h"
#include "api/http/message.h"
#include "engine/collective/project_files.h"
#include "engine/organisation/member_key.h"
#include "engine/organisation/person_name.h"
#include "graph_store/genesis.h"
#include "project_store/reads.h"
#include "support/console.h"
#include "support/text.h"

namespace orrivane {
namespace {

namespace fs = std::filesystem;

/// A key that no file system takes as a name, with its log's ".db.wal", is refused.
std::string fitting(std::string key) {
  // The suffix takes 7 bytes, so where NAME_MAX is 255 a key of 248 bytes passes and one of 249 is
  // refused. The size counts bytes, not letters.
  if (key.size() + std::string_view(".db.wal").size() > NAME_MAX) throw http::Error(400, "Project name is too long.");
  return key;
}

}  // namespace

std::string _safe_project_name(std::string_view name) {
  // Trimmed before the key is made, so blanks around a name never change which file it addresses.
  std::string key = addressed_project_key(text::strip(name));
  if (key.empty()) throw http::Error(400, "Invalid project name");
  return fitting(std::move(key));
}

ProjectName _read_project_name(std::string_view name) {
  return {.text = text::strip(name), .key = _safe_project_name(name)};
}

std::string new_project_key(std::string_view display_name) {
  return fitting(kept_project_key(text::strip(display_name)));
}

Path participant_graph_path(const PersonName& participant) { return participant.graph(); }

// `taken` is a copy that grows with each accepted name. Given nothing taken and two names, the
// first passes and the second is compared with the first.
void check_participants_apart(std::vector<std::string> taken, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    // Called only for its refusal of a name that can have no graph; the value is not needed.
    PersonName::read(name);
    if (const std::optional<std::string> other = too_close_to(taken, name)) {
      throw http::Error(409, too_close_message(*other));
    }
    taken.push_back(name);
  }
}

std::string reviewer_named(const LoadedProject& project, std::string_view end_id, const std::string& name) {
  std::vector<std::string> names =
      project.pd.conn()
          .execute("MATCH (p:QrvParticipant) WHERE p.project_id = $pid RETURN p.name AS name ORDER BY p.name",
                   {{"pid", project.pid}})
          .texts("name");
  // Earlier reviewers of this end join the participants, because a reviewer need not be
  // registered. Participants come first, then reviewers in the order they answered.
  std::ranges::move(project.pd.conn()
                        .execute("MATCH (r:QrvEndReview) WHERE r.end_id = $eid RETURN r.participant_name AS name "
                                 "ORDER BY r.responded_at",
                                 {{"eid", std::string(end_id)}})
                        .texts("name"),
                    std::back_inserter(names));
  return same_person_in(names, name).value_or(name);
}

LoadedProject _load_project(const ProjectName& name) {
  const Path path = project_file(name.key);
  // Must come before the driver is opened, so that asking for an unknown project leaves no new
  // file.
  if (!fs::exists(path)) throw http::Error(404, "Project not found: " + name.key);
  ProjectDriver pd(path);
  // The file alone is not proof: two names can share a key, so the record is sought by the name's
  // text as well.
  std::optional<std::string> pid = find_project_id(pd.conn(), name.text, name.key);
  if (!pid) {
    const std::optional<std::string> other = other_project_kept_in(pd.conn(), name.text);
    throw http::Error(404, other ? kept_under_another_message(*other, name.key) : "No project record in: " + name.key);
  }
  return {.pd = std::move(pd), .pid = std::move(*pid)};
}

// Works in two passes. The first only checks which files exist; the second opens them, after
// refuse_unpaid has had its say. With three registered and one file missing, two go on to the
// second pass.
std::vector<ParticipantGraph> _load_collective_participants(const LoadedProject& project) {
  const KuzuResult rows = project.pd.conn().execute(
      "MATCH (p:QrvParticipant) WHERE p.project_id = $pid RETURN p.name AS name, p.db_path AS db_path ORDER BY p.name",
      {{"pid", project.pid}});
  if (rows.empty()) throw http::Error(400, "No participants registered in this project.");
  std::vector<std::pair<std::string, Path>> found;
  for (const Row& row : rows) {
    const Path path = paths::expand_home(row.text("db_path"));
    if (!fs::exists(path)) {
      console::line("[collective] WARNING: graph not found for {}: {}", row.text("name"), path.string());
      continue;
    }
    found.emplace_back(row.text("name"), path);
  }
  if (found.empty()) throw http::Error(400, "No participant graphs found on disk.");
  // The graphs are made ready only for model calls that someone pays for.
  refuse_unpaid();
  std::vector<ParticipantGraph> graphs;
  for (auto& [name, path] : found) {
    // A graph deleted since it was found (its person deleted their identity) is not made again.
    std::shared_ptr<KuzuDriver> driver = existing_driver(path.native());
    if (!driver) {
      console::line("[collective] WARNING: graph not found for {}: {}", name, path.string());
      continue;
    }
    // Run on each graph before it is handed out, so callers can rely on the schema being there.
    initialize_manifold_schema_kuzu(*driver);
    graphs.push_back({.name = std::move(name), .driver = std::move(driver)});
  }
  // Checked again because the graphs found in the first pass may all have gone before they were
  // opened.
  if (graphs.empty()) throw http::Error(400, "No participant graphs found on disk.");
  return graphs;
}

std::vector<DecideOption> normalised_options(const std::vector<Json>& items) {
  std::vector<DecideOption> options;
  for (const Json& item : items) {
    if (!item.is_object()) throw http::Error(422, "Each option must be an object with a text name.");
    const std::string name = text::strip(json::text(item, "name"));
    // A blank name is passed over, not refused: " A " and "" together give the single option "A".
    if (name.empty()) continue;
    const std::string desc = json::text(item, "desc");
    options.push_back({.name = name, .desc = text::strip(desc.empty() ? json::text(item, "description") : desc)});
  }
  return options;
}

void refuse_another_option_of_a_name(const LoadedProject& project, const std::vector<DecideOption>& options) {
  std::map<std::string, std::string, std::less<>> held;
  for (const Row& row : project.pd.conn().execute(
           "MATCH (o:QrvOption) WHERE o.project_id = $pid RETURN o.name AS name, o.description AS description",
           {{"pid", project.pid}})) {
    held.emplace(row.text("name"), row.text("description"));
  }
  for (const DecideOption& option : options) {
    // emplace leaves an existing entry alone, so `kept` points to the description held first. If
    // "Solar" is held with "roof", a new "Solar" with "field" is refused, while one with "roof" or
    // with no description passes.
    const auto [kept, added] = held.emplace(option.name, option.desc);
    if (!added && !option.desc.empty() && kept->second != option.desc) {
      const std::string described = kept->second.empty() ? "" : fmt::format(", described as “{}”", kept->second);
      throw http::Error(409, fmt::format("The project already has an option named “{}”{}: give yours another name.",
                                         option.name, described));
    }
  }
}

std::vector<DecideOption> at_least_two(std::vector<DecideOption> options) {
  // Counts what is left after normalised_options has dropped the blank names.
  if (options.size() < 2) throw http::Error(400, "At least two options required.");
  return options;
}

// Returns the registered spelling, so that records about an option share one name: " solar " finds
// "Solar".
std::string _match_project_option(const LoadedProject& project, std::string_view option_name) {
  const std::string wanted = text::lower(text::strip(option_name));
  for (const ProjectOption& option : get_project_state(project.pd.conn(), project.pid).options) {
    const std::string& name = option.name;
    if (text::lower(name) != wanted) continue;
    // A blank request can match only an option without a name, and that ends in the 404 too.
    if (name.empty()) break;
    return name;
  }
  throw http::Error(404, fmt::format("'{}' not found in this project's option set.", option_name));
}

}  // namespace orrivane
