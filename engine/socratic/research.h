#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orrivane {

/// Whether the wording asks to look something up, with no word in it that marks a moral scenario.
bool has_research_intent(std::string_view user_input);

/// Searches the web and has the model condense the results into three or four numbered claims, of at most 400 words.
/// Nothing when there is no search service, or the search or the model fails.
std::optional<std::string> run_research_synthesis(std::string_view user_input);

}  // namespace orrivane
