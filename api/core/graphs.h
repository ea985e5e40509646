#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "graph_store/driver.h"
#include "graph_store/manifold_map.h"
#include "session/session.h"

/// The graphs that the service has open. Safe from many threads.
namespace orrivane {

extern DriverCache _drivers;

/// The one spelling under which the service uses a session's `active_db`: "~" expanded, absolute and without "..".
Path graph_path(std::string_view active_db);

/// The longest name of a graph, in bytes, that leaves room in a file name for its side files' suffixes.
inline constexpr std::size_t LONGEST_GRAPH_NAME = 200;

/// Whether a client may name this graph: a ".db" file directly in the data folder, whose name is no longer than
/// `LONGEST_GRAPH_NAME`, or one of the configured three.
bool is_own_graph(std::string_view active_db);

/// A graph's path as a reply names it: "~/.qrv-kg/" and the rest for one in the data folder, "~/" and the rest for
/// one elsewhere in the home folder, else its file name alone; no path stays none. Where the server keeps its files is
/// no reply's business.
std::string shown_path(std::string_view path);

/// `active_db`, or the configured graph of the track when that is empty.
std::string _db_for_mode(std::string_view orrivane_mode, std::string_view active_db = "");

/// Opens the graph, or creates it. Throws GraphError.
std::shared_ptr<KuzuDriver> _get_driver(std::string_view db_path);
inline std::shared_ptr<KuzuDriver> driver_of(const OrrivaneSession& session) { return _get_driver(session.active_db); }

/// Opens the graph when its file is there, else null: for a read, which leaves a missing graph missing. Throws
/// GraphError.
std::shared_ptr<KuzuDriver> existing_driver(std::string_view db_path);

/// The graph's basal ends with their vectors, computed once they have been read. Throws GraphError when none could be
/// read, and EmbeddingError.
std::shared_ptr<const ManifoldMap> _get_fen_embeddings(std::string_view db_path);

/// Forgets all that is kept of a graph and leaves its files alone: a request that still holds its driver goes on.
void forget_graph(std::string_view db_path);

/// Forgets all that is kept of a graph, and deletes it with its log. False when there was no file. Throws when it
/// can't be deleted.
bool delete_graph(std::string_view db_path);

/// False also when the graph can't be read.
bool _get_contributor_public_authority(KuzuDriver& driver, std::string_view contributor_tag);

}  // namespace orrivane
