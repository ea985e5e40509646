#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"
#include "support/ordered_map.h"

namespace orrivane {

/// What travels to and from the database: null, a boolean, an integer, a double, text, or a list or map of these.
using GraphValue = Json;

/// A statement's parameters, named without the "$", or the properties of a node or an edge.
using Params = OrderedMap<GraphValue>;

/// One row of a result. A null cell gives the fallback. A column that the statement doesn't return is a mistake in
/// the program and throws std::out_of_range.
class Row {
 public:
  using Columns = std::shared_ptr<const std::vector<std::string>>;

  Row(Columns columns, std::vector<GraphValue> cells) : columns_(std::move(columns)), cells_(std::move(cells)) {}

  const GraphValue& operator[](std::string_view column) const;
  bool is_null(std::string_view column) const { return (*this)[column].is_null(); }

  std::string text(std::string_view column, std::string_view fallback = "") const;
  /// The same, moving a text cell out of the row rather than copying it: the cell is empty after.
  std::string take_text(std::string_view column, std::string_view fallback = "");
  /// A text cell as it stands, for finding or comparing by it without a copy, as long as the row lives; empty for a
  /// cell of any other kind, a null included.
  std::string_view text_view(std::string_view column) const;
  double number(std::string_view column, double fallback = 0.0) const;
  std::int64_t integer(std::string_view column, std::int64_t fallback = 0) const;
  bool flag(std::string_view column, bool fallback = false) const;

  /// An object of the columns, in their order.
  friend void to_json(Json& out, const Row& row);

 private:
  std::size_t place_of(std::string_view column) const;

  Columns columns_;
  std::vector<GraphValue> cells_;
};

/// Hashes text of every kind alike, so that a set or a map keyed by text is searched by a cell's `text_view`, with
/// `std::equal_to<>`, without copying it first.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};

/// All rows of one statement, in the order delivered. It holds nothing of the database.
class KuzuResult {
 public:
  KuzuResult() = default;
  explicit KuzuResult(std::vector<Row> rows) : rows_(std::move(rows)) {}

  const std::vector<Row>& data() const& { return rows_; }
  std::vector<Row> data() && { return std::move(rows_); }
  /// The first row, if there is one.
  std::optional<Row> single() const;
  /// One column of every row, as text.
  std::vector<std::string> texts(std::string_view column) const;
  /// The first cell of a `RETURN count(...)`; 0 without a row.
  std::int64_t count(std::string_view column) const;

  std::size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  auto begin() const { return rows_.begin(); }
  auto end() const { return rows_.end(); }

 private:
  std::vector<Row> rows_;
};

/// The time stamp of everything in a graph: milliseconds since the epoch.
std::int64_t _now_ms();

/// How a list or a map is kept in a text column: "JSON:" and its spaced form.
std::string kuzu_safe_json_dumps(const GraphValue& value);
/// Reads that form, or bare JSON. Anything else, a null included, gives `fallback`.
GraphValue kuzu_safe_json_loads(const GraphValue& raw, const GraphValue& fallback = nullptr);

/// Prints a warning when a computation got fewer rows than it needs.
void _assert_rows(const KuzuResult& rows, std::size_t min_expected, std::string_view context);

}  // namespace orrivane
