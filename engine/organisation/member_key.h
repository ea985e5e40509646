#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/organisation/group_admin.h"
#include "graph_store/driver.h"

/// Who a person is, however their name is spelled. Every comparison of people's names (members of a group,
/// participants of a project, the parties that a model names) goes through `member_key`, and every id and file name
/// that follows a person is made from a spelling that determines it, so two people whose keys differ never share an
/// id or a file. Wherever a name is first taken, one whose key another person already holds is refused, with
/// `too_close_message`.
namespace orrivane {

/// The name in Unicode's compatibility form with its case folded (NFKC_Casefold), keeping only its letters, marks and
/// numbers: "ann-lee", "Ann Lee", "ANN_LEE" and "annlee" are one person, so are "A.N.N", "ａｎｎ" and "ann", and a
/// name typed composed or decomposed. A name with no letter or number is its folded self. Empty for an empty name.
std::string member_key(std::string_view tag);

/// Whether two spellings name one member.
bool same_member(std::string_view a, std::string_view b);

/// The member of `members` whose key `tag` would take although `tag` is not that member's name as it stands, if any:
/// the name that `tag` is too close to.
std::optional<std::string> too_close_to(std::span<const std::string> members, std::string_view tag);

/// Every name that the graph knows as a member's: its Contributors' and the tags of its Projects, each once. None when
/// the graph can't be read.
std::vector<std::string> graph_member_names(KuzuDriver& driver);

/// The names that a group's admin record keeps as members': the admin's, those who joined, those who were removed.
std::vector<std::string> record_member_names(const GroupAdminRecord& record);

/// Every name that a member of the group whose graph is `graph` holds or held: those of the graph, and those of its
/// admin record when it is a live group's, each once.
std::vector<std::string> group_member_names(KuzuDriver& graph);

/// The one of `names` whose key is `name`'s, if any, `name` itself where it is among them: the person whom a name
/// means among them.
std::optional<std::string> same_person_in(std::span<const std::string> names, std::string_view name);

/// What a person is told of a name that `too_close_to` refused.
std::string too_close_message(std::string_view member);

/// The part of a seeded id that names its member: the name in full upper case with each blank "_", as far as 20
/// characters; a longer name keeps its first 20 and gets "_" and 8 hexadecimal digits of the digest of the whole, so
/// that two names that agree in their first 20 characters keep ids of their own.
std::string member_id_part(std::string_view tag);

}  // namespace orrivane
