#include "api/records/coherence_synthesis.h"

#include "api/records/decisions.h"
#include "api/records/tension_digests.h"
#include "inference/authorization.h"
#include "support/console.h"
#include "support/guarded.h"
#include "support/text.h"

namespace orrivane {
namespace {

std::string trade_off_line(std::string_view db_path) try {
  const std::string label = _decide_divergence_label(db_path);
  return label.empty() ? "" : "TRADE-OFF FOLLOW-THROUGH: This person " + label + ".";
} catch (const std::exception&) {
  return "";
}

/// From the stored digests, so that one from earlier in the day stands in for one that just failed.
std::string tension_line(KuzuDriver& driver) {
  const std::optional<std::string> locus = read_tension_locus_digest(driver);
  if (!locus) return "";
  std::string line = "RECURRING TENSION: " + *locus;
  const std::string kind = json::text(read_tension_classification_digest(driver).value_or(nullptr), "classification");
  if (kind.empty()) return line;
  return fmt::format("{} This tension has been characterized as {}.", line,
                     kind == name_of(TensionKind::PRINCIPLED_CONFLICT)
                         ? "a genuine conflict between ends"
                         : "current circumstances squeezing both at once, not a genuine conflict between ends");
}

}  // namespace

void run_coherence_synthesis_if_stale(KuzuDriver& driver, std::string_view db_path, Track track) try {
  if (track != Track::INDIVIDUAL || read_pattern_digest(&driver)) return;

  guarded("[COHERENCE SYNTHESIS]: tension-locus step skipped — ",
          [&] { generate_tension_locus_synthesis(driver, db_path); });
  guarded("[COHERENCE SYNTHESIS]: classification step skipped — ", [&] { classify_tension_locus(driver, db_path); });
  guarded("[COHERENCE SYNTHESIS]: final synthesis skipped — ", [&] {
    generate_graph_pattern_synthesis(&driver, text::strip(trade_off_line(db_path) + '\n' + tension_line(driver)));
  });
} catch (const UnpaidCall& unpaid) {
  // Upkeep after a verdict that is already recorded: the digest waits for a turn that somebody pays for.
  console::line("[COHERENCE SYNTHESIS]: skipped — {}", unpaid.reason);
}

}  // namespace orrivane
