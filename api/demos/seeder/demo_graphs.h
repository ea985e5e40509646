#pragma once

#include <string>
#include <vector>

#include "support/paths.h"

/// The prepared graphs of the demonstrations: the personal graphs of Robin Hood, Little John and Maid Marian, and the
/// Merry Men's organisation graph. Their contents are fixed, so every machine gets the same graphs.
namespace orrivane {

/// The file names, in the order in which they are made.
inline constexpr const char* DEMO_GRAPH_FILES[]{"demo_robin.db", "demo_littlejohn.db", "demo_marian.db", "demo_org.db"};

/// What one graph came to.
struct SeededGraph {
  std::string file;
  bool created = false;  ///< False when it was there already, which is then left as it is.
};

/// Makes each demo graph that `folder` lacks, with the schema and the manifold, all of it checkpointed into the one
/// database file. A graph is built under a name of its own and only then takes its name, so a graph that is there is
/// whole. Throws GraphError or std::system_error at the first that can't be made.
std::vector<SeededGraph> seed_demo_graphs(const Path& folder);

}  // namespace orrivane
