#pragma once

#include <optional>
#include <string>
#include <vector>

#include "api/http/model.h"
#include "session/session.h"

/// Leaves written from the Build tab: by the leaf interview and in a batch. Each is an active Leaf of the session's
/// contributor that furthers one Branch, under an id of its own.
namespace orrivane {

ORRIVANE_MODEL(NewLeaf,
               (std::optional<std::string>, branch_id, std::nullopt),
               (std::optional<std::string>, name, std::nullopt),
               (std::optional<std::string>, description, std::nullopt));

struct AddedLeaves {
  int leaves_created = 0;
  int errors = 0;
};

/// Writes each Leaf that has a name and a Branch; a missing description is the name. A Branch that isn't in the graph,
/// or a write that fails, is printed and counted as an error, and the rest go on. Throws an http::Error with status
/// 423 while an organisation's graph is locked, having written nothing.
AddedLeaves add_leaves(OrrivaneSession& session, const std::vector<NewLeaf>& leaves);

/// "Morning Run!" to "morning_run": lower case, a run of anything but a-z and 0-9 one "_", at most 40 characters.
std::string leaf_slug(std::string_view name);

/// Writes one Leaf under an existing Branch, at `now`, and returns its id. Throws GraphError.
std::string write_leaf(KuzuDriver& driver, const OrrivaneSession& session, const std::string& name,
                       const std::string& description, const std::string& branch_id, std::int64_t now);

}  // namespace orrivane
