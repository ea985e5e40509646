#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/paths.h"

/// A person's name, read once where it enters, and the files that it names. Every file of a person (their graph, their
/// key, their precedent log, each side file) is reached through a `PersonName`, so a road that takes a name can't
/// skip a check: reading makes them all, in one order, before anything is written.
///
/// A person's files lie under their `person_stem`, so one key has one file of a kind and two keys never share one.
/// Files that were kept before under the name's earlier fold (`paths::safe_name` of the name, or the name with each
/// "/" and blank made "_"), which several keys could share, are reached only by their maker: where the graph's
/// "_onboarded" marker names them, or, where none is recorded, where only the name's own key could have made the stem.
/// Any other name that would reach them is refused. A group's files are never a person's: an earlier fold that spells a
/// group's stem, or one under which a group's record lies, is none of the name's stems.
namespace orrivane {

/// Thrown where a name would reach files that a name of another key made under the earlier fold (409).
struct NameTaken : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// Thrown where a name is longer than `LONGEST_NAME` and names no files that an earlier build made for it (400).
struct NameTooLong : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

/// The longest name, in bytes of UTF-8 as it is kept, that any road takes. A file's name holds 255 bytes: every stem
/// that a name this long gives, with the longest of `NAMED_FILE_SUFFIXES`, fits, so that no road finds a name too long
/// for a file of its own after it was read.
inline constexpr std::size_t LONGEST_NAME = 200;

/// The ends of the files that the service keeps for a person or a group beside the stem of their name: the graph, its
/// log, shadow pages and digests of its pages, and every side file and folder. The longest of them bounds a name's
/// length.
inline constexpr std::string_view NAMED_FILE_SUFFIXES[]{
    ".db",
    ".db.wal",
    ".db.shadow",
    ".db.pages",
    "_onboarded",
    "_reflect.json",
    "_context.md",
    "_calibration.json",
    "_precedents.md",
    "_usage.json",
    "_chat.json",
    "_checkin.json",
    "_ledger.md",
    "_decide_log.jsonl",
    "_apikey.json",
    "_admin.json",
    "_chat_archive",
    "_reflect_archive",
    "_think_openings.json",
};

/// The refusal of a name, or of a graph, whose files are a group's: a person takes part in a group under a tag.
inline constexpr std::string_view GROUPS_GRAPH =
    "That graph is a group's: take part in it as a member, under your tag, or give another name.";

/// The sentence that a name too long is refused with, on every road.
std::string too_long_message();

/// The message of `NameTaken` for a name whose earlier files `maker` made.
std::string taken_message(std::string_view maker);

/// The stem that the name's files had before they followed its key: its `paths::safe_name`, blanks trimmed.
std::string earlier_stem(std::string_view name);

/// The name that made the files under an earlier stem, as the data folder keeps it: the name that the graph's
/// "_onboarded" marker holds. Nothing when it names none.
std::optional<std::string> recorded_maker(std::string_view stem);

/// A person's name that has passed every check of a name, and where its files lie. Cheap to copy.
class PersonName {
 public:
  /// Reads a name as it was typed, and checks it, in this order: blanks of any script become one space and none is
  /// kept at either end; a name with no letter or digit throws `NamelessName` (400); a name of more than
  /// `LONGEST_NAME` bytes throws `NameTooLong` (400), unless it names a graph that an earlier build, which counted
  /// characters, made for it; a name whose own stem holds a group's files, as the first builds named groups, throws
  /// `NameTaken` with `GROUPS_GRAPH` (409), unless the name made a graph under an earlier stem, which its "_onboarded"
  /// marker records: that stem is then its own; a name that would reach files that a name of another key made before
  /// throws `NameTaken` (409). Reads the data folder, and writes nothing.
  static PersonName read(std::string_view typed);
  /// `read`, with nothing for a name that it refuses: where a name only looks something up.
  static std::optional<PersonName> read_if_named(std::string_view typed);

  /// The name as it is kept.
  const std::string& text() const { return text_; }
  /// Its `member_key`: two names of one key are one person.
  const std::string& key() const { return key_; }
  /// The stem under which its files lie: its `person_stem`, or the earlier stem under which its graph lies from
  /// before while none lies under the `person_stem` (or a group's do), so that what it saves now lies beside that
  /// graph.
  const std::string& stem() const { return home_; }

