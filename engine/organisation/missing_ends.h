#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph_store/driver.h"

namespace orrivane {

/// As the model wrote it: neither the party nor the Bough need exist. A line that it left out is absent.
struct AttributedEndProposal {
  std::string party;
  std::string name;
  std::optional<std::string> desc;
  std::optional<std::string> bough;
  std::optional<std::string> reason;
};
ORRIVANE_TO_JSON(AttributedEndProposal, party, name, desc, bough, reason)

/// A party without ends in the graph looks unaffected by any rule. This asks the model which ends of other parties the
/// case needs, for `write_attributed_end`, and writes nothing itself. Throws std::runtime_error when the model gives no
/// answer, or one that could not be read (neither a whole proposal nor "GRAPH COMPLETE", or both), so an empty list
/// does mean that it found no gap.
std::vector<AttributedEndProposal> run_graph_completeness_audit(std::string_view case_context, KuzuDriver& driver,
                                                                std::string_view proposer_id);

}  // namespace orrivane
