/*
 * Asks the model for a short draft on one tested maxim, giving it the finding in plain words and
 * up to three strained domains.
 */
#include "engine/counsel/ledger_draft.h"

#include "engine/core/ends.h"
#include "engine/core/gateway.h"
#include "engine/counsel/prompts.h"
#include "support/guarded.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

// Other verdicts are worded from their own name, so STRUCTURAL_EXCLUSION would read "structural
// exclusion".
std::string plain_finding(Verdict verdict) {
  if (verdict == Verdict::HARD_VETO) return "a contradiction in conception";
  if (verdict == Verdict::SOFT_FAIL) return "a contradiction in will";
  if (verdict == Verdict::APPROVED) return "permissible";
  return text::lower(text::replace(name_of(verdict), "_", " "));
}

}  // namespace

std::string generate_ledger_draft(std::string_view formal_maxim, Verdict verdict,
                                  const std::vector<std::string>& strained_ends, std::string_view latent_end) {
  const std::string domains = text::join(lists::map(lists::first(strained_ends, 3), pillar_name), ", ");
  const std::string prompt = prompts::ledger_draft.fill({
      {"maxim", formal_maxim},
      {"finding", plain_finding(verdict)},
      {"end", latent_end},
      {"domains", text::or_else(domains, "the manifold")},
  });
  const LlmOptions options{
      .call_type_override = CallType::COUNSEL, .max_tokens = 200, .temperature = 0.2, .thinking = Thinking::NONE};
  std::string draft;
  // When the call assigns nothing, the draft stays empty and the length test below returns it so.
  guarded("[LEDGER DRAFT ERROR]: ", [&] { draft = text::strip(call_llm_text(prompt, options)); });
  // A draft of exactly 20 is dropped too, since the length must exceed 20.
  return text::length(draft) > 20 ? draft : "";
}

}  // namespace orrivane
