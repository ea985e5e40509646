/*
 * Asks at the console which graph to open and who is speaking, before any conversation exists.
 * ask_for_session picks the mode and passes on to the organisation or persona menu, giving back a
 * SessionChoice with the database path. ask_for_contributor needs an open driver, so it comes
 * after that choice, and it repeats its question until the name is accepted. Listings that cannot
 * be read from a graph come back empty, which leads to a simpler question instead of a failure.
 */
#include "terminal/menus.h"

#include "engine/core/settings.h"
#include "engine/organisation/member_key.h"
#include "engine/organisation/person_name.h"
#include "engine/socratic/answer.h"
#include "support/console.h"
#include "support/lists.h"
#include "support/number.h"
#include "support/text.h"
#include "terminal/graph_names.h"
#include "terminal/input.h"

namespace orrivane {
namespace {

// Projects without a contributor are included, since personas_in can fall back on their name or
// id.
constexpr auto PERSONAS = R"(
    MATCH (p:Project) RETURN p.id AS id, p.name AS name, p.contributor AS contributor ORDER BY p.contributor)";

constexpr auto CONTRIBUTORS = R"(
    MATCH (p:Project) WHERE p.contributor <> '' RETURN DISTINCT p.contributor AS name ORDER BY name)";

// The texts of one numbered menu. The entry for another name is numbered one past the last listed
// name, and question_for_other is asked when a number outside the list is given.
struct NameMenu {
  std::string_view heading;
  std::string_view other;
  std::string_view question;
  std::string_view question_for_other;
};

/// A name or a tag as typed, asked again while it is a command: no command runs before the person is named, and none
/// is ever a name ("/myends").
std::string ask_name(std::string_view question) {
  for (;;) {
    std::string typed = ask_line(question);
    if (!TypedLine(typed).is_a_command()) return typed;
    console::line(
        "  “{}” is a command, and commands run once you are named: type a name, or press Enter for "
        "Anonymous.",
        text::strip(typed));
  }
}

/// One of `names` by its number, or any name typed in full.
std::string choose_name(const NameMenu& menu, const std::vector<std::string>& names) {
  console::line("\n  {}", menu.heading);
  for (std::size_t index = 0; index < names.size(); ++index) console::line("  ({}) {}", index + 1, names[index]);
  console::line("  ({}) {}", names.size() + 1, menu.other);

  const std::string answer = ask_name(menu.question);
  const std::optional<std::int64_t> position = number::parse_integer(answer);
  // An empty optional compares less than any number, so typed text fails this test and is taken as
  // the name itself. With three names listed, 2 returns the second, while 4, 0 or 9 leads to the
  // second question, and nothing typed there gives Anonymous.
  if (position >= 1 && position <= std::ssize(names)) return names[*position - 1];
  return text::or_else(position ? ask_name(menu.question_for_other) : answer, "Anonymous");
}

std::vector<Path> scenario_graphs(const EngineSettings& settings) {
  // Paths are compared in resolved form, so that a configured graph lying in the data folder is
  // not offered again as a scenario, however its setting is written.
  const std::array configured{paths::resolve(settings.kuzu_db_individual), paths::resolve(settings.kuzu_db_org),
                              paths::resolve(settings.kuzu_db_test)};
  std::vector<Path> graphs;
  std::error_code no_folder_yet;
  // With the error code passed, a folder that cannot be opened yields an empty range instead of an
  // exception, and the menu then shows only the default organisation.
  for (const Path& path : std::filesystem::directory_iterator(paths::data_folder(), no_folder_yet)) {
    if (path.extension() == ".db" && !lists::contains(configured, paths::resolve(path))) graphs.push_back(path);
  }
  // Directory order is unspecified; sorting keeps the menu numbers the same from one start to the
  // next while the files are the same.
  std::ranges::sort(graphs);
  return graphs;
}

SessionChoice choose_organisation(const EngineSettings& settings) {
  const std::vector<Path> scenarios = scenario_graphs(settings);
  console::line("\n  Select organisation:\n  (1) Your organisation  [qrv-org]");
  for (std::size_t index = 0; index < scenarios.size(); ++index) {
    console::line("  ({}) {}  [{}]", index + 2, listed_name(scenarios[index]), scenarios[index].string());
  }

  SessionChoice choice{.track = Track::ORGANIZATION, .active_db = settings.kuzu_db_org, .org_name = "qrv-org"};
  // Only a listed number chooses, and an empty line takes the default: any other answer is asked again, so that no
  // slip opens a graph that was not chosen.
  std::vector<std::string> numbers{""};
  for (std::size_t listed = 1; listed <= scenarios.size() + 1; ++listed) numbers.push_back(std::to_string(listed));
  // These views point into the strings of numbers, which must therefore stay unchanged until the
  // question has been answered.
  const std::vector<std::string_view> listed(numbers.begin(), numbers.end());
  // An empty line has no integer and becomes 0, which falls to the last branch and keeps the
  // default set above. The empty entry also counts in numbers, hence the minus one in the hint.
  const std::int64_t position =
      number::parse_integer(console::ask_choice("\n>>> Organisation: ", listed,
                                                fmt::format("  Say a number from 1 to {}, or nothing for the default.",
                                                            numbers.size() - 1)))
          .value_or(0);
  if (position == 1) {
    choice.active_db = paths::expand_home(settings.kuzu_db_org);
  } else if (position >= 2 && position - 2 < std::ssize(scenarios)) {
    // Scenarios are numbered from 2, because 1 is the person's own organisation: with two
    // scenarios, answer 3 opens the one at index 1.
    choice.active_db = scenarios[position - 2];
    choice.org_name = listed_name(scenarios[position - 2]);
    console::line("  [ORG DB]: {}", choice.active_db);
  } else {
    console::line("  [ORG DB]: Using default qrv-org.");
  }
  return choice;
}

