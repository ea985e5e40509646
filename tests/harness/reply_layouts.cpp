/*
 * Keeps tables of the shapes in which a model may lay out an answer, and fills one in with a
 * test's own words. A table is built at its first use and handed out by reference, so a caller can
 * run through it and pass each layout to the function that fills it. Layouts and fillers go in
 * pairs: a form carries the placeholders of its own table, and another table's filler would leave
 * them standing in the reply.
 */
#include "tests/harness/reply_layouts.h"

#include "support/text.h"

namespace orrivane::test {

const std::vector<Layout>& key_layouts() {
  static const std::vector<Layout> layouts{
      {"plain", "{key}: {value}"},
      {"bold key", "**{key}:** {value}"},
      {"bold line", "**{key}: {value}**"},
      {"bold key, colon outside", "**{key}**: {value}"},
      {"a dash for the colon", "**{key}** — {value}"},
      {"bullet", "- {key}: {value}"},
      {"bold bullet", "- **{key}:** {value}"},
      {"starred bullet", "* **{key}**: {value}"},
      {"numbered", "1. {key}: {value}"},
      {"quoted", "> {key}: {value}"},
      {"code", "`{key}: {value}`"},
      {"heading over it", "### {key}\n\n{value}"},
      {"heading with colon", "## {key}:\n{value}"},
      {"next line", "{key}:\n{value}"},
      {"bold, after a blank line", "**{key}:**\n\n{value}"},
  };
  return layouts;
}

// The value goes in last, so a placeholder written inside it stays as it is, while a key holding
// "{value}" would be filled in turn. With "## {key}:\n{value}", the key "VERDICT" and the value
// "PASS" give the heading "## VERDICT:" with "PASS" on the line below.
std::string keyed(const Layout& layout, std::string_view key, std::string_view value) {
  return text::replace(text::replace(layout.form, "{key}", key), "{value}", value);
}

const std::vector<Layout>& mark_layouts() {
  // The fenced form puts a closing fence after the mark, so there the mark is not the last line of
  // the text.
  static const std::vector<Layout> layouts{
      {"plain", "{mark}"},       {"bold", "**{mark}**"}, {"bullet", "- {mark}"},         {"code", "`{mark}`"},
      {"heading", "### {mark}"}, {"quoted", "> {mark}"}, {"fenced", "```\n{mark}\n```"},
  };
  return layouts;
}

std::string marked(const Layout& layout, std::string_view mark) { return text::replace(layout.form, "{mark}", mark); }

const std::vector<Layout>& step_layouts() {
  // A step cannot be found by "STEP 2" alone: one form spells the number as a word, and "numbered
  // titles" has no word for step at all, only the title.
  static const std::vector<Layout> layouts{
      {"the prompt's own",
       "STEP 1 — WHAT THIS PRINCIPLE DEPENDS ON:\n{1}\n\nSTEP 2 — WHAT THE FORMAL CONDITION PRODUCES:\n{2}\n\n"
       "STEP 3 — WHAT THIS MEANS FOR YOUR SITUATION:\n{3}"},
      {"the prompt's, on the heading's line",
       "STEP 1 — WHAT THIS PRINCIPLE DEPENDS ON: {1}\n\nSTEP 2 — WHAT THE FORMAL CONDITION PRODUCES: {2}\n\n"
       "STEP 3 — WHAT THIS MEANS FOR YOUR SITUATION: {3}"},
      {"headings without a colon",
       "STEP 1 — WHAT THIS PRINCIPLE DEPENDS ON\n{1}\n\nSTEP 2 — WHAT THE FORMAL CONDITION PRODUCES\n{2}\n\n"
       "STEP 3 — WHAT THIS MEANS FOR YOUR SITUATION\n{3}"},
      {"bold title lines",
       "**Step 1: What this principle depends on**\n{1}\n\n**Step 2: What the formal condition produces**\n{2}\n\n"
       "**Step 3: What this means for your situation**\n{3}"},
      {"### headings, a blank line under each",
       "### Step 1 — What this principle depends on\n\n{1}\n\n### Step 2 — What the formal condition produces\n\n{2}"
       "\n\n### Step 3 — What this means for your situation\n\n{3}"},
      {"## headings of the step alone", "## STEP 1\n{1}\n\n## STEP 2\n{2}\n\n## STEP 3\n{3}"},
      {"bold steps, on their line", "**Step 1:** {1}\n\n**Step 2:** {2}\n\n**Step 3:** {3}"},
      {"steps in words", "Step One — {1}\n\nStep Two — {2}\n\nStep Three — {3}"},
      {"numbered titles",
       "1. **What this principle depends on**\n{1}\n\n2. **What the formal condition produces**\n{2}\n\n"
       "3. **What this means for your situation**\n{3}"},
      {"bold steps over bullets", "**Step 1**\n\n- {1}\n\n**Step 2**\n\n- {2}\n\n**Step 3**\n\n- {3}"},
  };
  return layouts;
}

std::string stepped(const Layout& layout, const std::array<std::string_view, 3>& steps) {
  // Works on a copy, as the form belongs to a table that later callers share.
  std::string narrative(layout.form);
  for (std::size_t step = 0; step < steps.size(); ++step) {
    // Doubled braces stand for literal ones and the middle pair takes the number, so index 0 looks
    // for "{1}" and index 2 for "{3}".
    narrative = text::replace(narrative, fmt::format("{{{}}}", step + 1), steps[step]);
  }
  return narrative;
}

}  // namespace orrivane::test
