#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "graph_store/driver.h"

/// One episode of a team's deliberation: the problem, the options assessed in it, and the decision that closes it.
/// Every operation lets a GraphError through.
namespace orrivane {

/// A context is partly cleared from its first permitted option until it is closed.
enum class DeliberationState { OPEN, PARTIALLY_CLEARED, CLOSED };
constexpr auto names_of(DeliberationState) { return std::array{"open", "partially_cleared", "closed"}; }

enum class ContextVerdict { PERMITTED, VETOED };
constexpr auto names_of(ContextVerdict) { return std::array{"PERMITTED", "VETOED"}; }

struct UnknownContext : std::invalid_argument {
  explicit UnknownContext(std::string_view context_id)
      : std::invalid_argument(fmt::format("No such DeliberationContext: {}", context_id)) {}
};

/// Returns the new context's id.
std::string create_deliberation_context(KuzuDriver& driver, std::string_view problem_statement,
                                        std::string_view orrivane_mode = "organization");

/// Adds one more link, whatever the context's state. `verdict` names a ContextVerdict, in any case. False, with
/// nothing written, when it doesn't or when the context or the point is missing.
bool link_option_to_context(KuzuDriver& driver, std::string_view context_id, std::string_view manifold_point_id,
                            std::string_view verdict);

struct PermittedOption {
  std::string manifold_point_id;
  std::string maxim;
  std::string verdict;  ///< The point's own, which need not be the link's.
  std::int64_t created_at = 0;
};
ORRIVANE_TO_JSON(PermittedOption, manifold_point_id, maxim, verdict, created_at)

/// One for each permitting link, in the order of linking.
std::vector<PermittedOption> get_permitted_options(KuzuDriver& driver, std::string_view context_id);

/// Records a decision, even on a context that has one, and returns its id. Throws UnknownContext.
std::string close_deliberation_context(KuzuDriver& driver, std::string_view context_id,
                                       std::string_view chosen_option_text, std::string_view rationale = "");

struct DeliberationContextSummary {
  std::string context_id;
  DeliberationState state = DeliberationState::OPEN;
  std::string problem_statement;
  std::int64_t permitted_count = 0;
  std::int64_t vetoed_count = 0;
  std::optional<std::string> decision_id;
  std::string error;  ///< Set when there is no such context; the JSON form then has no other member.
};
void to_json(Json& out, const DeliberationContextSummary& summary);

DeliberationContextSummary get_deliberation_context_state(KuzuDriver& driver, std::string_view context_id);

}  // namespace orrivane
