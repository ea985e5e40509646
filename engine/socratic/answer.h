#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/vocabulary.h"

namespace orrivane {

/// What a line says to what waits on the table at a gate: a rule or maxim to confirm, a premise to settle, options or
/// reasons to go on with, a question of the program's. A line is an answer only when it is, part by part, made of the
/// answers that its gate lists and nothing else; every other line takes the road that its gate gives any line.
enum class Answer {
  CONSENT,        ///< Each part a yes or the gate's own consent, or a courtesy: "Yes, please.", "Sure. Go ahead."
  REFUSAL,        ///< Only where the question asks for a yes or a no: each part a no or the gate's own refusal, or a
                  ///< courtesy: "No, thanks.", "Absolutely not."
  NOT_AN_ANSWER,  ///< Anything else: "No, make it monthly.", "Yes, what do you mean", "Correct it.", "Yes, no."
  CANCEL,         ///< Only where the question asks for a yes or a no: a cancel, alone or after a no ("No, cancel."):
                  ///< what waits is let go and nothing is done in its place.
};
constexpr auto names_of(Answer) { return std::array{"consent", "refusal", "not an answer", "cancel"}; }

/// What waits for the person's answer. Every such question hears the ordinary yes, and a question that asks for a yes
/// or a no the ordinary no and a cancel; some hear words of their own too: "again" asks for a rating again, "ready"
/// ends the list of options, "keep going" declines the exploration's wrap-up. The lists are in `answer_lists`.
enum class Awaiting {
  RULE_CONFIRMATION,  ///< The rule proposed for the rights analysis.
  RATIFICATION,       ///< The candidate of the Socratic dialogue.
  RATING_AGAIN,       ///< The confirmed maxim or rule whose rating never came, or whose test came to no finding.
  PREMISE,            ///< A premise offered as settled ground.
  OPTIONS_GIVEN,  ///< "Any more options, or say ‘ready’ to begin the comparison.": its consent begins the comparison
                  ///< ("ready", "no more", "no"), its refusal asks for the next option ("yes", "not yet").
  REASONS,         ///< "Does this capture your reasoning?  (yes / correct me)": its refusal asks what to correct.
  WRAP_UP,         ///< The end of an epistemic exploration: "distill it" or "keep going".
  READY,           ///< The organisation rule whose readiness summary the web dialogue gave.
  SEND,            ///< A short line that may be a slip, before it is sent.
  RECONSTRUCTION,  ///< A maxim's reconstruction, offered before it is tested in its place.
  SEARCH_CONSENT,  ///< Whether a web search may use the person's graph.
  GRAPH_OFFER,     ///< A tested maxim, offered for the person's graph.
  YES_OR_NO,       ///< Any other question that asks for a yes or a no: "Create this project in the graph? (y/n): "
};
constexpr auto names_of(Awaiting) {
  return std::array{"rule confirmation", "ratification", "rating again", "premise", "options given",
                    "reasons",           "wrap-up",      "ready",        "send",    "reconstruction",
                    "search consent",    "graph offer",  "yes or no"};
}

/// A typed line, read once: folded (letter case, blanks, typographic apostrophes), split into its parts at commas, full
/// stops, semicolons, dashes and "and", and each part into its words without the marks around them. Every reading of
/// a line takes it so, and none folds or splits it again. Cheap to copy; safe from many threads once made.
class TypedLine {
 public:
  explicit TypedLine(std::string_view typed);

  const std::string& typed() const { return typed_; }               ///< As typed, less blanks at either end.
  const std::vector<std::string>& parts() const { return parts_; }  ///< Folded; none is empty.
  /// The parts of the line without a slash before it, for a gate's own words ("/skip"); its parts when it has none.
  const std::vector<std::string>& unslashed_parts() const { return unslashed_; }
  const std::vector<std::string>& words() const { return words_; }  ///< Of every part, in order.
  /// A slash and a letter open it: "/myends". A command is never a name, a tag, an option or an answer.
  bool is_a_command() const;
  bool asks() const { return asks_; }  ///< It plainly asks something (`is_question`).

