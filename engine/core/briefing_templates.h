#pragma once

#include <string>

#include "support/paths.h"
#include "support/prompt.h"

/// The two prompts that an operator may replace, with a file beside the program. Each is read once. Their slots are
/// written `{name}`, and a replacement need not have them.
namespace orrivane {

/// From "briefing_elicitation_prompt.md"; its slot is `{graph_audit}`.
const std::string& briefing_elicitation_prompt();
/// From "project_briefing_elicitation_prompt.md"; its slots are `{pillar_guide}` and `{existing_ends}`.
const std::string& project_briefing_prompt();

/// The file without its lines that begin "#", stripped; `built_in` when it can't be read as UTF-8 text.
std::string load_prompt_template(const Path& path, const Prompt& built_in);

}  // namespace orrivane
