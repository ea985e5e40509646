#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "graph_store/driver.h"

/// The tests that a graph remembers. A terminal dialogue leaves two points for one test, its trace and then its full
/// record; every read here counts them once. A test that the model could not rate is none of them.
namespace orrivane {

struct PastTest {
  std::string verdict;
  std::string status;
  std::string formal_maxim;
  std::string maxim;  ///< The formal maxim, when the point has no other.
};

enum class PastTests {
  WITH_MAXIM,
  WITH_VERDICT,
  FLAGGED,  ///< The person's own that were vetoed or failed softly.
};

/// The first `limit` points that are not the trace of the record before them. `points` have the columns `verdict` and
/// `is_trace`, and come newest first, a record before a trace of the same time.
std::vector<Row> one_point_per_test(const KuzuResult& points, std::size_t limit);

/// Newest first. Throws GraphError.
std::vector<PastTest> recent_tests(KuzuDriver& driver, PastTests which, std::size_t limit);

/// The "PRIOR PATTERN" block: a count of the last ten flagged tests on its first line, then up to three of their
/// maxims. Nothing with fewer than two. Throws GraphError when they can't be read.
std::optional<std::string> generate_moral_history_digest(KuzuDriver& driver);

}  // namespace orrivane
