/*
 * Reads projects out of one message and words a reply about them. Extraction runs first and its
 * result, even when empty, feeds the confirmation, so the reply speaks of what was really
 * captured. Each step survives a failed model call by itself: the first leaves an empty list, the
 * second a fixed sentence.
 */
#include "engine/graph_building/project_elicitation.h"

#include "engine/graph_building/prompts.h"
#include "engine/graph_building/replies.h"
#include "graph_store/manifold.h"
#include "support/guarded.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

std::string quoted_name(const E2Candidate& end) { return fmt::format("\"{}\"", end.name.value_or("?")); }

std::string end_line(const E2Candidate& end) {
  return fmt::format("  - {} — {}", quoted_name(end), end.description.value_or(""));
}

// Gives an empty string without a narrative, so the prompt carries no heading over nothing. Turns
// that are not the explorer's are labelled with the person's name.
std::string narrative_block(const Transcript& narrative, std::string_view name) {
  if (narrative.empty()) return "";
  return fmt::format("\nPRIOR CONVERSATION (E1 narrative — for context only):\n{}\n",
                     transcript_text(narrative, {Speaker::EXPLORER}, text::title(name)));
}

std::vector<E2Candidate> extract_projects(std::string_view prompt) {
  // A text reply is cut from its first "[", so an object can get past this line only when the call
  // itself returned one.
  const Json reply = json_within(call_llm(prompt, {.max_tokens = 2000, .temperature = 0.2}), '[');
  if (!reply.is_object()) return candidates_in(reply);
  // With both keys present "projects" wins, and "candidates" is looked up when it is missing.
  return candidates_in(json::at(reply, reply.contains("projects") ? "projects" : "candidates"));
}

std::string confirm(const std::vector<E2Candidate>& projects, std::string_view name) {
  // An empty list has a prompt of its own, so the model is not asked to confirm projects that were
  // not found.
  const Prompt& prompt = projects.empty() ? prompts::no_project_captured : prompts::projects_captured;
  return spoken_or({"confirmation", "Got it. Anything else to add, or type ‘done’ to finish."},
                   "[E3 CONFIRMATION ERROR]: ",
                   prompt.fill({{"name", name}, {"projects", text::join(lists::map(projects, quoted_name), ", ")}}),
                   {.max_tokens = 200, .temperature = 0.5, .thinking = Thinking::LOW});
}

}  // namespace

ElicitedProjects run_e3_turn(std::string_view user_input, const std::vector<E2Candidate>& foundational_ends,
                             std::string_view contributor_name, const Transcript& narrative) {
  const std::string name = text::or_else(contributor_name, "the person");
  const std::string prompt = prompts::project_extraction.fill({
      {"name", name},
      {"ends", text::join(lists::map(foundational_ends, end_line), "\n")},
      {"narrative", narrative_block(narrative, name)},
      {"input", user_input},
      {"valid_ids", text::join(BOUGH_IDS, ", ")},
  });
  std::vector<E2Candidate> projects;
  // If the extraction throws, the assignment never happens and the list stays empty for the
  // confirmation.
  guarded("[E3 EXTRACTION ERROR]: ", [&] { projects = extract_projects(prompt); });
  return {confirm(projects, name), projects};
}

}  // namespace orrivane
