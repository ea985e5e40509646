#include "engine/organisation/missing_ends.h"

#include <stdexcept>

#include "engine/core/gateway.h"
#include "engine/organisation/prompts.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr auto NO_CANONICAL_IDS = "  (no canonical IDs found — use contributor_tag values)";

constexpr auto OTHER_MEMBERS =
    "MATCH (c:Contributor) WHERE c.id <> '' AND c.id <> $cid RETURN c.id AS id ORDER BY c.id";

constexpr auto WIRED_ENDS = R"(
    MATCH (p:Project)-[:FURTHERS]->(b:BasalEnd) WHERE b.id STARTS WITH 'BOUGH_'
    RETURN p.contributor AS cid, p.name AS pname, p.desc_text AS pdesc, b.id AS bough ORDER BY p.contributor, p.name)";

std::string canonical_ids(Connection& conn, std::string_view proposer_id) try {
  const std::vector<std::string> ids = conn.execute(OTHER_MEMBERS, {{"cid", proposer_id}}).texts("id");
  return ids.empty() ? NO_CANONICAL_IDS : "  " + text::join(ids, "\n  ");
} catch (const GraphError&) {
  return NO_CANONICAL_IDS;
}

std::string graph_state(Connection& conn) try {
  OrderedMap<std::string> ends_of;
  for (const Row& edge : conn.execute(WIRED_ENDS)) {
    std::string& ends = ends_of[text::or_else(edge.text("cid"), "unknown")];
    ends += fmt::format("\n  • {} → {}", edge.text("pname", "None"), edge.text("bough"));
    if (!edge.text("pdesc").empty()) ends += ": " + edge.text("pdesc");
  }
  std::vector<std::string> parties;
  for (const auto& [party, ends] : ends_of) parties.push_back(party + ':' + ends);
  return text::or_else(text::join(parties, "\n"), "No ends wired yet.");
} catch (const GraphError& error) {
  return fmt::format("[Graph query error: {}]", error.what());
}

std::vector<AttributedEndProposal> proposals_in(std::string_view answer) {
  std::vector<AttributedEndProposal> proposals(1);
  const auto is_whole = [](const AttributedEndProposal& end) { return !end.party.empty() && !end.name.empty(); };
  for (const std::string& written : text::lines(answer)) {
    const std::string line = text::strip(written);
    if (text::upper(line) == "GRAPH COMPLETE") return {};
    if (line.starts_with("PARTY:") || (line.empty() && is_whole(proposals.back()))) proposals.emplace_back();

    AttributedEndProposal& current = proposals.back();
    const std::string value = text::strip(text::after(line, ":"));
    if (line.starts_with("PARTY:")) current.party = value;
    if (line.starts_with("END NAME:")) current.name = value;
    if (line.starts_with("DESCRIPTION:")) current.desc = value;
    if (line.starts_with("BOUGH:")) current.bough = value;
    if (line.starts_with("REASON:")) current.reason = value;
  }
  std::erase_if(proposals, std::not_fn(is_whole));
  return proposals;
}

}  // namespace

std::vector<AttributedEndProposal> run_graph_completeness_audit(std::string_view case_context, KuzuDriver& driver,
                                                                std::string_view proposer_id) {
  const std::string prompt = prompts::missing_ends.fill({
      {"case_context", text::first(case_context, 3000)},
      {"canonical_ids_block", canonical_ids(driver.conn(), proposer_id)},
      {"graph_state", graph_state(driver.conn())},
  });
  const std::string answer = call_llm_text(prompt, {.call_type_override = CallType::SOCRATIC, .max_tokens = 1500});
  if (text::is_blank(answer)) throw std::runtime_error("The graph could not be audited.");
  return proposals_in(answer);
}

}  // namespace orrivane
