#pragma once

#include <array>
#include <string_view>

#include "engine/socratic/phrases.h"
#include "support/vocabulary.h"

namespace orrivane {

/// What a line says to what waits on the table at a gate: a rule or maxim to confirm, a premise to settle, options or
/// reasons to go on with, a question of the program's.
enum class Answer {
  CONSENT,      ///< A yes in any of its ordinary forms, alone or with words that only point at what is on the table
                ///< or say that it is right: "Yes, that's what I mean.", "Sure, go ahead.", "Absolutely."
  REFUSAL,      ///< A no, alone or before a request for a change that it does not state: "No, make it monthly."
  QUESTION,     ///< It asks something: "Why did it fail?"
  NEW_WORDING,  ///< It states something of its own and does not open with consent: "Staff may go home at ten."
  NOT_SURE,     ///< None of these for sure: "yes but only on weekdays", "maybe", "Yes, though weekly?". The gate asks
                ///< its own question again and changes nothing.
};
constexpr auto names_of(Answer) { return std::array{"consent", "refusal", "question", "new wording", "not sure"}; }

/// What waits for the person's answer. Every such question hears the ordinary yes and no, and some hear words of their
/// own too: "again" asks for a rating again, "ready" ends the list of options.
enum class Awaiting {
  RULE_CONFIRMATION,  ///< The rule proposed for the rights analysis.
  RATIFICATION,       ///< The candidate of the Socratic dialogue.
  RATING_AGAIN,       ///< The confirmed maxim or rule whose rating never came.
  PREMISE,            ///< A premise offered as settled ground.
  OPTIONS_GIVEN,      ///< "Any more options, or say ‘ready’ to begin the comparison."
  REASONS,            ///< The person's reasons, restructured, for the comparison of options.
  WRAP_UP,            ///< The end of an epistemic exploration.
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

/// Reads a line typed in answer to what is `awaiting`. A line that opens with a yes and goes on to say more than that
/// it is right is never a new wording: it is consent or not sure. Safe from many threads.
Answer read_answer(std::string_view line, Awaiting awaiting);

/// Whether the line asks for one of `requests` and says nothing else: beside the request only consent, courtesies and
/// words that point at what is on the table. "OK, let's test it now." asks; "Before you test it, add nights." and
/// "How would we test it?" don't.
bool only_asks_for(std::string_view line, const PhraseList& requests);

}  // namespace orrivane
