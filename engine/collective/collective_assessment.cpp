/*
 * Runs a group decision over several personal graphs, one participant at a time. Readiness checks
 * are gathered into one gate; the assessments are gathered by name, optionally stored as they
 * arrive, and then feed both the trade-off matrix and a narrative prompt. A separate path assesses
 * a single participant locally and packs the outcome as a JSON record. Assessment errors reach the
 * caller, whereas a failed narrative call is replaced by a fixed sentence.
 */
#include "engine/collective/collective_assessment.h"

#include <algorithm>

#include "engine/collective/prompts.h"
#include "engine/collective/rights.h"
#include "engine/core/ends.h"
#include "engine/core/gateway.h"
#include "engine/core/model_output.h"
#include "engine/core/stand_in.h"
#include "project_store/records.h"
#include "support/clock.h"
#include "support/console.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr std::string_view NARRATIVE_FALLBACK =
    "The collective assessment is complete. Review the per-participant domain impacts to identify where the group "
    "genuinely diverges.";

// The progress message printed before the wait spells out this number itself, so change both
// together.
constexpr clock::Seconds PAUSE_BETWEEN_PARTICIPANTS{10};

// Writes one indented block per person and option for the narrative prompt. Only names, lower-case
// severity words and notes go in; the scores and verdicts held in the same assessments are left
// out on purpose, so keep them out when adding a line.
std::string participant_blocks(const ResultsByPerson& results_by_person) {
  std::string blocks;
  for (const auto& [person, assessments] : results_by_person) {
    blocks += "\n" + person + ":\n";
    for (const OptionAssessment& assessment : assessments) {
      blocks += "  " + text::strip(assessment.name) + ":\n";
      // Left out silently, an option that could not be rated for this person would read as one that touches none of
      // their domains, or as one they were never asked about.
      const Rating rating = assessment.rating();
      if (!rating.rated()) {
        blocks += "    Not rated: the assessment could not rate this option for " + person +
                  ", so nothing is known of its effects on them.\n";
        continue;
      }
      std::vector<std::string> impacts;
      for (const Json& impact : rating.entries()) {
        const std::string severity = json::text(impact, "severity");
        // Neutral domains are dropped, so an option that was rated but moves nothing shows its
        // name with no impacts line. That is why unrated options and unreadable ratings need lines
        // of their own.
        if (parse_severity(severity) == Severity::NEUTRAL) continue;
        impacts.push_back(fmt::format("{} ({})", bough_label(json::text(impact, "id")), text::lower(severity)));
      }
      if (!impacts.empty()) blocks += "    Domain impacts: " + text::join(impacts, ", ") + "\n";
      if (rating.left_out() > 0) {
        blocks += fmt::format("    Left out: {} of its ratings could not be read, so their domains are unknown.\n",
                              rating.left_out());
      }
      std::vector<std::string> ends;
      for (const ExposedEnd& end : assessment.pc_personal.furthered_ends) {
        // Keeps the first four ends in the order the assessment gave them, which bounds the
        // prompt's length for someone with many.
        if (ends.size() < 4) ends.push_back(end.name.value_or(""));
      }
      if (!ends.empty()) blocks += "    Personal ends at stake: " + text::join(ends, ", ") + "\n";
      if (assessment.feasibility == FeasibilityCheck::FLAGGED && !assessment.feasibility_note.empty()) {
        blocks += "    OIC constraint: " + assessment.feasibility_note + "\n";
      }
    }
  }
  return blocks;
}

}  // namespace

bool CollectiveReadiness::answered() const {
  // True for an empty map as well, so a check over no participants counts as answered.
  return std::ranges::all_of(by_person, [](const auto& entry) { return entry.second.answered; });
}

CollectiveReadiness check_collective_readiness(const std::vector<DecideOption>& options,
                                               const std::vector<CollectiveParticipant>& participants,
                                               std::string_view situation) {
  CollectiveReadiness readiness;
  for (const CollectiveParticipant& participant : participants) {
    GraphReadiness checked = check_graph_readiness(options, *participant.driver, situation);
    // The status is read before the check is moved into the map on the last line of the loop;
    // swapping them would read from a moved-from object.
    if (checked.status == ReadinessStatus::VACUUM) readiness.blocked.push_back(participant.name);
    if (checked.status == ReadinessStatus::GAPS) readiness.gap_persons.push_back(participant.name);
    readiness.by_person[participant.name] = std::move(checked);
  }
  // The worst finding wins: with one person in vacuum and two with gaps the gate is BLOCKED,
  // though the two are still listed. With no participants it is READY.
  readiness.overall = !readiness.blocked.empty()       ? CollectiveGate::BLOCKED
                      : !readiness.gap_persons.empty() ? CollectiveGate::GAPS
                                                       : CollectiveGate::READY;
  return readiness;
}

