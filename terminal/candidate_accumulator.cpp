#include "terminal/candidate_accumulator.h"

#include "engine/core/ends.h"
#include "engine/moral_test/reflexes.h"
#include "support/regex.h"
#include "support/text.h"
#include "terminal/prompts.h"

namespace orrivane {
namespace {

constexpr double SAME_MEANING = 0.82;

const Regex STATED_AIM(
    R"((?ix) \b (?: (?:I|we) \s+ (?:really\s+)? (?:want|hope|plan|intend|aim|need) \s+ to
                  | (?:I|we) (?:['’]d|\s+would) \s+ (?:like|love) \s+ to
                  | (?:I['’]m|I\s+am|we['’]re|we\s+are) \s+ (?:working\s+on|trying\s+to|committed\s+to)
                  | (?:my|our) \s+ (?:goal|aim|dream) \s+ is \s+ to )
         \s+ ([^.,;!?\n]+))");

}  // namespace

void CandidateBuffer::observe_turn(std::string_view user_input) {
  for (const Match& aim : STATED_AIM.find_all(user_input)) {
    const std::vector<std::string> words = text::words(aim[1]);
    if (words.size() >= 2) observe_statement(text::first(text::join(words, " "), 120));
  }
}

void CandidateBuffer::observe_statement(const std::string& statement) {
  HarvestedCandidate fresh{.normalized = statement, .embedding = embedding_model_.encode(statement)};
  // The first candidate that is similar enough takes the mention, even if a later one is closer.
  // It keeps its own wording, embedding and anchor.
  for (auto& [key, known] : candidates) {
    if (cosine(known.embedding, fresh.embedding) < SAME_MEANING) continue;
    ++known.mentions;
    return;
  }
  // The end that a commit would anchor it to, by the same search.
  const SemanticParent anchor = semantic_anchor(fresh.embedding, fen_embeddings_);
  const ManifoldEntry* end = fen_embeddings_.find(anchor.parent.id);
  fresh.nearest_end = end ? end->name : display_label(anchor.parent.id);
  fresh.nearness = anchor.parent.score;
  fresh.is_near = anchor.nearest_found;
  candidates[statement] = std::move(fresh);
}

std::vector<HarvestedCandidate> CandidateBuffer::get_ranked_candidates() const {
  std::vector<HarvestedCandidate> ranked;
  for (const auto& [key, candidate] : candidates) ranked.push_back(candidate);
  // Mentions outweigh nearness: three mentions at 0.4 rank above one at 0.9. Full ties stay in
  // stored order.
  std::ranges::stable_sort(ranked, std::greater{},
                           [](const HarvestedCandidate& one) { return std::pair(one.mentions, one.nearness); });
  return ranked;
}

std::string format_candidates_for_display(const std::vector<HarvestedCandidate>& ranked) {
  std::string display;
  int position = 0;
  for (const HarvestedCandidate& candidate : ranked) {
    display += fmt::format("\n  {}. {}  (mentioned {}×; {} {})", ++position, candidate.normalized, candidate.mentions,
                           candidate.is_near ? "nearest to" : "no end near, so under", candidate.nearest_end);
  }
  return display;
}

std::string build_candidates_prompt(const std::vector<HarvestedCandidate>& ranked, std::string_view context_summary) {
  return prompts::candidates.fill(
      {{"candidates", format_candidates_for_display(ranked)}, {"summary", context_summary}});
}

}  // namespace orrivane
