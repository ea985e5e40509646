#pragma once

#include <array>
#include <string_view>

#include "engine/socratic/phrases.h"
#include "support/vocabulary.h"

namespace orrivane {

/// What a line says to what waits on the table at a gate: a rule or maxim to confirm, a premise to settle, options or
/// reasons to go on with, a question of the program's. Only what cannot mean anything else is an answer; every other
/// line takes the road that its gate gives any line.
enum class Answer {
  CONSENT,        ///< A yes in any of its ordinary forms, with nothing beside it but words that point at what is on
                  ///< the table or courtesies: "Yes, that's our rule.", "Sure, go ahead.", "Absolutely."
  REFUSAL,        ///< Only where the question asks for a yes or a no: a no with nothing of its own beside it: "no",
                  ///< "Absolutely not.", "That's not right."
  NOT_AN_ANSWER,  ///< Anything else: "No, make it monthly.", "Yes, what do you mean", "maybe", "Why did it fail?"
};
constexpr auto names_of(Answer) { return std::array{"consent", "refusal", "not an answer"}; }

/// What waits for the person's answer. Every such question hears the ordinary yes, and a question that asks for a yes
/// or a no the ordinary no; some hear words of their own too: "again" asks for a rating again, "ready" ends the list
/// of options, "keep going" declines the exploration's wrap-up.
enum class Awaiting {
  RULE_CONFIRMATION,  ///< The rule proposed for the rights analysis.
  RATIFICATION,       ///< The candidate of the Socratic dialogue.
  RATING_AGAIN,       ///< The confirmed maxim or rule whose rating never came, or whose test came to no finding.
  PREMISE,            ///< A premise offered as settled ground.
  OPTIONS_GIVEN,      ///< "Any more options, or say ‘ready’ to begin the comparison."
  REASONS,            ///< The person's reasons, restructured, for the comparison of options.
  WRAP_UP,            ///< The end of an epistemic exploration: "distill it" or "keep going".
  READY,              ///< The organisation rule whose readiness summary the web dialogue gave.
  SEND,               ///< A short line that may be a slip, before it is sent.
  RECONSTRUCTION,     ///< A maxim's reconstruction, offered before it is tested in its place.
  SEARCH_CONSENT,     ///< Whether a web search may use the person's graph.
  GRAPH_OFFER,        ///< A tested maxim, offered for the person's graph.
  YES_OR_NO,          ///< Any other question that asks for a yes or a no: "Create this project in the graph? (y/n): "
};
constexpr auto names_of(Awaiting) {
  return std::array{"rule confirmation", "ratification", "rating again", "premise", "options given",
                    "reasons",           "wrap-up",      "ready",        "send",    "reconstruction",
                    "search consent",    "graph offer",  "yes or no"};
}

/// Reads a line typed in answer to what is `awaiting`. Consent holds no question mark, no word that asks, no hedge
/// and no negation; a refusal is heard only where `awaiting` asks for a yes or a no. Safe from many threads.
Answer read_answer(std::string_view line, Awaiting awaiting);

/// Whether a line that is no answer may be shown back as a wording of the person's own, to be confirmed before it is
/// used: it asks nothing and is long enough to state a rule ("hmm" and "Nights only" state none). Nothing is taken
/// for a wording without that confirmation.
bool may_be_a_wording(std::string_view line);

/// Whether the line asks for one of `requests` and says nothing else: beside the request only consent, courtesies and
/// words that point at what is on the table. "OK, let's test it now." asks; "Before you test it, add nights." and
/// "How would we test it?" don't.
bool only_asks_for(std::string_view line, const PhraseList& requests);

}  // namespace orrivane