CollectiveAssessment assess_options_collective(const std::vector<DecideOption>& options,
                                               const std::vector<CollectiveParticipant>& participants,
                                               std::string_view situation, const ProjectRecord& project) {
  // Keyed by participant name, so names must be distinct: a second participant of the same name
  // would replace the first one's results.
  ResultsByPerson results;
  for (std::size_t at = 0; at < participants.size(); ++at) {
    const CollectiveParticipant& participant = participants[at];
    console::line("\n  [{}/{}] Assessing {}...", at + 1, participants.size(), participant.name);
    std::vector<OptionAssessment>& assessed = results[participant.name] =
        assess_options_agentic(options, participant.driver, situation);
    // Both a connection and a project id are needed, otherwise nothing is stored. Options are not
    // filtered by verdict here, so one that could not be rated is stored too. Saving inside the
    // loop puts each person's ratings down before the next graph is touched.
    if (project.conn != nullptr && !project.project_id.empty()) {
      for (const OptionAssessment& assessment : assessed) {
        save_assessment(*project.conn, project.project_id, participant.name, assessment.name,
                        json::spaced(assessment.impact_list), assessment.ie, name_of(assessment.verdict));
      }
    }
    // No wait follows the last participant: three people mean two pauses, 20 seconds in all.
    if (at + 1 < participants.size()) {
      console::line("  [10s pause before next assessment]");
      clock::sleep(PAUSE_BETWEEN_PARTICIPANTS);
    }
  }
  TradeOffMatrix matrix = _build_trade_off_matrix(results, options);
  // The matrix and the narrative both read the results, so they must be built before the return
  // statement moves the results away.
  std::string narrative = generate_collective_decide_narrative(results, options, situation);
  return {.by_person = std::move(results),
          .trade_off_matrix = std::move(matrix.rows),
          .pareto_dominated = std::move(matrix.pareto_dominated),
          .narrative = std::move(narrative)};
}

std::string generate_collective_decide_narrative(const ResultsByPerson& results_by_person,
                                                 const std::vector<DecideOption>& options, std::string_view situation) {
  std::vector<std::string> option_lines;
  for (const DecideOption& option : options) {
    // The description is cut to its first 100 characters, while the option's name goes in whole,
    // as the participant blocks refer to it by name.
    option_lines.push_back(fmt::format("  {}: {}", text::strip(option.name), text::first(option.desc, 100)));
  }
  const std::string trimmed = text::strip(situation);
  const std::string prompt = prompts::collective_decide_narrative.fill({
      {"options", text::join(option_lines, "\n")},
      {"situation", trimmed.empty() ? "" : "\nSITUATION: " + trimmed + "\n"},
      {"participants", participant_blocks(results_by_person)},
  });
  try {
    const std::string reply =
        text::strip(call_llm_text(prompt, {.max_tokens = 500, .temperature = 0.3, .thinking = Thinking::NONE}));
    // An empty reply is treated like a thrown error, so both ways of failing end in the same
    // fallback sentence and the assessments already made are not lost with it.
    return reply.empty() ? said_in_place({"narrative", NARRATIVE_FALLBACK}) : strip_llm_artifacts(reply);
  } catch (const std::exception& error) {
    console::line("[COLLECTIVE NARRATIVE ERROR]: {}", error.what());
    return said_in_place({"narrative", NARRATIVE_FALLBACK});
  }
}

Json run_local_collective_assessment(const std::vector<DecideOption>& options, KuzuDriver& driver,
                                     std::string_view situation, std::string_view participant_name) {
  const std::vector<OptionAssessment> assessed = assess_options_agentic(options, &driver, situation);
  FurthersQuery furthers = _query_personal_furthers_collective(driver, participant_name);
  // A summary with paths missing would tell the coordinator that the participant has less to lose than they have.
  if (!furthers.complete())
    throw GraphError(fmt::format("The graph could not be read whole: {}", furthers.failures.front()));
  // Copies four chosen fields instead of serialising the whole assessment, because this record
  // leaves the participant's side. Personal ends and the feasibility note stay behind; a field
  // added here would be shared with the coordinator.
  Json rated = Json::array();
  for (const OptionAssessment& assessment : assessed) {
    rated.push_back({{"name", assessment.name},
                     {"impact_list", assessment.impact_list},
                     {"ie", assessment.ie},
                     {"verdict", name_of(assessment.verdict)}});
  }
  return {{"participant_name", std::string(participant_name)},
          {"furthers", furthers.furthers},
          {"options", rated},
          {"created_at", clock::iso_local_microseconds()}};
}

}  // namespace orrivane
