/*
 * Turns end candidates into JSON and back, and prints them for approval. `from_json` puts the
 * three known keys into members and the rest into `details`, and `to_json` lays both out flat
 * again. `candidates_in` applies the reading to a whole list.
 */
#include "engine/graph_building/candidate.h"

#include "engine/core/ends.h"
#include "support/console.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

// Keeps absent apart from empty: an empty text stays a value, while a number or null gives
// nothing.
std::optional<std::string> text_member(const Json& record, std::string_view key) {
  if (!json::at(record, key).is_string()) return std::nullopt;
  return json::text(record, key);
}

std::string cell(std::string_view content, std::size_t width) {
  return text::pad_right(text::first(content, width), width);
}

}  // namespace

void to_json(Json& out, const E2Candidate& candidate) {
  out = Json::object();
  if (candidate.name) out["name"] = *candidate.name;
  if (candidate.description) out["description"] = *candidate.description;
  out["basal_connections"] = candidate.basal_connections;
  // Merged last, so a key in `details` would overwrite a member of the same name.
  out.update(candidate.details);
}

void from_json(const Json& record, E2Candidate& candidate) {
  const std::string single_id = json::text(record, "basal_connections");
  candidate = {
      .name = text_member(record, "name"),
      .description = text_member(record, "description"),
      .basal_connections = single_id.empty() ? json::texts(record, "basal_connections") : std::vector{single_id},
      .details = record.is_object() ? record : Json::object(),
  };
  // The whole record was copied into `details`, so the keys that have members are taken out, or
  // `to_json` would write their old values over changed members.
  for (const char* key : {"name", "description", "basal_connections"}) candidate.details.erase(key);
}

std::vector<E2Candidate> candidates_in(const Json& list) {
  // Entries that are not objects are dropped, so the result may be shorter than the list.
  if (!list.is_array()) return {};
  return lists::map(lists::filter(list, &Json::is_object),
                    [](const Json& record) { return record.get<E2Candidate>(); });
}

std::string connection_names(const E2Candidate& candidate) {
  return text::join(lists::map(candidate.basal_connections, display_label), ", ");
}

void _e2_present_candidate(const E2Candidate& candidate, std::size_t idx, std::size_t total, bool proposed) {
  const std::string rule = text::repeat("─", 56);
  console::line("\n┌{}┐", rule);
  console::line("│  {:<52}│", fmt::format("{} {}/{}", proposed ? "PROPOSED" : "CANDIDATE", idx + 1, total));
  console::line("├{}┤", rule);
  console::line("│  End: {}│", cell(candidate.name.value_or("Unnamed"), 49));
  // A description of 120 characters takes three rows, of 50, 50 and 20; an absent one takes none.
  for (std::string rest = candidate.description.value_or(""); !rest.empty(); rest = text::skip(rest, 50)) {
    console::line("│  {}   │", cell(rest, 50));
  }
  console::line("├{}┤", rule);
  console::line("│  Connects to: {}│", cell(connection_names(candidate), 40));
  console::line("├{}┤", rule);
  console::line("│  [y]es to approve  │  [skip]  │  [done] to exit     │");
  console::line("│  Or ask a question / request changes               │");
  console::line("└{}┘\n", rule);
}

}  // namespace orrivane
