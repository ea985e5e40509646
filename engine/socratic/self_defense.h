#pragma once

#include <optional>
#include <string>
#include <string_view>

/// Logical Self-Defense: the real argument is reconstructed before it is judged. No step here fails, or holds up the
/// test that follows it. Safe from many threads.
namespace orrivane {

/// What came of asking the model to restate a maxim.
struct Restatement {
  enum class Came {
    RESTATED,  ///< A restatement, in `text`.
    NOTHING,   ///< The call failed or came back empty.
    UNREAD,    ///< The reply gave no restatement (JSON, a list, a refusal, a question, a cut sentence), and is not
               ///< offered.
  };
  Came came = Came::NOTHING;
  std::string text;  ///< The restatement; the maxim as stated when none came or none reads.
};

/// A person's maxim, restated without euphemism: the one line of a maxim that the reply gives, with a label, a heading
/// or a preamble set aside ("FUNCTIONAL RESTATEMENT: …", "Here is the restatement:"). The maxim itself when the model
/// gives nothing, or a reply that gives no restatement: JSON, a list, a refusal or a question, a sentence cut off, or
/// fewer than three words. The maxim then goes to its test as stated, and `tested_as_given` says why.
Restatement restate_maxim(std::string_view maxim_text);

/// The restatement's text alone.
std::string _reformulate_maxim_lsd(std::string_view maxim_text);

/// Said where a maxim goes to its test unrestated because no restatement came.
inline constexpr std::string_view TESTED_AS_GIVEN =
    "No restatement of the maxim came back from the model just now, so it is tested as you gave it.";
/// Said where a maxim goes to its test unrestated because the model's restatement was no sentence.
inline constexpr std::string_view UNREAD_RESTATEMENT =
    "The model's restatement of your maxim could not be read (it was no sentence), so none was offered: your maxim "
    "is tested as you gave it.";

/// Why a maxim goes to its test as it was stated: one of the two sentences above. None for a restatement.
std::optional<std::string_view> tested_as_given(const Restatement& restatement);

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
