/*
 * Gathers the names that can take part in a mediation and resolves one such name to the place that
 * holds its ends. Both operations draw on the same three stores: the person graphs of the data
 * folder, the project databases beneath it and the organisation's graph. Listing merges all three
 * into one set, whereas resolving stops at the first store that answers. Each store has its own
 * try block, so a failure in one leaves the others' results standing.
 */
#include "vantage_engine/party_directory.h"

#include <algorithm>
#include <set>

#include "engine/core/settings.h"
#include "engine/organisation/member_key.h"
#include "engine/organisation/person_name.h"
#include "graph_store/connection.h"
#include "project_store/driver.h"
#include "support/console.h"
#include "support/paths.h"

namespace orrivane {
namespace {

/// The "*.db" entries directly in the folder, in listing order; none when it is missing.
std::vector<Path> database_files(const Path& folder) {
  // The error_code overload makes a missing folder an empty range instead of an exception.
  // Stepping to the next entry can still throw, which is why the callers keep their loops inside a
  // try block.
  std::vector<Path> found;
  std::error_code missing;
  for (const auto& entry : std::filesystem::directory_iterator(folder, missing)) {
    const std::string name = entry.path().filename().string();
    // Only the last extension counts, so "ada.db" is taken and a side file such as "ada.db.wal" is
    // not.
    if (!name.starts_with('.') && entry.path().extension() == ".db") found.push_back(entry.path());
  }
  return found;
}

/// The file names that are never a person's graph. Throws ConfigError.
std::set<std::string> excluded_names() {
  // Configured paths are cut down to their file names because the callers compare names only. An
  // organisation graph set to "~/shared/org.db" therefore also excludes an "org.db" in the data
  // folder.
  const EngineSettings settings = engine_settings();
  return {paths::expand_home(settings.kuzu_db_org).filename().string(),
          paths::expand_home(settings.kuzu_db_test).filename().string(), "test.db", "individual.db"};
}

/// A graph of the data folder that is nobody's own: a group's, beside its admin record, or one of the demo's.
bool is_shared_graph(const Path& file) {
  // For "team.db" the companion looked for is "team_admin.json" in the same folder. If its
  // existence can't be determined the answer is false, and the file counts as a person's.
  const std::string name = file.stem().string();
  std::error_code unknown;
  return paths::is_demo_stem(name) || std::filesystem::exists(file.parent_path() / (name + "_admin.json"), unknown);
}

}  // namespace

void to_json(Json& out, const PartyGraphSource& party) {
  // An unset path is still written, as null, while an unset summary leaves its key out altogether.
  out = {{"source", name_of(party.source)}, {"db_path", party.db_path ? Json(*party.db_path) : Json()}};
  if (party.furthers_json) out["furthers_json"] = *party.furthers_json;
  out["tag"] = party.tag;
}

std::vector<std::string> get_contributor_tags(KuzuDriver* driver) {
  // The set removes names that several stores share and also gives the order: comparing UTF-8
  // strings byte by byte sorts them by code point.
  std::set<std::string> tags;
  if (driver) try {
      const KuzuResult rows = driver->session().run(
          "MATCH (p:ManifoldPoint) WHERE p.contributor IS NOT NULL RETURN DISTINCT p.contributor AS id");
      for (const Row& row : rows) {
        if (const std::string id = row.text("id"); !id.empty()) tags.insert(id);
      }
    } catch (const std::exception& error) {
      console::line("[CONTRIBUTOR TAGS ORG ERROR]: {}", error.what());
    }
  try {
    // Unreadable settings end this block before any file is listed, so no person's graph is named
    // without knowing the exclusions; the projects below are still read.
    const std::set<std::string> excluded = excluded_names();
    for (const Path& file : database_files(paths::data_folder())) {
      if (!excluded.contains(file.filename().string()) && !is_shared_graph(file)) {
        tags.insert(recorded_maker(file.stem().string()).value_or(file.stem().string()));
      }
    }
  } catch (const std::exception& error) {
    console::line("[CONTRIBUTOR TAGS INDIVIDUAL ERROR]: {}", error.what());
  }
  try {
    for (const Path& file : database_files(paths::data_folder() / "projects")) {
      // The inner try confines a failure to one project, so the loop goes on to the next database.
      try {
        const ProjectDriver project(file);
        for (const std::string& name :
             project.conn().execute("MATCH (p:QrvParticipant) RETURN DISTINCT p.name AS name").texts("name")) {
          if (!name.empty()) tags.insert(name);
        }
      } catch (const std::exception&) {
      }
    }
  } catch (const std::exception& error) {
    console::line("[CONTRIBUTOR TAGS PROJECTS ERROR]: {}", error.what());
  }
  return {tags.begin(), tags.end()};
}

PartyGraphSource resolve_party_graph(KuzuDriver& driver, std::string_view contributor_tag) {
  const std::string tag(contributor_tag);
  // These two names stay excluded when the settings can't be read, because the assignment below
  // happens only if excluded_names returns. Resolving then goes on, unlike the listing above.
  std::set<std::string> excluded{"test.db", "individual.db"};
  try {
    excluded = excluded_names();
  } catch (const std::exception&) {
  }
  // The party's own graph is the one of their name's key, or the one that their name made before; never one that
  // another's name made, which a tag spelled as its file's name would reach.
  if (const std::optional<PersonName> party = PersonName::read_if_named(tag)) {
    const Path candidate = party->graph();
    std::error_code unreadable;
    // An excluded file is passed over even when it exists, so the tag falls through to the
    // projects and then to the organisation's graph.
    if (!excluded.contains(candidate.filename().string()) && std::filesystem::exists(candidate, unreadable)) {
      return {.source = PartySource::INDIVIDUAL, .db_path = candidate.string(), .tag = tag};
    }
  }
  try {
    for (const Path& file : database_files(paths::data_folder() / "projects")) {
      try {
        const ProjectDriver project(file);
        const std::optional<Row> row =
            project.conn()
                .execute(
                    "MATCH (p:QrvParticipant) WHERE p.name = $name RETURN p.db_path AS db_path, "
                    "p.furthers_json AS furthers_json LIMIT 1",
                    {{"name", tag}})
                .single();
        if (!row) continue;
        // A recorded graph is preferred to a sealed summary, and its path is returned without
        // checking that the file exists. A participant with neither doesn't end the search: the
        // next project is tried.
        if (std::string db_path = row->text("db_path"); !db_path.empty()) {
          return {.source = PartySource::PROJECT, .db_path = std::move(db_path), .tag = tag};
        }
        if (std::string furthers = row->text("furthers_json"); !furthers.empty()) {
          return {.source = PartySource::PROJECT_SEALED, .furthers_json = std::move(furthers), .tag = tag};
        }
      } catch (const std::exception&) {
      }
    }
  } catch (const std::exception& error) {
    console::line("[RESOLVE PARTY GRAPH]: Project DB scan failed: {}", error.what());
  }
  try {
    const KuzuResult rows =
        driver.session().run("MATCH (p:ManifoldPoint) WHERE p.contributor = $tag RETURN count(p) AS n", {{"tag", tag}});
    // A count query gives a row even when nothing matches, so the number is tested, not the
    // presence of a row. No path is set, since this graph is the one the caller's driver already
    // reads.
    if (rows.count("n") > 0) return {.source = PartySource::ORG, .tag = tag};
  } catch (const std::exception& error) {
    console::line("[RESOLVE PARTY GRAPH]: Org DB check failed: {}", error.what());
  }
  return {.source = PartySource::NONE, .tag = tag};
}

}  // namespace orrivane
