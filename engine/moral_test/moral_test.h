#pragma once

#include <string>
#include <string_view>

#include "engine/core/track.h"
#include "engine/moral_test/judgment.h"
#include "graph_store/manifold_map.h"

/// Where a maxim becomes a verdict. A test is two calls:
///
///     const JudgmentData judgment = run_orrivane_session(context, driver, ends, extraction);
///     finalize_manifold_point_verdict(driver, judgment.trace_id, judgment.verdict());
namespace orrivane {

struct MoralTestOptions {
  Track track = Track::INDIVIDUAL;
  std::string burden_report = "STABLE";  ///< Handed to the transducer.
  bool is_audit = false;                 ///< Test and record, but apply nothing.
  bool defer_enrichment = false;         ///< Write no consequence narrative.
  bool disable_echo = false;             ///< Don't let the model revise its ratings, whatever `PHYSICS_ECHO` says.
  bool lsd_applied = false;              ///< The maxim has been restated already.
};

/// Rates the "formal_maxim" of `extraction`, the record that the dialogue's last phase gave. A person's maxim is then
/// scored and recorded as a "PENDING" trace, and shifts the weights of the ends if it is authorised. An organisation's
/// rule is only rated: nothing is written to the graph.
///
/// The weights have changed only when the decision is VERIFIED. A failed rating, embedding or write is printed and told
/// by the result. Throws GraphError when the earlier traces can't be read, before anything has happened.
///
/// The ratings and the score are also written into `extraction`, and an "impact_list" that it already holds is used in
/// place of the model. Tests may run at once, each with an extraction of its own.
JudgmentData run_orrivane_session(std::string_view full_context, KuzuDriver& driver, const ManifoldMap& fen_embeddings,
                                  Json& extraction, const MoralTestOptions& options = {});

/// Whether the analysis is complete and its "proposed_end" is more than a placeholder.
bool is_maxim_teleologically_complete(const Json& llm_analysis);

}  // namespace orrivane
