#include "api/demos/demo_files.h"

#include <fmt/format.h>

#include "graph_store/connection.h"
#include "support/crypto.h"

namespace orrivane {

Path seeder_program() { return paths::program_folder() / "seed_demo_graphs"; }

Path demo_graph(std::string_view key) { return paths::data_folder() / fmt::format("demo_{}.db", key); }

std::string run_tag() { return crypto::random_uuid().substr(0, 8); }

void copy_demo_graph(const Path& from, const Path& to) { copy_database(from, to); }

}  // namespace orrivane
