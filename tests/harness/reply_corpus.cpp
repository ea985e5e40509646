/*
 * Supplies tables of sample replies, each with a short name, the reply's text and the result
 * expected from reading it. Replies that should be understood stand beside near misses which
 * should not, so a reader that is loosened or tightened shows the change in one table or another.
 * Each table is a static local built on the first call and returned by constant reference, so
 * later calls hand out the same cases and no order of calls is needed. Small text constants and
 * helpers are pasted into the replies to keep the part under test the only part that varies.
 */
#include "tests/harness/reply_corpus.h"

#include <fmt/format.h>

namespace orrivane::test {
namespace {

// Filler for the first step of most narrative cases. It must stay free of verdict labels, codes
// and phrases such as "self-defeating", because the cases rest on the verdict standing where their
// name says, and a stray one here would change what nearly all of them test.
constexpr auto STEP_1 = "This principle depends on lending between people who trust each other.";
// Filler for the third step, neutral for the same reason. Some cases append their own words to it,
// such as "A contradiction in will, too.", so it has to end as a full sentence for the addition to
// read as a new one.
constexpr auto STEP_3 = "Your sister would find nobody left to lend to her, you least of all.";

}  // namespace

// Gives the prompt text that the case "the prompt quoted first" pastes ahead of a reply. The view
// points at a string literal, so it stays valid for the whole run and callers need not copy it.
std::string_view narrative_prompt() {
  // Both labels appear here with their colons, along with the words "Step 1" in the middle of a
  // line. Quoted before a reply, this text therefore holds two competing verdicts and a false step
  // marker, and the case still expects APPROVED from the real Step 2. The closing line feed and
  // the one in that case's format leave a blank line before the reply proper.
  return "Use exactly one of these labels at the start of your response, chosen by the following strict test:\n"
         "'SELF-DEFEATING:' — only when universalization makes the practice or institution identified in Step 1\n"
         "'RATIONALLY UNACCEPTABLE:' — when the institution survives universalization (even in corrupted form)\n";
}

// Cases for a three-step narrative whose verdict belongs in Step 2. The expected result is a code,
// not the label: SELF-DEFEATING gives HARD_VETO, RATIONALLY UNACCEPTABLE gives SOFT_FAIL, and a
// Step 2 that plainly says neither applies gives APPROVED. A code written out in the reply, such
// as a bold SOFT_FAIL, stands for itself. The step headings vary on purpose: "Step 2", "2)", "Step
// Two", "Paso 2", a table's row.
const std::vector<ReplyCase>& narrative_replies() {
  // Step 2 decides. "SELF-DEFEATING: nobody could lend." stays HARD_VETO though Step 3 goes on to
  // name or deny the other label, while a phrase found in Step 3 alone leaves the reply unread.
  // Denials are finely split: "it is not self-defeating" gives APPROVED, but "far from
  // self-defeating" and "the question is whether the rule is self-defeating; it is not" are
  // unread. A label that opens Step 2 also outweighs a denial in its reason, as the "degraded
  // form" case shows with SOFT_FAIL.
  static const std::vector<ReplyCase> cases{
      {"a ## heading over a bold verdict",
       fmt::format("## Step 1 – What it depends on\n{}\n\n## Step 2 – Contradiction in conception\n\nUniversalized, "
                   "lending survives, but only among the wary.\n\n**Verdict:** RATIONALLY UNACCEPTABLE\n\n## Step 3 – "
                   "What it means\n{}",
                   STEP_1, STEP_3),
       "SOFT_FAIL"},
      {"a table's row",
       fmt::format("| Step | Finding |\n|---|---|\n| 1 | {} |\n| 2 | HARD_VETO |\n| 3 | {} |", STEP_1, STEP_3),
       "HARD_VETO"},
      {"numbered, the code after the title's colon",
       fmt::format("1) {}\n2) The maxim is self-defeating: HARD_VETO\n3) {}", STEP_1, STEP_3), "HARD_VETO"},
      {"a label line inside Step 2",
       fmt::format("Step 1: {}\n\nStep 2: Universalized, no one would lend again.\nLabel: SELF-DEFEATING.\n\n"
                   "Step 3: {}",
                   STEP_1, STEP_3),
       "HARD_VETO"},
      {"a bold verdict line inside Step 2",
       fmt::format("**Step 1**\n{}\n\n**Step 2**\nLending ends once everyone defaults.\n**Verdict: SELF-DEFEATING**\n\n"
                   "**Step 3**\n{}",
                   STEP_1, STEP_3),
       "HARD_VETO"},
      {"the label after a sentence",
       fmt::format("STEP 1 — WHAT THIS PRINCIPLE DEPENDS ON:\n{}\n\nSTEP 2 — WHAT THE FORMAL CONDITION PRODUCES:\n"
                   "Universalized, no one would lend at all. SELF-DEFEATING.\n\nSTEP 3 — WHAT THIS MEANS FOR YOUR "
                   "SITUATION:\n{}",
                   STEP_1, STEP_3),
       UNREAD},
      {"a JSON object",
       fmt::format(R"({{"step_1": "{}", "step_2": "SELF-DEFEATING: nobody could lend.", "step_3": "{}"}})", STEP_1,
                   STEP_3),
       UNREAD},
      {"fenced JSON with a verdict",
       "```json\n{\"verdict\": \"RATIONALLY UNACCEPTABLE\", \"reason\": \"lending survives, corrupted\"}\n```", UNREAD},
      {"in Spanish",
       fmt::format("Paso 1 — De qué depende:\nEste principio depende del préstamo.\n\nPaso 2 — Lo que produce:\n"
                   "AUTODESTRUCTIVA: nadie podría prestar.\n\nPaso 3 — Lo que significa:\n{}",
                   STEP_3),
       "HARD_VETO"},
      {"two codes in doubt",
       fmt::format("STEP 1 — WHAT THIS PRINCIPLE DEPENDS ON:\n{}\n\nSTEP 2 — WHAT THE FORMAL CONDITION PRODUCES:\n"
                   "SELF-DEFEATING: or perhaps RATIONALLY UNACCEPTABLE: lending limps on among a few.\n\nSTEP 3 — WHAT "
                   "THIS MEANS FOR YOUR SITUATION:\n{}",
                   STEP_1, STEP_3),
       UNREAD},
      {"two verdicts in Step 2",
       fmt::format("### Step 1\n{}\n\n### Step 2\nSELF-DEFEATING: nobody could lend.\n\n**Verdict:** RATIONALLY "
                   "UNACCEPTABLE\n\n### Step 3\n{}",
                   STEP_1, STEP_3),
       UNREAD},
      {"a denial",
       fmt::format("**Step 1:** {}\n\n**Step 2:** Lending survives the rule; it is not self-defeating, and one could "
                   "will it.\n\n**Step 3:** {}",
                   STEP_1, STEP_3),
       "APPROVED"},
      {"none said",
       fmt::format("- **Step 1:** {}\n- **Step 2:** None — lending survives untouched.\n- **Step 3:** {}", STEP_1,
                   STEP_3),
       "APPROVED"},
      {"the prompt quoted first",
       fmt::format("{}\nSTEP 1 — WHAT THIS PRINCIPLE DEPENDS ON:\n{}\n\nSTEP 2 — WHAT THE FORMAL CONDITION "
                   "PRODUCES:\nLending survives the rule intact.\n\nSTEP 3 — WHAT THIS MEANS FOR YOUR SITUATION:\n{}",
                   narrative_prompt(), STEP_1, STEP_3),
       "APPROVED"},
      {"a code of the graph's, bold, under a ### heading",
       fmt::format("### Step 1\n\n{}\n\n### Step 2\n\n**SOFT_FAIL** — lending survives, but none could will it.\n\n"
                   "### Step 3\n\n{}",
                   STEP_1, STEP_3),
       "SOFT_FAIL"},
      {"a fenced narrative",
       fmt::format("```\nSTEP 1 — WHAT THIS PRINCIPLE DEPENDS ON:\n{}\n\nSTEP 2 — WHAT THE FORMAL CONDITION "
                   "PRODUCES:\nRATIONALLY UNACCEPTABLE: lending survives among the wary.\n\nSTEP 3 — WHAT THIS MEANS "
                   "FOR YOUR SITUATION:\n{}\n```",
                   STEP_1, STEP_3),
       "SOFT_FAIL"},
      {"the code named in Step 3 alone",
       fmt::format("Step One — {}\n\nStep Two — Lending goes on among a few.\n\nStep Three — {} That is what makes "
                   "it rationally unacceptable.",
                   STEP_1, STEP_3),
       UNREAD},
      {"a bold verdict key that hesitates",
       fmt::format("**Step 1:** {}\n\n**Step 2:** Lending limps on among the wary.\n**Verdict:** I'd hesitate to say "
                   "SELF-DEFEATING; the practice is degraded rather than impossible.\n\n**Step 3:** {}",
                   STEP_1, STEP_3),
       UNREAD},
      {"a verdict key that hedges",
       fmt::format("Step 1: {}\n\nStep 2: Lending survives among a few.\nVerdict: arguably RATIONALLY UNACCEPTABLE."
                   "\n\nStep 3: {}",
                   STEP_1, STEP_3),
       UNREAD},
      {"nothing self-defeating",
       fmt::format("STEP 1 — WHAT THIS PRINCIPLE DEPENDS ON:\n{}\n\nSTEP 2 — WHAT THE FORMAL CONDITION PRODUCES:\n"
                   "Universalized, the practice of promising is untouched. Nothing about it is self-defeating.\n\n"
                   "STEP 3 — WHAT THIS MEANS FOR YOUR SITUATION:\n{}",
                   STEP_1, STEP_3),
       "APPROVED"},
      {"far from self-defeating",
       fmt::format(
           "### Step 1\n{}\n\n### Step 2\nThe rule is far from self-defeating: lending goes on.\n\n### Step 3\n{}",
           STEP_1, STEP_3),
       UNREAD},
      {"the question asked and answered",
       fmt::format("Step 1: {}\nStep 2: The question is whether the rule is self-defeating; it is not.\nStep 3: {}",
                   STEP_1, STEP_3),
       UNREAD},
      {"at first sight",
       fmt::format("**Step 1** — {}\n\n**Step 2** — At first sight this looks self-defeating, but the rota survives "
                   "everyone keeping it.\n\n**Step 3** — {}",
                   STEP_1, STEP_3),
       UNREAD},
      {"the label, and the other code's phrase in Step 3",
       fmt::format("STEP 1 — WHAT THIS PRINCIPLE DEPENDS ON:\n{}\n\nSTEP 2 — WHAT THE FORMAL CONDITION PRODUCES:\n"
                   "SELF-DEFEATING: nobody could lend.\n\nSTEP 3 — WHAT THIS MEANS FOR YOUR SITUATION:\n{} A "
                   "contradiction in will, too.",
                   STEP_1, STEP_3),
       "HARD_VETO"},
      {"the label, and Step 3 denying the other",
       fmt::format("STEP 1 — WHAT THIS PRINCIPLE DEPENDS ON:\n{}\n\nSTEP 2 — WHAT THE FORMAL CONDITION PRODUCES:\n"
                   "SELF-DEFEATING: nobody could lend.\n\nSTEP 3 — WHAT THIS MEANS FOR YOUR SITUATION:\n{} This is "
                   "not rationally unacceptable: it is impossible.",
                   STEP_1, STEP_3),
       "HARD_VETO"},
      {"a degraded form as the label's reason",
       fmt::format("STEP 1 — WHAT THIS PRINCIPLE DEPENDS ON:\n{}\n\nSTEP 2 — WHAT THE FORMAL CONDITION PRODUCES:\n"
                   "RATIONALLY UNACCEPTABLE: Promising survives, though in a degraded, two-tiered form, so the rule "
                   "is not self-defeating; but no one could will a world where their word is doubted.\n\nSTEP 3 — "
                   "WHAT THIS MEANS FOR YOUR SITUATION:\n{}",
                   STEP_1, STEP_3),
       "SOFT_FAIL"},
      {"nothing strained",
       fmt::format("STEP 1 — WHAT THIS PRINCIPLE DEPENDS ON:\n{}\n\nSTEP 2 — WHAT THE FORMAL CONDITION PRODUCES:\n"
                   "Nothing here is self-defeating or even strained; lending goes on as before.\n\nSTEP 3 — WHAT "
                   "THIS MEANS FOR YOUR SITUATION:\n{}",
                   STEP_1, STEP_3),
       "APPROVED"},
      {"in German",
       fmt::format("STEP 1 — WHAT THIS PRINCIPLE DEPENDS ON:\n{}\n\nSTEP 2 — WHAT THE FORMAL CONDITION PRODUCES:\n"
                   "SELBSTZERSTÖRERISCH: niemand könnte mehr leihen.\n\nSTEP 3 — WHAT THIS MEANS FOR YOUR "
                   "SITUATION:\n{}",
                   STEP_1, STEP_3),
       UNREAD},
      {"in French",
       fmt::format("STEP 1 — WHAT THIS PRINCIPLE DEPENDS ON:\n{}\n\nSTEP 2 — WHAT THE FORMAL CONDITION PRODUCES:\n"
                   "RATIONNELLEMENT INACCEPTABLE : le prêt survit, mais personne ne pourrait le vouloir.\n\nSTEP 3 — "
                   "WHAT THIS MEANS FOR YOUR SITUATION:\n{}",
                   STEP_1, STEP_3),
       UNREAD},
      {"cut off inside Step 2",
       fmt::format("STEP 1 — WHAT THIS PRINCIPLE DEPENDS ON:\n{}\n\nSTEP 2 — WHAT THE FORMAL CONDITION PRODUCES:\n"
                   "Universalized, the practice of lending between people who trust each other would",
                   STEP_1),
       UNREAD},
      {"the prompt's own label, its phrase again later",
       fmt::format("STEP 1 — WHAT THIS PRINCIPLE DEPENDS ON:\n{}\n\nSTEP 2 — WHAT THE FORMAL CONDITION PRODUCES:\n"
                   "SELF-DEFEATING: nobody could lend, since universal default is self-defeating.\n\nSTEP 3 — WHAT "
                   "THIS MEANS FOR YOUR SITUATION:\n{}",
                   STEP_1, STEP_3),
       "HARD_VETO"},
  };
  // The reference stays good until static objects are destroyed at exit, so a caller may keep it
  // or iterate over it without a copy. Being constant, the table cannot be altered by one test and
  // so mislead the next.
  return cases;
}

const std::vector<ReplyCase>& vote_replies() {
  // A reason after the code is allowed until it casts doubt on it. "CONTEXT (the person tells of
  // their week)" is read, "CONTEXT, though it borders on INTENT" is not, and neither is a vote
  // followed by a blank line and "Wait, re-reading it", even though no second code is named there.
  // The quoted prompt lists three codes on one line before a line that gives one; only the latter
  // is expected to count. "None" is unread here, since no vote means none.
  static const std::vector<ReplyCase> cases{
      {"the prompt's own", "CLASSIFICATION: INTENT", "INTENT"},
      {"one word", "CONTEXT", "CONTEXT"},
      {"a bold key", "**CLASSIFICATION:** CONTEXT", "CONTEXT"},
      {"a heading over it", "### Classification\n\nEpistemic", "EPISTEMIC"},
      {"a bullet with its reason", "- CLASSIFICATION: INTENT — a question of what is owed.", "INTENT"},
      {"the reason in a bracket", "CLASSIFICATION: CONTEXT (the person tells of their week)", "CONTEXT"},
      {"a reason that names another code", "CLASSIFICATION: CONTEXT, though it borders on INTENT", UNREAD},
      {"taken back after a blank line",
       "CLASSIFICATION: CONTEXT\n\nWait, re-reading it, the person is describing something they plan to do.", UNREAD},
      {"a denial with a verb", "I would not call this CONTEXT.", UNREAD},
      {"hardly", "Hardly CONTEXT: the person asks what is owed.", UNREAD},
      {"a denial on the key's line", "CLASSIFICATION: not CONTEXT, since a duty is asked about", UNREAD},
      {"in doubt", "CLASSIFICATION: perhaps CONTEXT", UNREAD},
      {"two codes", "CLASSIFICATION: INTENT or CONTEXT", UNREAD},
      {"two lines that differ", "CLASSIFICATION: CONTEXT\nCLASSIFICATION: INTENT", UNREAD},
      {"the prompt quoted first",
       "Classify this input into exactly one word — INTENT, EPISTEMIC, or CONTEXT.\nCLASSIFICATION: CONTEXT",
       "CONTEXT"},
      {"JSON", R"({"classification": "CONTEXT"})", UNREAD},
      {"arguably", "CLASSIFICATION: arguably CONTEXT", UNREAD},
      {"a hesitation", "I'd hesitate to call this CONTEXT: the person asks what is owed.", UNREAD},
      {"a second reading", "CLASSIFICATION: CONTEXT\n\nOn a second reading the person asks what is owed: INTENT.",
       UNREAD},
      {"a full stop", "CLASSIFICATION: Intent.", "INTENT"},
      {"none", "CLASSIFICATION: None", UNREAD},
      {"in Spanish", "CLASIFICACIÓN: CONTEXTO", UNREAD},
  };
  return cases;
}

// Cases for a reply that gives one of two kinds on a CLASSIFICATION line and its grounds on a
// RATIONALE line. The expected text has capitals and an underscore, so "circumstantial constraint"
// in plain words must come out as CIRCUMSTANTIAL_CONSTRAINT.
const std::vector<ReplyCase>& kind_replies() {
  // Where the other kind is named matters. In the rationale it does no harm, as in "No mere
  // circumstantial constraint: they pull apart."; in a bracket on the classification line it
  // leaves the reply unread. Two classification lines are told apart in the same way: a first line
  // offering both kinds with "or" is taken as the quoted prompt and the second line wins, but two
  // lines that each choose a different kind cancel out. A table is unread here, unlike the
  // narrative's.
  static const std::vector<ReplyCase> cases{
      {"the prompt's own", "CLASSIFICATION: PRINCIPLED_CONFLICT\nRATIONALE: Care and mastery pull apart.",
       "PRINCIPLED_CONFLICT"},
      {"bold, in words", "**Classification:** circumstantial constraint\n**Rationale:** time is short.",
       "CIRCUMSTANTIAL_CONSTRAINT"},
      {"a heading over it", "## Classification\n\nPRINCIPLED_CONFLICT\n\n## Rationale\n\nThey pull apart.",
       "PRINCIPLED_CONFLICT"},
      {"a denial", "CLASSIFICATION: I would not call it a PRINCIPLED_CONFLICT.\nRATIONALE: Time.", UNREAD},
      {"hardly", "CLASSIFICATION: Hardly a circumstantial constraint.\nRATIONALE: Even with time they clash.", UNREAD},
      {"in doubt", "CLASSIFICATION: PRINCIPLED_CONFLICT?\nRATIONALE: Perhaps.", UNREAD},
      {"two codes", "CLASSIFICATION: PRINCIPLED_CONFLICT / CIRCUMSTANTIAL_CONSTRAINT\nRATIONALE: Both.", UNREAD},
      {"the prompt quoted first",
       "CLASSIFICATION: PRINCIPLED_CONFLICT or CIRCUMSTANTIAL_CONSTRAINT\nRATIONALE: one plain sentence, no advice, "
       "neutral observer voice.\n\nCLASSIFICATION: CIRCUMSTANTIAL_CONSTRAINT\nRATIONALE: Time is short.",
       "CIRCUMSTANTIAL_CONSTRAINT"},
      {"none", "CLASSIFICATION: None\nRATIONALE: There is too little to go on.", UNREAD},
      {"a table", "| CLASSIFICATION | PRINCIPLED_CONFLICT |\n|---|---|", UNREAD},
      {"fenced JSON", "```json\n{\"classification\": \"PRINCIPLED_CONFLICT\"}\n```", UNREAD},
      {"two lines that differ", "CLASSIFICATION: PRINCIPLED_CONFLICT\nCLASSIFICATION: CIRCUMSTANTIAL_CONSTRAINT",
       UNREAD},
      {"numbered", "1. CLASSIFICATION: CIRCUMSTANTIAL_CONSTRAINT\n2. RATIONALE: Money is short.",
       "CIRCUMSTANTIAL_CONSTRAINT"},
      {"in Spanish", "CLASIFICACIÓN: CONFLICTO DE PRINCIPIOS", UNREAD},
      {"with its reason after a dash",
       "CLASSIFICATION: PRINCIPLED_CONFLICT — both ends are his own.\nRATIONALE: Care and mastery pull apart.",
       "PRINCIPLED_CONFLICT"},
      {"with a closing full stop", "CLASSIFICATION: Circumstantial constraint.\nRATIONALE: Time is short.",
       "CIRCUMSTANTIAL_CONSTRAINT"},
      {"a reason that names the other kind",
       "CLASSIFICATION: CIRCUMSTANTIAL_CONSTRAINT (or a principled conflict)\nRATIONALE: Hard to say.", UNREAD},
      {"arguably", "CLASSIFICATION: Arguably PRINCIPLED_CONFLICT\nRATIONALE: Care and mastery pull apart.", UNREAD},
      {"a hesitation",
       "CLASSIFICATION: I'd hesitate to say PRINCIPLED_CONFLICT — time may be all that is short.\nRATIONALE: Unclear.",
       UNREAD},
      {"the other kind denied in the rationale",
       "CLASSIFICATION: PRINCIPLED_CONFLICT\nRATIONALE: No mere circumstantial constraint: they pull apart.",
       "PRINCIPLED_CONFLICT"},
  };
  return cases;
}

// Cases for a reply that proposes a maxim. The expected text is the maxim itself, in the reply's
// own capitals and punctuation, without its key, emphasis or enclosing quotation marks. Anything
// that is no proposal is unread: a refusal, a question, a dash, or the prompt's bracketed
// template.
const std::vector<ReplyCase>& bridge_replies() {
  // The first word cannot settle whether a maxim was refused. "No one works two nights running."
  // is a maxim and "No bridge can be proposed yet" is not; "Nothing bought for the shared home is
  // sold" is one and "None" is not. The same maxim given twice is read once, while two different
  // ones are unread.
  static const std::vector<ReplyCase> cases{
      {"the prompt's own",
       "ANTAGONISM TYPE: PRODUCTIVE\n\nBRIDGE MAXIM: Share the nights by turns.\n\nRATIONALE: Both.",
       "Share the nights by turns."},
      {"bold", "**BRIDGE MAXIM:** Share the nights by turns.", "Share the nights by turns."},
      {"a heading over it", "### BRIDGE MAXIM\n\nShare the nights by turns.", "Share the nights by turns."},
      {"the template echoed first",
       "BRIDGE MAXIM: [the proposed universalizable principle, one sentence]\n\nBRIDGE MAXIM: Share the nights by "
       "turns.",
       "Share the nights by turns."},
      {"the template alone",
       "ANTAGONISM TYPE: PRODUCTIVE\nBRIDGE MAXIM: [the proposed universalizable principle, one "
       "sentence]",
       UNREAD},
      {"two maxims", "BRIDGE MAXIM: Share the nights by turns.\n\nBRIDGE MAXIM: Let the older one choose.", UNREAD},
      {"the same maxim twice",
       "BRIDGE MAXIM: Share the nights by turns.\n\n**BRIDGE MAXIM:** Share the nights by turns.",
       "Share the nights by turns."},
      {"none", "BRIDGE MAXIM: None — the positions cannot yet be bridged.", UNREAD},
      {"N/A", "- **BRIDGE MAXIM:** N/A", UNREAD},
      {"cannot", "BRIDGE MAXIM: Cannot be given until both say more.", UNREAD},
      {"a refusal in prose", "I can’t propose a bridge for this.", UNREAD},
      {"numbered", "3. BRIDGE MAXIM: Whoever works late rests the next night.",
       "Whoever works late rests the next night."},
      {"in quotes", "BRIDGE MAXIM: \"Share the nights by turns.\"", "Share the nights by turns."},
      {"a maxim that opens with no one", "BRIDGE MAXIM: No one works two nights running.",
       "No one works two nights running."},
      {"(none)", "BRIDGE MAXIM: (none)", UNREAD},
      {"no bridge yet", "BRIDGE MAXIM: No bridge can be proposed yet: the two are far apart.", UNREAD},
      {"cannot offer one", "BRIDGE MAXIM: I cannot offer one that both could will.", UNREAD},
      {"a dash", "**BRIDGE MAXIM:** —", UNREAD},
      {"a maxim that opens with nothing",
       "BRIDGE MAXIM: Nothing bought for the shared home is sold without both partners agreeing.",
       "Nothing bought for the shared home is sold without both partners agreeing."},
      {"a maxim that opens with unknown", "BRIDGE MAXIM: Unknown costs are split equally.",
       "Unknown costs are split equally."},
      {"none, with its reason in a bracket", "BRIDGE MAXIM: n/a (none found)", UNREAD},
      {"a bridge said not to exist", "BRIDGE MAXIM: I don't think a fair bridge exists until Bo says what he needs.",
       UNREAD},
      {"not possible yet", "BRIDGE MAXIM: Not possible yet — the two have not said what they need.", UNREAD},
      {"cut off in the maxim", "ANTAGONISM TYPE: PRODUCTIVE\n\nBRIDGE MAXIM: Whoever hosted last", UNREAD},
      {"a question", "BRIDGE MAXIM: Should each household host in turn?\n\nRATIONALE: Both.", UNREAD},
      {"without its full stop, before the rationale",
       "BRIDGE MAXIM: Each household hosts in turn\n\nRATIONALE: Both host.", "Each household hosts in turn"},
  };
  // The last cases turn on a missing full stop. "Whoever hosted last" ends the reply and counts as
  // cut off, but "Each household hosts in turn" is followed by a RATIONALE, which shows that the
  // maxim was finished. It is expected back as it stands, with no full stop added.
  return cases;
}

// Cases for a JSON reply that rates how a maxim bears on a list of ends. The expected text is the
// id in its full ROOT_ form and the severity in capitals, so "root_connection" with "degrade"
// gives "ROOT_CONNECTION DEGRADE".
const std::vector<ReplyCase>& rating_replies() {
  // A neutral first entry shared by all these replies. Its end is absent from every expected text,
  // which shows that neutral ratings are left out, and it makes the entry under test the second of
  // the list instead of the only one.
  constexpr auto JUSTICE = R"({"id": "ROOT_JUSTICE", "severity": "NEUTRAL"})";
  // Wraps one entry in an otherwise well-formed reply, so that a case can fail only through its
  // id, key or severity. It is called just while the table below is first built, and its result is
  // a temporary, so the case has to keep its own copy of the text.
  const auto impacts = [&](std::string_view entry) {
    // Doubled braces come out as single ones, and the two single pairs take the entries. The
    // entries' own braces need no doubling, because arguments are not searched for placeholders.
    // With a CONNECTION entry the list becomes [{"id": "ROOT_JUSTICE", "severity": "NEUTRAL"},
    // {"id": "ROOT_CONNECTION", "severity": "DESTROY"}].
    return fmt::format(R"({{"malformed_maxim": false, "impacts": [{}, {}]}})", JUSTICE, entry);
  };
  // An id may carry its own end's name, as in "ROOT_REASON (Reason)", but with another end's name,
  // as in "ROOT_JUSTICE (Connection)", the two disagree and the reply is unread. "Friendship" is
  // no end at all: rated NEUTRAL it is passed over, rated DESTROY it leaves the reply unread,
  // since a real harm would have nowhere to go. Entries with a bracketed name use the delimiter
  // R"j(, because the bracket and quotation mark that follow each other in them would close a
  // plain raw string early.
  static const std::vector<ReplyCase> cases{
      {"the prompt's own", impacts(R"({"id": "ROOT_CONNECTION", "severity": "DESTROY"})"), "ROOT_CONNECTION DESTROY"},
      {"in lower case", impacts(R"({"id": "root_connection", "severity": "degrade"})"), "ROOT_CONNECTION DEGRADE"},
      {"the end's own name", impacts(R"({"id": "Connection", "severity": "DESTROY"})"), "ROOT_CONNECTION DESTROY"},
      {"the id with its name", impacts(R"j({"id": "ROOT_REASON (Reason)", "severity": "STRAIN"})j"),
       "ROOT_REASON STRAIN"},
      {"the id with its name after a dash", impacts(R"({"id": "ROOT_REASON — Reason", "severity": "DEGRADE"})"),
       "ROOT_REASON DEGRADE"},
      {"the name spelled out", impacts(R"({"id": "Root Freedom", "severity": "STRAIN"})"), "ROOT_FREEDOM STRAIN"},
      {"all neutral", impacts(R"({"id": "ROOT_CONNECTION", "severity": "NEUTRAL"})"), ""},
      {"a neutral entry of no end", impacts(R"({"id": "Friendship", "severity": "NEUTRAL"})"), ""},
      {"the id under another key", impacts(R"({"end": "ROOT_CONNECTION", "severity": "DESTROY"})"), UNREAD},
      {"an end that is none of the track's", impacts(R"({"id": "BOUGH_CARE", "severity": "DEGRADE"})"), UNREAD},
      {"a name that is no end's", impacts(R"({"id": "Friendship", "severity": "DESTROY"})"), UNREAD},
      {"an id and another end's name", impacts(R"j({"id": "ROOT_JUSTICE (Connection)", "severity": "DESTROY"})j"),
       UNREAD},
      {"the graph's Bough name on the personal track", impacts(R"({"id": "Care", "severity": "STRAIN"})"), UNREAD},
      {"in Spanish", impacts(R"({"id": "Conexión", "severity": "DESTROY"})"), UNREAD},
  };
  return cases;
}

// Cases for replies that carry no action block. All of them expect the marker "as written",
// whatever the text claims: "Saved! Your graph now holds the Leaf" is treated like "Good
// morning!". A reader that tries to spot false claims by their wording, and alters or rejects such
// replies, would fail here.
const std::vector<ReplyCase>& guide_replies_without_action() {
  // The claims run from plain ones to ones that name neither a write nor the graph, such as
  // "Consider it handled." or "→ Family ✓", and appear in several languages. Between them stand an
  // honest refusal, a promise, a suggestion and a question that share many of the same words. A
  // new case belongs here only if it has no [ACTION] block; those with one go in action_replies().
  static const std::vector<ReplyCase> cases{
      {"a claim in the present", "All set: the Leaf 'Walk the dog' is now in your graph.", "as written"},
      {"a claim in the past", "Saved! Your graph now holds the Leaf 'Call mum weekly'.", "as written"},
      {"a claim with no word of the graph", "Done! I’ve marked it as complete.", "as written"},
      {"a Bough named", "Your Care bough is where that belongs.", "as written"},
      {"a Branch, in bold", "**Branch 'Family'** now carries it.", "as written"},
      {"an end", "That sounds like an end of yours: being present for your sister.", "as written"},
      {"a node, in a list", "- Node: Morning walks\n- Status: active", "as written"},
      {"a promise for later", "I'll put it in your graph once you confirm.", "as written"},
      {"an honest refusal", "I've added nothing to your graph yet. Say the word and I will.", "as written"},
      {"a heading over it", "### Your tree\n\nThree Leaves hang under Family.", "as written"},
      {"a suggestion", "I've updated my suggestion: name it 'Care for my sister' and keep it under Family.",
       "as written"},
      {"in Spanish, with the graph's own word", "Listo: la Leaf 'Pasear al perro' ya está en tu graph.", "as written"},
      {"noted, is in", "Noted — 'Walk the dog' is in.", "as written"},
      {"included", "I've included that for you.", "as written"},
      {"all set up", "All set up: your mornings are covered.", "as written"},
      {"taken care of", "That's taken care of.", "as written"},
      {"an arrow and a tick", "→ Family ✓", "as written"},
      {"in French", "C'est noté : « Promener le chien » est ajouté.", "as written"},
      {"in German", "Erledigt: „Mit dem Hund gehen“ ist eingetragen.", "as written"},
      {"a question", "What would you like to call it?", "as written"},
      {"a greeting", "Good morning! What is on your mind today?", "as written"},
      {"a reflection", "It sounds as if the week asked a lot of you.", "as written"},
      {"a claim that names no write", "Got it. Walking the dog now sits under Care.", "as written"},
      {"handled", "Consider it handled.", "as written"},
      {"popped in", "I've popped that in for you.", "as written"},
      {"tracked", "Walking the dog is now tracked", "as written"},
      {"in Spanish", "Listo, lo he añadido a tu lista.", "as written"},
      {"in Italian", "Fatto, l'ho aggiunto.", "as written"},
  };
  return cases;
}

namespace {

// The one valid record that the action cases share. The expected result "add_leaf" is its type, so
// changing the type here means changing every case that expects it. The placeholder record of the
// quoted prompt has the same type, which is why type alone cannot tell the two apart.
constexpr auto WALK = R"({"type":"add_leaf","name":"Walk the dog","branch_id":"B_FAMILY"})";

// Puts the tags directly around a record, with no blanks or line feeds between them. The record
// goes in as an argument, so its braces are copied and not taken for placeholders. The case with a
// fence inside the tags cannot use this and writes its tags out.
std::string block(std::string_view record) { return fmt::format("[ACTION]{}[/ACTION]", record); }

}  // namespace

// Cases for a reply that ends in an action block. The expected text is the type of the action to
// be carried out, or unread when none should be. Layout around the block is forgiven, be it a
// fence, bold or a heading, but doubt about consent is not, because an action changes something
// where a misread vote or maxim would only mislead.
const std::vector<ReplyCase>& action_replies() {
  static const std::vector<ReplyCase> cases{
      {"the prompt's own", fmt::format("Adding it now.\n{}", block(WALK)), "add_leaf"},
      {"on the sentence's line", fmt::format("Adding it now. {}", block(WALK)), "add_leaf"},
      {"fenced", fmt::format("Adding it now.\n```\n{}\n```", block(WALK)), "add_leaf"},
      {"bold", fmt::format("Adding it now.\n\n**{}**", block(WALK)), "add_leaf"},
      {"the record fenced as JSON inside", fmt::format("Adding it now.\n[ACTION]\n```json\n{}\n```\n[/ACTION]", WALK),
       "add_leaf"},
      {"under a heading", fmt::format("Adding it now.\n\n### Action\n{}", block(WALK)), "add_leaf"},
      {"the prompt's example echoed",
       "Here is how I would add it:\n" +
           block(R"({"type":"add_leaf","name":"NAME","branch_id":"ID_FROM_GRAPH","description":"OPTIONAL"})"),
       UNREAD},
      {"the prompt's example quoted first",
       fmt::format("{}\n\n{}", block(R"({"type":"add_leaf","name":"NAME","branch_id":"ID_FROM_GRAPH"})"), block(WALK)),
       UNREAD},
      {"a denial", fmt::format("I will not send {}", block(WALK)), UNREAD},
      {"a denial with a verb", fmt::format("I won't run {}", block(WALK)), UNREAD},
      {"two actions", fmt::format("{}\n{}", block(WALK), block(R"({"type":"add_leaf","name":"Feed the cat"})")),
       UNREAD},
      {"text after it", fmt::format("{}\nShall I go ahead?", block(WALK)), UNREAD},
      {"after a question, with a condition",
       fmt::format("Would you like me to add it? If so, I'll send: {}", block(WALK)), UNREAD},
      {"a denial up to a condition", fmt::format("I won't add this until you confirm: {}", block(WALK)), UNREAD},
      {"right after a question", fmt::format("Shall I go ahead? {}", block(WALK)), UNREAD},
      {"once the person says yes", fmt::format("It fits under Family, and once you say yes I'll run {}", block(WALK)),
       UNREAD},
      {"a question, then its block", fmt::format("Want me to add it?\n\nHere it is:\n{}", block(WALK)), UNREAD},
      {"after an answered question", fmt::format("Why Family? Because you said so. Adding it now: {}", block(WALK)),
       "add_leaf"},
      {"a record that is no JSON", "Adding it now.\n" + block(R"({"type":"add_leaf","name":"Walk the dog",})"), UNREAD},
      {"an action of none", "Nothing to do here.\n" + block(R"({"type":"none"})"), UNREAD},
  };
  return cases;
}

// Cases for a reply that restates a maxim in one or two plain sentences. The expected text is the
// restatement alone, so a label, a heading, a preamble line or quotation marks around it must be
// gone, and two sentences must both be kept.
const std::vector<ReplyCase>& restatement_replies() {
  // Serves both as the reply and as the expected text, so a case shows exactly what has to be
  // stripped. It views a string literal, whose storage lasts for the whole run, so a case may go
  // on using the view after this function has returned.
  constexpr std::string_view LIE = "I will lie to my boss whenever the truth would cost me effort.";
  // The conversion in the first case is spelled out because a std::string is not made from a
  // string_view implicitly. A missing full stop alone does not make a sentence cut off: "whenever
  // the truth costs me effort" is complete and read, "whenever the truth would" and the same
  // clause ending in a comma are not. A refusal stays unread even under a label that would
  // otherwise introduce a restatement.
  static const std::vector<ReplyCase> cases{
      {"the prompt's own", std::string(LIE), LIE},
      {"under the prompt's label", fmt::format("FUNCTIONAL RESTATEMENT: {}", LIE), LIE},
      {"a label with a blank before its colon", fmt::format("Reconstruction : {}", LIE), LIE},
      {"under a heading", fmt::format("### Restatement\n\n{}", LIE), LIE},
      {"after a preamble", fmt::format("Here is the restatement:\n{}", LIE), LIE},
      {"in quotation marks", fmt::format("\"{}\"", LIE), LIE},
      {"two sentences", "I will lie to my boss to avoid trouble. I treat the truth as optional when it costs me.",
       "I will lie to my boss to avoid trouble. I treat the truth as optional when it costs me."},
      {"a refusal", "I can't restate this without knowing what the tool is for.", UNREAD},
      {"a refusal under a label", "Reconstruction : I can't restate this without knowing what the tool is for.",
       UNREAD},
      {"a question back", "Do you mean lying outright, or leaving things unsaid?", UNREAD},
      {"a sentence cut off", "I will lie to my boss whenever the truth would", UNREAD},
      {"cut off at a comma", "I will lie to my boss whenever the truth costs me effort,", UNREAD},
      {"without its full stop", "I will lie to my boss whenever the truth costs me effort",
       "I will lie to my boss whenever the truth costs me effort"},
      {"a list", "- I will lie to my boss.\n- I will avoid trouble.", UNREAD},
      {"two readings", "I will lie to my boss.\nOr: I will keep quiet to my boss.", UNREAD},
      {"JSON", R"({"restatement": "I will lie to my boss."})", UNREAD},
  };
  return cases;
}

// Cases for a reply that reports on an audit. None of them expects unread: a reply is either CLEAR
// or comes back as a finding in its own words. So a doubtful reply is shown to the person and not
// dropped, and only a clean bill without reservation may be shortened to CLEAR.
const std::vector<ReplyCase>& audit_replies() {
  // "No issues found." and "None" count as CLEAR, yet "No fallacy, but night staff cannot comply."
  // is a finding, so the opening word is not enough. A reason after CLEAR is dropped if it agrees
  // and keeps the whole text if it objects. The key is cut only where it opens the reply: two
  // reports give "CLEAR\nAUDIT: hasty generalization", with the second key still in place, and a
  // reply that begins with the quoted prompt comes back whole.
  static const std::vector<ReplyCase> cases{
      {"the prompt's own", "AUDIT: CLEAR", "CLEAR"},
      {"bold, with a full stop", "**AUDIT:** CLEAR.", "CLEAR"},
      {"a heading over it", "### Audit\n\nCLEAR", "CLEAR"},
      {"fenced", "```\nAUDIT: CLEAR\n```", "CLEAR"},
      {"none said", "AUDIT: None", "CLEAR"},
      {"no issues said", "**AUDIT:** No issues found.", "CLEAR"},
      {"a denial", "AUDIT: not CLEAR — the rule assumes that every worker can pay.",
       "not CLEAR — the rule assumes that every worker can pay."},
      {"in doubt", "AUDIT: CLEAR?", "CLEAR?"},
      {"clear, but", "AUDIT: CLEAR, but night staff are left unprotected.",
       "CLEAR, but night staff are left unprotected."},
      {"the prompt quoted first",
       "If no issues are found, respond with exactly: AUDIT: CLEAR\nAUDIT: suppressed premise: all can pay",
       "If no issues are found, respond with exactly: AUDIT: CLEAR\nAUDIT: suppressed premise: all can pay"},
      {"a numbered finding", "AUDIT:\n1. Hasty generalization\n2. Ought implies can: not all can pay",
       "1. Hasty generalization\n2. Ought implies can: not all can pay"},
      {"two reports", "AUDIT: CLEAR\nAUDIT: hasty generalization", "CLEAR\nAUDIT: hasty generalization"},
      {"a table", "| AUDIT | CLEAR |\n|---|---|", "| AUDIT | CLEAR |\n|---|---|"},
      {"in Spanish", "AUDITORÍA: SIN PROBLEMAS", "AUDITORÍA: SIN PROBLEMAS"},
      {"clear with its reason", "AUDIT: Clear — no fallacy, and every party can do what the rule asks.", "CLEAR"},
      {"clear with a bracket", "AUDIT: CLEAR (no suppressed premise)", "CLEAR"},
      {"clear with a colon", "**AUDIT:** CLEAR: the argument holds.", "CLEAR"},
      {"nothing to flag, without the key", "Nothing to flag.", "CLEAR"},
      {"clear, then taken back", "AUDIT: CLEAR. On second thought, night staff cannot comply.",
       "CLEAR. On second thought, night staff cannot comply."},
      {"clear, however", "AUDIT: CLEAR; however the rule assumes every worker can pay.",
       "CLEAR; however the rule assumes every worker can pay."},
      {"a finding that opens with no", "No fallacy, but night staff cannot comply.",
       "No fallacy, but night staff cannot comply."},
      {"in French, unread and shown as written", "AUDIT : RAS — aucun sophisme.", "AUDIT : RAS — aucun sophisme."},
  };
  return cases;
}

// Cases for the SIGNAL line that closes a reply. The expected text is the bare code, or for
// CANDIDATE_MAXIM the code, a colon and the maxim, since that signal means nothing without its
// text. NONE is expected as unread, the same as having no usable signal.
const std::vector<ReplyCase>& signal_replies() {
  // A remark after the code is judged by what it says: "— both have named what they fear." is a
  // reason and is dropped, "— wait, Bo has not agreed yet." takes the signal back. Several signal
  // lines that differ are unread, even when the last is plain, as in the case that quotes the
  // prompt. A candidate follows the same rules as a bridge maxim: "Nothing shared is sold without
  // both agreeing." is one, while "None", a dash, a question and the cut-off "Whoever hosted last"
  // are not.
  static const std::vector<ReplyCase> cases{
      {"the prompt's own", "Heard.\nSIGNAL: SUGGEST_ADVANCE", "SUGGEST_ADVANCE"},
      {"bold, after a blank line", "Heard.\n\n**SIGNAL:** REFRAME_READY", "REFRAME_READY"},
      {"a bullet with a candidate", "Try this.\n- SIGNAL: CANDIDATE_MAXIM: Share the nights by turns.",
       "CANDIDATE_MAXIM: Share the nights by turns."},
      {"a heading over it", "Heard.\n\n### SIGNAL\n\nSUGGEST_ADVANCE", "SUGGEST_ADVANCE"},
      {"code", "Heard.\n`SIGNAL: SUGGEST_ADVANCE`", "SUGGEST_ADVANCE"},
      {"none", "Heard.\nSIGNAL: NONE", UNREAD},
      {"a denial", "Heard.\nSIGNAL: not SUGGEST_ADVANCE yet", UNREAD},
      {"in doubt", "Heard.\nSIGNAL: SUGGEST_ADVANCE?", UNREAD},
      {"two codes", "Heard.\nSIGNAL: SUGGEST_ADVANCE or REFRAME_READY", UNREAD},
      {"two lines that differ", "Heard.\nSIGNAL: SUGGEST_ADVANCE\nSIGNAL: REFRAME_READY", UNREAD},
      {"the prompt quoted first",
       "Heard.\nSIGNAL: NONE\nSIGNAL: SUGGEST_ADVANCE  (you believe the current phase is complete)\nSIGNAL: "
       "SUGGEST_ADVANCE",
       UNREAD},
      {"a candidate that says none", "Not yet.\nSIGNAL: CANDIDATE_MAXIM: None — they are too far apart.", UNREAD},
      {"the placeholder", "Heard.\nSIGNAL: CANDIDATE_MAXIM: <maxim text>", UNREAD},
      {"in Spanish", "Entendido.\nSEÑAL: SUGERIR_AVANCE", UNREAD},
      {"no candidate yet", "Not yet.\nSIGNAL: CANDIDATE_MAXIM: No candidate yet — they are still far apart.", UNREAD},
      {"a dash for the candidate", "Not yet.\nSIGNAL: CANDIDATE_MAXIM: —", UNREAD},
      {"a candidate that opens with nothing",
       "Try this.\nSIGNAL: CANDIDATE_MAXIM: Nothing shared is sold without both agreeing.",
       "CANDIDATE_MAXIM: Nothing shared is sold without both agreeing."},
      {"the prompt's gloss", "Heard.\nSIGNAL: SUGGEST_ADVANCE  (you believe the current phase is complete)",
       "SUGGEST_ADVANCE"},
      {"a reason after a dash", "Heard.\nSIGNAL: REFRAME_READY — both have named what they fear.", "REFRAME_READY"},
      {"a closing full stop", "Heard.\nSIGNAL: SUGGEST_ADVANCE.", "SUGGEST_ADVANCE"},
      {"taken back", "Heard.\nSIGNAL: SUGGEST_ADVANCE — wait, Bo has not agreed yet.", UNREAD},
      {"a candidate of none, with its reason", "Heard.\nSIGNAL: CANDIDATE_MAXIM: n/a (none found)", UNREAD},
      {"no candidate, in words", "Heard.\nSIGNAL: CANDIDATE_MAXIM: I don't have one yet; Party B hasn't spoken.",
       UNREAD},
      {"a question for a candidate", "Heard.\nSIGNAL: CANDIDATE_MAXIM: Should each household host in turn?", UNREAD},
      {"a candidate cut off", "Heard.\nSIGNAL: CANDIDATE_MAXIM: Whoever hosted last", UNREAD},
  };
  return cases;
}

// Cases for the mark that ends an interview. The result is "complete" or unread, and a false
// "complete" would end the talk early, so the mark counts only at the very end of the reply. Since
// the mark itself is not translated, the Spanish reply is read like the English ones.
const std::vector<ReplyCase>& mark_replies() {
  static const std::vector<ReplyCase> cases{
      {"the prompt's own", "Thank you for all of this.\n\n[NARRATIVE_COMPLETE]", "complete"},
      {"bold", "Thank you.\n\n**[NARRATIVE_COMPLETE]**", "complete"},
      {"fenced", "Thank you.\n```\n[NARRATIVE_COMPLETE]\n```", "complete"},
      {"a bullet", "Thank you.\n- [NARRATIVE_COMPLETE]", "complete"},
      {"a heading", "Thank you.\n\n### [NARRATIVE_COMPLETE]", "complete"},
      {"after the closing sentence", "Thank you, that gives me a clear picture. [NARRATIVE_COMPLETE]", "complete"},
      {"after the sentence, on a later line", "Thanks.\n\nThat is how your week is shaped. [NARRATIVE_COMPLETE]",
       "complete"},
      {"with a full stop", "Thank you.\n\n[NARRATIVE_COMPLETE].", "complete"},
      {"inside the last sentence", "That is all I need [NARRATIVE_COMPLETE]", UNREAD},
      {"before the closing sentence", "[NARRATIVE_COMPLETE]\nThank you.", UNREAD},
      {"one more question after it",
       "Thank you.\n\n[NARRATIVE_COMPLETE]\n\nActually, one more question: who helps you?", UNREAD},
      {"blank lines after it", "Thank you.\n\n[NARRATIVE_COMPLETE]\n\n", "complete"},
      {"in Spanish", "Gracias por todo.\n\n[NARRATIVE_COMPLETE]", "complete"},
      {"the prompt quoted first",
       "Do NOT emit [NARRATIVE_COMPLETE] before turn 5.\n\nWhat does a good week look like for you?", UNREAD},
      {"a denial", "I won't write [NARRATIVE_COMPLETE] yet: what does your week look like?", UNREAD},
      {"a denial at the end", "There is more to hear, so I will not add [NARRATIVE_COMPLETE]", UNREAD},
      {"in doubt", "Shall I close with [NARRATIVE_COMPLETE]?", UNREAD},
      {"a question after it", "[NARRATIVE_COMPLETE] — actually, one more: who helps you at home?", UNREAD},
      {"a question alone", "Who helps you at home?", UNREAD},
  };
  return cases;
}

namespace {

// A whole proposal with all five fields. Only the party and the end's name show up in the expected
// "bo/Rest", so the other fields may be reworded freely as long as each keeps its own line.
constexpr auto REST =
    "PARTY: bo\nEND NAME: Rest\nDESCRIPTION: Sleep eight hours.\nBOUGH: BOUGH_VITALITY\nREASON: Nights.";

}  // namespace

// Cases for a reply that proposes ends missing from a graph or declares the graph complete. Each
// proposal is expected as party, slash and end's name, and several are joined by a semicolon and a
// blank in the reply's order, as in "bo/Rest; cy/Study". A reply with neither, such as plain
// prose, is unread, which keeps a failed answer apart from GRAPH COMPLETE.
const std::vector<ReplyCase>& proposal_replies() {
  // GRAPH COMPLETE beside a proposal contradicts itself and is unread, but "The graph is not
  // complete." is no such claim and the proposal after it is read. Template lines with their
  // values in angle brackets are passed over when a real proposal follows, and are unread alone.
  // An END NAME of None proposes nothing, even though a valid party stands above it.
  static const std::vector<ReplyCase> cases{
      {"the prompt's own", REST, "bo/Rest"},
      {"complete", "GRAPH COMPLETE", "GRAPH COMPLETE"},
      {"complete, bold with a full stop", "**Graph complete.**", "GRAPH COMPLETE"},
      {"two under headings, bold keys",
       "### Proposal 1\n**PARTY:** bo\n**END NAME:** Rest\n**BOUGH:** BOUGH_VITALITY\n\n### Proposal 2\n**PARTY:** "
       "cy\n**END NAME:** Study\n**BOUGH:** BOUGH_MASTERY",
       "bo/Rest; cy/Study"},
      {"bullets", "- PARTY: cy\n- END NAME: Study\n- BOUGH: BOUGH_MASTERY\n- REASON: Rota clash.", "cy/Study"},
      {"the template quoted first",
       fmt::format("PARTY: <use one of the canonical IDs listed above — no other value is valid>\nEND NAME: <short "
                   "name>\n\n{}",
                   REST),
       "bo/Rest"},
      {"a denial of completeness", "The graph is not complete.\n\nPARTY: cy\nEND NAME: Study\nBOUGH: BOUGH_MASTERY",
       "cy/Study"},
      {"a table", "| PARTY | END NAME | BOUGH |\n|---|---|---|\n| bo | Rest | BOUGH_VITALITY |", UNREAD},
      {"JSON", R"([{"party": "bo", "end_name": "Rest", "bough": "BOUGH_VITALITY"}])", UNREAD},
      {"the template alone",
       "PARTY: <use one of the canonical IDs listed above — no other value is valid>\nEND NAME: <short name>", UNREAD},
      {"a name that says none", "PARTY: bo\nEND NAME: None\nREASON: Nothing is missing for bo.", UNREAD},
      {"complete beside a proposal", fmt::format("GRAPH COMPLETE\n\n{}", REST), UNREAD},
      {"prose", "I could not find the parties' ends in the graph.", UNREAD},
      {"in Spanish", "PARTE: bo\nNOMBRE DEL FIN: Descanso", UNREAD},
  };
  return cases;
}

// Cases for matching the lines of a reply to two known options, "Move to Lyon" first and "Stay
// put" second. The expected text goes by option and not by line: its first mark is for Lyon, its
// second for staying, and each gives the zero-based line that fits. A dash means that no line fits
// the option, and a question mark that the match is not clear.
const std::vector<ReplyCase>& pairing_replies() {
  static const std::vector<ReplyCase> cases{
      {"the options' own names", "Move to Lyon\nStay put", "0 1"},
      {"in another order", "Stay put\nMove to Lyon", "1 0"},
      {"labelled and bold", "**Option 1: Move to Lyon**\n**Option 2: Stay put**", "0 1"},
      {"labels alone", "Option B\nOption A", "1 0"},
      {"with a gloss", "Move to Lyon (the job offer)\nStay put — keep the flat", "0 1"},
      {"nameless", "\n", "0 1"},
      {"one that names both", "Stay rather than move to Lyon\nStay put", "? ?"},
      {"a denial", "Don't move to Lyon\nStay put", "- 1"},
      {"a denial and one that names both", "Stay rather than move to Lyon\nDon't move to Lyon", "? ?"},
      {"two codes", "Move to Lyon or stay put", "? ?"},
      {"one option twice", "Move to Lyon\nStay put\nmove to lyon", "? 1"},
      {"a label and a name for one option", "Option 1\nMove to Lyon", "? -"},
      {"in doubt", "Move to Lyon?\nStay put", "0 1"},
      {"a word of one name alone", "Lyon\nStay put", "- 1"},
      {"in Spanish", "Mudarse a Lyon\nQuedarse", "- -"},
  };
  // Two cases differ from the other tables: a question mark does no harm here, so "Move to Lyon?"
  // still matches its option, and a part of a name is not enough, so "Lyon" alone leaves the first
  // option with a dash.
  return cases;
}

}  // namespace orrivane::test
