#pragma once

#include <vector>

#include "graph_store/driver.h"
#include "inference/base/tools.h"

namespace orrivane {

/// The three read-only tools through which a model reads a person's commitments while it rates their options: names,
/// descriptions and domain labels, never weights or scores.
struct DecideGraphTools {
  std::vector<ToolSpec> specs;  ///< get_all_commitments, get_bough_commitments, get_existing_tensions.
  /// Answers JSON text. It never throws: a failed query answers "[query error: …]" and another name
  /// "[unknown tool: …]". Without a graph every query fails so.
  ToolExecutor tool_executor;
};

/// Bound to `driver`, which must outlive them.
DecideGraphTools decide_graph_tools(KuzuDriver* driver);

}  // namespace orrivane
