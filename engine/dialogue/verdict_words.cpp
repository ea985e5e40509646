/*
 * Finds the words for a verdict code in two constant tables, one of short labels and one of
 * opening sentences. A row holds a wording for each kind of track, and `wording_of` picks the
 * column. The two lookups built on it treat a missing wording differently: the label falls back on
 * the code itself, the prefix on an empty text.
 */
#include "engine/dialogue/verdict_words.h"

#include <span>

#include "support/text.h"

namespace orrivane {

namespace {

/// An empty text is no entry.
struct Wording {
  // The key of the row, compared exactly, letter case included.
  std::string_view decision;
  std::string_view individual;
  std::string_view organization;
};

// A code with a blank column, or with no row, is shown as it is: “ASYMMETRIC” on the individual
// track, and “TRANSDUCER_ERROR” on both.
constexpr Wording VERDICT_LABELS[]{
    {"HARD_VETO", "Contradiction in Conception", "Contrary to Right"},
    {"SOFT_FAIL", "Contradiction in Will", "Contrary to Equity"},
    {"APPROVED", "Permissible", "In Accord with Right"},
    {"PERMITTED", "Permissible", "In Accord with Right"},
    {RIGHTS_CONFLICT, "Rights Conflict", "Rights Conflict"},
    {"STRUCTURAL_EXCLUSION", "", "Structural Exclusion"},
    {"DISPROPORTIONATE", "", "Disproportionate Burden"},
    {"ASYMMETRIC", "", "Asymmetric Burden"},
    {"COEXISTS", "", "In Accord with Right"},
};

// `untested_sentence` shows this text by itself, through `_verdict_prefix`, so it has to make
// sense without a reply after it.
constexpr std::string_view NOT_RATED =
    "[SYSTEM]: The physics engine could not map structural impacts for this maxim — the consequence simulation did not "
    "produce enough structural information. This is not an approval. Please rephrase the maxim and try again.";

/// The same of a rule, which stays on the table to be tested again as it stands: nothing in it asks for a rephrasing.
constexpr std::string_view RULE_NOT_RATED =
    "[SYSTEM]: The physics engine could not map structural impacts for this rule — the consequence simulation did not "
    "produce enough structural information. This is not an approval of the rule.";

// APPROVED and PERMITTED have no row, and that is what keeps their prefix empty. COEXISTS does
// have one, so a rule that passes with that code still opens with a sentence.
constexpr Wording VERDICT_PREFIX[]{
    {"HARD_VETO",
     "This maxim produces a contradiction in conception — it cannot be universalized without destroying its own "
     "conditions.",
     "This policy is contrary to right — it cannot coexist with universal external freedom."},
    {"SOFT_FAIL", "This maxim produces a contradiction in the will — its universalization cannot be rationally willed.",
     "This policy is contrary to equity — it strains the rightful order without categorical prohibition."},
    {RIGHTS_CONFLICT, "This principle cannot coexist with the established ends of other stakeholders.",
     "This policy cannot coexist with the established ends of other stakeholders."},
    {"STRUCTURAL_EXCLUSION", "",
     "The engine has detected that this rule structurally eliminates all declared freedom paths for at least one "
     "member."},
    {"DISPROPORTIONATE", "", "The engine has detected severely disproportionate freedom reduction across members."},
    {"ASYMMETRIC", "", "The engine has detected measurably asymmetric freedom reduction across members."},
    {"COEXISTS", "", "The engine finds no structural interference with members’ declared ends."},
    {"TRANSDUCER_ERROR", NOT_RATED, RULE_NOT_RATED},
};

// The result points into constant tables of literals, so it stays valid while the program runs.
std::string_view wording_of(std::span<const Wording> table, std::string_view decision, Track track) {
  // The first match wins: a second row with the same code would not be reached.
  const auto row = std::ranges::find(table, decision, &Wording::decision);
  // An unknown code and a blank column look the same to the callers.
  if (row == table.end()) return "";
  return track == Track::ORGANIZATION ? row->organization : row->individual;
}

}  // namespace

std::string _verdict_display_label(std::string_view decision, Track track) {
  return text::or_else(wording_of(VERDICT_LABELS, decision, track), decision);
}

std::string _verdict_prefix(std::string_view decision, Track track) {
  const std::string_view sentence = wording_of(VERDICT_PREFIX, decision, track);
  // The blank line is added only to a real sentence; otherwise a reply without a prefix would
  // begin with two line breaks.
  return sentence.empty() ? "" : fmt::format("{}\n\n", sentence);
}

std::string determination_line(std::string_view decision, Track track, std::string_view maxim) {
  // Writes the code and not its label, as in [DETERMINATION]: APPROVED | Maxim: "Keep promises".
  return fmt::format("[DETERMINATION]: {} | {}: \"{}\"", decision, track == Track::ORGANIZATION ? "Rule" : "Maxim",
                     maxim);
}

}  // namespace orrivane
