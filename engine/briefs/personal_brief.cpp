/*
 * Gathers short facts from a person's graph into labelled lines of text for a prompt. Each kind of
 * fact is read by its own query and shaped into entries, and a kind without entries gets no line.
 * The verdict history and the stored pattern digest are added last, and only to a brief that
 * already has something to tell. The persona brief takes the same shape of entry from the ends
 * that carry one contributor's tag.
 */
#include "engine/briefs/personal_brief.h"

#include "engine/briefs/pattern_digest.h"
#include "engine/briefs/verdict_history.h"
#include "engine/core/ends.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr auto COMMITMENTS = R"(
    MATCH (p:Project) WHERE coalesce(p.status, 'ACTIVE') = 'ACTIVE'
    RETURN p.name AS name, p.desc_text AS description ORDER BY name LIMIT 6)";

constexpr auto GOALS =
    "MATCH (pe:PersonalEnd) RETURN pe.name AS name, pe.desc_text AS description ORDER BY name LIMIT 5";

// There is a row for each pair of project and basal end. A LIMIT here would count pairs and could
// cut a project's list short, so `tensions` limits the projects instead.
constexpr auto TENSIONS = R"(
    MATCH (p:Project)-[:HINDERS]->(b:BasalEnd) WHERE coalesce(p.status, 'ACTIVE') = 'ACTIVE'
    RETURN p.name AS name, b.id AS pillar ORDER BY name, pillar)";

constexpr auto CAPACITY_CONFLICTS = R"(
    MATCH (a:Project)-[:HINDERS]->(b:Project)
    WHERE coalesce(a.status, 'ACTIVE') = 'ACTIVE' AND coalesce(b.status, 'ACTIVE') = 'ACTIVE'
    RETURN a.name AS src, b.name AS dst ORDER BY src, dst LIMIT 6)";

constexpr auto SEEDED_ENDS = R"(
    MATCH (p:Project) WHERE p.contributor = $tag AND coalesce(p.status, 'ACTIVE') = 'ACTIVE'
    RETURN p.name AS name, p.desc_text AS description ORDER BY name)";

using Entries = std::vector<std::string>;

std::string name_in(const Row& row, std::string_view column = "name") {
  return text::or_else(row.text(column), "Unnamed");
}

// The description is stripped and cut before it is tested, so one of blanks alone adds no empty
// brackets. "Run" with "Before work" gives "Run (Before work)".
Entries described(const KuzuResult& rows, std::size_t description_length) {
  return lists::map(rows, [&](const Row& row) {
    const std::string description = text::first(text::strip(row.text("description")), description_length);
    return description.empty() ? name_in(row) : fmt::format("{} ({})", name_in(row), description);
  });
}

KuzuResult rows_of(KuzuDriver& driver, std::string_view cypher) { return driver.conn().execute(cypher); }

Entries tensions(KuzuDriver& driver) {
  OrderedMap<Entries> hindered;
  for (const Row& row : rows_of(driver, TENSIONS)) {
    // A fifth project is left out, while further rows of the first four still add their pillars.
    // Groups go by name, so projects that share a name, or have none, fall together.
    if (hindered.size() < 4 || hindered.contains(name_in(row))) {
      hindered[name_in(row)].push_back(pillar_name(row.text("pillar")));
    }
  }
  return lists::map(hindered, [](const auto& group) { return group.first + " ⇥ " + text::join(group.second, ", "); });
}

Entries capacity_conflicts(KuzuDriver& driver) {
  return lists::map(rows_of(driver, CAPACITY_CONFLICTS),
                    [](const Row& row) { return name_in(row, "src") + " crowds " + name_in(row, "dst"); });
}

Entries prior_verdicts(KuzuDriver& driver) {
  Entries entries;
  for (const PastTest& test : recent_tests(driver, PastTests::WITH_MAXIM, 3)) {
    // The limit of three counts the tests read, so each one skipped here leaves fewer entries and
    // no older test takes its place.
    if (test.formal_maxim.empty()) continue;
    entries.push_back(
        fmt::format("[{}] \"{}\"", text::or_else(test.verdict, "UNKNOWN"), text::first(test.formal_maxim, 80)));
  }
  return entries;
}

}  // namespace

std::optional<std::string> generate_personal_brief(KuzuDriver* driver) {
  if (!driver) return std::nullopt;
  std::vector<std::string> lines;
  const auto add = [&](std::string_view label, const Entries& entries, std::string_view separator = "; ") {
    if (!entries.empty()) lines.push_back(std::string(label) + text::join(entries, separator));
  };
  add("Active commitments: ", described(driver->conn().execute(COMMITMENTS), 55));
  add("Personal goals: ", described(rows_of(*driver, GOALS), 55));
  add("Active tensions: ", tensions(*driver));
  add("Capacity conflicts: ", capacity_conflicts(*driver));
  add("Prior verdicts: ", prior_verdicts(*driver), " | ");
  // This stands before the history and the patterns, which alone make no brief.
  if (lines.empty()) return std::nullopt;

  if (const auto history = generate_moral_history_digest(*driver)) lines.push_back(text::before(*history, "\n"));
  // The default lifetime applies, so a digest more than a day old adds no line.
  if (const auto patterns = read_pattern_digest(driver)) lines.push_back("Standing patterns: " + *patterns);
  return "PERSONAL CONTEXT (from this person’s graph — use to personalise your question):\n" + text::join(lines, "\n");
}

std::optional<std::string> generate_persona_brief(KuzuDriver* driver, std::string_view contributor_tag) {
  if (!driver || contributor_tag.empty()) return std::nullopt;
  const Entries ends = described(driver->conn().execute(SEEDED_ENDS, {{"tag", contributor_tag}}), 70);
  if (ends.empty()) return std::nullopt;
  return fmt::format("PERSONA CONTEXT — {} (scenario stakeholder):\nThis person’s seeded ends: {}", contributor_tag,
                     text::join(ends, "; "));
}

}  // namespace orrivane
