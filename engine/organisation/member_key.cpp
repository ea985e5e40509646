#include "engine/organisation/member_key.h"

#include <algorithm>

#include "graph_store/connection.h"
#include "support/crypto.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr std::size_t LONGEST_ID_PART = 20;
constexpr std::size_t ID_DIGEST_DIGITS = 8;

}  // namespace

std::string member_key(std::string_view tag) {
  std::u32string key;
  for (const char32_t character : text::decode(text::upper(text::strip(tag)))) {
    key += text::is_letter_or_number(character) ? character : U'_';
  }
  return text::encode(key);
}

bool same_member(std::string_view a, std::string_view b) { return member_key(a) == member_key(b); }

std::optional<std::string> too_close_to(std::span<const std::string> members, std::string_view tag) {
  const std::string name = text::strip(tag);
  const std::string key = member_key(name);
  if (key.empty() || std::ranges::find(members, name) != members.end()) return std::nullopt;
  const auto taken =
      std::ranges::find_if(members, [&](const std::string& member) { return member_key(member) == key; });
  return taken == members.end() ? std::nullopt : std::optional(*taken);
}

std::vector<std::string> graph_member_names(KuzuDriver& driver) try {
  std::vector<std::string> names =
      driver.conn().execute("MATCH (c:Contributor) WHERE c.id <> '' RETURN c.id AS name").texts("name");
  for (std::string& tag :
       driver.conn()
           .execute("MATCH (p:Project) WHERE p.contributor <> '' RETURN DISTINCT p.contributor AS name")
           .texts("name")) {
    names.push_back(std::move(tag));
  }
  std::ranges::sort(names);
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
} catch (const GraphError&) {
  return {};
}

std::string too_close_message(std::string_view member) {
  return fmt::format("That name is too close to the member name '{}': give another, or use '{}' itself if it is yours.",
                     member, member);
}

std::string member_id_part(std::string_view tag) {
  const std::string spelled = text::replace(text::upper(tag), " ", "_");
  if (text::length(spelled) <= LONGEST_ID_PART) return spelled;
  return fmt::format("{}_{}", text::first(spelled, LONGEST_ID_PART),
                     text::upper(crypto::sha256_hex(spelled).substr(0, ID_DIGEST_DIGITS)));
}

}  // namespace orrivane
