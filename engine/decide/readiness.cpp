/*
 * Asks the model which Boughs a decision touches, looks up which of them have Leaves, and grades
 * the graph by the share that are empty. Both entry points that need the Boughs go through
 * `named_boughs`, which keeps a failed reply (nothing) apart from a reply that names none (an
 * empty list), and both widen either case to all eight. `explain_bough_gaps` is a separate model
 * call, for a caller that already holds the list of empty Boughs. Replies of both calls are read
 * by `read_reply`, so fenced text is accepted in each.
 */
#include "engine/decide/readiness.h"

#include <algorithm>
#include <set>

#include "engine/core/ends.h"
#include "engine/core/gateway.h"
#include "engine/core/tables.h"
#include "engine/decide/prompts.h"
#include "graph_store/walkers.h"
#include "support/console.h"
#include "support/lists.h"
#include "support/regex.h"
#include "support/text.h"

namespace orrivane {
namespace {

std::string option_lines(const std::vector<DecideOption>& options) {
  return text::join(
      lists::map(options, [](const DecideOption& option) { return fmt::format("- {}: {}", option.name, option.desc); }),
      "\n");
}

/// The reply as a record, also when it came back as fenced text; nothing when it failed or is no record.
std::optional<Json> read_reply(const Json& reply) {
  static const Regex FENCE("```[a-z]*\n?");
  // Tested before the shape, so that an error that is itself a record is not taken for an answer.
  if (llm_error(reply)) return std::nullopt;
  if (reply.is_object()) return reply;
  if (!reply.is_string()) return std::nullopt;
  // The outer strip takes off backticks still left at the ends once FENCE has been replaced, as
  // from a reply wrapped in single ones.
  const std::optional<Json> parsed =
      json::parse(text::strip(text::strip(FENCE.replace(reply.get<std::string>(), "")), "`"));
  // Text can parse as a list or a bare number; that is refused, because the callers look members
  // up by key.
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return parsed;
}

/// The Boughs that the model names for the options; none when it names none, and nothing when it fails.
std::optional<std::vector<std::string>> named_boughs(const std::vector<DecideOption>& options,
                                                     std::string_view situation) {
  const std::string trimmed = text::strip(situation);
  const Json reply = call_llm(prompts::implicated_boughs.fill({
                                  {"options", option_lines(options)},
                                  {"situation", trimmed.empty() ? "" : fmt::format("\nSITUATION:\n{}\n", trimmed)},
                              }),
                              {.call_type_override = CallType::SCRIBE, .max_tokens = 256});
  const std::optional<Json> record = read_reply(reply);
  std::vector<std::string> implicated;
  // Ids outside ALL_BOUGHS are dropped. The model's order and its repeats are kept, so an id named
  // twice also counts twice in the share of empty Boughs.
  for (const std::string& id : record ? json::texts(*record, "boughs") : std::vector<std::string>{}) {
    if (lists::contains(ALL_BOUGHS, id)) implicated.push_back(id);
  }
  if (implicated.empty())
    console::line("[READINESS]: The model named no domain of this decision, so all eight are checked.");
  // Comes after the console line, which is thus printed for a failed reply too. Returning nothing
  // here, not an empty list, is what lets `check_graph_readiness` set `answered` to false.
  if (!record) return std::nullopt;
  return implicated;
}

}  // namespace

std::vector<std::string> identify_implicated_boughs(const std::vector<DecideOption>& options,
                                                    std::string_view situation) {
  std::vector<std::string> implicated = named_boughs(options, situation).value_or(std::vector<std::string>{});
  if (implicated.empty()) return {ALL_BOUGHS.begin(), ALL_BOUGHS.end()};
  return implicated;
}

GraphReadiness check_graph_readiness(const std::vector<DecideOption>& options, KuzuDriver& driver,
                                     std::string_view situation) {
  const std::optional<std::vector<std::string>> named = named_boughs(options, situation);
  // `answered` has to be taken from `named` here: after the widening below, a failure and a reply
  // that named none leave the same eight Boughs.
  GraphReadiness readiness{.implicated_boughs = named.value_or(std::vector<std::string>{}),
                           .answered = named.has_value()};
  if (readiness.implicated_boughs.empty()) {
    readiness.domains_named = false;
    readiness.implicated_boughs = {ALL_BOUGHS.begin(), ALL_BOUGHS.end()};
  }
  // The lookup splits the list it is given, so `implicated_boughs` must be final by now; otherwise
  // the two lists and the counts below would not add up to it.
  LeafyBoughs leafy = get_leafy_boughs(driver, readiness.implicated_boughs);
  readiness.wired_boughs = std::move(leafy.leafy_ids);
  readiness.empty_boughs = std::move(leafy.empty_ids);
  const std::size_t implicated = readiness.implicated_boughs.size();
  const std::size_t empty = readiness.empty_boughs.size();
  // All empty is a vacuum whatever VACUUM_FRACTION is. The comparison is strict: were the fraction
  // 0.5, four empty Boughs of eight would give GAPS and five VACUUM.
  if (implicated == 0 || empty == implicated ||
      static_cast<double>(empty) > static_cast<double>(implicated) * VACUUM_FRACTION) {
    readiness.status = ReadinessStatus::VACUUM;
  } else {
    readiness.status = empty > 0 ? ReadinessStatus::GAPS : ReadinessStatus::READY;
  }
  return readiness;
}

Json explain_bough_gaps(const std::vector<DecideOption>& options, const std::vector<std::string>& empty_boughs) {
  if (empty_boughs.empty()) return Json::object();
  const auto line = [](const std::string& id) { return fmt::format("- {} ({})", bough_label(id), id); };
  const Json reply = call_llm(prompts::bough_gaps.fill({
                                  {"options", option_lines(options)},
                                  {"boughs", text::join(lists::map(empty_boughs, line), "\n")},
                              }),
                              {.call_type_override = CallType::SCRIBE, .max_tokens = 600});
  // A sentence that came back as a list, a number or a record is a reply of the wrong shape, as a whole.
  const std::optional<Json> record = read_reply(reply);
  // One entry that is not text rejects the whole record, and the fixed sentences replace it. An
  // empty record passes and is returned as it is.
  if (record && std::ranges::all_of(record->items(), [](const auto& entry) { return entry.value().is_string(); })) {
    return *record;
  }
  Json fallback = Json::object();
  for (const std::string& id : empty_boughs)
    fallback[id] = fmt::format("Your {} commitments are not represented in your graph.", bough_label(id));
  return fallback;
}

}  // namespace orrivane
