#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engine/graph_building/graph_write.h"
#include "engine/graph_building/transcript.h"

namespace orrivane {

struct OperationalDetail {
  std::string name;
  std::size_t tasks = 0;
  std::size_t blockers = 0;
};

/// Only what reached a node is counted.
struct OperationalSummary {
  std::size_t projects_updated = 0;
  std::size_t total_tasks = 0;
  std::size_t total_blockers = 0;
  std::vector<OperationalDetail> detail_lines;
};

/// Stores the tasks and outside blockers that the narrative mentions on the Branches or Leaves that were just created,
/// in place of any they had. One model call at most. A failed write is printed and the rest go on.
OperationalSummary run_e2_operational_extraction(const Transcript& narrative,
                                                 const std::vector<CreatedBranch>& created_projects,
                                                 KuzuDriver& driver);

}  // namespace orrivane
