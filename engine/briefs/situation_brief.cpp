#include "engine/briefs/situation_brief.h"

#include "engine/briefs/cohesion.h"
#include "engine/briefs/personal_brief.h"
#include "engine/briefs/prompts.h"
#include "engine/briefs/verdict_history.h"
#include "engine/core/ends.h"
#include "engine/core/measures.h"
#include "support/guarded.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr double FRAGILE = 0.25;
constexpr double LOADED = 0.1;

using Sentences = std::vector<std::string>;
using Ids = std::vector<std::string>;

/// "A is" or "A, B are", however many more there may be.
std::string as_subject(const Ids& ids) {
  return text::join(lists::first(ids, 2), ", ") + (ids.size() == 1 ? " is" : " are");
}

void describe_strain(Sentences& sentences, const PillarStrain& strains) {
  Ids fragile;
  Ids loaded;
  Ids strained;
  for (const auto& [id, strain] : strains) {
    if (strain >= LOADED) (strain >= FRAGILE ? fragile : loaded).push_back(id);
    if (strain > 0.0) strained.push_back(id);
  }
  if (strained.empty()) return;

  if (!fragile.empty()) {
    sentences.push_back(fmt::format("The graph is structurally stressed — {} fragile.", as_subject(fragile)));
  } else if (!loaded.empty()) {
    sentences.push_back(
        fmt::format("The graph is under moderate strain — {} carrying significant load.", as_subject(loaded)));
  } else {
    sentences.emplace_back("The graph is stable.");
  }
  sentences.push_back(fmt::format("Most active dimensions: {}.", text::join(lists::first(strained, 3), ", ")));
}

std::vector<std::string> last_verdicts(KuzuDriver& driver) {
  return lists::map(recent_tests(driver, PastTests::WITH_VERDICT, 5), &PastTest::verdict);
}

void describe_verdicts(Sentences& sentences, const std::vector<std::string>& verdicts) {
  const auto failed = [](std::string_view verdict) { return text::is_one_of(verdict, {"HARD_VETO", "SOFT_FAIL"}); };
  const auto held = [](std::string_view verdict) { return text::is_one_of(verdict, {"APPROVED", "PERMITTED"}); };
  if (const auto failures = std::ranges::count_if(verdicts, failed); failures >= 2) {
    sentences.push_back(
        fmt::format("Recent history shows recurring friction — {} of the last {} tested principles did not hold.",
                    failures, verdicts.size()));
  } else if (!verdicts.empty() && std::ranges::all_of(verdicts, held)) {
    sentences.emplace_back("Recent verdicts show coherent direction.");
  }
}

std::string labelled(const Ids& boughs) { return text::join(lists::map(boughs, bough_label), ", "); }

void describe_cohesion(Sentences& sentences, const BoughCohesion& cohesion) {
  if (!cohesion.isolated.empty()) {
    sentences.push_back(fmt::format(
        "They have declared activity under {}, but no single project of theirs connects it to any other domain.",
        labelled(lists::first(cohesion.isolated, 3))));
  }
  if (cohesion.bridges.empty()) return;
  sentences.push_back(prompts::domain_division.fill({
      {"side_a", labelled(cohesion.side_a)},
      {"side_b", labelled(cohesion.side_b)},
      {"count", std::to_string(cohesion.bridges.size())},
      {"plural", cohesion.bridges.size() == 1 ? "" : "s"},
      {"projects", text::join(lists::map(lists::first(cohesion.bridges, 3), &CohesionBridge::project), "; ")},
  }));
}

}  // namespace

std::optional<std::string> generate_graph_situation_brief(KuzuDriver* driver, Track track) {
  if (!driver) return std::nullopt;
  Sentences sentences;
  describe_strain(sentences, calculate_pillar_strain(*driver, track));
  describe_verdicts(sentences, last_verdicts(*driver));
  guarded("[COHESION BRIEF ERROR]: ", [&] {
    if (const auto cohesion = compute_bough_cohesion(*driver)) describe_cohesion(sentences, *cohesion);
  });
  if (sentences.empty()) return std::nullopt;
  return "GRAPH SITUATION (current state of this person’s moral graph — background context for this session):\n" +
         text::join(sentences, " ");
}

std::optional<std::string> generate_unified_context_block(KuzuDriver* driver, Track track) {
  const std::optional<std::string> personal = generate_personal_brief(driver);
  return unified_context_block(personal, generate_graph_situation_brief(driver, track));
}

std::optional<std::string> unified_context_block(const std::optional<std::string>& personal,
                                                 const std::optional<std::string>& situation) {
  if (personal && situation) return *personal + "\n\n" + *situation;
  return personal ? personal : situation;
}

}  // namespace orrivane
