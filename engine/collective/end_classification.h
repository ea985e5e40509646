#pragma once

#include <string>
#include <string_view>

#include "support/json.h"

namespace orrivane {

/// The Bough under which a proposed project end is filed, and one sentence on how it sits beside the ratified ends.
struct EndClassification {
  std::string bough_id;  ///< Always one of the eight.
  std::string coherence_note;
};
ORRIVANE_TO_JSON(EndClassification, bough_id, coherence_note)

/// Asks the model once. A reply that can't be read or names none of the eight Boughs, a refused call or a failed one
/// gives BOUGH_UNDERSTANDING with a note that says so; so does a call that nobody pays for, which is not made.
/// `existing_ratified_ends` are end rows of the project store; their `branch_name` and `bough_id` are shown.
EndClassification classify_project_end(std::string_view leaf_name, std::string_view leaf_desc,
                                       std::string_view branch_name, const Json& existing_ratified_ends = Json::array(),
                                       std::string_view project_brief = "");

}  // namespace orrivane
