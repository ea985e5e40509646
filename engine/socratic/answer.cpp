#include "engine/socratic/answer.h"

#include <algorithm>
#include <set>
#include <vector>

#include "engine/socratic/phrases.h"
#include "support/regex.h"
#include "support/text.h"

namespace orrivane {
namespace {

using Words = std::vector<std::string_view>;

/// A rule or maxim of one's own takes at least this many words: "Nights only." states none.
constexpr std::size_t SHORTEST_WORDING = 3;
using WordSet = std::set<std::string_view, std::less<>>;

/// Every gate hears these as consent.
const Words ORDINARY_CONSENT{
    "yes",         "y",          "yeah",         "yea",       "yep",         "yup",          "aye",
    "ok",          "okay",       "alright",      "all right", "sure",        "absolutely",   "definitely",
    "certainly",   "of course",  "indeed",       "exactly",   "precisely",   "correct",      "right",
    "agreed",      "i agree",    "agree",        "fine",      "good",        "great",        "perfect",
    "accurate",    "fair",       "true",         "spot on",   "sounds good", "sounds right", "looks good",
    "looks right", "that works", "that will do", "that's it", "go ahead",    "proceed",      "confirm",
    "confirmed",   "accept",     "i accept",     "test it",   "run it",      "let's test",   "let's go",
    "do it"};

// The words of consent that a gate's own question gives it, besides the ordinary ones.
// clang-format off
const Words RULE_CONFIRMED{"yes", "y", "proceed", "ready", "confirmed", "confirm", "test it", "test", "correct", "ok",
                           "okay", "go ahead", "go", "run it", "run", "submit", "agreed"};
const Words RATIFIED{
    "yes", "correct", "exactly", "right", "that's it", "that captures it", "that's right", "i agree", "agreed",
    "precisely", "that's the principle", "yes that", "yes, that", "i think so", "i would say so", "fair", "accurate",
    "good maxim", "good formulation", "that will do", "let's test", "let us test", "test it", "no further",
    "no refinement", "you have found", "you have captured", "you have identified", "that is correct",
    "that is accurate", "that is good", "that is a good", "that works", "sounds right", "sounds good",
    "that's correct", "good enough", "that captures", "i accept", "we can test", "ready to test", "confirmed",
    "confirm", "proceed"};
const Words RATED_AGAIN{"again", "retry", "try", "rate", "redo", "more", "carry", "test", "run", "go", "ready",
                        "submit", "proceed", "continue", "confirm", "confirmed"};
const Words PREMISE_SETTLED{
    "yes", "agreed", "correct", "right", "i agree", "that's right", "that is right", "fair", "settle it", "mark it",
    "treat it as settled", "yes, settle", "yes settle", "yes, treat", "confirm", "confirmed", "agree", "settled",
    "captured", "established", "think so", "i think", "sounds right", "good", "exactly"};
const Words OPTIONS_DONE{"that’s all", "thats all", "that's it", "thats it", "those are my", "those are all",
                         "only two", "just two", "ready", "/ready", "begin", "start"};
const Words REASONS_CONFIRMED{"yes", "yeah", "correct", "right", "that's right", "thats right", "accurate", "ok",
                              "okay", "proceed", "continue", "looks good", "good"};
const Words WRAPPED_UP{"yes", "yeah", "sure", "ok", "okay", "correct", "yep", "yup"};
const Words READY_TO_RUN{"ready", "proceed", "run it", "test it", "yes", "yes proceed", "run the test",
                         "run the analysis", "go ahead", "let's go", "let's proceed", "run it now", "do it",
                         "proceed with the analysis"};
const Words SENT{"y", "send", "send it"};
const Words RECONSTRUCTION_ACCEPTED{"y", "yes", "accept", "ok", "okay"};
const Words SEARCH_WITH_GRAPH{"yes", "y", "sure", "ok", "okay", "go ahead", "proceed"};
const Words ADDED_TO_GRAPH{"yes", "yeah", "yep", "sure", "add it", "add this", "add to graph", "commit",
                           "yes please", "sounds good", "go ahead", "do it", "ok", "okay", "add", "i'd like that",
                           "id like that", "i would", "absolutely", "definitely", "great", "y"};
const Words YES{"y"};
// clang-format on

/// The whole answers that a gate's own question gives it, besides the phrases above: a lone "please" adds the
/// maxim, "Please rate it again." doesn't.
const Words ADDED_ALONE{"please"};
const Words NOT_ADDED{"not now",     "skip",           "don't",        "dont",     "no thanks",  "not yet",  "pass",
                      "maybe later", "not interested", "no thank you", "leave it", "never mind", "nevermind"};
const Words NO_WHOLE_ANSWER{};

const Words& own_consent(Awaiting awaiting) {
  switch (awaiting) {
    case Awaiting::RULE_CONFIRMATION:
      return RULE_CONFIRMED;
    case Awaiting::RATIFICATION:
      return RATIFIED;
    case Awaiting::RATING_AGAIN:
      return RATED_AGAIN;
    case Awaiting::PREMISE:
      return PREMISE_SETTLED;
    case Awaiting::OPTIONS_GIVEN:
      return OPTIONS_DONE;
    case Awaiting::REASONS:
      return REASONS_CONFIRMED;
    case Awaiting::WRAP_UP:
      return WRAPPED_UP;
    case Awaiting::READY:
      return READY_TO_RUN;
    case Awaiting::SEND:
      return SENT;
    case Awaiting::RECONSTRUCTION:
      return RECONSTRUCTION_ACCEPTED;
    case Awaiting::SEARCH_CONSENT:
      return SEARCH_WITH_GRAPH;
    case Awaiting::GRAPH_OFFER:
      return ADDED_TO_GRAPH;
    case Awaiting::YES_OR_NO:
      return YES;
  }
  return YES;
}

const Words& whole_consent(Awaiting awaiting) {
  return awaiting == Awaiting::GRAPH_OFFER ? ADDED_ALONE : NO_WHOLE_ANSWER;
}
const Words& whole_refusal(Awaiting awaiting) {
  return awaiting == Awaiting::GRAPH_OFFER ? NOT_ADDED : NO_WHOLE_ANSWER;
}

/// The longest first, so that a phrase is heard whole before a shorter one inside it.
PhraseList consent_at(Awaiting awaiting) {
  Words words = ORDINARY_CONSENT;
  const Words& own = own_consent(awaiting);
  words.insert(words.end(), own.begin(), own.end());
  std::ranges::stable_sort(words, std::greater<>(), &std::string_view::size);
  return PhraseList(words);
}

const PhraseList& consent_words(Awaiting awaiting) {
  static const std::array LISTS{
      consent_at(Awaiting::RULE_CONFIRMATION), consent_at(Awaiting::RATIFICATION),   consent_at(Awaiting::RATING_AGAIN),
      consent_at(Awaiting::PREMISE),           consent_at(Awaiting::OPTIONS_GIVEN),  consent_at(Awaiting::REASONS),
      consent_at(Awaiting::WRAP_UP),           consent_at(Awaiting::READY),          consent_at(Awaiting::SEND),
      consent_at(Awaiting::RECONSTRUCTION),    consent_at(Awaiting::SEARCH_CONSENT), consent_at(Awaiting::GRAPH_OFFER),
      consent_at(Awaiting::YES_OR_NO)};
  return LISTS.at(static_cast<std::size_t>(awaiting));
}

/// Words that open a yes. A line that opens with one is heard as consent or not at all: never as a wording of its own.
const PhraseList YES_OPENERS{"yes",        "y",          "yeah",      "yea",       "yep",       "yup",
                             "aye",        "ok",         "okay",      "alright",   "all right", "sure",
                             "absolutely", "definitely", "certainly", "of course", "indeed",    "exactly",
                             "precisely",  "correct",    "agreed",    "i agree",   "fine"};

const PhraseList REFUSALS{"no",    "n",       "nope",  "nah",    "not",     "never",     "cannot",
                          "don't", "doesn't", "isn't", "won't",  "can't",   "wrong",     "incorrect",
                          "wait",  "hold on", "stop",  "cancel", "not yet", "never mind"};
/// A refusal that opens the line and stands alone in its clause: "No, make it monthly." "No one may…" states a rule.
const Regex OPENS_WITH_REFUSAL(
    R"((?i)^[\s\p{P}]*(?:no|n|nope|nah|not yet|not quite|not really|wait|hold on|stop|wrong|incorrect|never mind|cancel)\s*(?:[,.;:!—–-]|$))");

const PhraseList HEDGES{"not sure", "unsure",  "maybe",     "perhaps",     "don't know", "do not know", "dunno",
                        "no idea",  "hmm",     "hmmm",      "hm",          "um",         "umm",         "uh",
                        "erm",      "i guess", "i suppose", "not certain", "uncertain",  "possibly"};

/// Words that point at what is on the table, say that it is right or what to do with it, or are courtesies: beside
/// consent they add nothing to it.
const WordSet ADDS_NOTHING{
    "it",         "it's",      "that",       "that's",      "thats",     "this",   "these",     "those",   "them",
    "the",        "same",      "rule",       "maxim",       "one",       "ones",   "options",   "choices", "once",
    "on",         "ahead",     "do",         "as",          "is",        "are",    "am",        "stands",  "with",
    "a",          "bit",       "looks",      "sounds",      "to",        "for",    "me",        "all",     "of",
    "i",          "i'm",       "im",         "we",          "we're",     "think",  "really",    "quite",   "very",
    "absolutely", "indeed",    "completely", "entirely",    "totally",   "fully",  "perfectly", "pretty",  "much",
    "enough",     "my",        "our",        "your",        "what",      "how",    "mean",      "meant",   "means",
    "view",       "principle", "wording",    "formulation", "statement", "policy", "captures",  "capture", "captured",
    "sums",       "up",        "say",        "said",        "put",       "see",    "want",      "wanted",  "analysis",
    "test",       "run",       "rate",       "check",       "go",        "again",  "here",      "well",    "works",
    "exactly",    "right",     "good",       "fine",        "correct",   "true",   "us",        "let",     "can",
    "will",       "would",     "have",       "you've",      "got",       "please", "thanks",    "thank",   "you",
    "kindly",     "now",       "just",       "then",        "and",       "so",     "let's",     "lets",    "yes"};

bool adds_nothing(const std::vector<std::string>& words) {
  return std::ranges::all_of(words, [](const std::string& word) { return ADDS_NOTHING.contains(word); });
}

bool is_consent(std::string_view line, Awaiting awaiting) {
  const PhraseList& consent = consent_words(awaiting);
  const std::optional<std::vector<std::string>> beside = consent.words_beside(line);
  // "Is that right", with no question mark, still asks; "Do it." doesn't.
  if (!beside || text::strip(line).ends_with('?') || (opens_with_question_word(line) && !consent.opens(line)))
    return false;
  return adds_nothing(*beside);
}

/// A no, with nothing of its own beside it but words of consent: "That's not right.", "I don't think so."
bool is_refusal(std::string_view line, Awaiting awaiting) {
  if (OPENS_WITH_REFUSAL.found_in(line)) return true;
  const std::optional<std::vector<std::string>> beside = REFUSALS.words_beside(line);
  if (!beside) return false;
  const std::string rest = text::join(*beside, " ");
  return adds_nothing(consent_words(awaiting).words_beside(rest).value_or(*beside));
}

}  // namespace

Answer read_answer(std::string_view line, Awaiting awaiting) {
  const std::vector<std::string> words = plain_words_of(line);
  // A gate's own whole answers come first: "Maybe later." declines the graph offer.
  const std::string whole = text::strip_right(text::lower(text::strip(line)), ".,!?");
  if (text::is_one_of(whole, whole_consent(awaiting))) return Answer::CONSENT;
  if (text::is_one_of(whole, whole_refusal(awaiting))) return Answer::REFUSAL;
  if (words.empty() || HEDGES.found_in(line)) return Answer::NOT_SURE;
  if (is_consent(line, awaiting)) return Answer::CONSENT;
  if (YES_OPENERS.opens(line)) return Answer::NOT_SURE;
  if (is_refusal(line, awaiting)) return Answer::REFUSAL;
  if (is_question(line)) return Answer::QUESTION;
  // Only words that point at what is on the table, with no yes among them, as "Please rate it again." where nothing
  // is rated, or too few to state a rule: an option, though, may be a name.
  if (adds_nothing(words) || (words.size() < SHORTEST_WORDING && awaiting != Awaiting::OPTIONS_GIVEN))
    return Answer::NOT_SURE;
  return Answer::NEW_WORDING;
}

bool only_asks_for(std::string_view line, const PhraseList& requests) {
  if (!requests.affirmed_in(line) || is_question(line) || HEDGES.found_in(line)) return false;
  const std::vector<std::string> beside = requests.words_beside(line).value_or(std::vector<std::string>{});
  const std::string rest = text::join(beside, " ");
  return adds_nothing(consent_words(Awaiting::RATIFICATION).words_beside(rest).value_or(beside));
}

}  // namespace orrivane
