#include "api/sessions/opening_message.h"

#include "api/core/session_track.h"
#include "api/sessions/prompts.h"
#include "engine/audit/morning_brief.h"
#include "engine/briefs/personal_brief.h"
#include "engine/briefs/situation_brief.h"
#include "engine/organisation/attributed_ends.h"
#include "engine/organisation/briefing.h"
#include "engine/organisation/graph_summaries.h"
#include "engine/organisation/group_brief.h"
#include "engine/organisation/notifications.h"
#include "engine/organisation/readiness.h"
#include "inference/authorization.h"
#include "support/console.h"
#include "support/guarded.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

std::string greet_person(OrrivaneSession& session, KuzuDriver& driver) {
  // Each brief is drawn once: the situation brief is also the morning brief, and the first turn takes the person's
  // brief from here, so that it needn't open the graph again.
  const std::uint64_t graph_changes = driver.conn().changes();
  const std::optional<std::string> brief = generate_personal_brief(&driver);
  const std::optional<SituationBrief> situation = draw_graph_situation(&driver);
  session.dialogue_state["_context_block"] =
      unified_context_block(brief, situation ? std::optional(situation->for_model) : std::nullopt);
  if (session.contributor_tag.empty()) session.drawn_brief = OrrivaneSession::DrawnBrief{brief, graph_changes};
  return morning_brief_from(situation).value_or("");
}

std::string greet_member(OrrivaneSession& session, KuzuDriver& driver) {
  const std::string& tag = session.contributor_tag;
  const OrgGraphAudit audit = audit_org_graph_completeness(driver, tag);
  if (audit.unread) throw GraphError(*audit.unread);
  if (!audit.ok) return "";

  const std::optional<GroupBriefRecord> brief = load_group_brief(driver);
  if (brief && lists::contains(brief->contributors, tag)) {
    session.case_context = brief->content;
    return prompts::briefing_on_record.fill();
  }
  std::string known = _format_org_graph_for_briefing(driver, tag);
  if (brief) known += "\n\n" + prompts::other_accounts.fill({{"brief", brief->content}});
  std::string question = run_briefing_elicitation_turn("", "", known);
  // A question that never came was not asked: the member's first message opens the briefing instead.
  if (!question.empty()) session.dialogue_state["in_briefing_elicitation"] = true;
  return question;
}

std::string list_notices(const std::vector<NotificationRow>& notices) {
  std::string lines = "NOTIFICATIONS:\n";
  for (const NotificationRow& notice : notices) lines += fmt::format("  ⚠️  {}\n", notice.message);
  return lines;
}

std::string list_ends(const std::vector<AttributedEndEntry>& ends) {
  std::vector<std::string> items;
  for (const AttributedEndEntry& end : ends) {
    items.push_back(fmt::format("  {}. [{}] {} (attributed by: {})\n     {}", items.size() + 1, end.node_type, end.name,
                                end.attributed_by, end.desc_text));
  }
  return prompts::ends_to_review.fill({{"count", std::to_string(ends.size())}, {"ends", text::join(items, "\n")}});
}

/// What happened while the member was away. A notice is shown only this once.
std::string review_list(OrrivaneSession& session, KuzuDriver& driver) {
  const std::string& tag = session.contributor_tag;
  const std::vector<AttributedEndEntry> ends = get_attributed_ends_for_contributor(driver, tag);
  const std::vector<NotificationRow> notices = get_pending_notifications(driver, tag);

  std::vector<std::string> sections;
  if (!notices.empty()) sections.push_back(list_notices(notices));
  if (!ends.empty()) sections.push_back(list_ends(ends));
  if (!sections.empty()) session.dialogue_state["pending_review_ends"] = ends;
  mark_notifications_seen(driver, tag, lists::map(notices, &NotificationRow::id));
  return text::join(sections, "\n");
}

}  // namespace

OpeningMessage opening_message(OrrivaneSession& session, KuzuDriver& driver) {
  std::string greeting;
  std::optional<std::string> refusal;
  guarded("[SESSION]: Opening message skipped — ", [&] {
    try {
      greeting = is_organisation(session) ? greet_member(session, driver) : greet_person(session, driver);
    } catch (const UnpaidCall& unpaid) {
      // A session opens whoever pays: the briefing's first question waits for the member's first message, and the
      // reply says why it was not asked.
      console::line("[SESSION]: Opening question skipped — {}", unpaid.reason);
      refusal = unpaid.reason;
    } catch (const GraphError& error) {
      // Whoever's graph could not be read is told so, rather than greeted as one whose graph holds nothing.
      console::line("[SESSION]: Opening message skipped — {}", error.what());
      greeting = fmt::format("{} could not be read just now, so there is no brief of it: {}",
                             is_organisation(session) ? "The group's graph" : "Your graph", error.what());
    }
  });
  std::string review;
  if (!session.contributor_tag.empty()) {
    guarded("[SESSION]: Attribution surface failed — ", [&] { review = review_list(session, driver); });
  }
  return {.text = review.empty() || greeting.empty() ? review + greeting : review + "\n\n---\n\n" + greeting,
          .refusal = std::move(refusal)};
}

}  // namespace orrivane
