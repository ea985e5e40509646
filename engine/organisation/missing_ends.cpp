#include "engine/organisation/missing_ends.h"

#include <algorithm>
#include <array>
#include <functional>
#include <stdexcept>

#include "engine/core/gateway.h"
#include "engine/core/reply_code.h"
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

/// How a party or an end's name says that there is none, besides the forms of none that any place may hold. A name
/// that merely opens with a word of none ("Nothing wasted") is a name.
constexpr std::array<std::string_view, 5> NO_NAME{"Unknown", "Not applicable", "Nobody", "No party", "No end"};

/// The keys of a proposal, in the order that the audit's prompt asks for them.
enum ProposalKey : std::size_t { PARTY, END_NAME, DESCRIPTION, BOUGH, REASON };

/// Each proposal opens with its party; a blank line closes a whole one, so that a stray line after it opens none. None
/// for an answer that could not be read: one that holds neither a whole proposal nor the line "GRAPH COMPLETE" (a
/// table, JSON, prose, a name that says none), or holds both.
std::optional<std::vector<AttributedEndProposal>> proposals_in(std::string_view answer) {
  const bool complete = std::ranges::any_of(text::lines(answer), [](const std::string& line) {
    return text::upper(text::strip(without_markup(line), ".")) == "GRAPH COMPLETE";
  });
  std::vector<AttributedEndProposal> proposals(1);
  const auto is_whole = [](const AttributedEndProposal& end) { return !end.party.empty() && !end.name.empty(); };
  for (RecordPlace& found : reply_record_places(answer, {"PARTY:", "END NAME:", "DESCRIPTION:", "BOUGH:", "REASON:"})) {
    if (found.key == PARTY || (found.apart && is_whole(proposals.back()))) proposals.emplace_back();
    AttributedEndProposal& current = proposals.back();
    std::string& value = found.place.value;
    // A party or a name given as "None", "Unknown" or the prompt's placeholder left in its place names nothing.
    if ((found.key == PARTY || found.key == END_NAME) && says_none(value, NO_NAME)) value.clear();
    switch (static_cast<ProposalKey>(found.key)) {
      case PARTY:
        current.party = std::move(value);
        break;
      case END_NAME:
        current.name = std::move(value);
        break;
      case DESCRIPTION:
        current.desc = std::move(value);
        break;
      case BOUGH:
        current.bough = std::move(value);
        break;
      case REASON:
        current.reason = std::move(value);
        break;
    }
  }
  std::erase_if(proposals, std::not_fn(is_whole));
  if (complete == !proposals.empty()) return std::nullopt;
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
  std::optional<std::vector<AttributedEndProposal>> proposals = proposals_in(answer);
  if (!proposals) throw std::runtime_error("The model's audit of the graph could not be read.");
  return *std::move(proposals);
}

}  // namespace orrivane
