/*
 * Pairs a list in order of use with an index into it; both change under one mutex, so they stay in
 * step.
 */
#include "embedding/recent_vectors.h"

namespace orrivane {
namespace {

constexpr std::size_t LONGEST_KEPT_BYTES = 8192;

}  // namespace

std::optional<std::vector<float>> RecentVectors::find(std::string_view text) {
  const std::lock_guard held(mutex_);
  const auto found = index_.find(text);
  if (found == index_.end()) return std::nullopt;
  // Splicing relinks the node without moving it, so the iterators and keys in index_ stay valid.
  entries_.splice(entries_.begin(), entries_, found->second);
  return found->second->vector;
}

void RecentVectors::keep(std::string_view text, const std::vector<float>& vector) {
  const std::lock_guard held(mutex_);
  if (text.size() > LONGEST_KEPT_BYTES || index_.contains(text)) return;
  entries_.push_front({std::string(text), vector});
  index_.emplace(entries_.front().text, entries_.begin());
  if (entries_.size() > capacity_) {
    // The key is a view of this entry's text, so it must go before the entry does.
    index_.erase(entries_.back().text);
    entries_.pop_back();
  }
}

}  // namespace orrivane
