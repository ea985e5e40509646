#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "graph_store/driver.h"

namespace orrivane {

struct ManifoldEntry {
  std::string id;
  std::string name;  ///< The id, when the end has no name.
  std::int64_t tier = 0;
  double weight = 1.0;
  std::optional<std::vector<float>> embedding;  ///< Of the name; absent when none was asked for or it failed.
};

using ManifoldMap = OrderedMap<ManifoldEntry>;
using EmbeddingFunction = std::function<std::vector<float>(const std::string& text)>;

/// Every basal end by id. Prints how many were found; a failed read is printed and gives an empty map.
ManifoldMap get_manifold_map_kuzu(KuzuDriver& driver, const EmbeddingFunction& get_embedding_fn = nullptr);

struct NodeStanding {
  double weight = 0.5;
  std::int64_t tier = 3;
};

using NodeMetadata = OrderedMap<NodeStanding>;

/// Looks the ids up among basal ends, Leaves, threats and entities, in that order. An id that is found nowhere is
/// absent. Throws GraphError when a table can't be read: an id it could not look up is no id that is nowhere.
NodeMetadata get_node_metadata_kuzu(Connection& conn, const std::vector<std::string>& node_ids);

}  // namespace orrivane
