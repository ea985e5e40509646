#include "engine/socratic/answer.h"

#include <algorithm>

#include "engine/socratic/phrases.h"
#include "support/lists.h"
#include "support/ordered_map.h"
#include "support/regex.h"
#include "support/text.h"

namespace orrivane {
namespace {

/// A rule or maxim of one's own takes at least this many words.
constexpr std::size_t SHORTEST_WORDING = 3;

/// The answers that ask for the test, heard wherever a test or an analysis waits.
const AnswerWords TEST_NOW{"test it",       "run it",         "run the test",  "test it now", "run it now",
                           "let's test",    "let us test it", "yes test it",   "ok test it",  "test that",
                           "test that one", "test this",      "test this one", "run that"};
/// The answers that take a rule as it stands.
const AnswerWords THE_RULE{"that is the rule",
                           "that's the rule",
                           "this is the rule",
                           "that is our rule",
                           "that's our rule",
                           "yes that's our rule",
                           "yes that's the rule",
                           "yes that is the rule",
                           "run the analysis",
                           "proceed",
                           "ready",
                           "submit"};

/// What a candidate's gate hears as its own consent; a maxim whose rating never came hears it too, since that asks
/// for the same consent again, and so does the rule put to its proposer.
const AnswerWords THE_MAXIM{"that captures it",     "that's the principle", "that's my maxim", "that is my maxim",
                            "yes that is my maxim", "yes that's my maxim",  "i think so",      "ready to test",
                            "good enough",          "that's the one"};

/// The dialogue's whole requests: a line that is, whole, one of these or a run of them speaks to the program, and is
/// never content at any gate. The gate that waits hears one as its own answer only where it lists it. A request is a
/// whole form, never a word: "Let me think." is one, and "Let me think about the night shift." is content.
// clang-format off
const AnswerWords REQUESTS{
    "run the test again", "run it again", "test it again", "try it again", "try again", "do it again", "test again",
    "again", "once more", "one more time", "retry", "do it", "please do", "wait", "hold on", "wait a moment",
    "wait a minute", "wait a second", "wait a sec", "hang on", "hang on a second", "hang on a sec", "hang on a minute",
    "hold on a second", "hold on a sec", "hold on a minute", "one moment", "one sec", "one second", "just a moment",
    "just a minute", "just a second", "just a sec", "give me a sec", "give me a second", "give me a minute",
    "give me a moment", "let me think", "let me think about it", "let me see", "let me check", "let me check it",
    "let me think it over", "whatever you think", "whatever you say", "whatever", "up to you", "it's up to you",
    "you decide", "you choose", "your call", "as you like", "as you wish", "say again", "say that again",
    "come again", "repeat that", "repeat it", "pardon", "what", "sorry what", "what do you mean", "what does that mean",
    "what does it mean", "can you explain", "explain", "explain that", "explain it", "check it again", "continue", "stop", "stop for a moment",
    "done", "i'm done", "exit", "quit", "next", "go on", "carry on", "keep going", "ready", "begin", "start",
    "start over", "proceed", "skip", "skip it", "don't", "do not", "don't do it", "don't run it", "don't run it again",
    "don't test it", "don't test it again", "not again", "drop it", "go back", "back",
    "undo", "undo it", "undo that", "not now", "not yet", "later", "maybe later", "run it", "test it", "run the test",
    "test it now", "run it now", "hmm", "hm", "hmmm", "mm", "um", "umm", "uh", "er", "erm", "huh", "eh", "ah"};
/// Hedges, which commit to nothing: never content, and an answer only where a gate lists one ("i think so").
const AnswerWords HEDGES{
    "i guess so", "i guess", "guess so", "i think so", "i suppose so", "i suppose", "i believe so", "maybe",
    "maybe so", "perhaps", "probably", "possibly", "could be", "not sure", "i'm not sure", "i don't know", "dunno",
    "i think", "why not"};
// clang-format on

/// The words that join the forms of a run without a mark between them: "yes but no", "ok so".
const AnswerWords JOINERS{"but", "or", "so"};
/// The only forms of one word that a run takes without a mark after them: "ok ok", "hmm okay". Any other word makes
/// its line content as it stands: "Do it right.", "Do it later.".
const AnswerWords INTERJECTIONS{"yes",    "yeah", "yep", "yup", "ok", "okay", "sure", "no",  "nope", "nah", "please",
                                "thanks", "wait", "hmm", "hm",  "um", "uh",   "er",   "erm", "oh",   "well"};

/// Forms said in irony as readily as plainly, with or without commas between their words: never an answer.
const AnswerWords IRONY{"yeah right", "oh sure", "sure sure", "yeah yeah", "right right", "oh yeah", "oh right"};

/// `first`, then each of `more`.
template <typename... More>
AnswerWords with(AnswerWords first, const More&... more) {
  (first.insert(first.end(), more.begin(), more.end()), ...);
  return first;
}

// clang-format off

const AnswerLists LISTS{
    .consent = {"yes", "y", "yeah", "yea", "yep", "yup", "aye", "ok", "okay", "alright", "all right", "sure",
                "absolutely", "definitely", "certainly", "of course", "indeed", "exactly", "precisely", "correct",
                "that's correct", "that is correct", "right", "that's right", "that is right", "yes that's right",
                "agreed", "i agree", "fine", "fine by me", "good", "perfect", "spot on", "sounds good", "sounds right",
                "looks good", "looks right", "that works", "that will do", "that's it", "yes that's it",
                "yes exactly", "go ahead", "go for it", "please proceed", "confirm", "confirmed", "yes please",
                "yes that's what i mean", "that's what i mean", "yes that is what i mean", "let's test it",
                "let's go", "do it", "sounds right to me", "sounds good to me", "looks good to me",
                "looks right to me", "sure thing", "that's fine", "that is fine", "works for me", "fair enough",
                "yes it does", "yes it is", "you got it", "👍"},
    .refusal = {"no", "n", "nope", "nah", "no way", "no thanks", "no thank you", "not really", "not at all",
                "no not at all", "not quite", "absolutely not", "of course not", "certainly not", "definitely not",
                "i don't think so", "i do not think so", "i'd rather not", "rather not", "i disagree",
                "i don't agree", "i do not agree", "that's not right", "that is not right", "not right",
                "that's wrong", "wrong", "incorrect", "not correct", "not exactly", "no it doesn't", "no it isn't"},
    .cancel = {"stop", "cancel", "never mind", "nevermind", "forget it", "cancel it", "stop it"},
    .courtesy = {"please", "thanks", "thank you", "thank you very much", "cheers", "sorry", "oh", "well", "then"},
    .irony = IRONY,
    .requests = REQUESTS,
    .hedges = HEDGES,
    .gates = {
        {Awaiting::RULE_CONFIRMATION, Ordinary::YES_AND_NO, with(THE_RULE, TEST_NOW, THE_MAXIM), {}},
        {Awaiting::RATIFICATION, Ordinary::YES_ONLY, with(THE_MAXIM, TEST_NOW), {}},
        {Awaiting::RATING_AGAIN, Ordinary::YES_AND_NO,
         with({"again", "try again", "retry", "rate it again", "test it again", "run it again", "try it again",
               "try once more", "once more", "one more time", "ready", "submit", "proceed", "continue",
               "run the test again", "do it again", "test again", "go again"},
              TEST_NOW, THE_MAXIM),
         {}},
        {Awaiting::PREMISE, Ordinary::YES_ONLY,
         {"settle it", "mark it", "treat it as settled", "yes settle it", "yes treat it as settled", "settled",
          "i think so", "agree"},
         {}},
        {Awaiting::OPTIONS_GIVEN, Ordinary::REVERSED,
         {"ready", "/ready", "that's all", "thats all", "that's it", "thats it", "that's everything", "those are all",
          "those are my options", "only two", "just two", "no more", "no more options", "none", "begin", "start",
          "let's begin", "let's start"},
         {"not yet", "one more", "there's more", "there are more", "yes there are", "yes one more"}},
        {Awaiting::REASONS, Ordinary::YES_AND_NO,
         {"continue", "proceed", "accurate", "thats right", "that captures it", "yes that captures it",
          "that's my reasoning"},
         {"correct me", "no correct me"}},
        {Awaiting::WRAP_UP, Ordinary::YES_AND_NO,
         {"distill it", "distil it", "distill", "distil", "distill what we've found", "distil what we've found",
          "wrap up", "wrap it up", "yes distill it", "return to the moral evaluation"},
         {"keep going", "let's keep going", "go on", "carry on", "continue", "not yet"}},
        {Awaiting::READY, Ordinary::YES_ONLY,
         with(THE_RULE, TEST_NOW, AnswerWords{"let's proceed", "yes proceed", "proceed with the analysis"}), {}},
        {Awaiting::SEND, Ordinary::YES_AND_NO, {"send", "send it"}, {"don't send it", "don't send"}},
        {Awaiting::RECONSTRUCTION, Ordinary::YES_AND_NO, with({"accept", "accept it", "i accept"}, TEST_NOW),
         {"keep mine", "test mine", "keep the original", "test the original"}},
        {Awaiting::SEARCH_CONSENT, Ordinary::YES_AND_NO, {"use it", "use my graph"}, {"don't use it"}},
        {Awaiting::GRAPH_OFFER, Ordinary::YES_AND_NO,
         {"please", "add it", "add this", "add it to my graph", "yes add it to my graph", "add to graph", "add",
          "commit", "i'd like that", "yes add it"},
         {"maybe later", "not now", "skip", "pass", "not yet", "leave it", "not interested"}},
        {Awaiting::YES_OR_NO, Ordinary::YES_AND_NO, {}, {}},
    }};
// clang-format on

// clang-format off

const std::vector<GateRow> GATES{
    {AnswerGate::PROPOSED_RULE, "the proposed rule of an organisation", Awaiting::RULE_CONFIRMATION,
     "a yes or its consents (and a candidate's), a no (asks what to adjust), a cancel", {},
     "lets the rule go, and no later yes tests it", Otherwise::MODELS_TURN},
    {AnswerGate::CANDIDATE, "a candidate maxim or rule", Awaiting::RATIFICATION, "a yes or its consents", {},
     "is the model's to read, as any line", Otherwise::MODELS_TURN},
    {AnswerGate::TEST_AGAIN, "a maxim or rule whose test came to no verdict", Awaiting::RATING_AGAIN,
     "a yes or \"test it again\" (runs it again), a no (asked again), a cancel", {},
     "lets it go untested, and nothing is left to test again", Otherwise::SHOWN_BACK, {}, true},
    {AnswerGate::PREMISE, "a premise offered as settled", Awaiting::PREMISE, "a yes or its consents (settles it)", {},
     "is the model's to read, as any line", Otherwise::MODELS_TURN},
    {AnswerGate::OPTIONS, "/decide's options", Awaiting::OPTIONS_GIVEN,
     "a no or its words to end the list, a yes for more, a cancel", {"done", "exit"}, "ends /decide",
     Otherwise::CONTENT, {"keep going", "go back", "start over"}},
    {AnswerGate::REASONS, "/decide's reasons", Awaiting::REASONS,
     "a yes (assesses), a no or \"correct me\" (asks what to correct), a cancel", {"done", "exit"}, "ends /decide",
     Otherwise::CONTENT},
    {AnswerGate::ARGUMENTS, "/decide's \"tell me your reasoning\"", std::nullopt, "a cancel", {"done", "exit"},
     "ends /decide", Otherwise::CONTENT},
    {AnswerGate::WRAP_UP, "the end of an exploration", Awaiting::WRAP_UP,
     "a yes or \"distill it\", a no or \"keep going\", a cancel", {}, "distils nothing; the exploration goes on",
     Otherwise::MODELS_TURN},
    {AnswerGate::READINESS, "the readiness summary of a rule", Awaiting::READY, "a yes or its consents", {},
     "is the model's to read, as any line", Otherwise::MODELS_TURN},
    {AnswerGate::SEND, "\"Send?\" before a few words", Awaiting::SEND,
     "a yes or \"send\", a no or \"don't send\", a cancel", {}, "lets the line go unsent", Otherwise::ASKED_AGAIN},
    {AnswerGate::RECONSTRUCTION, "a reconstruction", Awaiting::RECONSTRUCTION,
     "a yes or \"accept\" (tests it), a no or \"keep mine\" (tests yours), a cancel, an empty line (accepts it)", {},
     "tests nothing", Otherwise::SHOWN_BACK, {}, true},
    {AnswerGate::SEARCH_CONSENT, "whether a search may use your graph", Awaiting::SEARCH_CONSENT,
     "a yes or \"use it\", a no or \"don't use it\", a cancel", {"never"}, "searches nothing",
     Otherwise::ASKED_AGAIN},
    {AnswerGate::GRAPH_OFFER, "adding a tested maxim to your graph", Awaiting::GRAPH_OFFER,
     "a yes or \"add it\", a no or \"skip\", a cancel", {}, "adds nothing, and says so", Otherwise::ASKED_AGAIN},
    {AnswerGate::EXPLORER_CANDIDATE, "a candidate end of the Explorer", Awaiting::YES_OR_NO,
     "a yes (approves it), a cancel; \"approve all\" once two are approved, else it is a change",
     {"approve", "approve all", "approveall", "skip", "done", "exit"},
     "lets the candidate go, as a skip", Otherwise::CONTENT},
    {AnswerGate::DEPTH_MENU, "the Explorer's depth menu", std::nullopt,
     "an empty line (the depth of your settings), a cancel", {"1", "2", "3"}, "ends /explore before it begins",
     Otherwise::CONTENT},
    {AnswerGate::EXPLORER_QUESTION, "a question of the Explorer", std::nullopt,
     "\"ready\" (distils what was found), \"done\" (leaves it), a cancel", {"ready", "done"},
     "ends the exploration, and nothing is written to your graph", Otherwise::CONTENT, {"keep going", "go back"}},
    {AnswerGate::CLARIFICATION, "what the model's reasoning after a test missed", Awaiting::YES_OR_NO,
     "an empty line or a yes (the verdict stands), a no (asked again), a cancel", {},
     "lets the correction go, and the verdict stands", Otherwise::SHOWN_BACK},
    {AnswerGate::CLAIM, "a claim of a premise, stated or revised", std::nullopt,
     "an empty line (the claim stands as it was), a cancel", {}, "keeps the claim as it was", Otherwise::CONTENT},
    {AnswerGate::YES_OR_NO, "every other (y/n) of the terminal", Awaiting::YES_OR_NO, "a yes, a no, a cancel", {},
     "does nothing of what was asked, and says so", Otherwise::ASKED_AGAIN},
};

// clang-format on

bool listed(const AnswerWords& words, std::string_view part) { return std::ranges::find(words, part) != words.end(); }

/// The line folded and split into its parts; none is empty.
std::vector<std::string> parts_of(std::string_view line) {
  static const Regex SEPARATORS(R"((?:[,.;!…]|—|–|\s-+\s|(?<!\S)and(?!\S)))");
  static const Regex BLANKS(R"(\s+)");
  const std::string folded = text::replace(text::replace(text::lower(line), "’", "'"), "‘", "'");
  std::vector<std::string> parts;
  for (const std::string& piece : SEPARATORS.split(folded)) {
    std::string part = text::strip(BLANKS.replace(piece, " "));
    if (!part.empty()) parts.push_back(std::move(part));
  }
  return parts;
}

/// The words of a folded text, each without the marks around it: "okay?" is "okay", "/ready" is "ready", "👍" stays.
std::vector<std::string_view> words_in(std::string_view folded) {
  static const Regex WORD(R"([^\s\p{P}](?:\S*[^\s\p{P}])?)");
  std::vector<std::string_view> words;
  for (const Match& word : WORD.find_all(folded)) words.push_back(folded.substr(word.begin, word.end - word.begin));
  return words;
}

/// What the words of a part come to, less what only carries them, with each of the dialogue's verbs in its plain form
/// and every way of saying "again" as that: "try it once more" and "please try that again" are "try again", "rerun
/// it" is "run again", "let's run the test" is "run test". Empty when only carriers are left.
std::string gist_of(std::string_view folded) {
  static const AnswerWords ONLY_CARRY{"it",  "this",   "that", "the", "a",   "an",  "us",    "let's", "lets",
                                      "let", "please", "just", "now", "you", "can", "could", "would"};
  static const OrderedMap<std::string_view> PLAIN{
      {"running", "run"},       {"runs", "run"},          {"ran", "run"},
      {"rerun", "run again"},   {"tests", "test"},        {"testing", "test"},
      {"tested", "test"},       {"retest", "test again"}, {"tries", "try"},
      {"trying", "try"},        {"tried", "try"},         {"retry", "try again"},
      {"retries", "try again"}, {"retried", "try again"}, {"redo", "do again"},
      {"does", "do"},           {"doing", "do"},          {"did", "do"}};
  const std::vector<std::string_view> words = words_in(folded);
  std::vector<std::string_view> gist;
  for (std::size_t at = 0; at < words.size(); ++at) {
    const auto next = [&](std::size_t ahead) { return at + ahead < words.size() ? words[at + ahead] : ""; };
    std::string_view word = words[at];
    if (word == "once" && (next(1) == "more" || next(1) == "again")) {
      word = "again";
      at += 1;
    } else if (word == "one" && next(1) == "more" && next(2) == "time") {
      word = "again";
      at += 2;
    } else if (listed(ONLY_CARRY, word)) {
      continue;
    } else if (const std::string_view* plain = PLAIN.find(word)) {
      word = *plain;
    }
    const std::size_t blank = word.find(' ');
    gist.push_back(word.substr(0, blank));
    if (blank != std::string_view::npos) gist.push_back(word.substr(blank + 1));
    if (gist.size() > 1 && gist.back() == "again" && gist[gist.size() - 2] == "again") gist.pop_back();
  }
  return text::join(gist, " ");
}

/// What the answers of each gate's own lists come to, in the order of `Awaiting`.
struct GateGists {
  std::vector<std::string> consent;
  std::vector<std::string> refusal;
};

const std::vector<GateGists>& gate_gists() {
  static const std::vector<GateGists> GISTS = [] {
    std::vector<GateGists> gists;
    const auto of = [](const AnswerWords& phrases) {
      std::vector<std::string> found;
      for (const std::string_view phrase : phrases) {
        if (std::string gist = gist_of(phrase); !gist.empty()) found.push_back(std::move(gist));
      }
      return found;
    };
    for (const GateAnswers& gate : LISTS.gates) gists.push_back({of(gate.consent), of(gate.refusal)});
    return gists;
  }();
  return GISTS;
}

enum class Part { CONSENT, REFUSAL, CANCEL, COURTESY, OTHER };

/// A part that comes, less what only carries it, to one of the gate's own answers is that answer: "try it once more"
/// where "try again" is listed. A part that asks comes to none.
Part read_gist(std::string_view part, const GateAnswers& gate) {
  if (text::contains(part, "?")) return Part::OTHER;
  const std::string gist = gist_of(part);
  if (gist.empty()) return Part::OTHER;
  const GateGists& gists = gate_gists().at(static_cast<std::size_t>(gate.at));
  if (lists::contains(gists.consent, gist)) return Part::CONSENT;
  if (lists::contains(gists.refusal, gist)) return Part::REFUSAL;
  return Part::OTHER;
}

/// What one part is at `gate`: the gate's own lists are heard before the ordinary ones, and what a part of the
/// dialogue's own words comes to last.
Part read_part(std::string_view part, const GateAnswers& gate) {
  if (listed(gate.consent, part)) return Part::CONSENT;
  if (listed(gate.refusal, part)) return Part::REFUSAL;
  if (listed(LISTS.courtesy, part)) return Part::COURTESY;
  const bool yes = listed(LISTS.consent, part);
  const bool no = listed(LISTS.refusal, part);
  switch (gate.ordinary) {
    case Ordinary::YES_ONLY:
      return yes ? Part::CONSENT : read_gist(part, gate);
    case Ordinary::YES_AND_NO:
      break;
    case Ordinary::REVERSED:
      if (yes) return Part::REFUSAL;
      if (no) return Part::CONSENT;
      break;
  }
  if (yes) return Part::CONSENT;
  if (no) return Part::REFUSAL;
  return listed(LISTS.cancel, part) ? Part::CANCEL : read_gist(part, gate);
}

/// The part less a courtesy before or after it: "proceed" of "please proceed", "ok" of "ok thanks".
std::string_view without_courtesy(std::string_view part) {
  for (const std::string_view courtesy : LISTS.courtesy) {
    if (part.size() > courtesy.size() && part.starts_with(courtesy) && part[courtesy.size()] == ' ')
      return part.substr(courtesy.size() + 1);
    if (part.size() > courtesy.size() && part.ends_with(courtesy) && part[part.size() - courtesy.size() - 1] == ' ')
      return part.substr(0, part.size() - courtesy.size() - 1);
  }
  return part;
}

/// A part with a courtesy before or after it is read as the part alone.
Part read_courteous_part(std::string_view part, const GateAnswers& gate) {
  const Part whole = read_part(part, gate);
  return whole == Part::OTHER ? read_part(without_courtesy(part), gate) : whole;
}

const GateAnswers& gate_of(Awaiting awaiting) { return LISTS.gates.at(static_cast<std::size_t>(awaiting)); }

/// The words of a part split into a run of pieces, each whole one that `is_a_piece` takes or a joiner between them
/// ("ok ok", "yes but no", "yes please test it"), and the joiners left out; nothing when no such run makes the part.
/// A piece of one word is an interjection.
template <typename IsAPiece>
std::vector<std::string> run_of(std::string_view part, const IsAPiece& is_a_piece) {
  const std::vector<std::string_view> words = words_in(part);
  const std::size_t count = words.size();
  const auto piece_of = [&](std::size_t begin, std::size_t end) {
    return text::join(std::vector(words.begin() + static_cast<std::ptrdiff_t>(begin),
                                  words.begin() + static_cast<std::ptrdiff_t>(end)),
                      " ");
  };
  // `from[end]` is where the last piece of a run of the first `end` words begins; `NONE` where no run ends there.
  constexpr std::size_t NONE = std::string::npos;
  std::vector<std::size_t> from(count + 1, NONE);
  std::vector<bool> joins(count + 1, false);
  for (std::size_t end = 1; end <= count; ++end) {
    for (std::size_t begin = 0; begin < end; ++begin) {
      if (begin > 0 && from[begin] == NONE) continue;
      const std::string piece = piece_of(begin, end);
      const bool joiner = begin > 0 && end < count && listed(JOINERS, piece);
      const bool may_be_a_piece = end - begin > 1 || listed(INTERJECTIONS, piece);
      if (joiner || (may_be_a_piece && is_a_piece(piece))) {
        from[end] = begin;
        joins[end] = joiner;
        break;
      }
    }
  }
  if (count < 2 || from[count] == NONE || from[count] == 0) return {};
  std::vector<std::string> pieces;
  for (std::size_t end = count; end > 0; end = from[end]) {
    if (!joins[end]) pieces.push_back(piece_of(from[end], end));
  }
  std::ranges::reverse(pieces);
  return pieces;
}

/// The line's parts, each that is no answer at `gate` as it stands read again as a run of answers when it is one:
/// "ok ok" is "ok" and "ok", "yes please test it" is "yes please" and "test it".
std::vector<std::string> answer_parts(const TypedLine& line, const GateAnswers& gate) {
  std::vector<std::string> parts;
  for (const std::string& part : line.parts()) {
    std::vector<std::string> pieces;
    if (read_courteous_part(part, gate) == Part::OTHER) {
      pieces = run_of(part, [&](std::string_view piece) { return read_courteous_part(piece, gate) != Part::OTHER; });
    }
    if (pieces.empty()) {
      parts.push_back(part);
    } else {
      std::ranges::move(pieces, std::back_inserter(parts));
    }
  }
  return parts;
}

/// The parts, read together, say a form of irony: "Yeah, right.", "Oh sure", "Sure, sure, go ahead.".
bool is_ironic(const std::vector<std::string>& parts) {
  const std::string said = " " + text::join(parts, " ") + " ";
  return std::ranges::any_of(LISTS.irony,
                             [&](std::string_view form) { return text::contains(said, fmt::format(" {} ", form)); });
}

/// The gists of the dialogue's requests and hedges: "let me think" is "me think", "run it again" is "run again".
const std::vector<std::string>& request_gists() {
  static const std::vector<std::string> GISTS = [] {
    std::vector<std::string> gists;
    for (const AnswerWords* list : {&LISTS.requests, &LISTS.hedges}) {
      for (const std::string_view form : *list) {
        if (std::string gist = gist_of(form); !gist.empty()) gists.push_back(std::move(gist));
      }
    }
    return gists;
  }();
  return GISTS;
}

/// `said`, as the words of a part without their marks, is one whole form that speaks to the program at `gate`: an
/// ordinary answer, a cancel, a courtesy, a request about the dialogue, a hedge, one of the gate's own answers, or an
/// answer of several words that another gate lists ("good enough", "not now"). A single word that only another gate
/// lists ("accept", "submit", "pass") is content here.
bool is_a_form(std::string_view said, const GateAnswers& gate) {
  if (listed(LISTS.consent, said) || listed(LISTS.refusal, said) || listed(LISTS.cancel, said) ||
      listed(LISTS.courtesy, said) || listed(LISTS.requests, said) || listed(LISTS.hedges, said) ||
      listed(gate.consent, said) || listed(gate.refusal, said))
    return true;
  return text::contains(said, " ") && std::ranges::any_of(LISTS.gates, [&](const GateAnswers& other) {
           return listed(other.consent, said) || listed(other.refusal, said);
         });
}

/// The part speaks to the program at `gate`: whole, with or without a courtesy, it is one form (`is_a_form`), comes
/// less what only carries it to a request or to one of the gate's own answers ("Let's try that one more time."), or is
/// a run of forms ("ok ok", "hang on, let me think", "yes but no"). No single word in it makes it so.
bool speaks_to_the_program(std::string_view part, const GateAnswers& gate) {
  const std::string said = text::join(words_in(part), " ");
  if (said.empty()) return false;
  const auto whole = [&](std::string_view form) {
    return is_a_form(form, gate) || is_a_form(without_courtesy(form), gate);
  };
  if (whole(said)) return true;
  const std::string gist = gist_of(said);
  if (!gist.empty() && lists::contains(request_gists(), gist)) return true;
  if (read_gist(part, gate) != Part::OTHER) return true;
  return !run_of(said, [&](std::string_view piece) { return is_a_form(piece, gate); }).empty();
}

/// Each part is, whole, one of `forms` or a courtesy, and one at least is one of `forms`.
bool parts_say_only(const std::vector<std::string>& parts, const AnswerWords& forms) {
  bool said = false;
  for (const std::string& part : parts) {
    const bool form = listed(forms, part) || listed(forms, without_courtesy(part));
    if (!form && !listed(LISTS.courtesy, part)) return false;
    said = said || form;
  }
  return said;
}

}  // namespace

TypedLine::TypedLine(std::string_view typed)
    : typed_(text::strip(typed)),
      parts_(parts_of(typed_)),
      unslashed_(typed_.starts_with('/') ? parts_of(std::string_view(typed_).substr(1)) : parts_),
      asks_(is_question(typed_)) {
  for (const std::string& part : parts_) {
    for (const std::string_view word : words_in(part)) words_.emplace_back(word);
  }
}

bool TypedLine::is_a_command() const {
  return typed_.size() > 1 && typed_.front() == '/' && std::isalpha(static_cast<unsigned char>(typed_[1]));
}

const AnswerLists& answer_lists() { return LISTS; }

std::string requests_markdown() {
  return text::join(lists::map(LISTS.requests, [](std::string_view form) { return fmt::format("`{}`", form); }), ", ");
}

const std::vector<GateRow>& gate_table() { return GATES; }

const GateRow& row_of(AnswerGate gate) { return GATES.at(static_cast<std::size_t>(gate)); }

std::string gate_table_markdown() {
  const auto listing = [](const AnswerWords& words) {
    return text::join(lists::map(words, [](std::string_view word) { return fmt::format("`{}`", word); }), ", ");
  };
  std::string table =
      "| where the dialogue waits | what it hears | its own words | a cancel | a whole request | content |\n"
      "|---|---|---|---|---|---|\n";
  for (const GateRow& gate : GATES) {
    const bool models = gate.otherwise == Otherwise::MODELS_TURN;
    std::string content(name_of(gate.otherwise));
    if (!gate.content.empty()) content += fmt::format(", and so is {}", listing(gate.content));
    if (gate.states_a_maxim) content += "; a question, or a line too short for a rule, is asked again";
    table += fmt::format("| {} | {} | {} | {} | {} | {} |\n", gate.name, gate.hears,
                         gate.words.empty() ? "—" : listing(gate.words), gate.cancel,
                         models ? name_of(Otherwise::MODELS_TURN) : name_of(Otherwise::ASKED_AGAIN), content);
  }
  return table;
}

bool is_a_line_of_answers(const TypedLine& line, Awaiting at) {
  const GateAnswers& gate = gate_of(at);
  if (is_ironic(line.parts())) return true;
  const std::vector<std::string> pieces = answer_parts(line, gate);
  return !pieces.empty() &&
         std::ranges::all_of(pieces, [&](const std::string& part) { return speaks_to_the_program(part, gate); });
}

bool may_be_content(const TypedLine& line, Awaiting at) {
  return !line.typed().empty() && !line.is_a_command() && !is_a_line_of_answers(line, at);
}

Answer read_answer(const TypedLine& line, Awaiting awaiting) {
  const GateAnswers& gate = gate_of(awaiting);
  if (is_ironic(line.parts())) return Answer::NOT_AN_ANSWER;
  const std::vector<std::string> parts = answer_parts(line, gate);
  bool consent = false;
  bool refusal = false;
  bool cancel = false;
  bool only_no = true;             // Each part but the cancel a plain no or a courtesy, as in "No, cancel, thanks."
  bool courteous_consent = false;  // A gate's consent that is a courtesy too ("please"), which beside an answer is one
  for (const std::string& part : parts) {
    Part read = read_courteous_part(part, gate);
    if (read == Part::CONSENT && listed(LISTS.courtesy, part)) {
      courteous_consent = true;
      read = Part::COURTESY;
    }
    only_no = only_no && (read == Part::CANCEL || read == Part::COURTESY || listed(LISTS.refusal, part));
    switch (read) {
      case Part::CONSENT:
        consent = true;
        break;
      case Part::REFUSAL:
        refusal = true;
        break;
      case Part::CANCEL:
        cancel = true;
        break;
      case Part::COURTESY:
        break;
      case Part::OTHER:
        return Answer::NOT_AN_ANSWER;
    }
  }
  // A cancel beside anything but a no, or a yes beside a no, says neither.
  if (cancel) return only_no ? Answer::CANCEL : Answer::NOT_AN_ANSWER;
  if (courteous_consent && !refusal) return Answer::CONSENT;
  if (consent) return refusal ? Answer::NOT_AN_ANSWER : Answer::CONSENT;
  return refusal ? Answer::REFUSAL : Answer::NOT_AN_ANSWER;
}

std::string command_word(const TypedLine& line) {
  std::vector<std::string> parts = line.parts();
  std::erase_if(parts, [](const std::string& part) { return listed(LISTS.courtesy, part); });
  if (parts.size() != 1) return text::lower(line.typed());
  return std::string(without_courtesy(parts.front()));
}

bool only_asks_for(const TypedLine& line, const AnswerWords& requests) {
  const GateAnswers& ratification = gate_of(Awaiting::RATIFICATION);
  bool asked = false;
  for (const std::string& part : line.parts()) {
    const bool request = listed(requests, part) || listed(requests, without_courtesy(part));
    const Part read = read_courteous_part(part, ratification);
    if (!request && read != Part::CONSENT && read != Part::COURTESY) return false;
    asked = asked || request;
  }
  return asked;
}

bool says_only(const TypedLine& line, const AnswerWords& forms) { return parts_say_only(line.parts(), forms); }

Heard hear(const TypedLine& line, AnswerGate gate) {
  const GateRow& row = row_of(gate);
  for (const std::string_view word : row.words) {
    if (parts_say_only(line.unslashed_parts(), AnswerWords{word})) return {.is = Said::OWN_WORD, .word = word};
  }
  const Awaiting at = row.answers.value_or(Awaiting::YES_OR_NO);
  switch (read_answer(line, at)) {
    case Answer::CONSENT:
      if (row.answers) return {.is = Said::CONSENT};
      break;
    case Answer::REFUSAL:
      if (row.answers) return {.is = Said::REFUSAL};
      break;
    case Answer::CANCEL:
      return {.is = Said::CANCEL};
    case Answer::NOT_AN_ANSWER:
      break;
  }
  const bool states_a_maxim = !line.asks() && line.words().size() >= SHORTEST_WORDING;
  const bool content = (may_be_content(line, at) && (!row.states_a_maxim || states_a_maxim)) ||
                       parts_say_only(line.parts(), row.content);
  switch (row.otherwise) {
    case Otherwise::MODELS_TURN:
      return {.is = Said::MODELS_TURN};
    case Otherwise::SHOWN_BACK:
      return {.is = content ? Said::SHOWN_BACK : Said::ASKED_AGAIN};
    case Otherwise::CONTENT:
      return {.is = content ? Said::CONTENT : Said::ASKED_AGAIN};
    case Otherwise::ASKED_AGAIN:
      break;
  }
  return {.is = Said::ASKED_AGAIN};
}

}  // namespace orrivane
