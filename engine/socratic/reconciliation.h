#pragma once

#include <string>
#include <string_view>

#include "physics/verdict.h"

/// A person's maxim is judged twice: by the model's narrative and by the graph. This is where the two meet.
namespace orrivane {

/// HARD_VETO or SOFT_FAIL by the gravest label anywhere in a universalization narrative, else APPROVED. A label that is
/// denied ("not self-defeating") doesn't count.
Verdict _extract_llm_verdict(std::string_view narrative);

struct VerdictPair {
  std::string_view formal_maxim;
  std::string_view llm_verdict;
  std::string_view graph_verdict;
  std::string_view transduction_status;
};

/// A note for the person when the two verdicts disagree. Empty when they agree or both fail the maxim. Never fails:
/// without the model's explanation, the note only names the two.
std::string _reconcile_verdicts(const VerdictPair& verdicts);

}  // namespace orrivane
