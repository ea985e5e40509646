/*
 * Builds the counsel for a maxim that failed, either softly or as a veto. The verdict picks both
 * the template and the fixed sentence used when the model gives no usable answer. Helpers wrap the
 * optional texts in their headings, or drop them heading and all when they are empty.
 */
#include "engine/counsel/veto.h"

#include "engine/core/prompt_blocks.h"
#include "engine/counsel/prompts.h"
#include "engine/counsel/wording.h"

namespace orrivane {
namespace {

// This and the next text reach the person in place of the model's answer, so each has to stand as
// complete counsel by itself.
constexpr std::string_view SOFT_FALLBACK =
    "This principle creates some friction when universalized, but does not collapse — it’s in the domain of imperfect "
    "duty. That’s your call to make.";
constexpr std::string_view HARD_FALLBACK =
    "This principle cannot be universalized without undermining the conditions it depends on. The concern behind it "
    "may still be worth pursuing — shall we look at what it’s really trying to protect?";
constexpr std::string_view DEFAULT_FINDING = "The principle undermines itself when universalized.";

std::string section(const Prompt& frame, std::string_view content) {
  return content.empty() ? "" : frame.fill({{"text", content}});
}

// The context block comes without a frame, so it needs its own blank line to part it from the
// sections that follow.
std::string background_of(const VetoRequest& request) {
  return (request.context_block.empty() ? "" : request.context_block + "\n\n") +
         section(prompts::veto_personal, request.personal_context) +
         section(prompts::veto_ledger, request.ledger_context);
}

// A report of 20 characters or fewer, blanks at its ends not counted, is too thin to show. A
// longer one is cut to 600 characters.
std::string consequence_section(std::string_view report) {
  if (text::length(text::strip(report)) <= 20) return "";
  return fmt::format("\nUNIVERSALIZED WORLD: {}\n", curl_apostrophes(text::first(report, 600)));
}

}  // namespace

std::string generate_veto_response(const VetoRequest& request) {
  const bool soft = request.verdict == Verdict::SOFT_FAIL;
  // Both templates are filled from the same set of slots, so a slot added for one has to be
  // considered for the other.
  const Prompt& frame = soft ? prompts::veto_soft : prompts::veto_hard;
  const std::string prompt = frame.fill({
      {"register", CCL_REGISTER},
      {"background", background_of(request)},
      {"situation", request.user_input},
      {"maxim", request.formal_maxim},
      {"end", request.latent_end},
      {"finding", text::or_else(text::first(request.ci_finding, 500), DEFAULT_FINDING)},
      {"consequence", consequence_section(request.consequence_report)},
      {"structure", request.topological_brief.empty() ? "" : "STRUCTURAL CONTEXT: " + request.topological_brief},
      {"history", section(prompts::veto_history, request.history_digest)},
  });
  // The fallback follows the same flag as the template; a mismatch would answer a soft fail with
  // the words of a veto.
  return ask_for_counsel(prompt, 2500, soft ? SOFT_FALLBACK : HARD_FALLBACK);
}

}  // namespace orrivane
