#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/moral_test/moral_test.h"
#include "engine/moral_test/transducer.h"

/// The stages of `run_orrivane_session`, in their order. Private to this folder.
namespace orrivane {

/// One maxim on its way through the test.
struct Trial {
  std::string_view full_context;
  KuzuDriver& driver;
  const ManifoldMap& fen_embeddings;
  Json& extraction;
  const MoralTestOptions& options;

  std::int64_t depth = 0;        ///< Of the newest earlier trace.
  std::string proposed_intent;   ///< The end that the maxim serves. It names the maxim to the person.
  std::string structural_maxim;  ///< As the dialogue formulated it. This is what is recorded.
  std::string simulation_input;  ///< As the model is shown it.
};

/// Above these scores a maxim is spoken of as a violation, or as a heavy load. They are not the verdict's limits.
inline constexpr double RED_BAND = 0.7;
inline constexpr double YELLOW_BAND = 0.3;

/// A person's maxim, scored and voiced.
struct Assessment {
  double ie_score = 0.0;
  Findings findings;
  std::string voice_response;
};

/// Writes its results into the extraction too, and nothing to the graph.
Assessment assess(const Trial& trial, const Transduction& transduction, TransductionStatus status);

/// The depth of the person's newest trace; 0 without one. Throws GraphError.
std::int64_t last_trace_depth(KuzuDriver& driver);
/// Records the judgment as "PENDING", all or nothing, and returns the id: empty after a failure, which is printed.
std::string write_trace(const Trial& trial, const JudgmentData& judgment);

/// Records the assessment, decides what becomes of it, and applies it when it is authorised.
JudgmentData manifest(const Trial& trial, const Assessment& assessment, TransductionStatus status);

void print_dashboard(const JudgmentData& judgment, const Assessment& assessment);

}  // namespace orrivane
