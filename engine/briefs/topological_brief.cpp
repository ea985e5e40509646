/*
 * Describes in up to three sentences what a principle damages, what the person's underlying end is
 * nearest to, and how the two lists of names meet. Each list gets its sentence only when it has
 * names, and the relation needs both.
 */
#include "engine/briefs/topological_brief.h"

#include "engine/core/ends.h"
#include "engine/core/proximity.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr double DAMAGING = -0.3;

using Names = std::vector<std::string>;

Names most_damaged(const ImpactMap& impact_report) {
  Names names;
  // Ascending order puts the most negative impact first, so the cut to three keeps the worst. An
  // impact of exactly -0.3 is not counted.
  for (const auto& [id, impact] : impact_report.sorted_by_value(std::less{})) {
    if (impact < DAMAGING && id != "total_ie") names.push_back(display_label(id));
  }
  return lists::first(names, 3);
}

// An error in the ranking gives no names, so the brief can still tell of the damage.
Names nearest_to(std::string_view latent_end, const ManifoldMap& fen_embeddings) try {
  if (latent_end.empty() || fen_embeddings.empty()) return {};
  return lists::map(get_proximity_ranking(latent_end, fen_embeddings),
                    [](const Proximity& end) { return display_label(end.id); });
} catch (const std::exception&) {
  return {};
}

std::string relation(const Names& damaged, const Names& sought) {
  // Both lists hold labels from `display_label`, so equal names mark a shared end.
  const Names both = lists::filter(sought, [&](const std::string& name) { return lists::contains(damaged, name); });
  if (both.empty()) {
    // `front` needs both lists to have a name, which the caller checks.
    return fmt::format("A reformulation that serves {} without harming {} would be the viable path.", sought.front(),
                       damaged.front());
  }
  return fmt::format(
      "Notably, {} — which this person is reaching toward — is also what the universalized maxim destroys.",
      text::join(both, ", "));
}

}  // namespace

std::string build_topological_brief(std::string_view latent_end, const ImpactMap& impact_report,
                                    const ManifoldMap& fen_embeddings) {
  const Names damaged = most_damaged(impact_report);
  const Names sought = nearest_to(latent_end, fen_embeddings);
  std::vector<std::string> sentences;
  if (!damaged.empty()) sentences.push_back(fmt::format("The principle damages: {}.", text::join(damaged, ", ")));
  if (!sought.empty()) {
    sentences.push_back(fmt::format("The person's underlying end gravitates toward: {}.", text::join(sought, ", ")));
  }
  if (!damaged.empty() && !sought.empty()) sentences.push_back(relation(damaged, sought));
  return text::join(sentences, " ");
}

}  // namespace orrivane
