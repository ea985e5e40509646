#pragma once

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orrivane {

/// A map from text that keeps its keys in the order in which they first came. Look-ups are linear: it is meant for
/// the dozens of ends, members or columns whose order a reader sees. Adding a key invalidates references.
template <class Value>
class OrderedMap {
 public:
  using Entry = std::pair<std::string, Value>;

  OrderedMap() = default;
  OrderedMap(std::initializer_list<Entry> entries) {
    for (const auto& [key, value] : entries) (*this)[key] = value;
  }

  /// The key's value, added at the end when the key is new.
  Value& operator[](std::string_view key) {
    if (Value* value = find(key)) return *value;
    return entries_.emplace_back(std::string(key), Value{}).second;
  }

  /// Null when the key is absent.
  const Value* find(std::string_view key) const {
    const auto entry = std::ranges::find(entries_, key, &Entry::first);
    return entry == entries_.end() ? nullptr : &entry->second;
  }
  Value* find(std::string_view key) { return const_cast<Value*>(std::as_const(*this).find(key)); }

  Value value_or(std::string_view key, Value fallback) const {
    const Value* value = find(key);
    return value ? *value : fallback;
  }

  bool contains(std::string_view key) const { return find(key) != nullptr; }
  void erase(std::string_view key) {
    std::erase_if(entries_, [&](const Entry& entry) { return entry.first == key; });
  }

  std::vector<std::string> keys() const {
    std::vector<std::string> result;
    for (const Entry& entry : entries_) result.push_back(entry.first);
    return result;
  }

  /// A copy ordered by value; equal values keep their order.
  template <class Before>
  OrderedMap sorted_by_value(Before before) const {
    OrderedMap result = *this;
    std::ranges::stable_sort(result.entries_, before, &Entry::second);
    return result;
  }

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  auto begin() { return entries_.begin(); }
  auto end() { return entries_.end(); }

  bool operator==(const OrderedMap&) const = default;

 private:
  std::vector<Entry> entries_;
};

}  // namespace orrivane
