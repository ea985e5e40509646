/*
 * Turns the cached JSON record of an option, and the argument structure, into the short texts that
 * the dialogue's prompts are filled with. `impact_lines` does the main work: it settles first
 * whether the option was rated, and only then gathers impacts, ends and the count of unread
 * ratings. The code only reads the records and calls no model.
 */
#include "engine/decide/summary.h"

#include "engine/core/ends.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr std::size_t ENDS_SHOWN = 4;

}  // namespace

const Json& as_list(const Json& value) {
  // Static because the function returns a reference, which must outlive the call. When `value` is
  // a list, the reference is to the caller's own object and lasts only as long as that does.
  static const Json EMPTY = Json::array();
  return value.is_array() ? value : EMPTY;
}

std::vector<std::string> domain_impacts(const Json& option) {
  std::vector<std::string> impacts;
  for (const Json& entry : json::list(option, "impact_list")) {
    // An entry without a severity counts as NEUTRAL and is left out.
    const std::string severity = json::text(entry, "severity", "NEUTRAL");
    if (text::upper(severity) != "NEUTRAL")
      impacts.push_back(fmt::format("{} ({})", bough_label(json::text(entry, "id")), text::lower(severity)));
  }
  return impacts;
}

std::vector<std::string> end_names(const Json& option, std::string_view which) {
  const Json& ends = json::list(json::object(option, "pc_personal"), which);
  return lists::map(lists::first(ends, ENDS_SHOWN), [](const Json& end) { return json::text(end, "name"); });
}

bool has_arguments(const Json& argument_structure) {
  return argument_structure.is_object() && !argument_structure.empty() && !json::truthy(argument_structure, "_error");
}

std::string joined(const Json& record, std::string_view key) { return text::join(json::texts(record, key), "; "); }

// Only the exact word UNKNOWN makes an option unrated; a record without a verdict passes as rated.
bool rated(const Json& option) { return json::text(option, "verdict") != "UNKNOWN"; }

std::string impact_lines(const Json& option, std::string_view strained) {
  // The narrower case goes first, since the general test below would catch it too and lose the
  // reason.
  if (!rated(option) && json::truthy(option, "ambiguous_entries"))
    return "    Not rated: the model's reply named this option in two entries, or beside another option in one, so its "
           "ratings could not be told apart.\n";
  if (!rated(option))
    return "    Not rated: the assessment could not rate this option, so nothing is known of its effects.\n";
  std::string lines;
  if (const auto impacts = domain_impacts(option); !impacts.empty())
    lines += fmt::format("    Domain impacts: {}\n", text::join(impacts, ", "));
  if (const auto ends = end_names(option, "furthered_ends"); !ends.empty())
    lines += fmt::format("    Personal ends {}: {}\n", strained, text::join(ends, ", "));
  if (const auto ends = end_names(option, "hindered_ends"); !ends.empty())
    lines += fmt::format("    Personal ends supported: {}\n", text::join(ends, ", "));
  if (const std::int64_t unread = json::integer(option, "unreadable_ratings"); unread > 0)
    lines += fmt::format("    Left out: {} of its ratings could not be read, so their domains are unknown.\n", unread);
  return lines;
}

}  // namespace orrivane