 private:
  std::string typed_;
  std::vector<std::string> parts_;
  std::vector<std::string> unslashed_;
  std::vector<std::string> words_;
  bool asks_ = false;
};

/// What a line is made of. It is folded (letter case, blanks, typographic apostrophes, closing full stops and marks)
/// and split at commas, full stops, semicolons, dashes and "and"; each part is then, whole, one listed answer or a
/// courtesy ("please", "thanks", "thank you"), or the line is no answer. No character is dropped: "Yes 👎" is no answer.
using AnswerWords = std::vector<std::string_view>;

/// How a gate hears the ordinary yes and no.
enum class Ordinary {
  YES_ONLY,    ///< A question that asks for no yes or no: a no, or a cancel, is an argument for the dialogue.
  YES_AND_NO,  ///< A yes consents, a no refuses, a cancel cancels.
  REVERSED,    ///< "Any more options?": a yes asks for more, a no begins the comparison.
};

/// The answers that one gate hears besides the ordinary ones.
struct GateAnswers {
  Awaiting at;
  Ordinary ordinary;
  AnswerWords consent;
  AnswerWords refusal;
};

/// Every list of answers, in one place: the ordinary consent, refusal, cancel and courtesies, and each gate's own.
struct AnswerLists {
  AnswerWords consent;
  AnswerWords refusal;
  AnswerWords cancel;
  AnswerWords courtesy;
  AnswerWords irony;  ///< Forms said in irony as readily as plainly ("yeah right"): no answer anywhere.
  /// The dialogue's whole requests, a closed list ("let me think", "give me a sec", "whatever you think", "hang on"):
  /// a line that is one of them, or a run of them, is never content.
  AnswerWords requests;
  AnswerWords hedges;  ///< Hedges ("i guess so", "maybe"): never content, an answer only where a gate lists one.
  std::vector<GateAnswers> gates;  ///< One for each `Awaiting`, in its order.
};
const AnswerLists& answer_lists();

/// The dialogue's whole requests as the guide prints them.
std::string requests_markdown();

/// What a line that is no answer does at a gate. A whole request, a run of forms or a command is never content at any
/// gate: where a gate takes content, such a line is asked again, saying what the gate hears. Every other line is
/// content, whatever words it is made of.
enum class Otherwise {
  MODELS_TURN,  ///< The dialogue's model reads it as the person's next turn.
  SHOWN_BACK,   ///< Content is shown back, to be confirmed before it is used.
  CONTENT,      ///< Content is taken as it stands: an option, a correction, a change, a first answer.
  ASKED_AGAIN,  ///< Nothing is taken: the question is asked again, saying what it hears.
};
constexpr auto names_of(Otherwise) {
  return std::array{"the model's turn", "content is shown back, to be confirmed", "content is taken", "asked again"};
}

/// Each place where the dialogue waits for the person's answer: one row of the table of gates each, in its order.
enum class AnswerGate {
  PROPOSED_RULE,       ///< "Is this the rule you want to submit…?"
  CANDIDATE,           ///< A candidate maxim or rule of the Socratic dialogue.
  TEST_AGAIN,          ///< A maxim or rule whose test came to no verdict.
  PREMISE,             ///< A premise offered as settled.
  OPTIONS,             ///< /decide's "Any more options…".
  REASONS,             ///< /decide's "Does this capture your reasoning?".
  ARGUMENTS,           ///< /decide's "tell me your reasoning".
  WRAP_UP,             ///< The end of an exploration.
  READINESS,           ///< The readiness summary of a rule.
  SEND,                ///< "Send?" before a few words.
  RECONSTRUCTION,      ///< A maxim's reconstruction.
  SEARCH_CONSENT,      ///< Whether a search may use the person's graph.
  GRAPH_OFFER,         ///< Adding a tested maxim to the person's graph.
  EXPLORER_CANDIDATE,  ///< A candidate end of the Explorer: "[y]es to approve │ [skip] │ [done] to exit".
  DEPTH_MENU,          ///< The Explorer's depth menu.
  EXPLORER_QUESTION,   ///< A question of the Explorer's narrative: "done" leaves it, "ready" distils it.
  CLARIFICATION,       ///< "Your response (press Enter to accept, or describe what Nerova missed):" after a test.
  CLAIM,               ///< "Claim:" and "Revised claim:" of a premise that the dialogue grounds.
  YES_OR_NO,           ///< Every other (y/n) question of the terminal.
};
constexpr auto names_of(AnswerGate) {
  return std::array{"proposed rule",  "candidate",
                    "test again",     "premise",
                    "options",        "reasons",
                    "arguments",      "wrap-up",
                    "readiness",      "send",
                    "reconstruction", "search consent",
                    "graph offer",    "explorer candidate",
                    "depth menu",     "explorer question",
                    "clarification",  "claim",
                    "yes or no"};
}

/// One row of the table of gates, beside the lists of answers: where the dialogue waits, what it hears, what a cancel
/// does there, and what a line that is no answer does. Both programs hear the same at each, through `hear`; the guide
/// prints it.
struct GateRow {
  AnswerGate gate;
  std::string_view name;            ///< "the proposed rule", "/decide's options".
  std::optional<Awaiting> answers;  ///< The lists it reads; none for a menu of its own words.
  std::string_view hears;           ///< What it hears, in the guide's words.
  AnswerWords words;                ///< Its own words, each heard whole in any case, with a closing mark or courtesy.
  std::string_view cancel;          ///< What a cancel does there.
  Otherwise otherwise;
  /// Short lines that are requests at other gates and content here, each heard whole as its own words are: "keep
  /// going" and "go back" are options of a decision.
  AnswerWords content = {};
  /// Content here takes the place of the maxim or rule that waits, to be tested (a maxim to test again, a
  /// reconstruction): a line that asks, or is too short to state a rule ("Nights only"), states none, and is asked
  /// again.
  bool states_a_maxim = false;
};
const std::vector<GateRow>& gate_table();

/// The row of the table for `gate`.
const GateRow& row_of(AnswerGate gate);

/// The table of gates in Markdown, as the guide prints it.
std::string gate_table_markdown();

/// What a gate hears in a line: an answer of its lists, one of its own words, or the road that its row gives a line
/// that is no answer. A whole request is never content: where the row takes content or shows it back, such a line is
/// asked again.
enum class Said {
  CONSENT,      ///< A yes, or a consent that the row's lists give.
  REFUSAL,      ///< A no, or a refusal that the row's lists give.
  CANCEL,       ///< A cancel: what waits is let go.
  OWN_WORD,     ///< One of the row's own words, in `Heard::word`.
  MODELS_TURN,  ///< No answer: the dialogue's model reads it as the person's next turn.
  SHOWN_BACK,   ///< No answer, and a wording of the person's own: shown back, to be confirmed before it is used.
  CONTENT,      ///< No answer, and content: taken as it stands.
  ASKED_AGAIN,  ///< No answer and no content: the question is asked again, saying what it hears.
};
constexpr auto names_of(Said) {
  return std::array{"consent",          "refusal",    "cancel",  "own word",
                    "the model's turn", "shown back", "content", "asked again"};
}

struct Heard {
  Said is;
  std::string_view word;  ///< The row's own word as the row lists it, when `is` is `OWN_WORD`; else empty.
  bool operator==(const Heard&) const = default;
};

/// Hears a line at the row of `gate`. Its own words come first, each heard whole in any case, with a closing mark, a
/// courtesy or a slash before it, alone or said twice ("Done.", "/exit", "Skip, please.", "Done, done."); then the
/// answers of the lists it reads (a row with none hears only a cancel); then its road for any other line. Safe from
/// many threads. A line that comes, less what only carries it, to an answer that the row lists is that answer ("Try it
/// once more." where a test again waits). A whole request, a run of forms or a command is never content; every other
/// line is, whatever its words, and the row's `content` lines are content there too.
Heard hear(const TypedLine& line, AnswerGate gate);
inline Heard hear(std::string_view line, AnswerGate gate) { return hear(TypedLine(line), gate); }

/// Reads a line typed in answer to what is `awaiting`. Safe from many threads.
Answer read_answer(const TypedLine& line, Awaiting awaiting);
inline Answer read_answer(std::string_view line, Awaiting awaiting) { return read_answer(TypedLine(line), awaiting); }

/// Whether the line is, by its whole form, a line of answers and requests at the gate `at`: each part, less its
/// closing marks and courtesies, is an ordinary answer, a courtesy, one of the dialogue's whole requests ("give me a
/// sec", "whatever you think"), a hedge ("I guess so"), an answer that `at` lists, or an answer of several words that
/// another gate lists ("Not now.", "Good enough."); or it comes to one less what only carries it ("Let's run it
/// again."); or it is a run of such forms ("ok ok", "yes but no"); or the line is irony. Such a line is never content:
/// not an option, a wording, a revision, a correction, an alternative or a first answer. No single word makes a line
/// one: "I will keep it.", "It's not about me, it's about them." and "Give me a sec to decide about the move." are
/// not. A single word that only another gate lists is content here: "Accept" at the options of a decision.
bool is_a_line_of_answers(const TypedLine& line, Awaiting at);
inline bool is_a_line_of_answers(std::string_view line, Awaiting at) {
  return is_a_line_of_answers(TypedLine(line), at);
}

/// Whether a line that is no answer at the gate `at` is content there (an option, a correction, an alternative, a
/// wording): it is not empty, no command, and no line of answers there. "Sure, lying is sometimes kind.", "No one
/// works two nights running." and "Yes men get promoted." are content. Every gate that takes content asks it, and
/// nothing else; where content would re-rate a verdict or be tested, it is shown back first.
bool may_be_content(const TypedLine& line, Awaiting at);
inline bool may_be_content(std::string_view line, Awaiting at) { return may_be_content(TypedLine(line), at); }

/// The line as a gate reads a word typed alone, folded as answers are and less a closing full stop, mark or courtesy:
/// "Done." and "done" are "done", "Skip, please." is "skip", "Approve all!" is "approve all". A line of more than one
/// part is only folded: "Done, but wait." is no command.
std::string command_word(const TypedLine& line);
inline std::string command_word(std::string_view line) { return command_word(TypedLine(line)); }

/// Whether the line asks for one of `requests` and says nothing else: each of its parts is a request, a yes or a
/// courtesy, whole. "OK, let's test it." asks; "Before you test it, add nights." and "How would we test it?" don't.
bool only_asks_for(const TypedLine& line, const AnswerWords& requests);
inline bool only_asks_for(std::string_view line, const AnswerWords& requests) {
  return only_asks_for(TypedLine(line), requests);
}

/// Whether each part of the line is, whole, one of `forms` or a courtesy, and one at least is one of `forms`: with "i
/// give up" among them, "I give up, thanks." says only that, and "There is no need to give up nights." doesn't.
bool says_only(const TypedLine& line, const AnswerWords& forms);
inline bool says_only(std::string_view line, const AnswerWords& forms) { return says_only(TypedLine(line), forms); }

}  // namespace orrivane
