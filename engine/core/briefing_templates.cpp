/*
 * Supplies prompt text from an operator's file, or from the built-in prompt when that file can't
 * be used. Both getters keep the loaded text in a function-local static, so a file edited later
 * takes effect only after a restart.
 */
#include "engine/core/briefing_templates.h"

#include <system_error>

#include "engine/core/prompts.h"
#include "support/files.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {

const std::string& briefing_elicitation_prompt() {
  static const std::string TEMPLATE =
      load_prompt_template(paths::program_folder() / "briefing_elicitation_prompt.md", prompts::built_in_briefing);
  return TEMPLATE;
}

const std::string& project_briefing_prompt() {
  static const std::string TEMPLATE = load_prompt_template(
      paths::program_folder() / "project_briefing_elicitation_prompt.md", prompts::built_in_project_briefing);
  return TEMPLATE;
}

std::string load_prompt_template(const Path& path, const Prompt& built_in) try {
  const std::optional<std::string> content = files::read(path);
  if (!content || !text::is_valid_utf8(*content)) return built_in.fill();
  // Only a "#" in the first column drops a line; an indented one stays in the prompt.
  const auto is_prose = [](const std::string& line) { return !line.starts_with('#'); };
  return text::strip(text::join(lists::filter(text::lines(*content), is_prose), "\n"));
} catch (const std::system_error&) {
  return built_in.fill();
}

}  // namespace orrivane
