#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"

/// Reading the cached assessments and the confirmed argument structure for the dialogue's prompts, which show names,
/// domain labels and severity words only.
namespace orrivane {

/// The value when it is a list, else an empty list.
const Json& as_list(const Json& value);

/// The option's impacts that are not NEUTRAL, in its order, each as "Care (degrade)".
std::vector<std::string> domain_impacts(const Json& option);

/// The names of the first four ends of `pc_personal`'s list `which`; a nameless end is "".
std::vector<std::string> end_names(const Json& option, std::string_view which);

/// The lines of an option's summary on what it does: its domain impacts, then the person's ends `strained` ("under
/// strain" or "at risk") and supported, each line left out when it would be empty, then how many of its ratings could
/// not be read. An option that could not be rated has the one line that says so, lest no impacts read as harmless.
std::string impact_lines(const Json& option, std::string_view strained = "under strain");

/// False for the short record of an option that could not be rated (verdict UNKNOWN), whose score is no finding.
bool rated(const Json& option);

/// Whether there is a structure to show: a non-empty record without a true `_error`.
bool has_arguments(const Json& argument_structure);

/// A list member of texts as one text, joined by "; ".
std::string joined(const Json& record, std::string_view key);

}  // namespace orrivane
