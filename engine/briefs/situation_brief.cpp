/*
 * Puts the state of a graph into sentences, worded once for a model and once for the person.
 * `draw_graph_situation` passes one Sentences through the strain, the verdicts and the cohesion in
 * turn, and each step adds what it finds or stays silent, so the order of the calls is the order
 * of the text. The brief for the model and the unified block are both drawn from that result. The
 * two lists need not be equally long, since the division of the domains goes to the model alone.
 */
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

/// Each finding twice: for the model, as background, and for the person whose graph it is.
struct Sentences {
  std::vector<std::string> model;
  std::vector<std::string> person;

  void add(std::string for_model, std::string for_person) {
    model.push_back(std::move(for_model));
    person.push_back(std::move(for_person));
  }
};
using Ids = std::vector<std::string>;

/// "A is" or "A, B are", however many more there may be.
std::string as_subject(const Ids& ids) {
  // The verb follows the full count and not the two ids shown: three ids give "A, B are".
  return text::join(lists::first(ids, 2), ", ") + (ids.size() == 1 ? " is" : " are");
}

/// "Justice is" or "Justice and Care are", of the first two.
std::string as_named_subject(const Ids& ids) {
  const Ids names = lists::map(lists::first(ids, 2), pillar_name);
  return text::join(names, " and ") + (names.size() == 1 ? " is" : " are");
}

// The strains are sorted into bands, and the heaviest band that isn't empty sets the first
// sentence.
void describe_strain(Sentences& sentences, const PillarStrain& strains) {
  Ids fragile;
  Ids loaded;
  Ids strained;
  for (const auto& [id, strain] : strains) {
    // A strain of 0.3 is fragile and 0.15 loaded, while 0.05 is in neither band and counts only as
    // strained.
    if (strain >= LOADED) (strain >= FRAGILE ? fragile : loaded).push_back(id);
    if (strain > 0.0) strained.push_back(id);
  }
  // With no strain above zero nothing is said, not even that the graph is stable.
  if (strained.empty()) return;

  if (!fragile.empty()) {
    sentences.add(fmt::format("The graph is structurally stressed — {} fragile.", as_subject(fragile)),
                  fmt::format("Your graph is under structural stress: {} fragile.", as_named_subject(fragile)));
  } else if (!loaded.empty()) {
    sentences.add(
        fmt::format("The graph is under moderate strain — {} carrying significant load.", as_subject(loaded)),
        fmt::format("Your graph is under moderate strain: {} carrying a heavy load.", as_named_subject(loaded)));
  } else {
    sentences.add("The graph is stable.", "Your graph is stable.");
  }
  // These are the first three in the order in which `calculate_pillar_strain` gives them; nothing
  // here sorts them.
  const Ids most = lists::first(strained, 3);
  sentences.add(fmt::format("Most active dimensions: {}.", text::join(most, ", ")),
                fmt::format("The ends under the most strain: {}.", text::join(lists::map(most, pillar_name), ", ")));
}

std::vector<std::string> last_verdicts(KuzuDriver& driver) {
  return lists::map(recent_tests(driver, PastTests::WITH_VERDICT, 5), &PastTest::verdict);
}

// A single failure is passed over in silence: it is too few for the first sentence and rules out
// the second. So does a verdict that is in neither group.
void describe_verdicts(Sentences& sentences, const std::vector<std::string>& verdicts) {
  const auto failed = [](std::string_view verdict) { return text::is_one_of(verdict, {"HARD_VETO", "SOFT_FAIL"}); };
  const auto held = [](std::string_view verdict) { return text::is_one_of(verdict, {"APPROVED", "PERMITTED"}); };
  // With HARD_VETO, APPROVED, SOFT_FAIL, APPROVED and APPROVED this reads "2 of the last 5".
  if (const auto failures = std::ranges::count_if(verdicts, failed); failures >= 2) {
    sentences.add(
        fmt::format("Recent history shows recurring friction — {} of the last {} tested principles did not hold.",
                    failures, verdicts.size()),
        fmt::format("{} of the last {} principles that you tested did not hold.", failures, verdicts.size()));
  } else if (!verdicts.empty() && std::ranges::all_of(verdicts, held)) {
    // The test for emptiness is needed because `all_of` is true of an empty list, which would then
    // be said to have held.
    sentences.add("Recent verdicts show coherent direction.",
                  verdicts.size() == 1
                      ? "The last principle that you tested held."
                      : fmt::format("The last {} principles that you tested all held.", verdicts.size()));
  }
}

std::string labelled(const Ids& boughs) { return text::join(lists::map(boughs, bough_label), ", "); }

void describe_cohesion(Sentences& sentences, const BoughCohesion& cohesion) {
  if (!cohesion.isolated.empty()) {
    const std::string isolated = labelled(lists::first(cohesion.isolated, 3));
    sentences.add(
        fmt::format(
            "They have declared activity under {}, but no single project of theirs connects it to any other domain.",
            isolated),
        fmt::format("You have Leaves under {}, but none of them connects it to any other domain.", isolated));
  }
  // Without a project that spans the two sides there is no division to describe, and the sentence
  // below would have a count of 0.
  if (cohesion.bridges.empty()) return;
  // How the domains divide is for the model to weigh and not to name unprompted: the person is not told it.
  sentences.model.push_back(prompts::domain_division.fill({
      {"side_a", labelled(cohesion.side_a)},
      {"side_b", labelled(cohesion.side_b)},
      {"count", std::to_string(cohesion.bridges.size())},
      {"plural", cohesion.bridges.size() == 1 ? "" : "s"},
      {"projects", text::join(lists::map(lists::first(cohesion.bridges, 3), &CohesionBridge::project), "; ")},
  }));
}

}  // namespace

std::optional<SituationBrief> draw_graph_situation(KuzuDriver* driver, Track track) {
  if (!driver) return std::nullopt;
  Sentences sentences;
  describe_strain(sentences, calculate_pillar_strain(*driver, track));
  describe_verdicts(sentences, last_verdicts(*driver));
  // Only the cohesion is guarded. If it fails, the sentences on strain and verdicts are already in
  // place and still make a brief.
  guarded("[COHESION BRIEF ERROR]: ", [&] {
    if (const auto cohesion = compute_bough_cohesion(*driver)) describe_cohesion(sentences, *cohesion);
  });
  // The model's list is enough to test, because whatever the person is told has a counterpart
  // there. The reverse doesn't hold: when the division is the only finding, `for_person` is blank.
  if (sentences.model.empty()) return std::nullopt;
  return SituationBrief{
      .for_model =
          "GRAPH SITUATION (current state of this person’s moral graph — background context for this session):\n" +
          text::join(sentences.model, " "),
      .for_person = text::join(sentences.person, " "),
  };
}

std::optional<std::string> generate_graph_situation_brief(KuzuDriver* driver, Track track) {
  const std::optional<SituationBrief> brief = draw_graph_situation(driver, track);
  return brief ? std::optional(brief->for_model) : std::nullopt;
}

std::optional<std::string> generate_unified_context_block(KuzuDriver* driver, Track track) {
  const std::optional<std::string> personal = generate_personal_brief(driver);
  return unified_context_block(personal, generate_graph_situation_brief(driver, track));
}

std::optional<std::string> unified_context_block(const std::optional<std::string>& personal,
                                                 const std::optional<std::string>& situation) {
  // The blank line is added only between two briefs, so one that stands alone is returned
  // unchanged.
  if (personal && situation) return *personal + "\n\n" + *situation;
  return personal ? personal : situation;
}

}  // namespace orrivane
