#pragma once

#include <optional>
#include <span>
#include <stdexcept>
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

/// Every name that the graph knows as a member's: its Contributors' and the tags of its Projects, each once. Throws
/// GraphError when they can't be read, so that no name is let past a member it could not be compared with.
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

/// A name as it is kept: each blank of any script (a no-break space, an ideographic space, a tab) a plain space, and
/// none at either end.
std::string person_name(std::string_view typed);

/// Why `name` can't be taken as a person's, where it has no letter or digit (empty, blanks, punctuation alone):
/// the sentence that the person is told. Nothing for a name that can be taken.
std::optional<std::string> nameless_refusal(std::string_view name);

/// Thrown where a name with no letter or digit would name a file or an id: with `nameless_refusal`'s sentence.
struct NamelessName : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

/// Throws `NamelessName` for a name that `nameless_refusal` refuses.
void refuse_nameless(std::string_view name);

/// The longest stem, in bytes, that a person's files get: a graph's whole name is then short enough for the service
/// to open it, and the longest side file's fits a file's name.
inline constexpr std::size_t LONGEST_STEM = 200;

/// `stem` where it has at most `room` bytes; else its first `room` less 13 bytes, "_" and 12 hexadecimal digits of
/// the SHA-256 of the whole, so that two stems cut alike still differ.
std::string fitted_stem(std::string stem, std::size_t room);

/// `member_key` made a file's name, before it is kept apart from the stems of other kinds: the stem that a person's
/// files had before a key that begins as the demonstrations' files do was given a first "_".
std::string key_stem(std::string_view name);

/// The one stem of every file and id that is a person's: `member_key` made a file's name, so that two names of one key
/// have one stem and two keys never share one. A key of plain ASCII is its own stem ("Ann Lee", "ann-lee" and "ＡＮＮ
/// ＬＥＥ" give "annlee"); any other gets each character beyond ASCII as "_", then "_" and 12 hexadecimal digits of the
/// key's SHA-256, so it always holds a "_", which no ASCII key does. A stem longer than `LONGEST_STEM` (a key that its
/// compatibility form made longer than the name) is fitted to it. It never takes a form that the data folder gives
/// another kind: it never begins with "demo_" as the demonstrations' graphs and copies do (such a key's stem is given a
/// first "_"), and never ends in ".group" as a group's does nor in a side file's suffix, as it holds no "." and a stem
/// that holds a "_" ends in a digest. Throws `NamelessName` for a name with no letter or digit.
std::string person_stem(std::string_view name);

/// The part of a seeded id that names its member: `person_stem` in upper case (its key's own, where a stem is kept
/// apart from a demonstration's), as far as 20 characters; a longer stem keeps its first 20 and gets "_" and 8
/// hexadecimal digits of the digest of the whole, so that two stems that agree in their first 20 characters keep ids
/// of their own.
std::string member_id_part(std::string_view tag);

/// The id part that `member_id_part` gave before ids followed the member's key: the name in upper case with each blank
/// "_", cut and given a digest alike. Ids seeded so are still the member's who holds them.
std::string earlier_member_id_part(std::string_view tag);

}  // namespace orrivane
