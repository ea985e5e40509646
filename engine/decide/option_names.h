#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// How an entry of a model's reply (a rating, the reasons restructured) is given to the option it speaks of: by the
/// name it writes, never by its place among entries that name something else. The web's Decide and the terminal's
/// comparison both pair entries with options so.
namespace orrivane {

/// An option's name as a reply may write it: in any case, with any blanks or emphasis, under the label that a prompt
/// lists it by ("Option 2: Stay", "Option B — Stay", "**stay**") or not, cut short ("Stay in…") or not.
std::string option_name_key(std::string_view name);

/// What an option is given of a reply's entries.
struct OptionEntry {
  std::optional<std::size_t> entry;  ///< The one entry that speaks of the option; none when no entry alone does.
  /// Entries that name the option could not be told apart: two name it, or one that names it names another option
  /// too ("Stay rather than move to Lyon"). The option then has no entry, and is unrated for that, not left out.
  bool ambiguous = false;

  bool operator==(const OptionEntry&) const = default;
};

/// For each of `options` (their names), the entry of `entries` that names it and no other option: the entry of its
/// very name, else one whose name holds it as whole words, not in a denial ("Stay in Paris" names Stay; "Don't move"
/// names no Move), when it names no word of another option's ("Stay rather than move" names Stay and Move, so
/// neither), or the one whose label is the entry's whole name ("Option 2", "Option B"). An entry without a name speaks
/// of the option at its own place, if no entry names that one; an entry under a name that no option has speaks of
/// none. An absent entry (none) is no entry at all.
std::vector<OptionEntry> entries_for_options(const std::vector<std::string>& options,
                                             const std::vector<std::optional<std::string>>& entries);

}  // namespace orrivane
