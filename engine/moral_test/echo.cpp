#include "engine/moral_test/echo.h"

#include "engine/core/ends.h"
#include "engine/core/gateway.h"
#include "engine/moral_test/prompts.h"
#include "engine/moral_test/ratings.h"
#include "support/console.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr std::size_t DISTRESS_SHOWN = 8;
constexpr LlmOptions ECHO_CALL{.call_type_override = CallType::TRANSDUCTION, .max_tokens = 4000, .temperature = 0.1};

std::string _fmt_echo_ratings(const ImpactList& impact_list) {
  ImpactList rated =
      lists::filter(impact_list, [](const ImpactItem& item) { return item.severity != Severity::NEUTRAL; });
  std::ranges::stable_sort(rated, {}, &ImpactItem::severity);
  const auto line = [](const ImpactItem& item) { return fmt::format("  {}: {}", item.id, item.severity); };
  return rated.empty() ? "  (all NEUTRAL)" : text::join(lists::map(rated, line), "\n");
}

std::string _fmt_echo_distress(const std::vector<Distress>& distress_nodes) {
  if (distress_nodes.empty()) return "  (no nodes above threshold)";
  const auto line = [](const Distress& distress) {
    return fmt::format("  {}: {:.3f}", distress.node, distress.amplitude);
  };
  return text::join(lists::map(lists::first(distress_nodes, DISTRESS_SHOWN), line), "\n");
}

/// Empty when any severity is outside the scale: to read it as neutral could wipe out a DESTROY.
EchoRevision read_revision(const Json& reply, Track track) {
  EchoRevision revision;
  for (const RawRating& rating : of_track(read_raw_ratings(reply), track)) {
    if (!rating.severity && json::has(rating.entry, "severity")) return {};
    const Severity severity = rating.severity.value_or(Severity::NEUTRAL);
    revision.impact_list.push_back({.id = rating.id, .impact = impact_of(severity), .severity = severity});
    revision.notes.push_back({rating.id, json::text(rating.entry, "revision_note", "unchanged")});
  }
  return revision;
}

EchoRevision falling_back(const ImpactList& initial_list, std::string_view why) {
  console::line("[ECHO]: {}. Using initial ratings.", why);
  return {.impact_list = initial_list};
}

}  // namespace

EchoRevision run_echo_revision(std::string_view maxim, Track track, const ImpactList& initial_list,
                               const std::vector<Distress>& distress_nodes) try {
  const std::string prompt = prompts::echo.fill({
      {"maxim", maxim},
      {"initial_ratings", _fmt_echo_ratings(initial_list)},
      {"distress_report", _fmt_echo_distress(distress_nodes)},
      {"valid_ids", text::join(rated_ends(track), ", ")},
  });
  const Json reply = call_llm(prompt, ECHO_CALL);
  if (!reply.is_object() || llm_error(reply)) {
    return falling_back(initial_list, "Revision call unavailable — " + json::text(reply, "_msg", "no result"));
  }
  const EchoRevision revision = read_revision(reply, track);
  return revision.impact_list.empty() ? falling_back(initial_list, "Revision returned empty") : revision;
} catch (const std::exception& error) {
  return falling_back(initial_list, fmt::format("Revision call failed — {}", error.what()));
}

}  // namespace orrivane
