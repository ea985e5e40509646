/*
 * Reads typed cells out of query results, and turns lists and maps into text for the database and
 * back. The getters of `Row` find their column by name through `place_of` and then convert the
 * cell; `KuzuResult` builds its own shortcuts on them.
 */
#include "graph_store/values.h"

#include <algorithm>
#include <stdexcept>

#include "support/clock.h"
#include "support/console.h"
#include "support/lists.h"

namespace orrivane {
namespace {

constexpr std::string_view JSON_PREFIX = "JSON:";

}  // namespace

// Searches the names from the start, so of two columns with one name the first is found. The place
// serves for `cells_` too, which must therefore follow the order of the columns.
std::size_t Row::place_of(std::string_view column) const {
  const auto place = std::ranges::find(*columns_, column);
  if (place == columns_->end()) throw std::out_of_range(fmt::format("The statement returns no column '{}'", column));
  return static_cast<std::size_t>(place - columns_->begin());
}

const GraphValue& Row::operator[](std::string_view column) const { return cells_[place_of(column)]; }

std::string Row::text(std::string_view column, std::string_view fallback) const {
  const GraphValue& cell = (*this)[column];
  return cell.is_null() ? std::string(fallback) : json::plain_text(cell);
}

// Only a text cell is moved out. A number, a boolean or a null goes through `text` and stays in
// the row.
std::string Row::take_text(std::string_view column, std::string_view fallback) {
  GraphValue& cell = cells_[place_of(column)];
  return cell.is_string() ? std::move(cell.get_ref<std::string&>()) : text(column, fallback);
}

std::string_view Row::text_view(std::string_view column) const {
  const GraphValue& cell = (*this)[column];
  return cell.is_string() ? std::string_view(cell.get_ref<const std::string&>()) : std::string_view();
}

double Row::number(std::string_view column, double fallback) const {
  const GraphValue& cell = (*this)[column];
  return cell.is_null() ? fallback : cell.get<double>();
}

std::int64_t Row::integer(std::string_view column, std::int64_t fallback) const {
  const GraphValue& cell = (*this)[column];
  return cell.is_null() ? fallback : cell.get<std::int64_t>();
}

bool Row::flag(std::string_view column, bool fallback) const {
  const GraphValue& cell = (*this)[column];
  return cell.is_null() ? fallback : json::truthy(cell);
}

void to_json(Json& out, const Row& row) {
  out = Json::object();
  for (const std::string& column : *row.columns_) out[column] = row[column];
}

// The row is copied, so it may outlive the result.
std::optional<Row> KuzuResult::single() const {
  if (rows_.empty()) return std::nullopt;
  return rows_.front();
}

std::vector<std::string> KuzuResult::texts(std::string_view column) const {
  return lists::map(rows_, [&](const Row& row) { return row.text(column); });
}

// A null cell counts as 0 too, by the fallback of `integer`.
std::int64_t KuzuResult::count(std::string_view column) const {
  return rows_.empty() ? 0 : rows_.front().integer(column);
}

std::int64_t _now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock::now().time_since_epoch()).count();
}

std::string kuzu_safe_json_dumps(const GraphValue& value) { return std::string(JSON_PREFIX) + json::spaced(value); }

// "JSON:[1, 2]" loses its prefix and "[1, 2]" is parsed. Text that doesn't parse gives `fallback`,
// and so does a `raw` that is a list or a map already, since only text is read.
GraphValue kuzu_safe_json_loads(const GraphValue& raw, const GraphValue& fallback) {
  if (!raw.is_string()) return fallback;
  std::string_view source = raw.get_ref<const std::string&>();
  if (source.starts_with(JSON_PREFIX)) source.remove_prefix(JSON_PREFIX.size());
  return json::parse(source).value_or(fallback);
}

// This only prints: the caller goes on with the rows it has. A minimum of 0 never warns.
void _assert_rows(const KuzuResult& rows, std::size_t min_expected, std::string_view context) {
  if (rows.size() >= min_expected) return;
  console::line("\n[KUZU WARNING]: {} — expected ≥{} rows, got {}. Physics engine may be running on incomplete data.\n",
                context, min_expected, rows.size());
}

}  // namespace orrivane
