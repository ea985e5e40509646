/*
 * Asks the model one small question about an option and turns the answer into a flag, with every
 * failure ending as an unchecked CLEAN.
 */
#include "engine/decide/feasibility.h"

#include "engine/core/gateway.h"
#include "engine/decide/prompts.h"

namespace orrivane {

FeasibilityFlag check_option_feasibility(std::string_view option_name, std::string_view option_desc,
                                         std::string_view situation) {
  // Covers filling the prompt and reading the reply as well as the call, so a throw from any of
  // them ends in the same unchecked result.
  try {
    const Json reply = call_llm(prompts::feasibility_check.fill({
                                    {"situation", situation.empty() ? "(no situation provided)" : situation},
                                    {"name", option_name},
                                    {"desc", option_desc},
                                }),
                                {.call_type_override = CallType::SCRIBE, .max_tokens = 150, .temperature = 0.1});
    if (!reply.is_object() || llm_error(reply)) return {.checked = false};
    // Empty when the text names neither flag. A reply of "maybe" therefore becomes CLEAN with
    // checked false, while "clean" gives CLEAN with checked true.
    const std::optional<Feasibility> flag = named<Feasibility>(json::text(reply, "flag"));
    // A record that gives neither flag is no reading of the option, so its CLEAN says nothing.
    FeasibilityFlag result{.flag = flag.value_or(Feasibility::CLEAN), .checked = flag.has_value()};
    if (json::truthy(reply, "issue")) result.issue = json::plain_text(reply["issue"]);
    return result;
  } catch (const std::exception&) {
    return {.checked = false};
  }
}

}  // namespace orrivane
