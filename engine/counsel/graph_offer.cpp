/*
 * Takes the offer of a commitment from its wording, through the person's reply, to the node that
 * would be kept. Both reply predicates hear the same gate, so they can't both be true of one
 * reply. The node's fields come from the model, and `read_node` accepts them only after checking
 * them.
 */
#include "engine/counsel/graph_offer.h"

#include "engine/core/gateway.h"
#include "engine/counsel/prompts.h"
#include "engine/socratic/answer.h"
#include "graph_store/manifold.h"
#include "support/guarded.h"
#include "support/text.h"

namespace orrivane {
namespace {

std::string_view verdict_note(Verdict verdict) {
  if (verdict == Verdict::APPROVED) return "The maxim passed — the commitment is fully permissible.";
  // Verdicts other than APPROVED and SOFT_FAIL get a neutral sentence, which tells the model
  // nothing about permission.
  if (verdict != Verdict::SOFT_FAIL) return "The maxim was evaluated.";
  return "The maxim produced soft friction — the commitment is permitted but imperfect-duty latitude applies.";
}

std::optional<GraphOfferNode> read_node(const Json& record) {
  const std::string name = text::first(text::strip(json::text(record, "name")), 80);
  const std::string bough = text::upper(text::strip(json::text(record, "candidate_bough")));
  // Checked after stripping and the change to upper case, so stray spaces or small letters in the
  // model's answer don't cost the node. Without a name or a known Bough there is no node at all,
  // whereas a missing description is tolerated and an unknown type becomes PERSONAL_END.
  if (name.empty() || !text::is_one_of(bough, BOUGH_IDS)) return std::nullopt;
  return GraphOfferNode{
      .name = name,
      .description = text::first(text::strip(json::text(record, "description")), 400),
      .node_type = named<OfferNodeType>(json::text(record, "node_type")).value_or(OfferNodeType::PERSONAL_END),
      .candidate_boughs = {bough},
  };
}

}  // namespace

std::string build_graph_offer_text(Verdict verdict) {
  if (verdict == Verdict::APPROVED) {
    return "\n\nThis end is permissible. Would you like to add it to your graph as an ongoing commitment? (yes / no)";
  }
  return "\n\nWould you like to add this to your graph as a commitment? The system will record that you chose it with "
         "open eyes. (yes / no)";
}

bool _is_graph_offer_yes(std::string_view reply) { return hear(reply, AnswerGate::GRAPH_OFFER).is == Said::CONSENT; }

/// A cancel lets the offer go as a no does: the verdict stands either way.
bool _is_graph_offer_no(std::string_view reply) {
  const Said answer = hear(reply, AnswerGate::GRAPH_OFFER).is;
  return answer == Said::REFUSAL || answer == Said::CANCEL;
}

std::optional<GraphOfferNode> extract_node_from_maxim(std::string_view maxim_text, Verdict verdict) {
  const std::string prompt = prompts::offer_extraction.fill({
      {"maxim", text::replace(text::first(maxim_text, 600), "’", "'")},
      {"verdict_note", verdict_note(verdict)},
      {"boughs", text::join(BOUGH_IDS, ", ")},
  });
  // Declared outside the guarded step, so that a failure in the call or the parsing leaves it
  // empty for the return.
  std::optional<GraphOfferNode> node;
  guarded("[GRAPH OFFER EXTRACT ERROR]: ", [&] {
    const Json reply = call_llm(prompt, {.call_type_override = CallType::LIGHT, .max_tokens = 400, .temperature = 0.2});
    // The reply may be parsed already or still be a string. From a string the outermost object is
    // taken, so prose around the braces does no harm; when there is none, an empty Json goes on
    // and yields no node.
    node = read_node(reply.is_string() ? json::parse_outermost(reply.get<std::string>(), '{').value_or(Json()) : reply);
  });
  return node;
}

}  // namespace orrivane
