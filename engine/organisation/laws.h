#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "graph_store/driver.h"

/// A rule that passed its test can be ratified as a law, which then cascades over the Leaves that it constrains. Which
/// of them have been decided is the caller's to remember. Every operation lets a GraphError through.
namespace orrivane {

/// Returns the new law's id. The point, when one is named and exists, is marked as ratified.
std::string create_ratified_law(KuzuDriver& driver, std::string_view law_text, std::string_view proposer_id,
                                std::string_view context_id = "", std::string_view manifold_point_id = "");

struct CascadeFlag {
  std::string node_id;
  std::string node_type = "Project";
  std::string name;  ///< The id, when the Leaf has no name.
  std::string contributor;
  std::string reason;
};
ORRIVANE_TO_JSON(CascadeFlag, node_id, node_type, name, contributor, reason)

/// The model gave no list of the Leaves in conflict with a law, or a list that names none of them.
struct CascadeNotAssessed : std::runtime_error {
  CascadeNotAssessed() : std::runtime_error("The law's cascade could not be assessed.") {}
};

/// The active Leaves that the model finds in conflict with the law, in its order; none for an unknown law. Throws
/// CascadeNotAssessed.
std::vector<CascadeFlag> run_law_cascade(KuzuDriver& driver, std::string_view law_id);

/// RETIRE blocks the Leaf and ties it to the law; TRANSFORM also puts a successor in its place.
enum class CascadeDecision { KEEP, RETIRE, TRANSFORM };
constexpr auto names_of(CascadeDecision) { return std::array{"keep", "retire", "transform"}; }
/// The decision that `word` names, in any case and with any white space around it.
std::optional<CascadeDecision> cascade_decision_named(std::string_view word);

/// The successor of a transformed Leaf.
struct CascadeTransform {
  std::string name;
  std::string desc;                 ///< The name, when empty.
  std::vector<std::string> boughs;  ///< The basal ends that it furthers; unknown ones are passed over.
};

struct CascadeDecisionResult {
  bool ok = false;
  std::optional<std::string> new_node_id;
  std::string error;  ///< Why it was refused. Nothing was written then.
};
/// `ok`, then `new_node_id` or `error`.
void to_json(Json& out, const CascadeDecisionResult& result);

/// `decision` names a CascadeDecision, in any case. It is carried out even when there is no such law. Its writes are
/// kept all together or, when the store refuses one, not at all.
CascadeDecisionResult apply_cascade_decision(KuzuDriver& driver, std::string_view node_id, std::string_view decision,
                                             std::string_view law_id, const CascadeTransform& transform = {});

}  // namespace orrivane
