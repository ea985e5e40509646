/*
 * Has the model sort a person's reasons into premises, flags and tensions, and draws the result as
 * a text box. The first step returns either the model's record or an error record; the second
 * reads that record leniently, so that missing fields only leave rows out. The box is built line
 * by line by a small class that does the wrapping and padding.
 */
#include "engine/decide/arguments.h"

#include "engine/core/gateway.h"
#include "engine/decide/prompts.h"
#include "engine/decide/summary.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

// The room for text in a row. A border and a blank on each side bring it to 60, and `RULE` is two
// wider than the text because it also spans those two blanks.
constexpr std::size_t WIDTH = 56;
const std::string RULE = text::repeat("─", WIDTH + 2);
// As long as the labels "Stated:   ", "Implicit: " and "TENSION   ", so that later entries line up
// under the first. A label of another length would break the column.
const std::string INDENT(10, ' ');

std::string options_block(const std::vector<DecideOption>& options) {
  return text::join(lists::map(options,
                               [](const DecideOption& option) {
                                 return fmt::format("  {}: {}", option.name,
                                                    option.desc.empty() ? "(no description)" : option.desc);
                               }),
                    "\n");
}

// Collects finished lines only. Opening, dividing and closing the frame in the right order is up
// to the caller.
class Box {
 public:
  void rule(std::string_view left, std::string_view right) {
    lines_.push_back(fmt::format("{}{}{}", left, RULE, right));
  }

  /// One row, or more when the text is longer than a row: then it wraps at blanks, which shrink to one.
  void row(std::string_view text) {
    // A text that fits is kept as it is, which preserves the blanks after a label and the indent
    // of later entries.
    if (text::length(text) <= WIDTH) return emit(text);
    std::string line;
    for (const std::string& word : text::words(text)) {
      std::string candidate = line.empty() ? word : line + " " + word;
      if (text::length(candidate) <= WIDTH) {
        line = std::move(candidate);
        continue;
      }
      // The line is still empty when the very first word is wider than a row; without this test an
      // empty row would come before it.
      if (!line.empty()) emit(line);
      line = word;
    }
    // The loop emits a line only when the next word does not fit, so the last one is still waiting
    // here.
    if (!line.empty()) emit(line);
  }

  /// The first entry after its label, the others under it.
  void rows(std::string_view label, const Json& entries) {
    // The label is tied to the first entry, so an empty list writes nothing, not even its label.
    // An entry that wraps goes on at the left edge, since splitting into words drops the indent.
    bool first = true;
    for (const Json& entry : as_list(entries)) {
      row((first ? std::string(label) : INDENT) + json::plain_text(entry));
      first = false;
    }
  }

  std::string text() const { return text::join(lines_, "\n"); }

 private:
  void emit(std::string_view text) { lines_.push_back(fmt::format("│ {} │", text::pad_right(text, WIDTH))); }

  std::vector<std::string> lines_;
};

}  // namespace

Json restructure_arguments(const std::vector<DecideOption>& options, std::string_view raw_arguments,
                           const std::optional<std::string>& correction) {
  const std::string prompt = prompts::restructure_arguments.fill({
      {"options", options_block(options)},
      {"arguments", raw_arguments},
      {"correction",
       correction && !correction->empty()
           ? fmt::format(
                 "\nThe person has provided a correction to a previous analysis:\n\"{}\"\nRevise accordingly.\n",
                 *correction)
           : ""},
  });
  // Covers the call and the checks on its reply, so that an exception from either becomes an error
  // record with its message.
  try {
    const Json reply =
        call_llm(prompt, {.call_type_override = CallType::SCRIBE, .max_tokens = 800, .thinking = Thinking::NONE});
    // Tested before the shape, so that a failed call is reported as such and not as a wrong
    // format.
    if (llm_error(reply)) return {{"_error", "Gemini error during restructuring"}};
    // A structure of no option is none, and would be kept as the argument that the person confirmed.
    if (reply.is_object() && std::ranges::any_of(json::list(reply, "options"), &Json::is_object)) return reply;
    return {{"_error", "Unexpected LLM output format"}};
  } catch (const std::exception& error) {
    return {{"_error", error.what()}};
  }
}

std::string _format_restructure_display(const Json& restructured) {
  Box box;
  box.rule("┌", "┐");
  box.row("ARGUMENT STRUCTURE");
  const Json& options = json::list(restructured, "options");
  for (std::size_t index = 0; index < options.size(); ++index) {
    const Json& option = options[index];
    box.rule("├", "┤");
    // An unnamed option is shown by its place, counted from one: the second becomes "Option 2".
    box.row(json::has(option, "name") ? json::plain_text(option["name"]) : fmt::format("Option {}", index + 1));
    box.rows("Stated:   ", json::at(option, "stated_premises"));
    box.rows("Implicit: ", json::at(option, "implicit_premises"));
    // Each flag gets its own row and mark, without a label, so flags do not go through `rows`.
    for (const Json& flag : as_list(json::at(option, "flags"))) box.row("⚠  " + json::plain_text(flag));
  }
  if (const Json& tensions = json::list(restructured, "cross_tensions"); !tensions.empty()) {
    box.rule("├", "┤");
    box.rows("TENSION   ", tensions);
  }
  box.rule("└", "┘");
  return box.text();
}

}  // namespace orrivane
