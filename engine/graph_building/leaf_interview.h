#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "graph_store/walkers.h"

/// Asks what a person is really doing toward a Branch, and reads the answer. Nothing here writes or keeps anything.
namespace orrivane {

/// Never empty: a failed call gives a fixed question.
std::string run_leaf_interview_question(const SparseBranch& branch);

enum class InterviewSignal { CONTINUE, SKIP, EXIT };
constexpr auto names_of(InterviewSignal) { return std::array{"continue", "skip", "exit"}; }

/// `leaves` and `response` are as the model gave them, of any kind: the caller checks them.
struct LeafExtraction {
  Json leaves = Json::array();  ///< Meant to be records of `name`, `description` and `branch_id`.
  InterviewSignal signal = InterviewSignal::CONTINUE;
  Json response = "";    ///< Meant to be one sentence of acknowledgment.
  bool answered = true;  ///< False when the call failed or gave no record of Leaves or a signal: then nothing was said.
};

/// `all_branches` are those that a Leaf may be wired to. A failed call gives the default extraction, not answered.
LeafExtraction run_leaf_interview_extract(const SparseBranch& branch, std::string_view user_input,
                                          const std::vector<SparseBranch>& all_branches);

}  // namespace orrivane
