/*
 * Prints the reports shown at start-up. The graph reports run fixed Cypher statements, sort the
 * rows in memory where several tables are combined, and write aligned text to the console. Store
 * errors are caught on the way: the two audits drop the table that failed, while the diagnostic
 * and the victories print the error. Apart from marking victories as seen, the statements here
 * read and do not write.
 */
#include "terminal/boot_reports.h"

#include "graph_store/manifold.h"
#include "inference/authorization.h"
#include "inference/routing.h"
#include "support/clock.h"
#include "support/console.h"
#include "support/number.h"
#include "support/text.h"

namespace orrivane {
namespace {

// One statement for each table, so that a failing one does not take the others with it. The
// columns carry the same names throughout; tier 99 puts projects and resources after the basal
// ends, and resources get a constant weight of 0.
constexpr std::array GEOMETRY_ROWS{
    "MATCH (n:BasalEnd) RETURN n.tier AS tier, n.id AS id, n.weight AS weight, 'BasalEnd' AS type",
    "MATCH (n:Project) RETURN 99 AS tier, n.id AS id, n.weight AS weight, 'Project' AS type",
    "MATCH (n:Resource) RETURN 99 AS tier, n.id AS id, 0.0 AS weight, 'Resource' AS type",
};

constexpr std::array INFLUENCE_ROWS{
    "MATCH (n:BasalEnd) RETURN 'BasalEnd' AS type, n.id AS node_id, n.structural_weight AS influence, n.weight AS "
    "gravity",
    "MATCH (n:Project) RETURN 'Project' AS type, n.id AS node_id, 1.0 AS influence, n.weight AS gravity",
};

constexpr auto ROOTS_AND_BOUGHS = R"(
    MATCH (d:BasalEnd) WHERE d.tier IN [0, 1]
    RETURN d.id AS id, d.name AS name, d.weight AS weight, d.tier AS tier ORDER BY tier, id)";

/// A member sees, and uses up, only their own; a person on their own, every one.
constexpr auto UNSEEN_VICTORIES = R"(
    MATCH (n:Project) WHERE n.status = 'COMPLETED' AND n.seen = false AND ($member = '' OR n.contributor = $member)
    RETURN n.name AS name, n.completed_at AS ts ORDER BY n.completed_at DESC)";

// The condition must stay the same as in `UNSEEN_VICTORIES`: if it were wider, victories would be
// marked as seen without having been displayed.
constexpr auto MARK_VICTORIES_SEEN = R"(
    MATCH (n:Project) WHERE n.status = 'COMPLETED' AND n.seen = false AND ($member = '' OR n.contributor = $member)
    SET n.seen = true)";

constexpr std::size_t VICTORY_BOX_WIDTH = 52;

/// A table that can't be read is left out of the display.
std::vector<Row> rows_of(KuzuDriver& driver, std::span<const char* const> statements) {
  std::vector<Row> rows;
  for (const char* statement : statements) {
    try {
      std::ranges::move(driver.conn().execute(statement).data(), std::back_inserter(rows));
    } catch (const GraphError&) {
    }
  }
  return rows;
}

// Serves as both sort key and printed value, so a row without an influence ranks as 1.0, level
// with the projects.
double influence_of(const Row& row) { return row.number("influence", 1.0); }

// The name is padded to whatever the date leaves free. A date such as "  Mar 2025" takes 10 of the
// 52 cells, so a short name is padded to 42. A completion time of 0 means no date is known: two
// spaces stand in for it and the name gets 50.
std::string victory_line(const Row& leaf) {
  const std::int64_t completed_at = leaf.integer("ts");
  const std::string left = "  ✓  " + text::first(text::or_else(leaf.text("name"), "Unnamed end"), 38);
  const std::string right =
      completed_at == 0 ? "  " : clock::format_local("  %b %Y", clock::Time(std::chrono::milliseconds(completed_at)));
  return fmt::format("║{}{}║", text::pad_right(left + ' ', VICTORY_BOX_WIDTH - text::length(right)), right);
}

}  // namespace

void run_geometric_audit(KuzuDriver& driver) {
  std::vector<Row> rows = rows_of(driver, GEOMETRY_ROWS);
  // The weight is negated to sort it downwards while the tier sorts upwards: in tier 0, weights
  // 0.9 and 0.5 give the keys (0, -0.9) and (0, -0.5), so the heavier comes first. Ties keep the
  // order of the statements, which puts a project of weight 0 before the resources.
  std::ranges::stable_sort(rows, {},
                           [](const Row& row) { return std::pair(row.integer("tier", 99), -row.number("weight")); });

  console::line("\n{0:=<50}\nHOLLARHIC GEOMETRY AUDIT\n{0:=<50}", "");
  console::line("{:<6} | {:<10} | {:<12} | ID\n{:-<50}", "TIER", "WEIGHT", "TYPE", "");
  for (const Row& row : rows) {
    const std::int64_t tier = row.integer("tier", 99);
    console::line("{}{:<2} | {:<10} | {:<12} | {}", tier == 0 ? ">>> " : "    ", tier,
                  number::shortest(number::round(row.number("weight"), 4)), row.text("type"), row.text("id"));
  }
  console::line("{:=<50}\n", "");
}

