#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/http/model.h"
#include "graph_store/driver.h"

/// Every Leaf and Branch with its wiring: what the editor shows. An edge without a weight, or with 0, is listed with
/// the weight that the editor would give it.
namespace orrivane {

/// An edge to a basal end.
struct EndWire {
  std::string id;
  double weight = 0.0;
};
ORRIVANE_TO_JSON(EndWire, id, weight)

/// An edge to or from a Leaf or a Branch.
struct NodeWire {
  std::string id;
  std::optional<std::string> name;  ///< Absent only for a nameless Branch.
  double weight = 0.0;
};
ORRIVANE_TO_JSON(NodeWire, id, name, weight)

struct LeafEntry {
  std::string id;
  std::string name;
  std::string desc;
  std::string status;
  std::string contributor;
  std::string attributed_by;
  bool is_subtask = false;
  std::vector<EndWire> fens;
  std::vector<EndWire> hinders;
  std::vector<NodeWire> project_hinders;
  std::vector<NodeWire> branches_wired;
  std::vector<NodeWire> branches_hindered;
  std::vector<LeafEntry> subtasks;  ///< To any depth, but never one of its own ancestors.
};
ORRIVANE_TO_JSON(LeafEntry, id, name, desc, status, contributor, attributed_by, is_subtask, fens, hinders,
                 project_hinders, branches_wired, branches_hindered, subtasks)

}  // namespace orrivane

/// A Leaf's sub-tasks are Leaves again, so its description refers to itself rather than holding itself.
template <>
struct orrivane::http::Field<orrivane::LeafEntry> {
  static Json schema() {
    Json schema{{"title", "LeafEntry"}, {"type", "object"}};
    for_each_json_member(LeafEntry{}, [&]<class Member>(const char* name, const Member&) {
      if constexpr (std::same_as<Member, std::vector<LeafEntry>>) {
        schema["properties"][name] = {{"type", "array"}, {"items", {{"$ref", "#/components/schemas/LeafEntry"}}}};
      } else {
        schema["properties"][name] = Field<Member>::schema();
      }
      schema["required"].push_back(name);
    });
    return schema;
  }
};

namespace orrivane {

struct BranchEntry {
  std::string id;
  std::string name;
  std::string desc;
  std::string attributed_by;
  std::vector<EndWire> fens;
  std::vector<NodeWire> leaves;
  std::vector<NodeWire> hindered_by;
};
ORRIVANE_TO_JSON(BranchEntry, id, name, desc, attributed_by, fens, leaves, hindered_by)

struct NodesListing {
  /// The top level: the active ones first, and by name. Written beside the listing's last reads.
  json::Written<std::vector<LeafEntry>> projects;
  std::vector<BranchEntry> branches;
  std::string orrivane_mode;  ///< The session's, which `list_nodes` leaves to its caller.
  std::string contributor_tag;
};
ORRIVANE_TO_JSON(NodesListing, projects, branches, orrivane_mode, contributor_tag)

/// With a `member`, only their own top-level Leaves and Branches, each still whole. A read that fails is printed and
/// adds nothing. The number of statements doesn't depend on the graph.
NodesListing list_nodes(KuzuDriver& driver, std::string_view member = "");

}  // namespace orrivane
