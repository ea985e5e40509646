#include "tests/harness/reply_corpus.h"

#include <fmt/format.h>

namespace orrivane::test {
namespace {

constexpr auto STEP_1 = "This principle depends on lending between people who trust each other.";
constexpr auto STEP_3 = "Your sister would find nobody left to lend to her, you least of all.";

}  // namespace

std::string_view narrative_prompt() {
  return "Use exactly one of these labels at the start of your response, chosen by the following strict test:\n"
         "'SELF-DEFEATING:' — only when universalization makes the practice or institution identified in Step 1\n"
         "'RATIONALLY UNACCEPTABLE:' — when the institution survives universalization (even in corrupted form)\n";
}

const std::vector<ReplyCase>& narrative_replies() {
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
  };
  return cases;
}

const std::vector<ReplyCase>& vote_replies() {
  static const std::vector<ReplyCase> cases{
      {"the prompt's own", "CLASSIFICATION: INTENT", "INTENT"},
      {"one word", "CONTEXT", "CONTEXT"},
      {"a bold key", "**CLASSIFICATION:** CONTEXT", "CONTEXT"},
      {"a heading over it", "### Classification\n\nEpistemic", "EPISTEMIC"},
      {"a bullet", "- CLASSIFICATION: INTENT — a question of what is owed.", "INTENT"},
      {"a denial with a verb", "I would not call this CONTEXT.", UNREAD},
      {"hardly", "Hardly CONTEXT: the person asks what is owed.", UNREAD},
      {"a denial on the key's line", "CLASSIFICATION: not CONTEXT, since a duty is asked about", UNREAD},
      {"in doubt", "CLASSIFICATION: perhaps CONTEXT", UNREAD},
      {"two codes", "CLASSIFICATION: INTENT or CONTEXT", UNREAD},
      {"two lines that differ", "CLASSIFICATION: CONTEXT\nCLASSIFICATION: INTENT", UNREAD},
      {"the prompt quoted first",
       "Classify this input into exactly one word — INTENT, EPISTEMIC, or CONTEXT.\nCLASSIFICATION: CONTEXT",
       "CONTEXT"},
      {"JSON", R"({"classification": "CONTEXT"})", "CONTEXT"},
      {"none", "CLASSIFICATION: None", UNREAD},
      {"in Spanish", "CLASIFICACIÓN: CONTEXTO", UNREAD},
  };
  return cases;
}

const std::vector<ReplyCase>& kind_replies() {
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
  };
  return cases;
}

const std::vector<ReplyCase>& bridge_replies() {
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
  };
  return cases;
}

const std::vector<ReplyCase>& guide_replies_without_action() {
  static const std::vector<ReplyCase> cases{
      {"a claim in the present", "All set: the Leaf 'Walk the dog' is now in your graph.", "told"},
      {"a claim in the past", "Saved! Your graph now holds the Leaf 'Call mum weekly'.", "told"},
      {"a claim with no word of the graph", "Done! I’ve marked it as complete.", "told"},
      {"a Bough named", "Your Care bough is where that belongs.", "told"},
      {"a Branch, in bold", "**Branch 'Family'** now carries it.", "told"},
      {"an end", "That sounds like an end of yours: being present for your sister.", "told"},
      {"a node, in a list", "- Node: Morning walks\n- Status: active", "told"},
      {"a promise for later", "I'll put it in your graph once you confirm.", "told"},
      {"an honest refusal", "I've added nothing to your graph yet. Say the word and I will.", "told"},
      {"a heading over it", "### Your tree\n\nThree Leaves hang under Family.", "told"},
      {"a suggestion", "I've updated my suggestion: name it 'Care for my sister' and keep it under Family.", "told"},
      {"in Spanish, with the graph's own word", "Listo: la Leaf 'Pasear al perro' ya está en tu graph.", "told"},
      {"a question", "What would you like to call it?", "as written"},
      {"a greeting", "Good morning! What is on your mind today?", "as written"},
      {"a reflection", "It sounds as if the week asked a lot of you.", "as written"},
  };
  return cases;
}

}  // namespace orrivane::test
