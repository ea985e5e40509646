#include "engine/organisation/person_name.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "engine/organisation/group_admin.h"
#include "engine/organisation/member_key.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/regex.h"
#include "support/text.h"

namespace orrivane {
namespace {

/// The refusal of a name whose earlier files' maker can't be told.
constexpr std::string_view TAKEN_BY_ANOTHER =
    "That name would reach files that another name made before: give another name.";

/// The refusal of a group's name that is spelled as the stem of a group's files, by which the group roads find the
/// group that the stem is: a group given it would be reached there by nobody.
constexpr std::string_view SPELLS_A_GROUP_STEM =
    "A group's name can't be spelled as its files are named: give one without \".group\".";

/// The end that `paths::safe_name` gives a name beyond plain ASCII.
const Regex DIGEST_END(fmt::format("_[0-9a-f]{{{}}}$", paths::NAME_DIGEST_DIGITS));

constexpr std::size_t LONGEST_SUFFIX =
    std::ranges::max(NAMED_FILE_SUFFIXES, {}, [](std::string_view suffix) { return suffix.size(); }).size();

// The longest stem that a name of `LONGEST_NAME` bytes gives: an earlier build's fold, with its digest, or the name
// itself with its blanks made "_"; a key's stem and a group's are fitted to `LONGEST_STEM`.
static_assert(std::max(LONGEST_NAME + 1 + paths::NAME_DIGEST_DIGITS, LONGEST_STEM) + LONGEST_SUFFIX <= NAME_MAX);

bool is_there(const Path& path) {
  std::error_code unreadable;
  return std::filesystem::exists(std::filesystem::symlink_status(path, unreadable));
}

Path in_folder(std::string_view stem, std::string_view suffix) {
  return paths::data_folder() / fmt::format("{}{}", stem, suffix);
}

bool holds_files(std::string_view stem) {
  return std::ranges::any_of(NAMED_FILE_SUFFIXES,
                             [&](std::string_view suffix) { return is_there(in_folder(stem, suffix)); });
}

/// Whether the files under `stem` are a group's: groups are named so now, or a group's record lies under it, as one
/// made before its files were named apart from a person's keeps it. No person's name reaches them.
bool is_groups(std::string_view stem) { return is_group_stem(stem) || is_there(in_folder(stem, "_admin.json")); }

/// Whether the files under `stem`, an earlier stem of `name`, are the person's of `name`: their recorded maker has its
/// key, or, where none is recorded, only its key could have made the stem: a name beyond plain ASCII, whose stem holds
/// a digest of itself, or a stem that ends in no digest, so that no name of another script folds onto it.
bool is_makers(std::string_view name, std::string_view stem) {
  if (const std::optional<std::string> maker = recorded_maker(stem)) return same_member(*maker, name);
  return !paths::is_printable_ascii(name) || !DIGEST_END.found_in(stem);
}

/// Whether `stem`, an earlier stem of a name, is the demonstrations': they keep their prepared graphs and their copies
/// under stems that begin with "demo_", and never mark one as an identity's. Such a stem is a person's only where the
/// marker of a first session beside it names its maker: a marker that names nobody is one that a session opened on a
/// demonstration's graph, as an earlier build let it, left there.
bool is_demos(std::string_view stem) { return paths::is_demo_stem(stem) && !recorded_maker(stem); }

/// The stems under which a name's files were kept before: its `paths::safe_name`, and, for precedent logs, the name
/// with each "/" and each blank made "_", where that can name a file, from before they followed its key; and its
/// `key_stem`, from before a key's stem was kept apart from the demonstrations' ("Demoéfoo" kept hers under
/// "demo_foo_…").
std::vector<std::string> earlier_stems_of(const std::string& name) {
  std::vector<std::string> stems{earlier_stem(name)};
  for (std::string stem : {text::replace(text::replace(name, "/", "_"), " ", "_"), key_stem(name)}) {
    if (std::ranges::find(stems, stem) == stems.end()) stems.push_back(std::move(stem));
  }
  return stems;
}

/// A name that holds a control character (a NUL, an escape) would end a file's name early or change what a console
/// shows: it is refused as a name that can't be one.
void refuse_control_characters(std::string_view name) {
  if (std::ranges::any_of(name, [](char byte) { return (byte >= 0 && byte < 0x20) || byte == 0x7f; })) {
    throw NamelessName("A name can't hold a control character: give it without.");
  }
}

/// The name as typed, its blanks made plain, once it is one that a person's or a group's files may be named by: it has
/// a letter or a digit and no control character. Its length is weighed by the reader, which may find files that an
/// earlier build made for it.
std::string checked_text(std::string_view typed) {
  std::string text = person_name(typed);
  refuse_nameless(text);
  refuse_control_characters(text);
  return text;
}

/// Whether the name is longer than any that a file is made for now. Earlier builds counted characters, so a name of
/// more than `LONGEST_NAME` bytes may still name files that they made.
bool is_too_long(std::string_view text) { return text.size() > LONGEST_NAME; }

/// The name that a group's record holds as the group's: the name as its creator typed it, else, in a record that
/// kept none, its `group_name`.
std::string recorded_group_name(const GroupAdminRecord& record) {
  return text::or_else(json::text(record, "display_name"), json::text(record, "group_name"));
}

/// The stems under which earlier builds kept a group of the name `text`: its `paths::safe_name` followed by
/// `GROUP_STEM_END`, then alone.
std::vector<std::string> earlier_group_stems(const std::string& text) {
  const std::string cleaned = paths::safe_name(text);
  return {cleaned + std::string(GROUP_STEM_END), cleaned};
}

/// Whether `text` is spelled as a group's stem, in any case or width: as the group's key, the spelling is folded.
bool spells_a_group_stem(std::string_view text) { return is_group_stem(text) || is_group_stem(text::folded(text)); }

/// Whether a record lies under `stem` and holds `text` as its group's name, exactly.
bool holds_group_named(std::string_view stem, std::string_view text) {
  if (stem.size() + std::string_view("_admin.json").size() > NAME_MAX) return false;
  const GroupAdminRecord record = group_record_under(stem);
  return !record.empty() && recorded_group_name(record) == text;
}

}  // namespace

std::string too_long_message() {
  return fmt::format(
      "That name is too long to name a file: give one of at most {} bytes (a letter beyond plain ASCII takes two to "
      "four).",
      LONGEST_NAME);
}

std::string taken_message(std::string_view maker) {
  return fmt::format("That name would reach the files that '{}' made before: give another name.", maker);
}

std::string earlier_stem(std::string_view name) { return paths::safe_name(text::strip(name)); }

std::optional<std::string> recorded_maker(std::string_view stem) {
  if (stem.size() + std::string_view("_onboarded").size() > NAME_MAX) return std::nullopt;
  const std::string marked =
      text::strip(files::read(paths::data_folder() / fmt::format("{}_onboarded", stem)).value_or(""));
  if (marked.empty() || nameless_refusal(marked)) return std::nullopt;
  if (earlier_stem(marked) == stem || person_stem(marked) == stem || key_stem(marked) == stem) return marked;
  return std::nullopt;
}

PersonName PersonName::read(std::string_view typed) {
  PersonName name;
  name.text_ = checked_text(typed);
  name.key_ = member_key(name.text_);
  name.own_ = person_stem(name.text_);
  for (std::string& stem : earlier_stems_of(name.text_)) {
    if (stem != name.own_ && !is_groups(stem) && !is_demos(stem)) name.earlier_.push_back(std::move(stem));
  }
  if (is_groups(name.own_)) {
    // A graph that this person made under an earlier stem stays theirs, though a group of an earlier build now keeps
    // its files under the stem that their key gives: that earlier stem is then their own.
    const auto made = std::ranges::find_if(name.earlier_, [&](const std::string& stem) {
      const std::optional<std::string> maker = recorded_maker(stem);
      return maker && same_member(*maker, name.text_) && is_there(in_folder(stem, ".db"));
    });
    if (made == name.earlier_.end()) throw NameTaken(std::string(GROUPS_GRAPH));
    name.own_ = *made;
    name.earlier_.erase(made);
  }
  name.home_ = name.own_;
  const bool too_long = is_too_long(name.text_);
  for (const std::string& stem : name.earlier_) {
    if (!holds_files(stem) || (too_long && !is_makers(name.text_, stem))) continue;
    if (!is_makers(name.text_, stem)) {
      // Where no maker is recorded, the stem is only the name typed: it is not said to be theirs.
      const std::optional<std::string> maker = recorded_maker(stem);
      throw NameTaken(maker ? taken_message(*maker) : std::string(TAKEN_BY_ANOTHER));
    }
    if (name.home_ == name.own_ && is_there(in_folder(stem, ".db")) && !is_there(in_folder(name.own_, ".db"))) {
      name.home_ = stem;
    }
  }
  // A name too long for files of its own opens only the graph that an earlier build made for it.
  if (too_long && !is_there(in_folder(name.home_, ".db"))) throw NameTooLong(too_long_message());
  return name;
}

Path PersonName::file(std::string_view suffix) const {
  if (const Path home = in_folder(home_, suffix); is_there(home)) return home;
  for (const std::string& stem : stems()) {
    if (const Path elsewhere = in_folder(stem, suffix); is_there(elsewhere)) return elsewhere;
  }
  return in_folder(home_, suffix);
}

std::vector<std::string> PersonName::stems() const {
  std::vector<std::string> stems{own_};
  stems.insert(stems.end(), earlier_.begin(), earlier_.end());
  return stems;
}

std::optional<Path> PersonName::graph_as_typed() const {
  const std::string& typed = text_;
  if (!paths::is_plain_file_name(typed + ".db") || typed.size() + LONGEST_SUFFIX > NAME_MAX) return std::nullopt;
  const std::vector<std::string> own = stems();
  if (std::ranges::find(own, typed) != own.end() || is_groups(typed) || is_demos(typed) || !is_makers(text_, typed)) {
    return std::nullopt;
  }
  const Path kept = in_folder(typed, ".db");
  if (!is_there(kept)) return std::nullopt;
  return kept;
}

std::vector<Path> PersonName::earlier_files(std::string_view suffix) const {
  std::vector<Path> found;
  for (const std::string& stem : stems()) {
    if (const Path before = in_folder(stem, suffix); stem != home_ && is_there(before)) found.push_back(before);
  }
  return found;
}

std::vector<Path> PersonName::all_files() const {
  std::vector<Path> found;
  for (const std::string& stem : stems()) {
    for (const std::string_view suffix : NAMED_FILE_SUFFIXES) {
      if (const Path path = in_folder(stem, suffix); is_there(path)) found.push_back(path);
    }
  }
  return found;
}

std::optional<PersonName> PersonName::read_if_named(std::string_view typed) try {
  return read(typed);
} catch (const NamelessName&) {
  return std::nullopt;
} catch (const NameTooLong&) {
  return std::nullopt;
} catch (const NameTaken&) {
  return std::nullopt;
}

std::optional<std::string> person_name_refusal(std::string_view typed) try {
  PersonName::read(typed);
  return std::nullopt;
} catch (const NamelessName& refused) {
  return refused.what();
} catch (const NameTooLong& refused) {
  return refused.what();
} catch (const NameTaken& refused) {
  return refused.what();
}

std::string group_stem(std::string_view name) {
  return fitted_stem(person_stem(name), LONGEST_STEM - GROUP_STEM_END.size()) + std::string(GROUP_STEM_END);
}

GroupName GroupName::read(std::string_view typed) {
  GroupName name = named(typed);
  if (spells_a_group_stem(name.text_)) throw NamelessName(std::string(SPELLS_A_GROUP_STEM));
  return name;
}

GroupName GroupName::named(std::string_view typed) {
  GroupName name;
  name.text_ = checked_text(typed);
  name.key_ = member_key(name.text_);
  name.stem_ = group_stem(name.text_);
  if (!group_record_under(name.stem_).empty()) return name;
  const std::vector<std::string> earlier = earlier_group_stems(name.text_);
  const auto made_before =
      std::ranges::find_if(earlier, [&](const std::string& stem) { return holds_group_named(stem, name.text_); });
  if (made_before != earlier.end()) {
    name.stem_ = *made_before;
  } else if (is_too_long(name.text_)) {
    // A name too long for files of its own names only a group that an earlier build made for it.
    throw NameTooLong(too_long_message());
  }
  return name;
}

GroupName GroupName::find(std::string_view typed) {
  GroupName name = named(typed);
  // The stem that every answer names the group by, as the pages keep it from its graph's file, is that group's before
  // any group whose name only folds like it.
  for (const std::string& stem : {name.text_, text::folded(name.text_)}) {
    if (!group_record_under(stem).empty()) {
      name.stem_ = stem;
      break;
    }
  }
  return name;
}

Path GroupName::graph() const { return in_folder(stem_, ".db"); }

std::optional<std::string> GroupName::earlier_group_alike() const {
  std::error_code unreadable;
  for (const auto& entry : std::filesystem::directory_iterator(paths::data_folder(), unreadable)) {
    const std::string file = entry.path().filename().string();
    if (!file.ends_with("_admin.json")) continue;
    const std::string stem = file.substr(0, file.size() - std::string_view("_admin.json").size());
    if (stem == stem_ || stem == group_stem(text_)) continue;
    try {
      const GroupAdminRecord record = group_record_under(stem);
      if (const std::string held = recorded_group_name(record);
          !held.empty() && !nameless_refusal(held) && member_key(held) == key_) {
        return held;
      }
    } catch (const std::exception&) {
      // A record that can't be read names no group.
    }
  }
  return std::nullopt;
}

}  // namespace orrivane