std::vector<std::string> personas_in(const std::string& db_path) try {
  std::vector<std::string> tags;
  for (const Row& leaf : get_driver(db_path)->conn().execute(PERSONAS)) {
    // The contributor names the persona, failing that the project's name, then its id. Several
    // projects of one contributor give a single entry.
    lists::add_once(tags, text::or_else(leaf.text("contributor"), text::or_else(leaf.text("name"), leaf.text("id"))));
  }
  std::erase(tags, "");
  return tags;
} catch (const GraphError&) {
  return {};  // Opening it for the conversation will say what is wrong.
}

// The track is left at its default, individual. In an empty sandbox nobody is asked for a persona,
// and the tag stays empty.
SessionChoice choose_persona(const EngineSettings& settings) {
  SessionChoice choice{.active_db = settings.kuzu_db_test};
  if (const std::vector<std::string> personas = personas_in(choice.active_db); personas.empty()) {
    console::line("[TEST MODE]: No scenario seeded — empty sandbox.");
  } else {
    choice.contributor_tag =
        choose_name({"Seeded stakeholders:", "Free-text tag", "\n>>> Persona: ", ">>> Tag: "}, personas);
    console::line("\n[TEST MODE]: Persona → '{}'", choice.contributor_tag);
  }
  console::line("[TEST MODE]: Scenario sandbox active — writes go to qrv-test only.\n");
  return choice;
}

std::vector<std::string> contributors_of(KuzuDriver& driver) try {
  return driver.conn().execute(CONTRIBUTORS).texts("name");
} catch (const GraphError&) {
  // The caller takes an empty list as a graph with no contributors and asks for a name directly,
  // without a menu.
  return {};
}

}  // namespace

SessionChoice ask_for_session() {
  console::line("\n{}\n      ORRIVANE ENGINE v4.1: SOCRATIC MORAL MACHINE\n{}", text::repeat("=", 60),
                text::repeat("=", 58));
  console::line("\n  (I) Individual   — Doctrine of Virtue  [qrv-individual]");
  console::line("  (O) Organization — Rights test          [qrv-org]");
  console::line("  (T) Test         — Scenario sandbox    [qrv-test]");
  // An empty line takes the individual track; any other answer but a listed letter is asked again, so that no slip
  // ("org") opens another track's graph.
  const std::string mode = console::ask_choice("\n>>> Mode: ", {"", "I", "O", "T"}, "  Say I, O or T.");

  const EngineSettings settings = engine_settings();
  if (mode == "O") return choose_organisation(settings);
  if (mode == "T") return choose_persona(settings);
  console::line("[INDIVIDUAL MODE]: Doctrine of Virtue active.\n");
  // Track, tag and organisation name keep their defaults: individual, empty and empty.
  return {.active_db = settings.kuzu_db_individual};
}

std::string ask_for_contributor(KuzuDriver& driver, std::string_view org_name) {
  constexpr NameMenu MENU{"Contributors in this organisation:", "New / free-text name", "\n>>> Who are you? ",
                          ">>> Name: "};
  const std::vector<std::string> known = contributors_of(driver);
  std::string tag =
      known.empty() ? text::or_else(ask_name("\n>>> Your contributor name: "), "Anonymous") : choose_name(MENU, known);
  // A name that folds onto another member's would share their ids and files: that member is chosen by number.
  const std::vector<std::string> members = group_member_names(driver);
  // Rewrites tag to the form that person_name gives before judging it, so the checks and the
  // returned value concern the same spelling. An empty result means the name is accepted.
  const auto refusal = [&]() -> std::optional<std::string> {
    tag = person_name(tag);
    if (std::optional<std::string> why = person_name_refusal(tag)) return why;
    if (const std::optional<std::string> taken = too_close_to(members, tag)) return too_close_message(*taken);
    return std::nullopt;
  };
  while (const std::optional<std::string> why = refusal()) {
    console::line("[!] {}", *why);
    // The replacement goes through the same checks, and so does Anonymous when the line is left
    // empty.
    tag = text::or_else(ask_name(MENU.question_for_other), "Anonymous");
  }
  console::line("\n[ORG MODE]: Org: {}  |  Contributor: {}", org_name, tag);
  console::line("[ORG MODE]: /registry  /propose  /assess  /context available\n");
  return tag;
}

}  // namespace orrivane
