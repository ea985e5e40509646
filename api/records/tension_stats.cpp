/*
 * Finds the Boughs, and pairs of them, that recur across tested maxims in the graph and choices in
 * the decide log. Both sources are turned into events by add_event and gathered in one list, tests
 * first; the labels and pairs in that list are then counted and ranked. The order of the list
 * matters, since it settles ties.
 */
#include "api/records/tension_stats.h"

#include <cmath>

#include "api/records/decisions.h"
#include "engine/core/ends.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr double LEAST_TOUCH = 0.2;
constexpr std::size_t MIN_EVENTS = 3;
constexpr std::size_t TOP_BOUGHS = 4;
constexpr std::size_t TOP_PAIRS = 3;
constexpr int RECURS = 2;

constexpr auto RECENT_TESTS = R"(
    MATCH (m:MetabolicPulse) WHERE m.verdict <> '' AND m.verdict <> 'MAINTENANCE'
    RETURN m.impact_vector AS impacts, m.maxim_text AS maxim ORDER BY m.timestamp_ms DESC LIMIT 20)";

// The predicate is given ids, and the event keeps labels. Filtering BOUGH_IDS, rather than taking
// the source's own list, fixes the order, removes duplicates and drops unknown ids. A record that
// touches no Bough adds no event.
template <class IsTouched>
void add_event(std::vector<TensionEvent>& events, std::string_view words, IsTouched is_touched) {
  TensionEvent event{lists::map(lists::filter(BOUGH_IDS, is_touched), bough_label), text::strip(words)};
  if (!event.boughs.empty()) events.push_back(std::move(event));
}

void add_tests(std::vector<TensionEvent>& events, KuzuDriver& driver) try {
  for (const Row& pulse : driver.conn().execute(RECENT_TESTS)) {
    const Json impacts = json::parse(pulse.text("impacts")).value_or(nullptr);
    // An unreadable vector has become null, whose size is 0, so it is passed over here along with
    // those of the wrong length.
    if (impacts.size() != MANIFOLD_SIZE) continue;
    add_event(events, pulse.text("maxim"), [&](std::string_view bough) {
      // The sign doesn't matter: -0.3 is a touch just as 0.3 is, while 0.1 is not.
      return std::abs(impacts.at(manifold_slot(bough).value()).get<double>()) >= LEAST_TOUCH;
    });
  }
} catch (const std::exception&) {
  return;
}

void add_decisions(std::vector<TensionEvent>& events, std::string_view db_path) try {
  for (const Json& entry : recent_decisions(db_path)) {
    const Json* chosen = chosen_option(entry);
    if (!chosen) continue;
    const auto ids = lists::map(json::list(*chosen, "boughs"), [](const Json& item) { return json::text(item, "id"); });
    add_event(events, json::text(entry, "situation"), [&](std::string_view id) { return lists::contains(ids, id); });
  }
} catch (const std::exception&) {
  return;
}

/// Up to `limit` distinct items that occur at least `least` times, most frequent first.
template <class Item>
std::vector<Item> most_frequent(const std::vector<Item>& occurrences, std::size_t limit, int least = 1) {
  const auto count = [&](const Item& item) { return std::ranges::count(occurrences, item); };
  std::vector<Item> ranked;
  for (const Item& item : occurrences) {
    if (count(item) >= least) lists::add_once(ranked, item);
  }
  // `ranked` is in order of first occurrence, and a stable sort keeps that among equals: B, A, A,
  // C, B with a limit of 2 gives B, A.
  std::ranges::stable_sort(ranked, std::greater(), count);
  return lists::first(ranked, limit);
}

}  // namespace

std::optional<TensionLocusStats> _compute_tension_locus_stats(KuzuDriver& driver, std::string_view db_path) {
  std::vector<TensionEvent> events;
  add_tests(events, driver);
  add_decisions(events, db_path);
  if (events.size() < MIN_EVENTS) return std::nullopt;

  std::vector<std::string> boughs;
  std::vector<BoughPair> pairs;
  for (const TensionEvent& event : events) {
    std::vector<std::string> names = event.boughs;
    boughs.insert(boughs.end(), names.begin(), names.end());
    // Sorting makes a pair come out the same way round whichever event it is from, so that its
    // occurrences are counted together. It is done on a copy, because the event keeps the
    // manifold's order. Three names give three pairs.
    std::ranges::sort(names);
    for (std::size_t first = 0; first < names.size(); ++first) {
      for (std::size_t second = first + 1; second < names.size(); ++second)
        pairs.push_back({names[first], names[second]});
    }
  }
  // `top_pairs` can be empty while `top_boughs` is not, when no pair occurs in two events.
  return TensionLocusStats{events, most_frequent(boughs, TOP_BOUGHS), most_frequent(pairs, TOP_PAIRS, RECURS)};
}

}  // namespace orrivane
