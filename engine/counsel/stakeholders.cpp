/*
 * Finds the contributed projects that a proposed maxim pulls against and lists them as context for
 * a prompt. The maxim is first turned into a force on each end; the graph then gives the weights
 * with which each project furthers those ends, and the two are combined into a score. Either step
 * may fail without stopping the caller, and the result is then an empty text.
 */
#include "engine/counsel/stakeholders.h"

#include <unordered_map>

#include "engine/core/field_of_force.h"
#include "engine/counsel/wording.h"
#include "support/guarded.h"
#include "support/lists.h"

namespace orrivane {
namespace {

// Keeps near-neutral projects out of the list. A score of exactly -0.02 is also left out, since
// the filter drops everything at or above it.
constexpr double STRAINED_BELOW = -0.02;

// Gives one row for each edge, so a project that furthers three ends comes back three times under
// the same id.
constexpr std::string_view CONTRIBUTED_PATHS = R"(
    MATCH (p:Project)-[f:FURTHERS]->(e:BasalEnd) WHERE coalesce(p.contributor, '') <> ''
    RETURN p.id AS id, p.name AS name, p.desc_text AS description, p.contributor AS contributor,
           e.id AS end_id, f.weight AS weight)";

// `weights` is keyed by end id, as the forces are, and `score` stays at zero until
// `most_strained_first` fills it.
struct Stake {
  std::string description;
  std::string contributor;
  OrderedMap<double> weights;
  double score = 0.0;
};

std::vector<Stake> read_stakes(KuzuDriver& driver) {
  std::vector<Stake> stakes;
  std::unordered_map<std::string, std::size_t> places;
  for (const Row& path : driver.conn().execute(CONTRIBUTED_PATHS)) {
    // Holds the index that a new stake is about to take; for a known id the earlier index comes
    // back unchanged. An index stays valid when the vector grows, which a pointer would not.
    const auto [place, is_new] = places.try_emplace(path.text("id"), stakes.size());
    if (is_new) {
      stakes.push_back({.description = text::or_else(path.text("description"), path.text("name")),
                        .contributor = spoken_name(path.text("contributor"))});
    }
    // An edge without a weight adds nothing to the score, but its project is still recorded.
    if (!path.is_null("weight")) stakes[place->second].weights[path.text("end_id")] = path.number("weight");
  }
  return stakes;
}

std::vector<Stake> most_strained_first(std::vector<Stake> stakes, const ImpactMap& forces) {
  for (Stake& stake : stakes) {
    for (const auto& [end, force] : forces) stake.score += stake.weights.value_or(end, 0.0) * force;
  }
  std::erase_if(stakes, [](const Stake& stake) { return stake.score >= STRAINED_BELOW; });
  // The lowest score is the worst strain, so ascending order is right, and equal scores keep the
  // order of the query.
  std::ranges::stable_sort(stakes, {}, &Stake::score);
  return stakes;
}

std::string line_of(const Stake& stake) {
  const bool fits = text::length(stake.description) <= 130;
  return fmt::format("  • \"{}\" [{}]", fits ? stake.description : text::shorten(stake.description, 127),
                     stake.contributor);
}

}  // namespace

std::string get_conflicting_stakeholder_context(std::string_view proposed_maxim_text, const ManifoldMap& fen_embeddings,
                                                KuzuDriver& driver, std::optional<std::size_t> top_k) {
  ImpactMap forces;
  guarded("[KINGDOM CONTEXT]: Impact calculation failed (non-fatal): ",
          [&] { forces = calculate_teleological_impact(proposed_maxim_text, fen_embeddings); });
  // The total is no end. Left in, it would keep the map from ever counting as empty and would be
  // scored like an end.
  forces.erase(TOTAL_IE);
  if (forces.empty()) return "";

  std::vector<Stake> stakes;
  // The list is assigned only when the whole query has been read, so a failure midway leaves it
  // empty, not half filled.
  guarded("[KINGDOM CONTEXT]: Graph query failed (non-fatal): ", [&] { stakes = read_stakes(driver); });
  const std::vector<Stake> strained = most_strained_first(std::move(stakes), forces);
  if (strained.empty()) return "";

  return "The following maxims are already established in the Kingdom of Ends by other rational agents in this "
         "system. Each is under tension with the proposed principle:\n" +
         text::join(lists::map(lists::first(strained, top_k.value_or(strained.size())), line_of), "\n");
}

}  // namespace orrivane
