#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "graph_store/driver.h"

namespace orrivane {

/// One edge from a Leaf to a basal end.
struct EndsReportItem {
  std::string name;         ///< "Unnamed" when it has none.
  std::string description;  ///< At most 80 characters.
  double edge_weight = 0.0;
  std::string contributor;
  bool is_concern = false;
};

struct EndsReport {
  OrderedMap<std::vector<EndsReportItem>> pillars;  ///< By ascending id; each end's strongest Leaf first.
  std::size_t total_nodes = 0;                      ///< Distinct names, of which having none is one.
};

/// Which Leaves, of any status, directly serve which basal ends. An empty `contributor` means everyone's. A failed read
/// is printed and gives the empty report.
EndsReport get_ends_report(KuzuDriver& driver, std::string_view contributor = "");

}  // namespace orrivane