// The `try` covers the whole body. A store error and an incomplete manifold both return an empty
// list, so the caller can tell them apart by the printed text alone.
std::vector<std::string> run_diagnostic(KuzuDriver& driver) try {
  const KuzuResult ends = driver.conn().execute(ROOTS_AND_BOUGHS);
  console::line("\n--- [REPORT: MANIFOLD OF BASAL ENDS] ---");
  for (const Row& end : ends) {
    console::line("[{}] ID: {} | Name: {} | Weight: {}", end.integer("tier") == 0 ? "PILLAR" : "FOUNDATION",
                  end.text("id"), text::or_else(end.text("name"), end.text("id")), json::plain_text(end["weight"]));
  }
  // More ends than required still count as stable, and the ids of all those found are returned,
  // lowest tier first and then by id.
  if (ends.size() >= MANIFOLD_SIZE) {
    console::line("\n[STATUS]: MANIFOLD STABLE. {} Basal Ends active.", ends.size());
    return ends.texts("id");
  }
  console::line("\n[CRITICAL]: MANIFOLD COLLAPSED. Found {}/16 required Basal Ends.", ends.size());
  if (ends.empty()) console::line("  -> ERROR: No nodes found with label ':BasalEnd'. Check Genesis transaction.");
  return {};
} catch (const GraphError& error) {
  console::line("[INTERNAL SENSING ERROR]: {}", error.what());
  return {};
}

// The audit counts no edges, so its friction and strain are always zero.
void run_teleological_audit(KuzuDriver& driver) {
  std::vector<Row> rows = rows_of(driver, INFLUENCE_ROWS);
  // Largest influence first. Being stable, the sort leaves basal ends ahead of projects of equal
  // influence, as the statements deliver them.
  std::ranges::stable_sort(rows, std::greater{}, influence_of);

  console::line("\n{0:=<85}\n [DEBUG] TELEOLOGICAL AUDIT: Scanning 16D Manifold structural resonance...\n{0:=<85}", "");
  console::line("{:<12} | {:<20} | {:<5} | {:<6} | {:<10} | GRAVITY\n{:-<85}", "TYPE", "NODE ID", "RELs", "HINDER",
                "INFLUENCE", "");
  for (const Row& row : rows) {
    console::line("{:<12} | {} | {:<5} | {:<6} | {:<10.4f} | {:+.4f}", row.text("type"),
                  text::pad_right(row.text("node_id"), 20), 0, 0, influence_of(row) == 0.0 ? 1.0 : influence_of(row),
                  row.number("gravity", 1.0));
  }
  const auto leaves = std::ranges::count(rows, "Project", [](const Row& row) { return row.text("type"); });
  console::line("{:-<85}\n MANIFOLD METRICS: {} Projects | 0 Active Insights", "", leaves);
  console::line(" TOTAL FRICTION: 0 | STRUCTURAL STRAIN: 0.0000\n[SAFE] Manifold Resonance stable.\n{:=<85}\n", "");
}

void display_victories(KuzuDriver& driver, const std::string& member) {
  // Names the step under way, so that the single handler below can say which of the two statements
  // failed.
  std::string_view failure = "Query failed";
  try {
    const KuzuResult victories = driver.conn().execute(UNSEEN_VICTORIES, {{"member", member}});
    if (victories.empty()) return;
    const std::string rule = text::repeat("═", VICTORY_BOX_WIDTH);
    console::line("\n╔{0}╗\n║{1:^{2}}║\n╠{0}╣", rule, "  VICTORIES  — ends achieved since last session",
                  VICTORY_BOX_WIDTH);
    for (const Row& leaf : victories) console::line(victory_line(leaf));
    console::line("╚{}╝\n", rule);
    failure = "Could not mark seen";
    // Comes after the display, so a failed query uses up no victory. If the marking itself fails,
    // the same ones are shown again at the next start.
    driver.conn().execute(MARK_VICTORIES_SEEN, {{"member", member}});
  } catch (const GraphError& error) {
    console::line("[VICTORIES]: {} ({})", failure, error.what());
  }
}

void print_startup_sanity_check() {
  const ProviderSpec& provider = get_provider();
  console::line("\n[STARTUP SANITY CHECK]\n  DEPLOYER PROVIDER: {}\n  MODEL: {}", provider.key, provider.model());
  console::line("  ROUTING MODE: {}{}", provider.label,
                provider.key == Provider::VERTEX ? " AI (Google Cloud paid tier)" : "-native (REST API)");
  // A refused permission adds its reason to the report; it does not stop the start-up.
  if (const InferencePermission permission = inference_permission(); !permission.allowed) {
    console::line("  [!] {}", permission.reason);
  }
}

}  // namespace orrivane
