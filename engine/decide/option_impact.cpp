#include "engine/decide/option_impact.h"

#include "engine/core/gateway.h"
#include "engine/decide/prompts.h"
#include "support/text.h"

namespace orrivane {
namespace {

std::string with_apostrophes(std::string_view text) { return text::replace(text, "’", "'"); }

/// The model's "impacts" list; nothing when the reply is no record that holds one.
std::optional<Json> read_ratings(const Json& reply) {
  const std::optional<Json> record = reply.is_string() ? json::parse(reply.get<std::string>()) : std::optional(reply);
  if (!record || !record->is_object()) return std::nullopt;
  const Json& impacts = json::at(*record, "impacts");
  if (!impacts.is_array()) return std::nullopt;
  return impacts;
}

}  // namespace

OptionAssessment assess_option_impact(std::string_view option_name, std::string_view option_desc, KuzuDriver* driver,
                                      std::string_view context_block) {
  const std::string desc = with_apostrophes(option_desc);
  const std::string context =
      context_block.empty()
          ? ""
          : fmt::format(
                "\nPERSONAL CONTEXT (from the person’s graph — use to calibrate impact on their specific "
                "situation):\n{}\n",
                context_block);
  const Json reply = call_llm(prompts::option_impact.fill({
                                  {"name", with_apostrophes(option_name)},
                                  {"desc", desc.empty() ? "(no additional description provided)" : desc},
                                  {"context", context},
                              }),
                              {.call_type_override = CallType::TRANSDUCTION, .max_tokens = 600});
  const std::optional<Json> ratings = llm_error(reply) ? std::nullopt : read_ratings(reply);
  if (!ratings) return {.name = std::string(option_name), .verdict = DecideVerdict::UNKNOWN};
  return score_option(std::string(option_name), std::string(option_desc), *ratings, driver);
}

}  // namespace orrivane
