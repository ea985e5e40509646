#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orrivane {

/// The vectors of the texts most recently asked for. Safe from many threads.
class RecentVectors {
 public:
  explicit RecentVectors(std::size_t capacity) : capacity_(capacity) {}

  std::optional<std::vector<float>> find(std::string_view text);
  /// Makes room by forgetting the text that has gone unused longest. A whole document is not worth keeping.
  void keep(std::string_view text, const std::vector<float>& vector);

 private:
  struct Entry {
    std::string text;
    std::vector<float> vector;
  };

  std::size_t capacity_;
  std::mutex mutex_;
  std::list<Entry> entries_;                                                ///< The most recent first.
  std::unordered_map<std::string_view, std::list<Entry>::iterator> index_;  ///< Its keys point into `entries_`.
};

}  // namespace orrivane
