/*
 * Rates a single option with one model call, reads the Bough ratings out of the reply and passes
 * them to score_option, which builds the record.
 */
#include "engine/decide/option_impact.h"

#include "engine/core/gateway.h"
#include "engine/decide/prompts.h"
#include "support/text.h"

namespace orrivane {
namespace {

// Applied to the prompt only; the record keeps the person's own spelling.
std::string with_apostrophes(std::string_view text) { return text::replace(text, "’", "'"); }

/// The model's rating: missing when the reply is no record that holds a list of ratings of which one can be read.
Rating read_ratings(const Json& reply) {
  // Each test guards the next: an error is ruled out first, then a reply that came as text is
  // parsed, and only a record is asked for its impacts.
  if (llm_error(reply)) return Rating::missing();
  const std::optional<Json> record = reply.is_string() ? json::parse(reply.get<std::string>()) : std::optional(reply);
  if (!record || !record->is_object()) return Rating::missing();
  return read_rating(json::at(*record, "impacts"), BOUGH_RATINGS);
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
  // Not guarded: an exception from the call passes to the caller, whereas an unreadable reply ends
  // as an unrated option.
  const Json reply = call_llm(prompts::option_impact.fill({
                                  {"name", with_apostrophes(option_name)},
                                  {"desc", desc.empty() ? "(no additional description provided)" : desc},
                                  {"context", context},
                              }),
                              {.call_type_override = CallType::TRANSDUCTION, .max_tokens = 600});
  return score_option(std::string(option_name), std::string(option_desc), read_ratings(reply), driver);
}

}  // namespace orrivane
