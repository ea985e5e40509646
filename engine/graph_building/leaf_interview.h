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
  Json response = "";  ///< Meant to be one sentence of acknowledgment; emptied when it holds no prose.
  /// What came of the call: `READ`; `FAILED`, when no reply came or it was blank; `UNREAD`, when the reply held no
  /// record of Leaves or a signal, Leaves that are no list, or a signal that is none of the prompt's. Only a `READ`
  /// extraction says anything.
  enum class Came { READ, FAILED, UNREAD } came = Came::READ;
};

/// `all_branches` are those that a Leaf may be wired to. A failed call or an unread reply gives the default extraction,
/// and says which.
LeafExtraction run_leaf_interview_extract(const SparseBranch& branch, std::string_view user_input,
                                          const std::vector<SparseBranch>& all_branches);

}  // namespace orrivane
