#include "api/demos/demo_files.h"

#include <filesystem>

#include <fmt/format.h>

#include "support/crypto.h"

namespace orrivane {

Path seeder_program() { return paths::program_folder() / "seed_demo_graphs"; }

Path demo_graph(std::string_view key) { return paths::data_folder() / fmt::format("demo_{}.db", key); }

std::string run_tag() { return crypto::random_uuid().substr(0, 8); }

void copy_demo_graph(const Path& from, const Path& to) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::none);
  std::filesystem::last_write_time(to, std::filesystem::last_write_time(from));
}

}  // namespace orrivane
