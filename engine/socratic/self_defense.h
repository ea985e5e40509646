#pragma once

#include <string>
#include <string_view>

/// Logical Self-Defense: the real argument is reconstructed before it is judged. No step here fails, or holds up the
/// test that follows it. Safe from many threads.
namespace orrivane {

/// A person's maxim, restated without euphemism. The maxim itself when the model gives nothing.
std::string _reformulate_maxim_lsd(std::string_view maxim_text);

/// Whether a restatement differs enough for the person to confirm it. Letter case and spacing never count.
bool _lsd_meaningfully_changed(std::string_view original, std::string_view restated);

/// The model's report on the fallacies in the argument for an organisation's rule, and on whether the rule asks the
/// impossible. A clean report begins "AUDIT: CLEAR". Empty when there is none.
std::string _audit_rule_argument(std::string_view rule_text, std::string_view full_context = "");

}  // namespace orrivane
