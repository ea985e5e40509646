/*
 * Reads and writes a person's context, ledger and decide log, each a side file found from the
 * graph's path. Reads go through read_record, which locks the file, checks its encoding and evens
 * out its line ends. Saving the context replaces it whole, while the other two files grow by
 * appending. The decide log holds one JSON value per line; numbers that aren't finite are boxed on
 * the way out and unboxed on the way in.
 */
#include "api/records/records.h"

#include <cmath>

#include "api/core/side_files.h"
#include "support/clock.h"
#include "support/lists.h"
#include "support/regex.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr auto CONTEXT = "_context.md";
constexpr auto LEDGER = "_ledger.md";
constexpr auto DECIDE_LOG = "_decide_log.jsonl";

// The log spells a number that isn't finite as a bare word, which JSON can't. On its way through the JSON library
// such a word travels in a box: {"\u0000": "NaN"}.
constexpr std::string_view BOX_KEY{"\0", 1};
// The first alternative swallows a whole quoted string and then skips past it, so only words
// outside strings are found: in {"name": "NaN", "ie": NaN} just the second is replaced.
const Regex BARE_WORD(R"("(?:[^"\\]++|\\.)*+"(*SKIP)(*FAIL)|(NaN|-?Infinity))");
// This must match the box exactly as json::spaced prints it, with the space after the colon. Text
// that a person typed can't match, because its quotes are escaped.
const Regex BOXED_WORD(R"re(\{"\\u0000": "(NaN|-?Infinity)"\})re");

Json boxed(const Json& value) {
  if (!value.is_number_float() || std::isfinite(value.get<double>())) return value;
  if (std::isnan(value.get<double>())) return {{BOX_KEY, "NaN"}};
  return {{BOX_KEY, value > 0 ? "Infinity" : "-Infinity"}};
}

void unbox(Json& value) {
  // The box is looked for before descending: as an object it would otherwise be walked into and
  // left in place. std::stod understands all three spellings.
  if (json::has(value, BOX_KEY)) {
    value = std::stod(json::text(value, BOX_KEY));
  } else if (value.is_structured()) {
    for (Json& member : value) unbox(member);
  }
}

std::string read_record(std::string_view db_path, std::string_view suffix) {
  const Path path = side_file_path(db_path, suffix);
  const files::Lock lock(path);
  const std::string content = files::read(path).value_or("");
  if (!text::is_valid_utf8(content)) throw std::runtime_error(path.string() + " is not UTF-8 text");
  // "\r\n" has to go first; otherwise its "\r" would become a second line break and leave a blank
  // line.
  return text::strip(text::replace(text::replace(content, "\r\n", "\n"), "\r", "\n"));
}

Json summary_of(const Json& option) {
  Json boughs = Json::array();
  for (const Json& impact : json::list(option, "impact_list")) {
    const Json severity = impact.value("severity", Json("NEUTRAL"));
    // An impact without a severity counts as neutral, and case is ignored in the comparison, but
    // the severity is stored as it was given.
    if (text::upper(json::plain_text(severity)) == "NEUTRAL") continue;
    boughs.push_back({{"id", json::at(impact, "id")}, {"severity", severity}});
  }
  return {
      {"name", option.value("name", Json())},
      {"ie", boxed(json::at(option, "ie"))},
      {"verdict", json::at(option, "verdict")},
      {"boughs", boughs},
  };
}

}  // namespace

std::string _read_personal_context(std::string_view db_path) { return read_record(db_path, CONTEXT); }

std::string _read_personal_ledger(std::string_view db_path) { return read_record(db_path, LEDGER); }

void _save_personal_context(std::string_view db_path, std::string_view content) {
  const Path path = side_file_path(db_path, CONTEXT);
  const files::Lock lock(path);
  files::replace(path, text::strip(content));
}

void _append_ledger_entry(std::string_view db_path, std::string_view entry_text) {
  files::append(side_file_path(db_path, LEDGER),
                fmt::format("\n---\n{}\n{}\n", clock::today(), text::strip(entry_text)));
}

std::vector<Json> _read_decide_log(std::string_view db_path) {
  std::vector<Json> entries;
  for (const std::string& line : text::split(read_record(db_path, DECIDE_LOG), "\n")) {
    if (text::is_blank(line)) continue;
    std::optional<Json> entry = json::parse(BARE_WORD.replace(text::strip(line), [](const Match& word) {
      return json::compact({{BOX_KEY, word[0]}});
    }));
    // The number counts entries, not lines: with a blank second line, a broken third line is
    // reported as entry 2.
    if (!entry) throw std::runtime_error(fmt::format("Entry {} of the decide log is not JSON", entries.size() + 1));
    unbox(entries.emplace_back(std::move(*entry)));
  }
  return entries;
}

void _append_decide_log_entry(std::string_view db_path, std::string_view situation, const std::vector<Json>& options,
                              std::string_view chosen) {
  const Json entry{
      {"date", clock::today()},
      {"situation", situation},
      {"options", lists::map(options, summary_of)},
      {"chosen", chosen},
  };
  // JSON escapes a line break within the situation, so the entry stays on the one line that the
  // reader's split expects.
  files::append(side_file_path(db_path, DECIDE_LOG), BOXED_WORD.replace(json::spaced(entry), R"(\1)") + '\n');
}

}  // namespace orrivane
