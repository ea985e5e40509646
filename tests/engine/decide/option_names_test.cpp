/*
 * Checks how the entries of a model's reply are paired with the options that were asked about. The
 * result has one item per option, in the order of the options, holding the index of its entry or
 * nothing, and a mark for ambiguity. Tables of hand-written cases come first, then a shared corpus
 * of replies. Where a name could fit more than one option, or two entries fit the same one, no
 * entry is chosen, because a wrong pairing would give one option the rating of another.
 */
#include "engine/decide/option_names.h"

#include <gmock/gmock.h>

#include "support/lists.h"
#include "support/text.h"
#include "tests/harness/reply_corpus.h"

namespace orrivane {
namespace {

using Pairing = std::vector<std::optional<std::size_t>>;

/// The entries that the options were given, without a word of whether any was ambiguous.
Pairing entries_of(const std::vector<OptionEntry>& chosen) {
  // The place in the list is the option and the value is the entry, so {1, 0} means that the first
  // option took the second entry.
  Pairing pairing;
  for (const OptionEntry& option : chosen) pairing.push_back(option.entry);
  return pairing;
}

TEST(OptionNames, AnEntryGoesToTheOptionItNamesNeverByContainmentOrToEveryOption) {
  constexpr std::nullopt_t NONE = std::nullopt;
  // A NAMELESS entry and std::nullopt are not the same. The first may speak for the option at its
  // place; the second speaks for none, so in the last nullopt case Move stays without an entry.
  const std::optional<std::string> NAMELESS = "";
  const std::vector<std::string> MOVE_OR_STAY{"Move", "Stay"};
  // An exact name wins over one that merely contains it, so "Move" does not take "Move back home".
  // Numbers and letters count as names: "Option 2" is Stay and "Option A" is Move, while "Option
  // 9" is out of range. The nameless entry before "Move" stands at Move's place, which is already
  // named, and is not passed on to Stay. An option cut short with "…" still matches the longer
  // entry.
  for (const auto& [options, entries, pairing] :
       std::vector<std::tuple<std::vector<std::string>, std::vector<std::optional<std::string>>, Pairing>>{
           {{"Move", "Move back home"}, {"Move", "Move back home"}, {0, 1}},
           {{"Move back home", "Move"}, {"Move", "Move back home"}, {1, 0}},
           {MOVE_OR_STAY, {"Stay in Paris", "Move to Lyon"}, {1, 0}},
           {MOVE_OR_STAY, {"Move or stay", "Stay"}, {NONE, NONE}},
           {MOVE_OR_STAY, {"option 2: STAY", "**Move**"}, {1, 0}},
           {MOVE_OR_STAY, {"Option 2", "Option A"}, {1, 0}},
           {MOVE_OR_STAY, {"Option 9"}, {NONE, NONE}},
           {{"Take the job", "Stay home"}, {"Move abroad", "Retire early"}, {NONE, NONE}},
           // An entry without a name speaks of the option at its place only, never of every option.
           {MOVE_OR_STAY, {NAMELESS}, {0, NONE}},
           {MOVE_OR_STAY, {NAMELESS, "Move"}, {1, NONE}},
           {MOVE_OR_STAY, {std::nullopt, "Stay"}, {NONE, 1}},
           {{"Option A — Take the offer in Lyon with…", "Option B — Stay put."},
            {"Stay put", "Take the offer in Lyon with a much better salary"},
            {1, 0}},
       }) {
    EXPECT_EQ(entries_of(entries_for_options(options, entries)), pairing) << testing::PrintToString(entries);
  }
}

// The ambiguity mark separates an option that was spoken of unclearly from one that was not spoken
// of. In the first denial case Move has no entry and no mark.
TEST(OptionNames, AnEntryGoesOnlyToTheOneOptionThatItNamesAndNoOther) {
  constexpr std::nullopt_t NONE = std::nullopt;
  const std::vector<std::string> LYON{"Move to Lyon", "Stay put"};
  struct Case {
    std::vector<std::optional<std::string>> entries;
    Pairing pairing;
    std::vector<bool> ambiguous;
  };
  // One entry that names both options spoils both, even when "Stay put" also has an exact entry of
  // its own. Two entries for one option mark that option alone, whether they differ in case or one
  // says "Option 1". "Lyon" by itself is too little to name an option, and leaves no mark.
  for (const auto& [entries, pairing, ambiguous] : std::vector<Case>{
           {{"Move to Lyon", "Stay put"}, {0, 1}, {false, false}},
           {{"**Option 1: Move to Lyon**", "option 2 — stay put."}, {0, 1}, {false, false}},
           {{"Stay put (keep the flat)", "Moving: Move to Lyon"}, {1, 0}, {false, false}},
           // An entry that names two options is neither's, and one that denies an option names it not.
           {{"Stay rather than move to Lyon", "Stay put"}, {NONE, NONE}, {true, true}},
           {{"Don't move to Lyon", "Stay put"}, {NONE, 1}, {false, false}},
           {{"Stay rather than move to Lyon", "Don't move to Lyon"}, {NONE, NONE}, {true, true}},
           {{"Move to Lyon or stay put", "Move to Lyon"}, {NONE, NONE}, {true, true}},
           // Two entries of one option leave it unrated: neither the earlier nor the later wins.
           {{"Move to Lyon", "Stay put", "move to lyon"}, {NONE, 1}, {true, false}},
           {{"Option 1", "Move to Lyon"}, {NONE, NONE}, {true, false}},
           {{"Move to Lyon?", "Stay put"}, {0, 1}, {false, false}},
           {{"Perhaps: Stay put", "Move to Lyon"}, {1, 0}, {false, false}},
           {{"Lyon", "Stay put"}, {NONE, 1}, {false, false}},
       }) {
    const std::vector<OptionEntry> chosen = entries_for_options(LYON, entries);
    EXPECT_EQ(entries_of(chosen), pairing) << testing::PrintToString(entries);
    EXPECT_EQ(lists::map(chosen, [](const OptionEntry& option) { return option.ambiguous; }), ambiguous)
        << testing::PrintToString(entries);
  }
}

TEST(OptionNames, AnEntryAsModelsNameItGoesToTheOneOptionThatItNamesOrToNone) {
  const std::vector<std::string> LYON{"Move to Lyon", "Stay put"};
  // Each line of a corpus reply is the name of one entry, so the line's place is the entry's
  // index.
  for (const test::ReplyCase& reply : test::pairing_replies()) {
    std::vector<std::optional<std::string>> entries;
    for (const std::string& name : text::split(reply.reply, "\n")) entries.emplace_back(name);
    const std::vector<std::string> given =
        lists::map(entries_for_options(LYON, entries), [](const OptionEntry& option) {
          // Ambiguity is tested first, so "?" is not mistaken for "-", which means no entry. The
          // pairing {1, 0} reads as "1 0", and a denied Move beside a plain Stay as "- 1".
          return option.ambiguous ? std::string("?") : option.entry ? std::to_string(*option.entry) : std::string("-");
        });
    EXPECT_EQ(text::join(given, " "), reply.reading) << reply.name;
  }
}

}  // namespace
}  // namespace orrivane
