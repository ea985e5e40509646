/*
 * Renders one verdict as a plain-text box by filling a template with strings that small helpers
 * derive from it. The helpers share no state. Besides the verdict, they draw on the graph for the
 * history line and on the model for a reflection when the verdict brings none. Graph errors and
 * model errors are caught where they arise and replaced by a fixed text, so the rest of the box
 * still appears.
 */
#include "engine/moral_test/verdict_box.h"

#include <cmath>

#include "engine/core/gateway.h"
#include "engine/moral_test/prompts.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr std::size_t HISTORY_WIDTH = 10;
constexpr auto OFFLINE = "OFFLINE   ";
constexpr auto NEWEST_PULSES = "MATCH (m:MetabolicPulse) RETURN m.ie_score AS ie ORDER BY m.timestamp_ms DESC LIMIT 10";

using Impact = ImpactMap::Entry;

std::string_view bar_of(double ie_score) {
  if (ie_score < 0.3) return "▁";
  return ie_score < 0.6 ? "▃" : "█";
}

std::string sparkline(KuzuDriver* driver) try {
  if (!driver) return "";
  std::string bars;
  for (const Row& pulse : driver->conn().execute(NEWEST_PULSES)) {
    // One pulse without a score gives up the whole line, even when bars have been collected
    // already.
    if (pulse.is_null("ie")) return OFFLINE;
    // Rows come newest first, so putting each bar in front leaves the newest at the right: scores
    // read as 0.7, 0.4, 0.1 show as ▁▃█.
    bars.insert(0, bar_of(pulse.number("ie")));
  }
  return text::or_else(bars, "NO HISTORY");
} catch (const GraphError&) {
  return OFFLINE;
}

std::string_view structural_status(const VerdictBox& verdict) {
  // These two decisions outrank the score, which counts only for the others. A score of exactly
  // 0.45 is still HOMEOSTASIS.
  if (verdict.decision == "HARD_VETO") return "CRITICAL COLLAPSE";
  if (verdict.decision == "SOFT_FAIL") return "STRUCTURAL DEFICIT";
  return verdict.ie_score > 0.45 ? "TENSEGRITY STRESS" : "HOMEOSTASIS";
}

std::string_view grounding(const VerdictBox& verdict) {
  return verdict.is_orphan ? "UNGROUNDED (ORPHAN)" : "GROUNDED (HOLON)";
}

// The lowest signed impact limits, so -0.2 wins over 0.1, and the first of equals is taken. An
// empty map needs its own answer, because min_element would then return the end iterator, which
// must not be dereferenced.
Impact limiting_end(const ImpactMap& impacts) {
  return impacts.empty() ? Impact{"Stasis", 0.0} : *std::ranges::min_element(impacts, {}, &Impact::second);
}

std::string socratic_voice(const VerdictBox& verdict) try {
  if (!verdict.voice_response.empty()) return verdict.voice_response;
  const std::string prompt = prompts::reflection.fill({
      {"intent", verdict.proposed_end},
      {"decision", verdict.decision},
      {"grounding", grounding(verdict)},
      {"score", fmt::format("{:.4f}", verdict.ie_score)},
      {"friction", limiting_end(verdict.impact_report).first},
  });
  return text::strip(text::before(call_llm_text(prompt), "TASK:"));
} catch (const std::exception&) {
  return "The Manifold maintains equilibrium.";
}

std::string field_display(const VerdictBox& verdict) {
  const auto influence = [&](const std::string& id) { return verdict.influence_report.value_or(id, 1.0); };
  std::vector<Impact> impacts(verdict.impact_report.begin(), verdict.impact_report.end());
  // Ordered by the size of impact times influence, largest first: -0.2 with influence 3 (0.6)
  // precedes 0.5 with influence 1. Ties keep the map's order.
  std::ranges::stable_sort(impacts, std::greater{},
                           [&](const Impact& end) { return std::abs(end.second * influence(end.first)); });

  std::vector<std::string> rows;
  for (const auto& [id, impact] : impacts) {
    // The cut looks at the impact alone, so a large influence doesn't bring back an end whose
    // impact is 0.01 or less in size.
    if (std::abs(impact) <= 0.01) continue;
    rows.push_back(fmt::format(" {}{} {} | Impact: {:6.2f} | Infl: {:5.2f}", id.starts_with("BOUGH_") ? "[R]" : "[C]",
                               impact < 0 ? "!!" : "++", text::pad_right(id, 20), impact, influence(id)));
  }
  return rows.empty() ? "     FIELD AT EQUILIBRIUM" : text::join(rows, "\n");
}

}  // namespace

std::string format_orrivane_output(const VerdictBox& verdict, KuzuDriver* driver) {
  const Impact limit = limiting_end(verdict.impact_report);
  return prompts::verdict_box.fill({
      {"status", structural_status(verdict)},
      {"score", fmt::format("{:.4f}", verdict.ie_score)},
      {"decision", verdict.decision},
      {"history", text::pad_right(sparkline(driver), HISTORY_WIDTH)},
      {"grounding", grounding(verdict)},
      {"limiting_end", fmt::format("{} ({:.4f})", limit.first, limit.second)},
      {"field", field_display(verdict)},
      {"note", verdict.is_orphan ? "GAP DETECTED: Orphan intent." : "RESONANT: Intent is holarchically grounded."},
      {"voice", socratic_voice(verdict)},
  });
}

}  // namespace orrivane
