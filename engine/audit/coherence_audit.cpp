#include "engine/audit/coherence_audit.h"

#include <set>
#include <stdexcept>

#include "engine/audit/graph_dump.h"
#include "engine/audit/prompts.h"
#include "engine/core/gateway.h"
#include "graph_store/manifold.h"
#include "support/console.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

std::string bough_coverage(const AuditGraphDump& dump) {
  const std::vector<std::string> wired = dump.branches.texts("bough_id");
  const auto line = [&](std::string_view id) {
    return fmt::format("  {}: {} branch(es)", id, std::ranges::count(wired, id));
  };
  return text::join(lists::map(BOUGH_IDS, line), "\n");
}

/// A reply came, but it holds no audit.
struct UnreadAudit : std::runtime_error {
  UnreadAudit() : std::runtime_error("unreadable reply") {}
};

/// Throws UnreadAudit when the reply is no audit, and std::runtime_error when no reply came.
std::vector<AuditFinding> findings_in(const Json& reply) {
  if (const auto failure = llm_error(reply)) {
    if (failure->unreadable) throw UnreadAudit();
    throw std::runtime_error(failure->message);
  }
  // A reply with nothing in it is a call that gave none, not one that could not be read.
  if (reply.is_null() || (reply.is_string() && text::is_blank(reply.get<std::string>()))) {
    throw std::runtime_error("no reply");
  }
  const Json& candidates = reply.is_object() ? json::at(reply, "findings") : reply;
  if (!candidates.is_array()) throw UnreadAudit();

  // A finding is named by its id, so a number of ours gives way to every id that the model gave.
  std::set<std::string> taken;
  for (const Json& candidate : candidates) {
    const Json& id = json::at(candidate, "id");
    if (id.is_string() || id.is_number()) taken.insert(json::plain_text(id));
  }

  std::vector<AuditFinding> findings;
  for (std::size_t index = 0; index < candidates.size(); ++index) {
    // A record that names neither a problem nor its kind is no finding; its place in the numbering is used up.
    const Json& candidate = candidates[index];
    if (!candidate.is_object() ||
        (text::is_blank(json::text(candidate, "title")) && text::is_blank(json::text(candidate, "type")))) {
      continue;
    }
    AuditFinding& finding = findings.emplace_back(candidate);
    // An id of null is none given.
    if (json::at(finding, "id").is_null()) {
      std::string id = fmt::format("audit_{:03}", index + 1);
      for (int again = 2; taken.contains(id); ++again) id = fmt::format("audit_{:03}_{}", index + 1, again);
      taken.insert(id);
      finding["id"] = id;
    }
    finding["status"] = "pending";
  }
  // A list that holds something but no finding is a reply of the wrong shape, not a clean graph.
  if (findings.empty() && !candidates.empty()) throw UnreadAudit();
  return findings;
}

}  // namespace

AuditResult run_graph_coherence_audit(KuzuDriver& driver) {
  const AuditGraphDump dump = _build_audit_graph_dump(driver);
  const std::string prompt =
      prompts::coherence_audit.fill({{"coverage", bough_coverage(dump)}, {"graph", _format_audit_graph(dump)}});
  try {
    std::vector<AuditFinding> findings =
        findings_in(call_llm(prompt, {.call_type_override = CallType::AUDIT, .max_tokens = 6000, .temperature = 0.2}));
    console::line("[AUDIT]: {} finding(s) identified.", findings.size());
    return {.findings = std::move(findings)};
  } catch (const std::exception& error) {
    console::line("[AUDIT ERROR]: LLM call failed: {}", error.what());
    return {.error = error.what(), .unread = dynamic_cast<const UnreadAudit*>(&error) != nullptr};
  }
}

}  // namespace orrivane
