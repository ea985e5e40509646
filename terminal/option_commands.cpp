/*
 * Runs the organisation's commands for opening a deliberation context and assessing options within
 * it. The two meet in the dialogue state: context_command stores the active context id, and later
 * assessments read it to link themselves to that context. Each finished assessment is cached there
 * under its option name before it is displayed.
 */
#include "engine/organisation/deliberation.h"
#include "engine/organisation/option_assessment.h"
#include "support/guarded.h"
#include "support/text.h"
#include "terminal/graph_commands.h"

namespace orrivane {
namespace {

/// The latest assessment of an option takes the place of the one before.
void remember(Json& state, const OrgOptionAssessment& assessment) {
  // Indexing creates the entry on first use. Names are compared exactly, so a reassessed option
  // keeps its place in the list, while a different spelling adds a second entry.
  Json& cache = state["comparison_cache"];
  for (Json& earlier : cache) {
    if (json::text(earlier, "name") != assessment.name) continue;
    earlier = assessment;
    return;
  }
  cache.push_back(assessment);
}

// An empty context_id means that no context was open, and the closing line then mentions no link.
void display(const OrgOptionAssessment& assessment, const std::string& context_id) {
  console::line("\n{:=<60}\n  OPTION  : {}\n  VERDICT : {}", "", assessment.name, assessment.verdict);
  console::line("  IIS     : {}", assessment.iis_found ? "YES — rights conflict detected" : "No conflict found");
  console::line("  KS δ   : {:.3f}", assessment.ks_delta);
  if (!assessment.affected_agents.empty())
    console::line("  Affected: {}", text::join(assessment.affected_agents, ", "));
  if (!assessment.impact_list.empty()) console::line("  Bough impacts:");
  for (const Json& item : assessment.impact_list) {
    console::line("    {}  {}", text::pad_right(json::text(item, "id", "?"), 30), json::text(item, "severity", "?"));
  }
  console::line("{:=<60}\n  [Cached{}. Run /assess on additional options or /decide to compare.]", "",
                context_id.empty() ? "" : fmt::format(" (linked to context {})", context_id));
}

}  // namespace

void assess_command(Conversation& conversation, const std::string& argument) {
  if (text::length(argument) < 3) {
    return console::line(
        "[*] Usage: /assess <option name> | <description>\n    The ' | ' separator is optional — name alone is "
        "accepted.");
  }
  // Given “Night shift | Two nurses per ward”, the name is “Night shift” and the description is
  // the remainder.
  const std::string name = text::strip(text::before(argument, " | "));
  console::line("\n[ASSESS]: Running IIS/KS physics on ‘{}’...", name);
  guarded("[ASSESS ERROR]: ", [&] {
    const std::string context_id = json::text(conversation.dialogue_state, "active_context_id");
    const OrgOptionAssessment assessment = assess_org_option_impact(
        name, text::strip(text::after(argument, " | ")), conversation.contributor_tag, conversation.driver, context_id);
    // Reached only when the assessment returned; if it throws, an earlier result for the option
    // stays cached.
    remember(conversation.dialogue_state, assessment);
    display(assessment, context_id);
  });
}

void context_command(Conversation& conversation, const std::string& argument) {
  if (text::length(argument) < 5) {
    console::line("[*] Usage: /context <problem statement>");
    return console::line(
        "    Example: /context Water allocation during Critical Strain — how to distribute reductions fairly");
  }
  guarded("[CONTEXT ERROR]: ", [&] {
    const std::string id = create_deliberation_context(conversation.driver, argument);
    // Set only once the context has been created, so a failure leaves the previous context active.
    // A later /context replaces the id, and assessments already cached are not touched.
    conversation.dialogue_state["active_context_id"] = id;
    console::line("\n  [CONTEXT OPENED]: {}\n  Problem : {}", id, argument);
    console::line("  Subsequent /assess calls will be linked to this context automatically.");
  });
}

}  // namespace orrivane
