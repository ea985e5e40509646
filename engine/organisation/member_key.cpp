/*
 * Decides when two typed names mean the same person, and derives file stems and id parts from
 * names. Comparison goes through member_key, which ignores spacing and punctuation, while lists
 * keep the names as they were spelled. Stems and ids are built from the same key, so spellings
 * that count as one person lead to one stem; texts too long for their place are cut and given a
 * digest. Functions that build a stem or an id for new use first refuse a name without a letter or
 * digit.
 */
#include "engine/organisation/member_key.h"

#include <algorithm>
#include <iterator>

#include "graph_store/connection.h"
#include "support/crypto.h"
#include "support/paths.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr std::size_t LONGEST_ID_PART = 20;
constexpr std::size_t ID_DIGEST_DIGITS = 8;

}  // namespace

// Folds the tag and then drops every character that is no letter, number or mark: "ada l." and
// "ada-l" both give "adal".
std::string member_key(std::string_view tag) {
  const std::string folded = text::folded(text::strip(tag));
  std::u32string key;
  for (const char32_t character : text::decode(folded)) {
    if (text::is_letter_or_number(character) || text::is_mark(character)) key += character;
  }
  return key.empty() ? folded : text::encode(key);
}

bool same_member(std::string_view a, std::string_view b) { return member_key(a) == member_key(b); }

std::optional<std::string> same_person_in(std::span<const std::string> names, std::string_view name) {
  // An exact spelling wins over a name that merely shares the key, whatever their order in the
  // list.
  if (const auto exact = std::ranges::find(names, name); exact != names.end()) return *exact;
  const std::string key = member_key(name);
  // An empty name matches no one.
  if (key.empty()) return std::nullopt;
  const auto same = std::ranges::find_if(names, [&](const std::string& each) { return member_key(each) == key; });
  return same == names.end() ? std::nullopt : std::optional(*same);
}

std::optional<std::string> too_close_to(std::span<const std::string> members, std::string_view tag) {
  const std::string name = text::strip(tag);
  // Someone who gives a member's exact name is taken to be that member, so there is no clash to
  // report. Only a different spelling of the same key is returned.
  if (std::ranges::find(members, name) != members.end()) return std::nullopt;
  return same_person_in(members, name);
}

std::vector<std::string> graph_member_names(KuzuDriver& driver) {
  std::vector<std::string> names =
      driver.conn().execute("MATCH (c:Contributor) WHERE c.id <> '' RETURN c.id AS name").texts("name");
  // A member may be known only as the contributor of a Project, without a Contributor node, so
  // both sources are read.
  for (std::string& tag :
       driver.conn()
           .execute("MATCH (p:Project) WHERE p.contributor <> '' RETURN DISTINCT p.contributor AS name")
           .texts("name")) {
    names.push_back(std::move(tag));
  }
  // The sort must come first, because std::unique removes only neighbours that are equal.
  std::ranges::sort(names);
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::vector<std::string> record_member_names(const GroupAdminRecord& record) {
  std::vector<std::string> names{json::text(record, "admin_tag")};
  for (const Json& joined : json::list(record, "members")) names.push_back(json::plain_text(joined));
  // The tags are the keys of this object. Removed members stay in the list, so their names still
  // count as taken.
  for (const auto& [tag, removal] : json::object(record, "removed_members").items()) names.push_back(tag);
  std::erase(names, "");
  return names;
}

std::vector<std::string> group_member_names(KuzuDriver& graph) {
  std::vector<std::string> names = graph_member_names(graph);
  // The graph's file and the group's record share a stem, which is how the record is found from
  // the graph alone.
  const GroupAdminRecord record = group_record_under(graph.db_path().stem().string());
  // A tombstone adds no names, and neither does a graph that has no group record.
  if (!record.empty() && json::text(record, "status") != "deleted") {
    std::ranges::move(record_member_names(record), std::back_inserter(names));
  }
  std::ranges::sort(names);
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::string too_close_message(std::string_view member) {
  return fmt::format("That name is too close to the member name '{}': give another, or use '{}' itself if it is yours.",
                     member, member);
}

std::string person_name(std::string_view typed) {
  std::u32string kept;
  // Each blank character becomes a plain space before the strip; a run of blanks inside the name
  // keeps its length.
  for (const char32_t character : text::decode(typed)) kept += text::is_blank_character(character) ? U' ' : character;
  return text::strip(text::encode(kept));
}

std::optional<std::string> nameless_refusal(std::string_view name) {
  const std::u32string characters = text::decode(text::folded(name));
  if (std::ranges::any_of(characters, text::is_letter_or_number)) return std::nullopt;
  if (text::is_blank(name)) return "A name is needed: give one with at least one letter or digit.";
  return fmt::format("'{}' can't be a name: a name needs at least one letter or digit.", person_name(name));
}

void refuse_nameless(std::string_view name) {
  if (const std::optional<std::string> why = nameless_refusal(name)) throw NamelessName(*why);
}

// Cuts a stem to exactly `room` bytes when it is longer. The digest is taken from the whole stem
// before the cut, so two long stems with the same beginning stay apart. With a room of 40 and a
// digest of 8, 31 bytes are kept: 31 + 1 + 8 = 40. The room must exceed the digest by more than
// the underscore, or the unsigned subtraction wraps.
std::string fitted_stem(std::string stem, std::size_t room) {
  if (stem.size() <= room) return stem;
  const std::string digest = crypto::sha256_hex(stem).substr(0, paths::NAME_DIGEST_DIGITS);
  stem.resize(room - digest.size() - 1);
  return fmt::format("{}_{}", stem, digest);
}

std::string key_stem(std::string_view name) { return fitted_stem(paths::safe_name(member_key(name)), LONGEST_STEM); }

std::string person_stem(std::string_view name) {
  refuse_nameless(name);
  std::string stem = key_stem(name);
  // A key beyond plain ASCII may begin as the demonstrations' files do ("demoésession" gives "demo_session_…"). It
  // gets a stem of its own, first "_": no other key's stem begins so and holds this key's digest.
  if (paths::is_demo_stem(stem)) stem = fitted_stem("_" + stem, LONGEST_STEM);
  return stem;
}

namespace {

// A text of 20 characters stays as it is. One of 21 becomes its first 20, an underscore and 8
// digits of the digest, 29 in all.
std::string id_part_of(const std::string& spelled) {
  if (text::length(spelled) <= LONGEST_ID_PART) return spelled;
  return fmt::format("{}_{}", text::first(spelled, LONGEST_ID_PART),
                     text::upper(crypto::sha256_hex(spelled).substr(0, ID_DIGEST_DIGITS)));
}

}  // namespace

// An id names no file: it keeps the key's own stem, as the ids already seeded do.
std::string member_id_part(std::string_view tag) {
  refuse_nameless(tag);
  return id_part_of(text::upper(key_stem(tag)));
}

// Works on the tag as typed, not on its key: "ada l." gives "ADA_L.", with the punctuation kept.
// It refuses no name, unlike member_id_part.
std::string earlier_member_id_part(std::string_view tag) {
  return id_part_of(text::replace(text::upper(tag), " ", "_"));
}

}  // namespace orrivane
