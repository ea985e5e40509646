#pragma once

#include <string>
#include <vector>

#include "engine/graph_building/candidate.h"

namespace orrivane {

struct SubtaskRequest {
  std::string parent_name;
  std::string parent_description;
  std::vector<std::string> parent_basal_ids;
  std::string subtask_name;
  std::string subtask_description;
};

/// Proposes the one basal end that a sub-task furthers: the model's first valid choice, else the parent's first end.
/// The candidate always has the sub-task's name. When the model call fails, its details hold the error record.
E2Candidate run_subtask_wiring(const SubtaskRequest& request);

}  // namespace orrivane
