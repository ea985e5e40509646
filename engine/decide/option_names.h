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

/// For each of `options` (their names), the entry of `entries` that names it: the entry of its very name, else one
/// whose name holds it as whole words when it holds no other option's ("Stay in Paris" names Stay, but not Move if it
/// holds both), or the one whose label is the entry's whole name ("Option 2", "Option B"); the later of two. An entry
/// without a name speaks of the option at its own place, if no entry names
/// that one; an entry under a name that no option has speaks of none. None where no entry speaks of the option. An
/// absent entry (none) is no entry at all.
std::vector<std::optional<std::size_t>> entries_for_options(const std::vector<std::string>& options,
                                                            const std::vector<std::optional<std::string>>& entries);

}  // namespace orrivane
