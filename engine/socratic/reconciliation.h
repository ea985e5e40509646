#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "physics/verdict.h"

/// A person's maxim is judged twice: by the model's narrative and by the graph. This is where the two meet.
namespace orrivane {

/// The verdict of a universalization narrative, read where its prompt puts it: the label that opens Step 2,
/// "SELF-DEFEATING:" (HARD_VETO) or "RATIONALLY UNACCEPTABLE:" (SOFT_FAIL), else APPROVED. Step 2's place is also a
/// key of its own in it ("**Verdict:** …"), a code alone under its heading, or a table's row for it; a narrative
/// without headings is read at the start of each of its lines. None, for a narrative that could not be read, when its
/// place gives two codes, or none while the narrative names a code elsewhere other than in a denial or in a line that
/// repeats `prompt`: that it names none there is no approval.
std::optional<Verdict> _extract_llm_verdict(std::string_view narrative, std::string_view prompt = {});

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
