#include "terminal/collective_commands.h"

#include <filesystem>
#include <map>
#include <set>

#include "engine/collective/rights.h"
#include "project_store/driver.h"
#include "project_store/reads.h"
#include "support/console.h"
#include "support/text.h"

namespace orrivane {
namespace {

const std::string RULE = text::repeat("─", 62);

std::set<std::string> texts_of(const Json& rows, std::string_view key) {
  std::set<std::string> found;
  for (const Json& row : rows) found.insert(json::text(row, key));
  return found;
}

/// The stored verdict as its code; one computed now, once, formatted.
std::string verdict_text(Connection& conn, const std::string& project_id, const Json& contestation) {
  const std::string stored = json::text(contestation, "rights_verdict");
  if (!stored.empty()) return stored;
  const std::string option = json::text(contestation, "option_name");
  try {
    const ProjectRights rights = compute_project_rights_verdict(conn, project_id, option);
    update_rights_verdict(conn, project_id, option, name_of(rights.verdict));
    return format_collective_rights_verdict(rights);
  } catch (const std::exception& error) {
    return fmt::format("could not compute ({})", error.what());
  }
}

void show_state(Connection& conn, const std::string& project_id, const std::string& name, const ProjectState& state) {
  console::line("\n{}\n  PROJECT: {}\n{}", RULE, name, RULE);
  console::line("\n  Participants ({}):", state.participants.size());
  for (const Json& participant : state.participants) {
    const std::string role = json::text(participant, "role");
    console::line("    – {}{}", json::text(participant, "name"), role.empty() ? "" : "  [" + role + "]");
  }
  if (state.options.empty()) {
    console::line("\n  No options recorded (run /collective to add options).");
  } else {
    console::line("\n  Options under deliberation ({}):", state.options.size());
    for (const Json& option : state.options) {
      const std::string description = json::text(option, "description");
      console::line("    · {}{}", json::text(option, "name"), description.empty() ? "" : " — " + description);
    }
  }
  if (state.ratified.empty()) {
    console::line("\n  No decisions ratified yet.");
  } else {
    console::line("\n  Ratified decisions ({}):", state.ratified.size());
    for (const Json& decision : state.ratified) {
      const std::string rationale = json::text(decision, "rationale");
      console::line("    ✓ {}{}", json::text(decision, "option_name"), rationale.empty() ? "" : " — " + rationale);
      console::line("      (ratified {})", text::first(json::text(decision, "ratified_at"), 10));
    }
  }
  if (!state.contestations.empty()) {
    console::line("\n  Contested — rights analysis ({}):", state.contestations.size());
    for (const Json& contestation : state.contestations) {
      const std::string verdict = verdict_text(conn, project_id, contestation);
      console::line("    ⚑ {}  [contested by {}]", json::text(contestation, "option_name"),
                    json::text(contestation, "contested_by"));
      if (const std::string reason = json::text(contestation, "reason"); !reason.empty()) {
        console::line("      Reason: {}", reason);
      }
      console::line("      Rights verdict: {}", verdict);
    }
  }
  if (state.assessments_done.empty()) {
    console::line("\n  No assessments recorded yet.");
  } else {
    std::map<std::string, std::vector<std::string>> by_option;
    for (const Json& assessment : state.assessments_done) {
      by_option[json::text(assessment, "option")].push_back(
          fmt::format("{} ({})", json::text(assessment, "person"), json::text(assessment, "verdict")));
    }
    console::line("\n  Assessments on record:");
    for (const auto& [option, entries] : by_option) {
      console::line("    {}:", option);
      for (const std::string& entry : entries) console::line("      – {}", entry);
    }
  }
}

void show_next_step(const ProjectState& state) {
  const std::set<std::string> ratified = texts_of(state.ratified, "option_name");
  const std::set<std::string> contested = texts_of(state.contestations, "option_name");
  std::size_t open = 0;
  for (const std::string& option : texts_of(state.assessments_done, "option")) {
    open += ratified.contains(option) || contested.contains(option) ? 0 : 1;
  }
  console::line();
  if (!contested.empty()) {
    console::line("  ⚑ {} option(s) contested — rights verdict", contested.size());
    console::line("  shown above. Ratify or re-contest based on that verdict.");
  }
  if (open > 0) {
    console::line("  Next step: {} option(s) assessed but not yet resolved.", open);
    console::line("  Run /collective to review the trade-off matrix, then ratify or contest.");
  } else if (!state.participants.empty() && state.assessments_done.empty()) {
    console::line("  Next step: no assessments recorded yet.");
    console::line("  Run /collective with the participant names to begin.");
  } else if (!ratified.empty() && contested.empty()) {
    console::line("  All options resolved. Project decisions are complete.");
  }
  console::line("{}\n", RULE);
}

}  // namespace

void project_command([[maybe_unused]] Conversation& conversation, const std::string& argument) {
  std::string name = argument;
  if (name.empty()) name = text::strip(console::ask("  Project name: ").value_or(""));
  if (name.empty()) {
    console::line("[*] No project name provided.\n");
    return;
  }
  const Path path = paths::expand_home(fmt::format("~/.qrv-kg/projects/{}.db", name));
  if (!std::filesystem::exists(path)) {
    console::line("[*] No project DB found for '{}' at {}\n", name, path.string());
    return;
  }
  std::optional<ProjectDriver> pd;
  std::string project_id;
  ProjectState state;
  try {
    pd.emplace(path);
    const std::optional<Row> found =
        pd->conn().execute("MATCH (p:QrvProject) WHERE p.name = $n RETURN p.id AS id LIMIT 1", {{"n", name}}).single();
    if (!found) {
      console::line("[*] Project '{}' not found in DB.\n", name);
      return;
    }
    project_id = found->text("id");
    state = get_project_state(pd->conn(), project_id);
  } catch (const std::exception& error) {
    console::line("[!] Could not read project '{}': {}\n", name, error.what());
    return;
  }
  show_state(pd->conn(), project_id, name, state);
  show_next_step(state);
}

}  // namespace orrivane
