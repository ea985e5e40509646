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

/// Nothing when any rating of the track's ends can't be read as `read_rating` reads them (no severity, or one outside
/// the scale), or an entry that names no end of the track rates anything but NEUTRAL: to read either as neutral could
/// wipe out a DESTROY. Empty when the reply rates none of them.
std::optional<EchoRevision> read_revision(const Json& reply, Track track) {
  const std::vector<RawRating> ratings = read_raw_ratings(reply);
  if (strikes_an_unnamed_end(ratings, track)) return std::nullopt;
  Json entries = Json::array();
  for (const RawRating& rating : of_track(ratings, track)) {
    Json entry = rating.entry;
    entry["id"] = rating.id;
    if (!rating.severity) entry.erase("severity");
    entries.push_back(std::move(entry));
  }
  const Rating read = read_rating(entries, {.severity_only = true});
  if (read.left_out() > 0) return std::nullopt;
  EchoRevision revision;
  if (!read.rated()) return revision;
  for (std::size_t at = 0; at < read.impacts().size(); ++at) {
    const ImpactItem& item = read.impacts()[at];
    revision.impact_list.push_back({.id = item.id, .impact = item.impact, .severity = item.severity});
    revision.notes.push_back({item.id, json::text(read.entries()[at], "revision_note", "unchanged")});
  }
  return revision;
}

/// A rating of the initial list that the revision says nothing of stands as it was, unchanged: a model that lists only
/// what it revised has not rated the rest NEUTRAL.
EchoRevision with_the_unmentioned(EchoRevision revision, const ImpactList& initial_list) {
  const std::vector<std::string> mentioned = lists::map(revision.impact_list, &ImpactItem::id);
  for (const ImpactItem& item : initial_list) {
    if (lists::contains(mentioned, item.id)) continue;
    revision.impact_list.push_back(item);
    revision.notes.push_back({item.id, "unchanged"});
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
  const std::optional<EchoRevision> revision = read_revision(reply, track);
  if (!revision) return falling_back(initial_list, "Revision holds a rating that could not be read");
  if (revision->impact_list.empty()) return falling_back(initial_list, "Revision returned empty");
  return with_the_unmentioned(*revision, initial_list);
} catch (const std::exception& error) {
  return falling_back(initial_list, fmt::format("Revision call failed — {}", error.what()));
}

}  // namespace orrivane
