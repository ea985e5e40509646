/*
 * Draws a status box for the console. The box is built as one string and printed in a single call,
 * with the colour set at the top and reset at the end, so the helpers in between must not emit a
 * reset of their own.
 */
#include "engine/core/hud.h"

#include "support/ansi.h"
#include "support/console.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr std::size_t BAR_CELLS = 20;
constexpr std::size_t SENSORY_WIDTH = 58;

std::string_view colour_of(const HudOptions& options) {
  // A hard veto is tested first, so it stays red even when the strain text says CRITICAL.
  if (options.status == "HARD_VETO") return ansi::RED;
  const bool troubled = text::is_one_of(options.status, {"SOFT_FAIL", "ASYMMETRIC", "DISPROPORTIONATE"});
  return troubled || text::contains(options.strain_info, "CRITICAL") ? ansi::YELLOW : ansi::GREEN;
}

std::string bar(double value) {
  // Capping at 1 keeps the unsigned subtraction below from wrapping, and zero, negative or NaN
  // values give an empty bar. The cast truncates: 0.33 fills 6 of 20 cells.
  const std::size_t filled = value > 0.0 ? static_cast<std::size_t>(std::min(value, 1.0) * BAR_CELLS) : 0;
  return text::repeat("█", filled) + text::repeat("░", BAR_CELLS - filled);
}

std::string reading(double ie_score, const HudOptions& options) {
  // An organisation without a `ks_delta` falls through to the IE form.
  if (options.track == Track::ORGANIZATION && options.ks_delta) {
    return fmt::format("KS delta: {:.4f} [{}]{:13}", *options.ks_delta, bar(*options.ks_delta), "");
  }
  return fmt::format("IE: {:.3f} [{}] | PRED: {:+.4f}{:4}", ie_score, bar(ie_score), options.delta, "");
}

std::string sensory_line(const std::string& info) {
  if (info.empty()) return "";
  const std::string shown = text::length(info) > SENSORY_WIDTH ? text::shorten(info, SENSORY_WIDTH - 3) : info;
  return fmt::format("│ SENSORY: {} │\n", text::pad_right(shown, SENSORY_WIDTH));
}

}  // namespace

void print_orrivane_hud(double ie_score, const HudOptions& options) {
  std::string box = fmt::format("\n{}┌{}┐\n", colour_of(options), text::repeat("─", 68));
  box += fmt::format("│ STATUS: {} | {}│\n", text::pad_right(options.status, 10), reading(ie_score, options));
  box += sensory_line(options.strain_info);
  box += fmt::format("{}┘{}\n", text::repeat("─", 69), ansi::RESET);
  console::line(box);
}

}  // namespace orrivane
