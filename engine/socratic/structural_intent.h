#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orrivane {

struct StructuralSignals {
  bool has_action = false;
  bool has_structure_ref = false;
  bool has_persistence_signal = false;
  bool has_named_entity = false;
  bool is_explicit = false;
};

struct StructuralIntentResult {
  bool is_structural = false;
  double confidence = 0.0;  ///< From 0 to 1.
  /// The names in double quotes as typed, then those after "call it", "named" or "labeled" in lower case.
  std::vector<std::string> entities;
  StructuralSignals signals;
};

/// A graded reading of whether everyday phrasing asks for something to be written into the graph. It calls no model.
StructuralIntentResult detect_structural_intent_naturally(std::string_view user_input);

}  // namespace orrivane
