/*
 * Picks the notes that tell a person which track they are on. The footnote depends on the track
 * alone, while the mismatch note also needs wording in the answer that belongs to the other track,
 * found by comparing fixed phrases without asking a model.
 */
#include "engine/core/track_notes.h"

#include "engine/core/prompts.h"
#include "support/text.h"

namespace orrivane {
namespace {

// Entries here and in the list below must be in lower case, because the answer is lowered before
// it is compared.
constexpr std::array INDIVIDUAL_FRAMING_SIGNALS{
    "my own conduct",     "my conduct",
    "my own rule",        "my rule",
    "my own behavior",    "my behavior",
    "my behaviour",       "my own behaviour",
    "my own practice",    "what i should do",
    "what i ought to do", "what i ought",
    "whether i should",   "my professional conduct",
    "my personal rule",   "my own professional",
    "my own decision",    "my own choice",
    "it is my decision",  "my moral",
};

constexpr std::array ORG_FRAMING_SIGNALS{
    "our policy",
    "our organization",
    "our organisation",
    "our company",
    "our firm",
    "our institution",
    "as a company",
    "as an organization",
    "as an organisation",
    "the organization should",
    "the organisation should",
    "organizational rule",
    "our collective",
    "our rule",
    "company policy",
    "firm policy",
    "institutional rule",
};

}  // namespace

std::string _track_scope_footnote(Track track) {
  // TEST takes the maxim's footnote, as INDIVIDUAL does.
  return (track == Track::ORGANIZATION ? prompts::rule_footnote : prompts::maxim_footnote).fill();
}

std::string _track_mismatch_note(std::string_view user_input, Track track) {
  const std::string answer = text::lower(user_input);
  if (track == Track::ORGANIZATION && text::contains_any(answer, INDIVIDUAL_FRAMING_SIGNALS)) {
    return "\n\n" + prompts::sounds_like_a_maxim.fill();
  }
  // On this track "Our policy is to refund" holds "our policy" once lowered, and so brings the
  // suggestion. TEST is named in neither condition and gets none.
  if (track == Track::INDIVIDUAL && text::contains_any(answer, ORG_FRAMING_SIGNALS)) {
    return "\n\n" + prompts::sounds_like_a_rule.fill();
  }
  return "";
}

}  // namespace orrivane
