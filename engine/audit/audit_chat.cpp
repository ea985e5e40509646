/*
 * Answers one chat turn about audit findings with two model calls in sequence. The first gets the
 * pending findings, a graph summary and the recent conversation, and returns a plan: what to say,
 * and whether repairs are authorised. The second only rewords what is said, so it can't alter the
 * operations or the authorisation. A failed plan ends the turn with a fixed reply, whereas a
 * failed rewording falls back on the plan's own text.
 */
#include "engine/audit/audit_chat.h"

#include <stdexcept>

#include "engine/audit/graph_dump.h"
#include "engine/audit/prompts.h"
#include "engine/graph_building/replies.h"
#include "support/guarded.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

// Counts single messages from either side, not exchanges, and only after entries that aren't
// objects have been left out.
constexpr std::size_t REMEMBERED_ENTRIES = 12;

// Client and model data may have any shape: what isn't an array counts as empty, and elements that
// aren't objects are skipped, so callers can look up keys in each record.
std::vector<Json> records_in(const Json& list) {
  return list.is_array() ? lists::filter(list, &Json::is_object) : std::vector<Json>{};
}

/// A field that holds one value, as text; else `absent`.
std::string field(const Json& record, std::string_view key, std::string_view absent) {
  const Json& value = json::at(record, key);
  return json::has(record, key) && value.is_primitive() ? json::plain_text(value) : std::string(absent);
}

// Puts an operation into one line for the prompt, such as "rewire leaf L1 → branch B2". A missing
// id shows as "?", and an operation not listed here appears by its name alone, without its ids.
std::string operation_line(const Json& operation) {
  const auto id = [&](std::string_view key) { return field(operation, key, "?"); };
  const std::string name = field(operation, "name", "");
  const std::string edge = fmt::format("{} ⊗ {}", id("from_id"), id("to_id"));
  const std::string op = id("op");

  if (op == "update_branch") return fmt::format("rename branch {} → \"{}\"", id("branch_id"), name);
  if (op == "delete_branch") return "delete branch " + id("branch_id");
  if (op == "rewire_leaf_branch") return fmt::format("rewire leaf {} → branch {}", id("leaf_id"), id("to_branch_id"));
  if (op == "rewire_branch_bough") return fmt::format("rewire branch {} → {}", id("branch_id"), id("to_bough_id"));
  if (op == "create_branch") return fmt::format("create branch \"{}\" under {}", name, id("bough_id"));
  if (op == "add_hinders") return fmt::format("add hinders {} w={}", edge, field(operation, "weight", "0"));
  if (op == "remove_hinders") return "remove hinders " + edge;
  if (op == "update_hinders") return fmt::format("update hinders {} → w={}", edge, field(operation, "new_weight", "0"));
  return op;
}

// The finding's id leads the entry and the operations carry theirs, which gives the model the ids
// that its plan has to name.
std::string finding_entry(const AuditFinding& finding) {
  std::string entry =
      fmt::format("[{}] {} ({}) — \"{}\"\n  Explanation: {}\n  Proposal: {}\n", field(finding, "id", "?"),
                  text::upper(json::text(finding, "type", "?")), text::upper(json::text(finding, "severity", "?")),
                  field(finding, "title", ""), field(finding, "explanation", ""), field(finding, "proposal", ""));
  const std::vector<Json> operations = records_in(json::at(finding, "fix_actions"));
  if (!operations.empty()) entry += fmt::format("  Proposed operations ({}):\n", operations.size());
  for (const Json& operation : operations) entry += fmt::format("    - {}\n", operation_line(operation));
  return entry;
}

// Every role except "user" is labelled as the assistant's. The order of the history is kept, with
// the newest entry last.
std::string conversation_text(const Json& chat_history) {
  const auto line = [](const Json& entry) {
    return fmt::format("{}: {}", json::text(entry, "role") == "user" ? "Person" : "Nerova",
                       field(entry, "content", ""));
  };
  const std::vector<Json> recent = lists::last(records_in(chat_history), REMEMBERED_ENTRIES);
  return recent.empty() ? "(conversation just started)" : text::join(lists::map(recent, line), "\n");
}

/// A plan that came back but holds nothing to say: no plan, and its authorisation none.
struct Unread : std::runtime_error {
  Unread() : std::runtime_error("the plan holds nothing to say") {}
};

/// The reply with the model's scaffold as its response. Throws Unread when its plan says nothing, and another error
/// when the call fails.
AuditChatReply plan_reply(std::string_view prompt) {
  const Json plan = call_llm(prompt, {.call_type_override = CallType::AUDIT, .max_tokens = 2000, .temperature = 0.3});
  // Must come before the scaffold is read: a failed call has no scaffold either, and would be
  // reported as unread instead of failed.
  if (const auto failure = llm_error(plan)) throw std::runtime_error(failure->message);
  if (text::is_blank(json::text(plan, "voice_scaffold"))) throw Unread();

  AuditChatReply reply{.response = json::text(plan, "voice_scaffold"),
                       .ready_to_act = json::says_yes(plan, "ready_to_act")};
  // Operations are taken over only with an authorisation, so a plan that merely proposes some
  // leaves both lists empty and a caller has nothing to apply.
  if (reply.ready_to_act) {
    reply.fix_actions = records_in(json::at(plan, "fix_actions"));
    reply.findings_to_resolve = json::list(plan, "findings_to_resolve").get<std::vector<Json>>();
  }
  return reply;
}

}  // namespace

std::string _format_findings_for_chat(const std::vector<AuditFinding>& findings) {
  return findings.empty() ? "(none — all findings resolved)" : text::join(lists::map(findings, finding_entry), "\n");
}

AuditChatReply run_audit_chat_turn(std::string_view user_input, const std::vector<AuditFinding>& findings,
                                   const Json& chat_history, KuzuDriver& driver) {
  // Findings with any other status are left out of both the count and the text, so the model sees
  // only what is still open.
  const std::vector<AuditFinding> pending =
      lists::filter(findings, [](const AuditFinding& finding) { return json::text(finding, "status") == "pending"; });
  const std::string prompt = prompts::audit_chat_structure.fill({
      {"count", std::to_string(pending.size())},
      {"findings", _format_findings_for_chat(pending)},
      {"graph", _build_audit_chat_graph_summary(driver)},
      {"conversation", conversation_text(chat_history)},
      {"input", user_input},
  });

  AuditChatReply reply;
  // Assumes a failed call until the plan is known to be unreadable. Building the prompt stays
  // outside the guard, so an error from reading the graph reaches the caller instead of becoming
  // the fixed reply.
  PlanOutcome outcome = PlanOutcome::FAILED;
  if (!guarded("[AUDIT CHAT A ERROR]: ", [&] {
        try {
          reply = plan_reply(prompt);
        } catch (const Unread&) {
          // Notes the reason, then rethrows so that the guard still sees a failure.
          outcome = PlanOutcome::UNREAD;
          throw;
        }
      })) {
    // Built afresh rather than from `reply`, so ready_to_act is false and both lists are empty.
    return {.response = "I'm having trouble processing that. Could you rephrase?", .outcome = outcome};
  }
  // The plan's own words are the model's too, so they stand when the voice gives none.
  reply.response =
      text::strip(spoken("[AUDIT CHAT B ERROR]: ", prompts::audit_chat_voice.fill({{"scaffold", reply.response}}),
                         {.call_type_override = CallType::COUNSEL, .max_tokens = 500, .temperature = 0.5})
                      .value_or(reply.response));
  // The outcome is still ANSWERED when the voice call gave nothing, because it describes the plan
  // alone.
  return reply;
}

}  // namespace orrivane
