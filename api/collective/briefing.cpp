#include "api/collective/briefing.h"

#include "api/collective/project.h"
#include "api/core/unanswered.h"
#include "api/core/who_pays.h"
#include "engine/collective/briefing.h"
#include "project_store/ends.h"
#include "project_store/reads.h"
#include "support/text.h"

namespace orrivane {
namespace {

ORRIVANE_MODEL(ProjectBriefingTurnRequest,
               (std::string, project_name),
               (std::string, session_id, ""),
               (std::string, user_input, ""),
               (std::string, context, ""),
               (int, turn_count, 0));

ORRIVANE_MODEL(ProjectBriefingFinalizeRequest,
               (std::string, project_name),
               (std::string, dialogue),
               (std::string, session_id, ""));

ORRIVANE_MODEL(BriefingReply, (std::string, response));
ORRIVANE_MODEL(BriefFinalized, (std::string, brief));

std::vector<std::string> participant_names(const LoadedProject& project) {
  std::vector<std::string> names;
  for (ParticipantRecord& participant : load_participants(project.pd.conn(), project.pid)) {
    if (!participant.name.empty()) names.push_back(std::move(participant.name));
  }
  return names;
}

std::string ends_text(const LoadedProject& project) {
  std::vector<std::string> lines;
  for (const ProjectEnd& end : get_project_ends(project.pd.conn(), project.pid)) {
    lines.push_back(fmt::format("- {} ({}, {})", end.branch_name, end.bough_id, end.status));
  }
  return fmt::to_string(fmt::join(lines, "\n"));
}

/// The session pays; one that the service doesn't know, an empty id among them, is not found, as on every route that
/// names a session, since the briefing is the model's work alone.
void pay_by_session(const std::string& session_id) { (void)_session_or_404(session_id); }

BriefingReply project_briefing_turn_endpoint(const std::string& name, const ProjectBriefingTurnRequest& request) {
  pay_by_session(request.session_id);
  const LoadedProject project = _load_project(_read_project_name(name));
  const std::string response = run_project_briefing_turn({
      .context = request.context,
      .user_input = request.user_input,
      .existing_ends_text = ends_text(project),
      .turn_count = request.turn_count,
      .participant_names = participant_names(project),
      .existing_brief = request.turn_count == 0 ? get_project_description(project.pd.conn(), project.pid) : "",
  });
  // A question that didn't come is no turn of the briefing. An answer that it leaves unanswered is told as in every
  // conversation; the opening, which answers nothing that was typed, says what did not come.
  if (response.empty() && !text::is_blank(request.user_input)) throw http::Error(502, turn_unanswered());
  if (response.empty()) throw model_unanswered("No briefing question came");
  return {.response = response};
}

BriefFinalized project_briefing_finalize_endpoint(const std::string& name,
                                                  const ProjectBriefingFinalizeRequest& request) {
  pay_by_session(request.session_id);
  const LoadedProject project = _load_project(_read_project_name(name));
  const std::string brief = finalize_project_brief(request.dialogue, participant_names(project),
                                                   get_project_description(project.pd.conn(), project.pid));
  // A refused or failed call gives no brief, which must not replace the one that is stored.
  if (brief.empty()) throw model_unanswered("The briefing could not be consolidated, so the stored brief is unchanged");
  set_project_description(project.pd.conn(), project.pid, brief);
  project.pd.checkpoint();
  return {.brief = brief};
}

}  // namespace

http::Routes briefing_routes() {
  return {
      {"POST", "/project/{name}/briefing/turn", project_briefing_turn_endpoint, {400, 404, 502}},
      {"POST", "/project/{name}/briefing/finalize", project_briefing_finalize_endpoint, {400, 404, 502}},
  };
}

}  // namespace orrivane
