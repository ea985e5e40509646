#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/// What the reports are drawn with. Each reads as well once `ansi::strip` has taken its colours.
namespace orrivane {

/// The rules above and below a report.
class ReportFrame {
 public:
  ReportFrame(std::string_view stroke, std::size_t width);

  /// An empty line, then the title between two rules.
  std::string heading(std::string_view title) const;
  /// A rule and an empty line.
  std::string closing() const;

 private:
  std::string rule_;
};

/// A bar of `cells` cells, full to the nearest one; a tie goes to the even.
std::string share_bar(double share, int cells);

/// The share of the largest value in a chart. Values that are all next to nothing fill no bar.
double share_of(double value, double largest);

}  // namespace orrivane
