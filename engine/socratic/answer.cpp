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
using WordSet = std::set<std::string_view, std::less<>>;

/// A rule or maxim of one's own takes at least this many words.
constexpr std::size_t SHORTEST_WORDING = 3;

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

// The words of consent that a gate's own question gives it, besides the ordinary ones. None holds a negation.
// clang-format off
const Words RULE_CONFIRMED{"yes", "y", "proceed", "ready", "confirmed", "confirm", "test it", "test", "correct", "ok",
                           "okay", "go ahead", "go", "run it", "run", "submit", "agreed", "that is the rule",
                           "that's the rule", "this is the rule", "that is our rule", "that's our rule"};
const Words RATIFIED{
    "yes", "correct", "exactly", "right", "that's it", "that captures it", "that's right", "i agree", "agreed",
    "precisely", "that's the principle", "yes that", "yes, that", "i think so", "i would say so", "fair", "accurate",
    "good maxim", "good formulation", "that will do", "let's test", "let us test", "test it", "you have found",
    "you have captured", "you have identified", "that is correct", "that is accurate", "that is good",
    "that is a good", "that works", "sounds right", "sounds good", "that's correct", "good enough", "that captures",
    "i accept", "we can test", "ready to test", "confirmed", "confirm", "proceed"};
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
const Words DISTILLED{"yes", "yeah", "sure", "ok", "okay", "correct", "yep", "yup", "distill", "distil",
                      "distill it", "distil it", "distill what we've found", "distil what we've found",
                      "wrap up", "wrap it up", "return to the moral evaluation"};
const Words READY_TO_RUN{"ready", "proceed", "run it", "test it", "yes", "yes proceed", "run the test",
                         "run the analysis", "go ahead", "let's go", "let's proceed", "run it now", "do it",
                         "proceed with the analysis", "that is the rule", "that's the rule", "this is the rule",
                         "that is our rule", "that's our rule"};
const Words SENT{"y", "send", "send it"};
const Words RECONSTRUCTION_ACCEPTED{"y", "yes", "accept", "ok", "okay"};
const Words SEARCH_WITH_GRAPH{"yes", "y", "sure", "ok", "okay", "go ahead", "proceed"};
const Words ADDED_TO_GRAPH{"yes", "yeah", "yep", "sure", "add it", "add this", "add to graph", "commit",
                           "yes please", "sounds good", "go ahead", "do it", "ok", "okay", "add", "i'd like that",
                           "id like that", "i would", "absolutely", "definitely", "great", "y"};
const Words YES{"y"};

/// A no in its ordinary forms.
const Words ORDINARY_REFUSAL{
    "no", "n", "nope", "nah", "no way", "no thanks", "no thank you", "not really", "not quite", "not now",
    "not yet", "absolutely not", "of course not", "certainly not", "definitely not", "surely not", "i don't think so",
    "i do not think so", "i'd rather not", "rather not", "i disagree", "disagree", "i don't agree", "i do not agree",
    "i don't accept", "don't", "do not", "wrong", "incorrect", "not right", "not correct", "never", "cancel",
    "stop", "never mind", "nevermind"};
// The refusals that a gate's own question gives it.
const Words KEPT_GOING{"keep going", "let's keep going", "go on", "carry on", "continue", "not yet"};
const Words NOT_ADDED{"not now", "skip", "no thanks", "not yet", "pass", "not interested", "no thank you",
                      "leave it", "never mind", "nevermind"};
// clang-format on
const Words NO_WORDS{};

/// The whole answers that a gate's own question gives it, read before anything else: a lone "please" adds the maxim,
/// "maybe later" declines it, though a hedge is otherwise no answer.
const Words ADDED_ALONE{"please"};
const Words ADDED_LATER{"maybe later"};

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
      return DISTILLED;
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

/// A question that asks for a yes or a no hears a no; elsewhere a no goes where any line goes: the dialogue hears a
/// no to its candidate or premise as an argument.
bool asks_yes_or_no(Awaiting awaiting) {
  switch (awaiting) {
    case Awaiting::RATIFICATION:
    case Awaiting::PREMISE:
    case Awaiting::READY:
      return false;
    default:
      return true;
  }
}

const Words& own_refusal(Awaiting awaiting) {
  switch (awaiting) {
    case Awaiting::WRAP_UP:
      return KEPT_GOING;
    case Awaiting::GRAPH_OFFER:
      return NOT_ADDED;
    default:
      return NO_WORDS;
  }
}

/// The longest first, so that a phrase is heard whole before a shorter one inside it.
PhraseList longest_first(Words words) {
  std::ranges::stable_sort(words, std::greater<>(), &std::string_view::size);
  return PhraseList(words);
}

PhraseList joined(const Words& ordinary, const Words& own) {
  Words words = ordinary;
  words.insert(words.end(), own.begin(), own.end());
  return longest_first(words);
}

template <typename Make>
const PhraseList& for_each_awaited(Awaiting awaiting, Make make) {
  static const std::array LISTS{
      make(Awaiting::RULE_CONFIRMATION), make(Awaiting::RATIFICATION),   make(Awaiting::RATING_AGAIN),
      make(Awaiting::PREMISE),           make(Awaiting::OPTIONS_GIVEN),  make(Awaiting::REASONS),
      make(Awaiting::WRAP_UP),           make(Awaiting::READY),          make(Awaiting::SEND),
      make(Awaiting::RECONSTRUCTION),    make(Awaiting::SEARCH_CONSENT), make(Awaiting::GRAPH_OFFER),
      make(Awaiting::YES_OR_NO)};
  return LISTS.at(static_cast<std::size_t>(awaiting));
}

