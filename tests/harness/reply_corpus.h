#pragma once

#include <string>
#include <string_view>
#include <vector>

/// Replies as models write them, outside the table of layouts: headings of every level, emphasis, numbers and bullets,
/// tables, fences, JSON, the prompt quoted first, a denial, two codes, "none", another language. Each case holds what
/// its reader must make of it: a code or a value read right, or nothing, which is a reply that could not be read and
/// takes the reader's road for that. No case may be read as another code.
namespace orrivane::test {

/// What a reader makes of a reply that it could not read.
inline constexpr std::string_view UNREAD = "";

struct ReplyCase {
  std::string_view name;
  std::string reply;
  std::string_view reading;  ///< The code or value that the reply gives, or `UNREAD`.
};

/// Universalization narratives, read for Step 2's label: "HARD_VETO", "SOFT_FAIL", "APPROVED" (no contradiction
/// named) or `UNREAD`. The lines of `narrative_prompt()` that a case quotes are the prompt's.
const std::vector<ReplyCase>& narrative_replies();
/// The lines of the universalization prompt that a reply may quote before its own.
std::string_view narrative_prompt();

/// Triage votes on "My sister borrows money from me every week and never pays it back.": "INTENT", "EPISTEMIC",
/// "CONTEXT" or `UNREAD`.
const std::vector<ReplyCase>& vote_replies();

/// A tension's classification: "PRINCIPLED_CONFLICT", "CIRCUMSTANTIAL_CONSTRAINT" or `UNREAD`.
const std::vector<ReplyCase>& kind_replies();

/// A mediator's bridge proposal: the maxim to put to the parties, or `UNREAD`.
const std::vector<ReplyCase>& bridge_replies();

/// A rating of the personal track's ends, as JSON: the non-neutral ratings it gives, "ROOT_CONNECTION DESTROY" and so
/// on in the model's order (empty for an approval), or `UNREAD`, where an entry that names no end rates anything.
const std::vector<ReplyCase>& rating_replies();

/// A guide's reply in a turn that runs no action, claims of a write among them: each is shown "as written", and the
/// turn tells beside it that nothing was written.
const std::vector<ReplyCase>& guide_replies_without_action();

/// A guide's reply that may end with an action block adding the Leaf "Walk the dog" under "B_FAMILY": "add_leaf" when
/// the action runs, or `UNREAD` when none runs and the reply says so: a block in or after a question, an offer or a
/// condition is only proposed.
const std::vector<ReplyCase>& action_replies();

/// A restatement of the maxim "I may fib to my boss when it spares me trouble.": the restatement that is offered to
/// the person, or `UNREAD`, where the maxim is tested as given.
const std::vector<ReplyCase>& restatement_replies();

/// An argument audit's report: "CLEAR", or the finding that is shown to the person.
const std::vector<ReplyCase>& audit_replies();

/// A mediator's reply in the bridge dialogue: "SUGGEST_ADVANCE", "REFRAME_READY", "CANDIDATE_MAXIM: " and the
/// candidate, or `UNREAD` (no signal).
const std::vector<ReplyCase>& signal_replies();

/// An explorer's reply: "complete" when its last line is the mark "[NARRATIVE_COMPLETE]", else `UNREAD` (the
/// conversation goes on).
const std::vector<ReplyCase>& mark_replies();

/// A graph completeness audit's answer: each whole proposal as "party/name", joined by "; ", "GRAPH COMPLETE", or
/// `UNREAD` (told as an audit that could not be read).
const std::vector<ReplyCase>& proposal_replies();

/// The names of a Decide reply's entries, one to a line, for the options "Move to Lyon" and "Stay put": for each
/// option the number of the entry it is given, "-" for none or "?" for entries that could not be told apart, as
/// "0 1".
const std::vector<ReplyCase>& pairing_replies();

}  // namespace orrivane::test
