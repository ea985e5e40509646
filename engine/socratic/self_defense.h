#pragma once

#include <optional>
#include <string>
#include <string_view>

/// Logical Self-Defense: the real argument is reconstructed before it is judged. No step here fails, or holds up the
/// test that follows it. Safe from many threads.
namespace orrivane {

/// A person's maxim, restated, or the maxim itself.
struct Restatement {
  std::string text;     ///< The restatement; the maxim as stated when the model gave none, or none that reads.
  bool unread = false;  ///< The model's reply was no sentence (JSON, a list, a word or two), and is not offered.
};

/// A person's maxim, restated without euphemism. The maxim itself when the model gives nothing, or a reply that is no
/// restatement: JSON, a list, or no sentence of at least three words; that is said once, and is `unread`.
Restatement restate_maxim(std::string_view maxim_text);

/// The restatement's text alone, for a caller that asks nobody.
std::string _reformulate_maxim_lsd(std::string_view maxim_text);

/// Whether a restatement differs enough for the person to confirm it. Letter case and spacing never count.
bool _lsd_meaningfully_changed(std::string_view original, std::string_view restated);

/// The model's report on the fallacies in the argument for an organisation's rule, and on whether the rule asks the
/// impossible, as the model wrote it: see `audit_finding`. Empty when there is none.
std::string _audit_rule_argument(std::string_view rule_text, std::string_view full_context = "");

/// What an audit report found, without the "AUDIT:" that begins it. None for a clean report, which is exactly
/// "AUDIT: CLEAR" (in any case, with a closing full stop), and when there is no report. Any other report is a finding,
/// also one that begins "AUDIT: CLEAR" and goes on: an audit informs, and never stops the test.
std::optional<std::string> audit_finding(std::string_view report);

}  // namespace orrivane
