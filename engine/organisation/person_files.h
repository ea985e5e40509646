#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "support/paths.h"

/// Where a person's files lie in the data folder. Each is named by `person_stem`, so one key has one file of a kind
/// and two keys never share one. A file that was kept before under the name's earlier fold (`paths::safe_name` of the
/// name as typed, which several keys could share) is still found there by its maker, while nothing lies under the
/// stem; a name of another key that the earlier fold would lead to it is refused with `NameTaken`.
namespace orrivane {

/// Thrown where a name would reach files that a name of another key made under the earlier fold: with the sentence
/// that the person is told.
struct NameTaken : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// The stem that the name's files had before they followed its key: its `paths::safe_name`, blanks trimmed.
std::string earlier_stem(std::string_view name);

/// The name that made the files under an earlier stem, as the data folder keeps it: the name that the graph's
/// "_onboarded" marker holds. Nothing when it names none.
std::optional<std::string> recorded_maker(std::string_view stem);

/// The file of `name` ending in `suffix`: the one under its `person_stem` where that is there or nothing else is;
/// else the one under its earlier stem, when it is this person's: where the recorded maker has the name's key, or,
/// where none is recorded, where the earlier stem holds a digest of the name (a name beyond plain ASCII) or can't be
/// another script's name's (no digest at its end). Each of those only the name's own key could have made. Throws
/// `NameTaken` for one that is another's, and `NamelessName` for a name with no letter or digit. Creates nothing.
Path person_file(std::string_view name, std::string_view suffix);

/// Throws `NameTaken` where `name` would reach another's graph or key file under the earlier fold; a name is checked
/// so where it is first taken, before anything is written.
void refuse_anothers_files(std::string_view name);

/// The message of `NameTaken` for a name whose earlier files `maker` made.
std::string taken_message(std::string_view maker);

}  // namespace orrivane