const PhraseList& consent_words(Awaiting awaiting) {
  return for_each_awaited(awaiting, [](Awaiting at) { return joined(ORDINARY_CONSENT, own_consent(at)); });
}

const PhraseList& refusal_words(Awaiting awaiting) {
  return for_each_awaited(awaiting, [](Awaiting at) { return joined(ORDINARY_REFUSAL, own_refusal(at)); });
}

const PhraseList HEDGES{"not sure", "unsure",  "maybe",     "perhaps",     "don't know", "do not know", "dunno",
                        "no idea",  "hmm",     "hmmm",      "hm",          "um",         "umm",         "uh",
                        "erm",      "i guess", "i suppose", "not certain", "uncertain",  "possibly",    "probably",
                        "might",    "depends", "wonder",    "kind of",     "sort of",    "i think not"};

/// A negation anywhere in the line: "Yes, don't test it yet." consents to nothing.
const Regex NEGATION(
    R"((?i)(?<![\p{L}\p{N}])(?:no|not|never|cannot|nothing|none|nobody|neither|nor|\p{L}*n['’]t)(?![\p{L}\p{N}]))");

/// Words that point at what is on the table, say what to do with it, or are courtesies: beside consent they add
/// nothing to it. None of them asks.
const WordSet ADDS_NOTHING{
    "it",          "it's",      "that",       "that's",   "thats",   "this",     "these",     "those",     "them",
    "the",         "same",      "rule",       "maxim",    "one",     "ones",     "options",   "choices",   "once",
    "on",          "ahead",     "do",         "as",       "is",      "are",      "am",        "stands",    "with",
    "a",           "bit",       "looks",      "sounds",   "to",      "for",      "me",        "all",       "of",
    "i",           "i'm",       "im",         "we",       "we're",   "think",    "really",    "quite",     "very",
    "absolutely",  "indeed",    "completely", "entirely", "totally", "fully",    "perfectly", "pretty",    "much",
    "enough",      "my",        "our",        "your",     "mean",    "meant",    "view",      "principle", "wording",
    "formulation", "statement", "policy",     "captures", "capture", "captured", "sums",      "up",        "say",
    "said",        "put",       "see",        "want",     "wanted",  "analysis", "test",      "run",       "rate",
    "check",       "go",        "again",      "here",     "well",    "works",    "exactly",   "right",     "good",
    "fine",        "correct",   "true",       "us",       "let",     "can",      "will",      "would",     "have",
    "you've",      "got",       "please",     "thanks",   "thank",   "you",      "kindly",    "now",       "just",
    "then",        "and",       "so",         "let's",    "lets",    "yes",      "graph"};

/// Beside a no, only courtesies and words that point at what is on the table: "No, thank you.", "That's not right."
const WordSet POINTS_ONLY{"it",     "it's",  "that", "that's", "thats", "this", "the",  "rule",   "maxim",
                          "one",    "is",    "i",    "me",     "for",   "now",  "just", "really", "please",
                          "thanks", "thank", "you",  "sorry",  "with",  "at",   "all",  "graph",  "to",
                          "my",     "our",   "yet",  "well",   "so",    "then", "a",    "bit"};

bool only_from(const std::vector<std::string>& words, const WordSet& allowed) {
  return std::ranges::all_of(words, [&](const std::string& word) { return allowed.contains(word); });
}

/// The line doubts, asks or denies: it can be no consent, whatever it holds.
bool holds_back(std::string_view line) {
  return text::contains(line, "?") || HEDGES.found_in(line) || NEGATION.found_in(line);
}

bool is_consent(std::string_view line, Awaiting awaiting) {
  const PhraseList& consent = consent_words(awaiting);
  if (holds_back(line) || (opens_with_question_word(line) && !consent.opens(line))) return false;
  const std::optional<std::vector<std::string>> beside = consent.words_beside(line);
  return beside && only_from(*beside, ADDS_NOTHING);
}

bool is_refusal(std::string_view line, Awaiting awaiting) {
  if (!asks_yes_or_no(awaiting) || text::contains(line, "?") || HEDGES.found_in(line)) return false;
  const std::optional<std::vector<std::string>> beside = refusal_words(awaiting).words_beside(line);
  return beside && only_from(*beside, POINTS_ONLY);
}

}  // namespace

Answer read_answer(std::string_view line, Awaiting awaiting) {
  if (awaiting == Awaiting::GRAPH_OFFER) {
    const std::string whole = text::strip_right(text::lower(text::strip(line)), ".,!?");
    if (text::is_one_of(whole, ADDED_ALONE)) return Answer::CONSENT;
    if (text::is_one_of(whole, ADDED_LATER)) return Answer::REFUSAL;
  }
  if (is_consent(line, awaiting)) return Answer::CONSENT;
  if (is_refusal(line, awaiting)) return Answer::REFUSAL;
  return Answer::NOT_AN_ANSWER;
}

bool may_be_a_wording(std::string_view line) {
  return !is_question(line) && text::words(line).size() >= SHORTEST_WORDING;
}

bool only_asks_for(std::string_view line, const PhraseList& requests) {
  if (!requests.found_in(line) || holds_back(line) || is_question(line)) return false;
  const std::vector<std::string> beside = requests.words_beside(line).value_or(std::vector<std::string>{});
  const std::string rest = text::join(beside, " ");
  return only_from(consent_words(Awaiting::RATIFICATION).words_beside(rest).value_or(beside), ADDS_NOTHING);
}

}  // namespace orrivane
