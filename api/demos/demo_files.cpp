/*
 * Names the demonstrations' graph files, recognises them by name, and passes copying on to the
 * graph store.
 */
#include "api/demos/demo_files.h"

#include <algorithm>
#include <array>
#include <filesystem>

#include <fmt/format.h>

#include "api/demos/seeder/demo_graphs.h"
#include "graph_store/connection.h"
#include "support/crypto.h"

namespace orrivane {

Path seeder_program() { return paths::program_folder() / "seed_demo_graphs"; }

Path demo_graph(std::string_view key) { return paths::data_folder() / fmt::format("demo_{}.db", key); }

bool demos_seeded() {
  // These keys have to match those the demonstrations open.
  return std::ranges::all_of(std::array{"robin", "littlejohn", "marian"},
                             [](std::string_view key) { return std::filesystem::exists(demo_graph(key)); });
}

bool is_demonstration_graph(std::string_view file_name) {
  if (std::ranges::find(DEMO_GRAPH_FILES, file_name) != std::end(DEMO_GRAPH_FILES)) return true;
  // Copies carry a random tag, so they are known by prefix and ending: "demo_session_1a2b3c4d.db"
  // matches.
  return file_name.ends_with(".db") && (file_name.starts_with("demo_session_") || file_name.starts_with("demo_coll_"));
}

// The first 8 characters of a UUID end just before its first hyphen.
std::string run_tag() { return crypto::random_uuid().substr(0, 8); }

void copy_demo_graph(const Path& from, const Path& to) { copy_database(from, to); }

}  // namespace orrivane
