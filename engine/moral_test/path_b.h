#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "physics/impact.h"
#include "physics/verdict.h"

/// Path B lets a person read how their maxim was understood, and say what that reading missed.
namespace orrivane {

/// The reading behind the weightiest ratings, in plain language. Empty when the model fails; never throws.
std::string _generate_transduction_reasoning(std::string_view maxim, const ImpactList& impact_list);

struct RevisedVerdict {
  Verdict decision;
  double ie_score;
  ImpactList impact_list;
};

/// Shows the reasoning at the terminal, asks for a correction, and rates the maxim again with it. Nothing when the
/// first verdict stands: the person accepted, their input ended, or the new rating failed, which is printed. No graph
/// is touched.
std::optional<RevisedVerdict> _run_path_b_terminal(std::string_view maxim, const ImpactList& impact_list);

}  // namespace orrivane
