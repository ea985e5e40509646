/*
 * Holds the steps that decision endpoints share: cleaning the options, opening the graph, building
 * the text about the person, searching, and keeping ratings and history in the session. The
 * context text joins a block cached in dialogue_state with a graph summary that is queried afresh
 * on each call. Either part can fail or be empty without losing the other.
 */
#include "api/decide/decision.h"

#include "api/core/graphs.h"
#include "api/core/session_track.h"
#include "api/http/message.h"
#include "engine/briefs/situation_brief.h"
#include "graph_store/genesis.h"
#include "search/rendering.h"
#include "search/search_client.h"
#include "support/guarded.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

// A project without a status counts as active. Sorting before the limit makes the ten shown the
// first by name, not an arbitrary ten.
constexpr std::string_view LEAVES =
    "MATCH (p:Project) WHERE coalesce(p.status, 'ACTIVE') = 'ACTIVE' RETURN p.name AS name, p.desc_text AS desc_text "
    "ORDER BY p.name LIMIT 10";
constexpr std::string_view BRANCHES =
    "MATCH (b:PersonalEnd) RETURN b.name AS name, b.desc_text AS desc_text ORDER BY b.name LIMIT 8";
constexpr std::size_t DESCRIPTION_SHOWN = 60;

// The name "Garden" with the description "Grow food" gives "Garden (Grow food)"; with a blank
// description it gives "Garden", without empty brackets.
std::string entry(const Row& row) {
  const std::string name = text::strip(row.text("name"));
  const std::string description = text::first(text::strip(row.text("desc_text")), DESCRIPTION_SHOWN);
  return description.empty() ? name : fmt::format("{} ({})", name, description);
}

std::string graph_summary(KuzuDriver& driver) {
  const KuzuResult leaves = driver.conn().execute(LEAVES);
  const KuzuResult branches = driver.conn().execute(BRANCHES);
  std::vector<std::string> lines;
  // A kind without rows adds no line, so a graph with neither gives an empty text, which
  // decision_context leaves out.
  if (!leaves.empty()) lines.push_back("Active commitments (Leaves): " + text::join(lists::map(leaves, entry), "; "));
  if (!branches.empty()) lines.push_back("Personal goals (Branches): " + text::join(lists::map(branches, entry), "; "));
  return text::join(lines, "\n");
}

/// The session's unified context block, built and kept the first time it is missing or null. Nothing, printed under
/// `tag`, when it can't be built.
std::optional<std::string> decision_context_block(OrrivaneSession& session, KuzuDriver& driver, std::string_view tag) {
  Json& state = session.dialogue_state;
  if (json::at(state, "_context_block").is_null()) {
    guarded(fmt::format("[{}] context_block generation failed: ", tag), [&] {
      const std::optional<std::string> block = generate_unified_context_block(&driver, track_of(session));
      // When no block comes back, null is stored, which the test above takes as not built, so the
      // next call tries again. A stored text is reused as it is, even if the graph has changed
      // since.
      state["_context_block"] = block ? Json(*block) : Json();
    });
  }
  const Json& block = json::at(state, "_context_block");
  return block.is_string() ? std::optional(block.get<std::string>()) : std::nullopt;
}

}  // namespace

std::vector<DecideOption> cleaned_options(const std::vector<Json>& options) {
  std::vector<DecideOption> cleaned;
  for (const Json& option : options) {
    const std::string name = text::strip(json::text(option, "name"));
    // The name is trimmed before the test, so the names " Stay ", "  " and "Stay" leave two
    // options, both called "Stay".
    if (!name.empty()) cleaned.push_back({.name = name, .desc = text::strip(json::text(option, "desc"))});
  }
  return cleaned;
}

void require_two_options(const std::vector<DecideOption>& options) {
  // Counts entries, not different names: "Stay" sent twice passes.
  if (options.size() < 2) throw http::Error(400, "At least two named options are required.");
}

// The caller shares ownership of the driver and must keep the pointer for as long as it uses the
// raw one from get().
std::shared_ptr<KuzuDriver> decision_graph(const OrrivaneSession& session) {
  std::shared_ptr<KuzuDriver> driver = driver_of(session);
  initialize_manifold_schema_kuzu(*driver);
  return driver;
}

std::optional<std::string> decision_context(OrrivaneSession& session, KuzuDriver& driver, std::string_view tag) {
  const std::string block = decision_context_block(session, driver, tag).value_or("");
  std::string summary;
  // The summary is assigned only after both queries have succeeded, so a failure leaves it empty
  // and the block is still returned.
  guarded(fmt::format("[{}] graph_summary query failed: ", tag), [&] { summary = graph_summary(driver); });
  std::vector<std::string> parts;
  for (const std::string& part : {block, summary}) {
    if (!part.empty()) parts.push_back(part);
  }
  if (parts.empty()) return std::nullopt;
  return text::join(parts, "\n\n");
}

// The result can refer to the session's own list, so use it only while the session is held and
// before that list is changed.
const Json& comparison_cache(const OrrivaneSession& session) {
  return json::list(session.dialogue_state, "ind_comparison_cache");
}

bool has_name(const Json& option, std::string_view name) {
  // An entry whose name is missing or not text matches nothing, not even an empty name.
  const Json& stored = json::at(option, "name");
  return stored.is_string() && stored.get<std::string>() == name;
}

void require_assessed(const OrrivaneSession& session, std::string_view detail) {
  if (comparison_cache(session).empty()) throw http::Error(400, std::string(detail));
}

void add_to_history(OrrivaneSession& session, std::initializer_list<std::string> lines) {
  Json& history = session.dialogue_state["ind_comparison_history"];
  // A history just created is null here. Any other value that is not a list is dropped as well,
  // since appending to it could throw.
  if (!history.is_array()) history = Json::array();
  for (const std::string& line : lines) history.push_back(line);
}

// `cache` must already be a list. If it holds the name twice, the second entry keeps its old
// rating.
void keep_assessment(Json& cache, const Json& assessment, std::string_view option_name) {
  const auto same_name = [&](const Json& option) { return has_name(option, option_name); };
  if (const auto stored = std::ranges::find_if(cache, same_name); stored != cache.end()) {
    // The latest assessment is the option's reading, a failed one too: nothing later weighs a rating it did not give.
    *stored = assessment;
  } else {
    cache.push_back(assessment);
  }
}

std::optional<std::string> searched(std::string_view query) {
  const OrrivaneSearchClient* client = get_search_client();
  // No client and an unavailable one give the same empty result, so the caller can go on without a
  // search.
  if (!client || !client->is_available()) return std::nullopt;
  const SearchResult found = client->search(query, {.max_results = 3});
  if (found.error) throw std::runtime_error(*found.error);
  return format_for_llm(found);
}

}  // namespace orrivane
