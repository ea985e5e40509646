#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <type_traits>
#include <vector>

/// Small operations on sequences that return a vector of their own and keep the order.
namespace orrivane::lists {

template <class Range, class Item>
bool contains(const Range& items, const Item& item) {
  return std::find(std::begin(items), std::end(items), item) != std::end(items);
}

/// `convert` may be a function or a pointer to a member.
template <class Range, class Convert>
auto map(const Range& items, Convert convert) {
  std::vector<std::remove_cvref_t<decltype(std::invoke(convert, *std::begin(items)))>> result;
  for (const auto& item : items) result.push_back(std::invoke(convert, item));
  return result;
}

template <class Range, class Keep>
auto filter(const Range& items, Keep keep) {
  std::vector<std::remove_cvref_t<decltype(*std::begin(items))>> result;
  for (const auto& item : items) {
    if (std::invoke(keep, item)) result.push_back(item);
  }
  return result;
}

/// The first `count` items, or all when there are fewer.
template <class Range>
auto first(const Range& items, std::size_t count) {
  return filter(items, [index = std::size_t{0}, count](const auto&) mutable { return index++ < count; });
}

/// The last `count` items, or all when there are fewer.
template <class Range>
auto last(const Range& items, std::size_t count) {
  return filter(items, [left = std::size(items), count](const auto&) mutable { return left-- <= count; });
}

/// Appends the item unless the list holds it already.
template <class Item>
void add_once(std::vector<Item>& items, const std::type_identity_t<Item>& item) {
  if (!contains(items, item)) items.push_back(item);
}

}  // namespace orrivane::lists
