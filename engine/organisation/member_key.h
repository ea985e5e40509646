#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "graph_store/driver.h"

/// Who a member of an organisation is, however their name is spelled. Every comparison of members goes through
/// `member_key`, and every id and file name that follows a member is made from a spelling that determines it, so two
/// members whose keys differ never share an id or a file. A group takes no second member with a key already taken.
namespace orrivane {

/// The name with blanks trimmed at both ends, in full upper case, each code point other than a letter or a number
/// made "_": "ann-lee", "Ann Lee" and "ANN_LEE" are one member. Empty for an empty name.
std::string member_key(std::string_view tag);

/// Whether two spellings name one member.
bool same_member(std::string_view a, std::string_view b);

/// The member of `members` whose key `tag` would take although `tag` is not that member's name as it stands, if any:
/// the name that `tag` is too close to.
std::optional<std::string> too_close_to(std::span<const std::string> members, std::string_view tag);

/// Every name that the graph knows as a member's: its Contributors' and the tags of its Projects, each once. None when
/// the graph can't be read.
std::vector<std::string> graph_member_names(KuzuDriver& driver);

/// What a person is told of a name that `too_close_to` refused.
std::string too_close_message(std::string_view member);

/// The part of a seeded id that names its member: the name in full upper case with each blank "_", as far as 20
/// characters; a longer name keeps its first 20 and gets "_" and 8 hexadecimal digits of the digest of the whole, so
/// that two names that agree in their first 20 characters keep ids of their own.
std::string member_id_part(std::string_view tag);

}  // namespace orrivane
