/*
 * Measures how near a maxim lies to what its contributor already holds. Two queries fetch the
 * descriptions of the weightiest projects and the ends that the projects further most; the
 * descriptions are embedded, summed and compared with the maxim by cosine. The result is filled
 * step by step inside `guarded`, and the label comes last, so a failure midway keeps the fields
 * set so far with the label still UNKNOWN.
 */
#include "engine/counsel/contributor_coherence.h"

#include "embedding/embedding.h"
#include "engine/core/ends.h"
#include "support/guarded.h"
#include "support/lists.h"

namespace orrivane {
namespace {

// Sorting first on whether the weight is null puts unweighted projects after the weighted ones.
constexpr std::string_view WEIGHTIEST_LEAVES = R"(
    MATCH (p:Project {contributor: $cid})
    RETURN p.desc_text AS description ORDER BY p.weight IS NULL, p.weight DESC LIMIT 20)";

// The id breaks ties, so equal counts don't change which four are returned.
constexpr std::string_view DOMINANT_ANCHORS = R"(
    MATCH (p:Project {contributor: $cid})-[:FURTHERS]->(be:BasalEnd)
    RETURN be.id AS id, count(*) AS paths ORDER BY paths DESC, id LIMIT 4)";

double similarity_to_centroid(std::string_view maxim, const std::vector<std::string>& commitments) {
  // An empty maxim is scored without loading the model; 0.0 then reads as LOW, not UNKNOWN.
  if (maxim.empty()) return 0.0;
  const EmbeddingModel model = embedding_model();
  // The sum points where the mean does.
  Embedding sum(EMBEDDING_SIZE);
  for (const Embedding& vector : model.encode(commitments)) {
    std::ranges::transform(sum, vector, sum.begin(), std::plus{});
  }
  return cosine(model.encode(maxim), sum);
}

CoherenceLabel label_of(double similarity) {
  // Both bounds are strict: exactly 0.6 is MODERATE, and exactly 0.35 is LOW.
  if (similarity > 0.6) return CoherenceLabel::HIGH;
  return similarity > 0.35 ? CoherenceLabel::MODERATE : CoherenceLabel::LOW;
}

}  // namespace

ContributorCoherence compute_contributor_coherence(std::string_view proposed_maxim, std::string_view contributor_id,
                                                   KuzuDriver& driver) {
  ContributorCoherence result{.contributor_id = std::string(contributor_id)};
  guarded("[COHERENCE CHECK ERROR]: ", [&] {
    const Params contributor{{"cid", contributor_id}};
    std::vector<std::string> commitments = driver.conn().execute(WEIGHTIEST_LEAVES, contributor).texts("description");
    // Blank descriptions go after the query's limit has applied, so fewer than 20 may be compared
    // even when the contributor has more projects.
    std::erase(commitments, "");
    result.dominant_anchors =
        lists::map(driver.conn().execute(DOMINANT_ANCHORS, contributor).texts("id"), display_label);
    result.node_count = commitments.size();
    if (!commitments.empty()) result.coherence_label = label_of(similarity_to_centroid(proposed_maxim, commitments));
  });
  return result;
}

}  // namespace orrivane
