#pragma once

#include <string>
#include <utility>
#include <vector>

#include "vantage_engine/mediator.h"

namespace orrivane::test {

/// Stands in for the model of a mediation: answers with `replies` in turn, then with nothing, and keeps each prompt
/// with its options.
class ScriptedModel {
 protected:
  TextModel model() {
    return [this](std::string_view prompt, const LlmOptions& options) {
      calls.emplace_back(prompt, options);
      if (replies.empty()) return std::string();
      std::string reply = replies.front();
      replies.erase(replies.begin());
      return reply;
    };
  }

  std::vector<std::string> replies;
  std::vector<std::pair<std::string, LlmOptions>> calls;
};

}  // namespace orrivane::test