  /// The file of this name ending in `suffix`: the one there under `stem()`, else one there under another of its
  /// stems, else the one that `stem()` names. Creates nothing.
  Path file(std::string_view suffix) const;
  /// Its graph: `file(".db")`.
  Path graph() const { return file(".db"); }
  /// Those of its files ending in `suffix` that lie under another of its stems than `stem()`, by path: files of this
  /// name kept before, which move to `file(suffix)` as they are next written.
  std::vector<Path> earlier_files(std::string_view suffix) const;
  /// The stems under which its files may lie: its `person_stem`, then each earlier stem that it reaches.
  std::vector<std::string> stems() const;
  /// Every file and folder of this name in the data folder, of every known suffix and under every stem it reaches.
  std::vector<Path> all_files() const;
  /// The graph that the first builds kept a party's asynchronous cases in, named by the name exactly as it is kept,
  /// where that file is there, whatever other graph the name has, and it is no other owner's: not a group's, not the
  /// demonstrations', and not made by a person of another key. Nothing otherwise. Creates nothing.
  std::optional<Path> graph_as_typed() const;

  bool operator==(const PersonName& other) const { return key_ == other.key_; }

 private:
  PersonName() = default;

  std::string text_;
  std::string key_;
  std::string own_;
  std::vector<std::string> earlier_;  // Its earlier stems that differ from `own_`.
  std::string home_;
};

/// Why `typed` can't be read as a person's name: the sentence that `PersonName::read` refuses it with. Nothing for a
/// name that reads.
std::optional<std::string> person_name_refusal(std::string_view typed);

/// A group's name, read once where it enters, as a person's is: blanks as in `PersonName`, then no letter or digit
/// (400) and more than `LONGEST_NAME` bytes (400, unless it names a group that an earlier build made), each with the
/// sentence that a person's name gets. Two names of one `member_key` are one group: a group's files lie under
/// `group_stem` of its name, which no person's stem and no other key's group stem is, whatever the name spells
/// ("Crew Group" is a group of its own, not the files of "Crew"). A name spelled as a group's stem in any case or
/// width ("crew.group", "Crew.Group") is the address of the group whose files go by it, and no group's name.
///
/// Groups made by earlier builds keep their files where those builds put them: the name's `paths::safe_name`, with
/// `GROUP_STEM_END` or without. Such a group is reached only by the name that its record holds (the name as its
/// creator typed it, or, in a record that kept none, the stem itself), never by another name that folds onto it.
class GroupName {
 public:
  /// The name of a group about to be made: its files lie under `group_stem`, unless a group of this very name was
  /// made by an earlier build, whose stem it then is (and creation finds it taken). A name spelled as a group's stem
  /// ("crew.group"), which `find` takes as that group's, throws `NamelessName` (400). Reads the data folder, and
  /// writes nothing.
  static GroupName read(std::string_view typed);
  /// The group that a request names: the group whose files go by the name itself, as every answer gives it in
  /// `group_name` and the pages send it, or by the name folded as its key is; else the group whose files lie under the
  /// name's `group_stem`; else a group of an earlier build whose record holds the name; else the stem that `read`
  /// gives, where no group lies. Throws as `read`, but takes a name spelled as a group's stem.
  static GroupName find(std::string_view typed);

  /// The name as it is kept.
  const std::string& text() const { return text_; }
  /// Its `member_key`: two names of one key are one group.
  const std::string& key() const { return key_; }
  /// The stem of the group's graph and admin record.
  const std::string& stem() const { return stem_; }
  /// The group's graph: the stem followed by ".db". Creates nothing.
  Path graph() const;

  /// The name that the record of an earlier build's group holds, where that group's name has this one's key although
  /// its files lie elsewhere: a group that this name would be another of. Reads every record of the data folder.
  std::optional<std::string> earlier_group_alike() const;

 private:
  GroupName() = default;
  /// `read`, of a name that may be spelled as a group's stem.
  static GroupName named(std::string_view typed);

  std::string text_;
  std::string key_;
  std::string stem_;
};

/// The stem under which a new group of `name` keeps its files: its `person_stem`, kept to room for its end, followed
/// by `GROUP_STEM_END`. Throws `NamelessName` for a name with no letter or digit.
std::string group_stem(std::string_view name);

}  // namespace orrivane
