#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"

namespace orrivane {

struct CoverageGap {
  std::string bough_id;
  std::string bough_label;
  std::size_t options_assessed = 0;
};
ORRIVANE_TO_JSON(CoverageGap, bough_id, bough_label, options_assessed)

/// Which Boughs the project's ratified ends target that no assessment, of any option by anyone, strengthens.
struct CoverageGapReport {
  std::vector<CoverageGap> gaps;             ///< In the order of `targeted_boughs`.
  std::vector<std::string> covered_boughs;   ///< Sorted.
  std::vector<std::string> targeted_boughs;  ///< Distinct, as the store gives them.
  std::size_t gap_count = 0;
  double coverage_fraction = 1.0;    ///< To 3 places; 1.0 when nothing is targeted.
  bool graph_ready = false;          ///< False when there is no project or no ratified end with a Bough.
  std::vector<Json> option_results;  ///< Always empty.
};
ORRIVANE_TO_JSON(CoverageGapReport, gaps, covered_boughs, targeted_boughs, gap_count, coverage_fraction, graph_ready,
                 option_results)

/// Reads the project's file only, and creates nothing: a missing file gives the report that is not ready. Only the
/// number of `options` is used. Throws GraphError, and std::invalid_argument for a stored rating that is no record.
CoverageGapReport identify_coverage_gaps(std::size_t options, std::string_view project_name);

}  // namespace orrivane
