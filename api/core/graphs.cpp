/*
 * Resolves the paths and modes that callers pass to graph files, and keeps each graph's driver and
 * basal ends cached. Both caches are keyed by what graph_path returns, so that a lookup and
 * forget_graph meet on the same entry however the path was spelled. Deleting a graph also drops
 * what is cached for it.
 */
#include "api/core/graphs.h"

#include "engine/core/settings.h"
#include "engine/moral_test/reflexes.h"

namespace orrivane {
namespace {

std::mutex fen_embeddings_mutex;
// The maps are shared and const, so a caller can go on reading one after forget_graph has erased
// its entry.
std::map<Path, std::shared_ptr<const ManifoldMap>> _fen_embeddings;

}  // namespace

DriverCache _drivers;

// Works on the text of the path: the file needn't exist, and `a/../b.db` and `b.db` give the same
// key.
Path graph_path(std::string_view active_db) {
  return std::filesystem::absolute(paths::expand_home(active_db)).lexically_normal();
}

std::string shown_path(std::string_view path) {
  if (path.empty()) return "";
  const Path resolved = paths::resolve(paths::expand_home(path));
  // The data folder comes first, so that its own prefix wins where it lies under home.
  for (const auto& [folder, shown] : {std::pair(paths::resolve(paths::data_folder()), "~/.qrv-kg/"),
                                      std::pair(paths::resolve(paths::home()), "~/")}) {
    // A relative path that begins with `..` leads out of the folder. Outside both folders, only
    // the file name is shown.
    const Path inside = resolved.lexically_relative(folder);
    if (!inside.empty() && *inside.begin() != "..") return shown + inside.generic_string();
  }
  return resolved.filename().string();
}

bool is_own_graph(std::string_view active_db) {
  // C file calls stop at a NUL, so they would open another path than the one compared here.
  if (active_db.empty() || active_db.find('\0') != active_db.npos) return false;
  const Path path = graph_path(active_db);
  // A hidden file, such as ".db", is nobody's graph: no listing shows it.
  if (path.parent_path() == graph_path(paths::data_folder().native()) && path.native().ends_with(".db") &&
      paths::is_plain_file_name(path.filename().native()) && path.stem().native().size() <= LONGEST_GRAPH_NAME) {
    return true;
  }
  // The configured graphs count wherever they lie and whatever they are called.
  const EngineSettings settings = engine_settings();
  return path == graph_path(settings.kuzu_db_individual) || path == graph_path(settings.kuzu_db_org) ||
         path == graph_path(settings.kuzu_db_test);
}

std::string _db_for_mode(std::string_view orrivane_mode, std::string_view active_db) {
  if (!active_db.empty()) return std::string(active_db);
  const EngineSettings settings = engine_settings();
  if (orrivane_mode == "organization") return settings.kuzu_db_org;
  return orrivane_mode == "test" ? settings.kuzu_db_test : settings.kuzu_db_individual;
}

std::shared_ptr<KuzuDriver> _get_driver(std::string_view db_path) { return get_driver(graph_path(db_path), &_drivers); }

std::shared_ptr<KuzuDriver> existing_driver(std::string_view db_path) {
  return get_existing_driver(graph_path(db_path), &_drivers);
}

std::shared_ptr<const ManifoldMap> _get_fen_embeddings(std::string_view db_path) {
  const Path path = graph_path(db_path);
  {
    // Not held while the graph is read below, so two threads may both read it; the later map
    // replaces the earlier.
    const std::lock_guard lock(fen_embeddings_mutex);
    if (const auto known = _fen_embeddings.find(path); known != _fen_embeddings.end()) return known->second;
  }
  auto ends = std::make_shared<const ManifoldMap>(get_manifold_map(*_get_driver(db_path)));
  // A graph holds its basal ends from its first opening, so none were read: kept, that would hold for every later
  // verdict on the graph.
  if (ends->empty()) throw GraphError("The graph's basal ends could not be read.");
  const std::lock_guard lock(fen_embeddings_mutex);
  return _fen_embeddings[path] = std::move(ends);
}

void forget_graph(std::string_view db_path) {
  const Path path = graph_path(db_path);
  _drivers.erase(path);
  const std::lock_guard lock(fen_embeddings_mutex);
  _fen_embeddings.erase(path);
}

bool delete_graph(std::string_view db_path) {
  // When this throws, the cached driver and ends stay.
  const bool existed = delete_database(graph_path(db_path));
  forget_graph(db_path);
  return existed;
}

// An empty tag, an unknown contributor and a GraphError all give false.
bool _get_contributor_public_authority(KuzuDriver& driver, std::string_view contributor_tag) try {
  if (contributor_tag.empty()) return false;
  constexpr auto FLAG = "MATCH (c:Contributor {id: $cid}) RETURN c.is_public_authority AS flag";
  const std::optional<Row> contributor = driver.session().run(FLAG, {{"cid", contributor_tag}}).single();
  return contributor && contributor->flag("flag");
} catch (const GraphError&) {
  return false;
}

}  // namespace orrivane
