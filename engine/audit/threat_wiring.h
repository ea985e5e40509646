#pragma once

#include <string>
#include <string_view>

#include "graph_store/driver.h"

namespace orrivane {

struct EntityMention {
  std::string name;
  std::string type;  ///< Exactly "ACTOR" makes an Entity; "THREAT", "CONDITION" and any other text make a Threat.
};

/// Has the model choose the basal ends and Leaves that the entity hinders, and writes it with those edges, all or
/// nothing. A node of that name is reused. With a `contributor_id` (the organisation track) only that member's Leaves
/// are offered and reached, and only a node of theirs is reused, so that one member's wiring never touches another's.
/// Every outcome is printed; true when it was written. Throws GraphError when the graph can't be read.
bool _wire_threat_to_graph(const EntityMention& entity, KuzuDriver& driver, std::string_view contributor_id = "");

}  // namespace orrivane
