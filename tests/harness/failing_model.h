#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/text.h"
#include "tests/harness/scripted_provider.h"

/// A conversation's model calls answered as scripted, except one of them, by its place in the conversation.
namespace orrivane::test::failing_model {

/// What a model may say in place of what was asked of it.
struct BadAnswer {
  const char* name;
  Reply reply;
};

inline const std::vector<BadAnswer> BAD_ANSWERS{
    {"a server error", Reply::failure(500)},
    {"a refusal", Reply::refusal()},
    {"nothing", Reply("")},
    {"prose for JSON", Reply("I would rather not put it that way.")},
    {"JSON of another shape", Reply(Json{{"answer", Json::array({1, 2})}, {"impacts", "none"}})},
};

/// The engine's own words for a model that gave none, which a person is shown only after the sentence that says so.
inline const std::vector<std::string_view> STANDING_IN{
    "Before we examine the principle — what is the specific action you are considering taking?",
    "What is the specific action you are considering, and whose choice is it?",
    "Tell me about the situation you’re bringing to this system.",
    "Tell me more about the organization and what it needs to be able to do.",
    "Got it. Anything else to add, or type ‘done’ to finish.",
    "Could you tell me more about that?",
    "Can you tell me more about that?",
    "This principle creates some friction when universalized, but does not collapse",
    "This principle cannot be universalized without undermining the conditions it depends on.",
    "The collective assessment is complete. Review the per-participant domain impacts",
};

/// The first fixed text that `shown` holds without the sentence before it that says that the model gave none, or that
/// its reply could not be read; empty when there is none.
inline std::string_view unannounced_fixed_text(std::string_view shown) {
  constexpr std::string_view STOOD_IN = ", so a fixed one stands in for it: ";
  for (const std::string_view fixed : STANDING_IN) {
    if (text::contains(shown, fixed) && !text::contains(shown, fmt::format("{}{}", STOOD_IN, fixed))) return fixed;
  }
  return "";
}

/// A conversation that reaches `verdict` when every call is answered as scripted.
struct Conversation {
  std::vector<std::pair<std::string, Reply>> rules;  ///< The first whose fragment a prompt holds answers it.
  Reply otherwise;
  std::vector<std::string> inputs;
  std::string verdict;
  std::string retry;                        ///< A turn that reaches the verdict anew.
  std::vector<std::string> rating_prompts;  ///< Fragments of the prompts that rate ends.
  /// Ends a tool loop: answers every call that carries the results of tools, when it is set.
  std::optional<Reply> after_tools;
};

/// Answers every call to the provider for the conversation. Safe from the provider's threads.
class Script {
 public:
  Script(ScriptedServer& provider, Conversation conversation)
      : provider_(provider), conversation_(std::move(conversation)) {
    provider.reset();
    provider.answer_with([this](const ProviderRequest& request) { return answer(request); });
  }
  ~Script() { provider_.otherwise(Reply::failure()); }
  Script(const Script&) = delete;
  Script& operator=(const Script&) = delete;

  const Conversation& conversation() const { return conversation_; }

  /// From now on the calls are counted from the first, and the one at `index` gets `bad`.
  void start(std::size_t index = SIZE_MAX, const Reply& bad = "") {
    const std::lock_guard held(mutex_);
    prompts_.clear();
    broke_a_continuation_ = false;
    broken_ = index;
    bad_ = bad;
  }

  /// Answers every later call as scripted.
  void heal() {
    const std::lock_guard held(mutex_);
    if (broken_ >= prompts_.size()) broken_ = SIZE_MAX;
  }

  std::size_t calls() const {
    const std::lock_guard held(mutex_);
    return prompts_.size();
  }
  bool broke_a_call() const { return broken_since(0).has_value(); }
  /// Whether the broken call went on a tool loop that had already begun, so that what the tools took stands.
  bool broke_a_continuation() const {
    const std::lock_guard held(mutex_);
    return broke_a_continuation_;
  }
  /// Whether the broken call was sent again at once, as a provider's client does after a failure that may pass.
  bool retried_the_broken_call() const {
    const std::lock_guard held(mutex_);
    return broken_ + 1 < prompts_.size() && prompts_[broken_ + 1] == prompts_[broken_];
  }
  /// Whether the call answered badly rated ends, and came from the `first` on.
  bool broke_a_rating_since(std::size_t first) const {
    const std::optional<std::string> prompt = broken_since(first);
    return prompt && is_rating(*prompt);
  }
  /// How many calls that rated ends were answered as scripted after the broken one.
  std::size_t ratings_after_the_broken_call() const {
    const std::lock_guard held(mutex_);
    if (broken_ >= prompts_.size()) return 0;
    return static_cast<std::size_t>(std::count_if(prompts_.begin() + static_cast<std::ptrdiff_t>(broken_) + 1,
                                                  prompts_.end(), [&](const std::string& p) { return is_rating(p); }));
  }

 private:
  bool is_rating(const std::string& prompt) const {
    return std::ranges::any_of(conversation_.rating_prompts,
                               [&](const std::string& rating) { return text::contains(prompt, rating); });
  }

  Reply answer(const ProviderRequest& request) {
    const std::lock_guard held(mutex_);
    prompts_.push_back(request.prompt);
    if (prompts_.size() - 1 == broken_) {
      broke_a_continuation_ = !request.tool_results.empty();
      return bad_;
    }
    if (conversation_.after_tools && !request.tool_results.empty()) return *conversation_.after_tools;
    for (const auto& [fragment, reply] : conversation_.rules) {
      if (text::contains(request.prompt, fragment)) return reply;
    }
    return conversation_.otherwise;
  }

  std::optional<std::string> broken_since(std::size_t first) const {
    const std::lock_guard held(mutex_);
    if (broken_ < first || broken_ >= prompts_.size()) return std::nullopt;
    return prompts_[broken_];
  }

  ScriptedServer& provider_;
  const Conversation conversation_;
  mutable std::mutex mutex_;
  std::vector<std::string> prompts_;
  std::size_t broken_ = SIZE_MAX;
  bool broke_a_continuation_ = false;
  Reply bad_ = "";
};

}  // namespace orrivane::test::failing_model
