#pragma once

#include <string>
#include <string_view>

namespace orrivane {

struct KnowledgeGap {
  bool needs_search = false;
  std::string reason;  ///< The kind of wording, and the words in lower case: "Temporal marker: 'today'".
};

/// Tells from the wording alone whether an utterance asks for something that changes over time, which a model can't
/// know. Pure.
KnowledgeGap classify_knowledge_gap(std::string_view user_input);

}  // namespace orrivane
