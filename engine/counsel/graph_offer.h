#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "physics/verdict.h"
#include "support/json.h"

/// The offer to keep a permitted maxim as a commitment in the person's graph. Writing it is up to the caller.
namespace orrivane {

/// To append to the counsel; it begins with a blank line.
std::string build_graph_offer_text(Verdict verdict);

/// What a reply says to the offer, as the one reader hears it (`hear` at the graph offer's row of the table of gates).
/// A reply may be neither.
bool _is_graph_offer_yes(std::string_view reply);
bool _is_graph_offer_no(std::string_view reply);

/// A recurring activity, or a value or standing commitment. The names are those of the tables.
enum class OfferNodeType { PROJECT, PERSONAL_END };
constexpr auto names_of(OfferNodeType) { return std::array{"Project", "PersonalEnd"}; }

struct GraphOfferNode {
  std::string name;  ///< Never empty.
  std::string description;
  OfferNodeType node_type = OfferNodeType::PERSONAL_END;
  std::vector<std::string> candidate_boughs;  ///< Exactly one Bough's id.
};
ORRIVANE_TO_JSON(GraphOfferNode, name, description, node_type, candidate_boughs)

/// Nothing when the model fails, or gives no name or no Bough. Never throws.
std::optional<GraphOfferNode> extract_node_from_maxim(std::string_view maxim_text, Verdict verdict);

}  // namespace orrivane
