/*
 * Builds report headings, closing rules and bar charts as strings; share_of gives the share that
 * share_bar draws.
 */
#include "vantage_engine/layout.h"

#include "support/ansi.h"
#include "support/number.h"
#include "support/text.h"

namespace orrivane {

ReportFrame::ReportFrame(std::string_view stroke, std::size_t width) : rule_(text::repeat(stroke, width)) {}

std::string ReportFrame::heading(std::string_view title) const {
  return fmt::format("\n{0}{1}\n  {2}{0}\n{1}{3}\n", ansi::CYAN, rule_, ansi::styled(ansi::BOLD, title), ansi::RESET);
}

std::string ReportFrame::closing() const { return ansi::styled(ansi::CYAN, rule_) + "\n\n"; }

std::string share_bar(double share, int cells) {
  // The cap at 1.0 keeps the count of empty cells from falling below zero. A NaN or negative share
  // fills none; 0.25 of 10 cells is 2.5 and fills 2.
  const std::int64_t full = share > 0.0 ? number::nearest(std::min(share, 1.0) * cells) : 0;
  return text::repeat("█", static_cast<std::size_t>(full)) + text::repeat("░", static_cast<std::size_t>(cells - full));
}

double share_of(double value, double largest) { return value / std::max(largest, 0.001); }

}  // namespace orrivane
