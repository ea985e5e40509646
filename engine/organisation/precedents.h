#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/organisation/person_name.h"
#include "support/paths.h"

/// The running history of the rules that were put through the rights test: a Markdown file for each name, which only
/// grows. A model reads it and never writes it. Safe from many threads. A log that can't be written or read is reported
/// and stops no dialogue; only a data folder that can't be made throws.
namespace orrivane {

/// Creates the data folder, in which the file lies directly: the name's stem, then "_precedents.md", so that one person
/// has one log and two people never share one. A log that the name kept before under an earlier stem is still read,
/// and moves here with the next entry.
Path _org_precedent_path(const PersonName& org_name);

/// Line breaks in the values become blanks, so that none can pose as an entry of its own.
void append_org_precedent(const PersonName& org_name, std::string_view maxim, std::string_view proposer,
                          std::string_view verdict, std::string_view reason);

/// The last `n` entries, oldest first, as a block for a prompt; empty when there are none.
std::string load_org_precedents(const PersonName& org_name, std::size_t n = 10);

/// Adds the log of `from` to the end of the log of `to`, and leaves `from` none. Throws std::system_error.
void move_org_precedents(const PersonName& from, const PersonName& to);

}  // namespace orrivane
