/*
 * Asks the language model which basal ends a Leaf furthers, and turns its reply into connections.
 * The prompt combines the Leaf's texts, the glossary of ends and a small bar chart of the weight
 * that each end already carries. The reply is then checked, and ids that the manifold doesn't know
 * are dropped. Failures stay inside: without the chart the prompt is still sent, and without a
 * usable reply the result is empty.
 */
#include "api/editor/suggestion.h"

#include "api/editor/prompts.h"
#include "engine/graph_building/replies.h"
#include "graph_store/manifold.h"
#include "support/guarded.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr double DEFAULT_STRENGTH = 0.5;
constexpr double BLOCKS_PER_LOAD = 4;
constexpr double LONGEST_BAR = 8;

constexpr auto LOADS = R"(
    MATCH (:Project)-[r:FURTHERS]->(b:BasalEnd) RETURN b.id AS id, round(SUM(r.weight), 2) AS total)";

/// In the order of the glossary, which gives each a line.
std::vector<std::string> glossed_ends() {
  // The id is what stands before the first colon of a glossary line, so the chart depends on that
  // layout.
  return lists::map(text::lines(prompts::end_glossary.fill()),
                    [](const std::string& line) { return text::strip(text::before(line, ":")); });
}

std::string loading_block(KuzuDriver& driver) try {
  OrderedMap<double> loads;
  for (const Row& row : driver.conn().execute(LOADS)) loads[row.text("id")] = row.number("total");
  const auto line = [&](const std::string& end) {
    // The query returns only ends that have a FURTHERS edge, so the others are shown with 0.00 and
    // no bar.
    const double load = loads.value_or(end, 0.0);
    // A load of 1.3 gives 5.2 and so 5 blocks; 2.5 gives 10, cut to 8. The lower bound matters
    // too, since converting a negative double to an unsigned type is undefined.
    const auto blocks = static_cast<std::size_t>(std::clamp(load * BLOCKS_PER_LOAD, 0.0, LONGEST_BAR));
    return fmt::format("  {:<28} {:.2f}  {}", end, load, text::repeat("█", blocks));
  };
  return '\n' + prompts::end_loading.fill({{"loads", text::join(lists::map(glossed_ends(), line), "\n")}}) + '\n';
} catch (const GraphError&) {
  return "";
}

/// Empty when the reply names none of the ends; throws when it is malformed.
std::vector<ConnectionItem> suggestion_in(const Json& reply) {
  // A reply that is a list is turned back into text, so that the search for a record can look
  // inside it.
  const Json record = json_within(reply.is_array() ? Json(json::compact(reply)) : reply, '{');
  const std::optional<double> strength =
      json::has(record, "strength") ? json::as_number(json::at(record, "strength")) : DEFAULT_STRENGTH;
  if (!strength) throw std::runtime_error("its strength is not a number");
  if (json::has(record, "basal_connections") && !json::at(record, "basal_connections").is_array()) {
    throw std::runtime_error("its connections are not a list");
  }

  std::vector<ConnectionItem> ends;
  for (const std::string& id : json::texts(record, "basal_connections")) {
    if (manifold_slot(id)) ends.push_back({id, strength});
  }
  return ends;
}

}  // namespace

std::vector<ConnectionItem> suggest_wiring(KuzuDriver& driver, std::string_view name, std::string_view description) {
  const std::string prompt = prompts::wiring_suggestion.fill({
      {"name", name},
      {"description", description},
      {"glossary", prompts::end_glossary.fill()},
      {"loading", loading_block(driver)},
  });
  // Declared outside the guarded call and assigned only once the whole reply has been read, so a
  // failure leaves it empty and never half filled.
  std::vector<ConnectionItem> ends;
  guarded(fmt::format("[wire-suggest] Gemini failed for {}: ", name), [&] {
    ends = suggestion_in(
        call_llm(prompt, {.call_type_override = CallType::E2_SEED, .max_tokens = 120, .temperature = 0.2}));
  });
  return ends;
}

}  // namespace orrivane
