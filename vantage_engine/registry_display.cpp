/*
 * Prints the registry as numbered entries of two lines: the shortened maxim, then its verdict with
 * scores, proposer and time. display_registry fetches the entries in one read and writes the frame
 * around them. Whether a contributor was passed, even an empty one, decides both the title and the
 * proposer column.
 */
#include "vantage_engine/registry_display.h"

#include "physics/verdict.h"
#include "support/ansi.h"
#include "support/clock.h"
#include "support/text.h"
#include "vantage_engine/layout.h"
#include "vantage_engine/registry.h"

namespace orrivane {
namespace {

// A verdict missing from this table is shown under its own name, and an empty one as UNKNOWN.
const OrderedMap<std::string> VERDICT_LABELS{
    {"HARD_VETO", "Contrary to Right"},    {"SOFT_FAIL", "Contrary to Equity"},    {"APPROVED", "In Accord with Right"},
    {"PERMITTED", "In Accord with Right"}, {"RIGHTS_CONFLICT", "Rights Conflict"},
};

// A test that the model could not rate is no verdict, so it is not shown in the colour of one that passed.
std::string_view colour_of(std::string_view verdict) {
  if (verdict == "HARD_VETO") return ansi::RED;
  if (verdict == "SOFT_FAIL") return ansi::YELLOW;
  return verdict == name_of(Verdict::TRANSDUCER_ERROR) ? ansi::DIM : ansi::GREEN;
}

// Three cases: nullopt gives the personal title, an empty tag the doctrine title alone, and a tag
// such as "ana" the doctrine title followed by " [ana]".
std::string title_for(std::optional<std::string_view> contributor) {
  if (!contributor) return "MAXIM REGISTRY — PERSONAL HISTORY";
  return "MAXIM REGISTRY — DOCTRINE OF RIGHT" + (contributor->empty() ? "" : fmt::format(" [{}]", *contributor));
}

std::string verdict_line(const RegistryEntry& entry, bool org_mode) {
  const std::string label = VERDICT_LABELS.value_or(entry.verdict, text::or_else(entry.verdict, "UNKNOWN"));
  // A test that the model could not rate has no scores, and a zero would read as a harmless maxim.
  const bool rated = entry.verdict != name_of(Verdict::TRANSDUCER_ERROR);
  // The label is padded before it is styled, so the colour codes don't count towards its 24
  // columns. The dash is padded to 6, the width of a score such as 0.1234, which keeps what
  // follows aligned.
  std::string line =
      fmt::format("       Verdict: {}  IE: {}", ansi::styled(colour_of(entry.verdict), text::pad_right(label, 24)),
                  rated ? fmt::format("{:.4f}", entry.ie_score) : text::pad_right("—", 6));
  if (rated && entry.perspectival_ie) line += fmt::format("  Persp.IE: {:.4f}", *entry.perspectival_ie);
  if (org_mode) line += "  Proposer: " + text::or_else(entry.contributor, "—");
  // A time of 0 stands for a point that has none, so no date is printed for it.
  if (entry.ts != 0) {
    const clock::Time recorded{std::chrono::milliseconds(entry.ts)};
    line += fmt::format("  ({})", clock::format_local("%Y-%m-%d %H:%M", recorded));
  }
  return line + '\n';
}

}  // namespace

void display_registry(std::ostream& out, KuzuDriver& driver, std::optional<std::string_view> contributor) {
  // Nullopt and an empty tag both read the registry unfiltered; they differ in the title and in
  // whether proposers are named.
  const std::vector<RegistryEntry> entries = get_maxim_registry(driver, contributor.value_or(""));
  const ReportFrame frame("═", 70);
  out << frame.heading(title_for(contributor));
  if (entries.empty()) out << "  No maxims recorded yet.";
  for (int number = 1; const RegistryEntry& entry : entries) {
    out << fmt::format("\n  {}[{:02}]{} {}\n", ansi::BOLD, number++, ansi::RESET, text::first(entry.maxim, 80))
        << verdict_line(entry, contributor.has_value());
  }
  out << '\n' << frame.closing();
}

}  // namespace orrivane
