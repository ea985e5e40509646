#include "api/demos/seeder/demo_graphs.h"

#include <span>
#include <string_view>
#include <system_error>

#include <unistd.h>

#include "graph_store/driver.h"
#include "graph_store/genesis.h"
#include "graph_store/upsert.h"
#include "support/files.h"

namespace orrivane {
namespace {

/// Every node and edge of the demo graphs bears this time, 1 January 2025, so that two machines make the same graphs.
constexpr std::int64_t SEEDED_AT_MS = 1'735'689'600'000;

/// A Branch of a character, and the Bough that it furthers.
struct DemoEnd {
  std::string_view id;
  std::string_view name;
  std::string_view bough;
  double weight;
};

/// An active Leaf, and the Branch that it furthers.
struct DemoLeaf {
  std::string_view id;
  std::string_view name;
  std::string_view end;
  double weight;
};

struct Character {
  std::string_view file;
  std::string_view tag;
  std::span<const DemoEnd> ends;
  std::span<const DemoLeaf> leaves;
};

// Each character has Leaves under the five Boughs that the demonstrations' decisions touch, weighted as the
// character would weigh them. Their names say what they are, so they have no description, which the briefs would
// show beside the name.

constexpr DemoEnd ROBIN_ENDS[]{
    {"robin_end_poor", "Protect the poor of Nottinghamshire", "BOUGH_CARE", 0.9},
    {"robin_end_justice", "See justice done against the Sheriff's tyranny", "BOUGH_POLITEIA", 0.8},
    {"robin_end_honour", "Live with honour and keep my word", "BOUGH_CHARACTER", 0.8},
    {"robin_end_band", "Keep the band alive and free", "BOUGH_VITALITY", 0.6},
    {"robin_end_craft", "Be the finest archer in England", "BOUGH_MASTERY", 0.5},
};
constexpr DemoLeaf ROBIN_LEAVES[]{
    {"robin_leaf_locksley", "Feed Locksley through the winter", "robin_end_poor", 0.9},
    {"robin_leaf_taxes", "Give the seized taxes back to the villages", "robin_end_justice", 0.8},
    {"robin_leaf_promise", "Keep the promises I make to the villagers", "robin_end_honour", 0.8},
    {"robin_leaf_camp", "Keep the camp in Sherwood hidden and supplied", "robin_end_band", 0.6},
    {"robin_leaf_butts", "Practise at the butts every morning", "robin_end_craft", 0.5},
};

constexpr DemoEnd LITTLEJOHN_ENDS[]{
    {"littlejohn_end_ready", "Keep the band strong and ready to act", "BOUGH_VITALITY", 0.9},
    {"littlejohn_end_craft", "Master the outlaw's craft of supply and escape", "BOUGH_MASTERY", 0.9},
    {"littlejohn_end_loyal", "Stay loyal to Robin and the band", "BOUGH_CHARACTER", 0.7},
    {"littlejohn_end_men", "Look after the men and their families", "BOUGH_CARE", 0.6},
    {"littlejohn_end_sheriff", "Stand against the Sheriff", "BOUGH_POLITEIA", 0.4},
};
constexpr DemoLeaf LITTLEJOHN_LEAVES[]{
    {"littlejohn_leaf_stores", "Keep the band's stores, bows and horses in good order", "littlejohn_end_ready", 0.9},
    {"littlejohn_leaf_routes", "Keep the safe houses and escape routes open", "littlejohn_end_craft", 0.9},
    {"littlejohn_leaf_watch", "Stand watch for Robin on every raid", "littlejohn_end_loyal", 0.7},
    {"littlejohn_leaf_families", "Bring food to the men's families", "littlejohn_end_men", 0.6},
    {"littlejohn_leaf_patrols", "Turn back the Sheriff's patrols at the forest's edge", "littlejohn_end_sheriff", 0.4},
};

constexpr DemoEnd MARIAN_ENDS[]{
    {"marian_end_court", "Win justice for the people through the law", "BOUGH_POLITEIA", 0.9},
    {"marian_end_villages", "Care for the villages in their hunger", "BOUGH_CARE", 0.9},
    {"marian_end_integrity", "Act with integrity, at court and in the forest", "BOUGH_CHARACTER", 0.8},
    {"marian_end_safe", "Keep the people I love safe", "BOUGH_VITALITY", 0.5},
    {"marian_end_learning", "Know the court and its laws well", "BOUGH_MASTERY", 0.5},
};
constexpr DemoLeaf MARIAN_LEAVES[]{
    {"marian_leaf_petition", "Petition the court to return the harvest", "marian_end_court", 0.9},
    {"marian_leaf_relief", "Organise relief for the hungry in Locksley", "marian_end_villages", 0.9},
    {"marian_leaf_honest", "Tell no lie to those who trust me", "marian_end_integrity", 0.8},
    {"marian_leaf_warn", "Warn the band of the Sheriff's plans", "marian_end_safe", 0.5},
    {"marian_leaf_records", "Study the court's records of the tax", "marian_end_learning", 0.5},
};

constexpr Character CHARACTERS[]{
    {"demo_robin.db", "robin", ROBIN_ENDS, ROBIN_LEAVES},
    {"demo_littlejohn.db", "littlejohn", LITTLEJOHN_ENDS, LITTLEJOHN_LEAVES},
    {"demo_marian.db", "marian", MARIAN_ENDS, MARIAN_LEAVES},
};

/// A member's Leaf in the organisation graph, with its one direct edge to a Bough.
struct OrgLeaf {
  std::string_view id;
  std::string_view name;
  std::string_view contributor;
  std::string_view bough;
  double weight;
};

/// A party whom the band's rules affect, who has no voice in the graph.
struct Party {
  std::string_view id;
  std::string_view name;
  std::string_view bough;
  double weight;
};

// Little John's ends are the band's capacity, Marian's the people's relief and their case at law; the Sheriff holds
// to his authority and the villages to their survival. Robin is the proposer, whom the rights test leaves out.
constexpr OrgLeaf ORG_LEAVES[]{
    {"org_littlejohn_capacity", "Keep the band's stores, bows and horses in good order", "littlejohn", "BOUGH_MASTERY",
     0.8},
    {"org_littlejohn_routes", "Keep the safe houses and escape routes open", "littlejohn", "BOUGH_VITALITY", 0.6},
    {"org_marian_court", "Press the villages' case at court", "marian", "BOUGH_POLITEIA", 0.7},
    {"org_marian_relief", "Bring relief to the hungry villages", "marian", "BOUGH_CARE", 0.8},
    {"org_robin_promise", "Keep faith with the people of Sherwood", "robin", "BOUGH_CHARACTER", 0.8},
};
constexpr Party ORG_PARTIES[]{
    {"sheriff", "The Sheriff of Nottingham", "BOUGH_POLITEIA", 0.9},
    {"villagers", "The Villages of Nottinghamshire", "BOUGH_VITALITY", 0.9},
    {"villagers", "The Villages of Nottinghamshire", "BOUGH_CARE", 0.6},
};

Params stamped(Params props) {
  props["created_at"] = SEEDED_AT_MS;
  return props;
}

void furthers(Connection& conn, std::string_view from_label, std::string_view from, std::string_view to_label,
              std::string_view to, double weight) {
  upsert_rel(conn, from_label, from, "FURTHERS", to_label, to, stamped({{"weight", weight}}));
}

void fill_character(Connection& conn, const Character& character) {
  for (const DemoEnd& end : character.ends) {
    upsert_node(conn, "PersonalEnd", end.id,
                stamped({{"name", end.name},
                         {"desc_text", ""},
                         {"attestation_status", "confirmed"},
                         {"attributed_by", character.tag}}));
    furthers(conn, "PersonalEnd", end.id, "BasalEnd", end.bough, end.weight);
  }
  for (const DemoLeaf& leaf : character.leaves) {
    upsert_node(conn, "Project", leaf.id,
                stamped({{"name", leaf.name},
                         {"desc_text", ""},
                         {"status", "ACTIVE"},
                         {"attestation_status", "confirmed"},
                         {"contributor", character.tag},
                         {"attributed_by", character.tag}}));
    furthers(conn, "Project", leaf.id, "PersonalEnd", leaf.end, leaf.weight);
  }
}

void fill_organisation(Connection& conn) {
  for (const OrgLeaf& leaf : ORG_LEAVES) {
    upsert_node(conn, "Project", leaf.id,
                stamped({{"name", leaf.name},
                         {"desc_text", ""},
                         {"status", "ACTIVE"},
                         {"attestation_status", "confirmed"},
                         {"contributor", leaf.contributor},
                         {"attributed_by", leaf.contributor}}));
    furthers(conn, "Project", leaf.id, "BasalEnd", leaf.bough, leaf.weight);
  }
  for (const Party& party : ORG_PARTIES) {
    upsert_node(conn, "AffectedParty", party.id,
                stamped({{"name", party.name}, {"desc_text", ""}, {"party_type", "affected_party"}}));
    furthers(conn, "AffectedParty", party.id, "BasalEnd", party.bough, party.weight);
  }
}

void fill(Connection& conn, std::string_view file) {
  for (const Character& character : CHARACTERS) {
    if (character.file == file) return fill_character(conn, character);
  }
  fill_organisation(conn);
}

/// Builds the graph at `building`, checkpoints it and, with the database closed, links it to `target`, unless another
/// seeder came first. False when it did.
bool build(const Path& building, const Path& target, std::string_view file) {
  const std::shared_ptr<KuzuDriver> driver = get_driver(building);
  Connection& conn = driver->conn();
  initialize_manifold_schema_kuzu(*driver);
  conn.transaction([&] { fill(conn, file); });
  conn.execute("CHECKPOINT");
  bool linked = false;
  conn.while_closed([&] {
    std::error_code no_log;
    if (std::filesystem::file_size(log_path_of(building), no_log) > 0 && !no_log) {
      throw GraphError(fmt::format("{} still has writes in its log after a checkpoint", file));
    }
    std::error_code taken;
    std::filesystem::create_hard_link(building, target, taken);
    if (taken && taken != std::errc::file_exists) throw std::system_error(taken, "Could not name " + target.string());
    linked = !taken;
  });
  return linked;
}

/// False when the graph was there already. The graph is built under a name of its own, which is gone afterwards,
/// also after a failure.
bool seed(const Path& folder, std::string_view file) {
  const Path target = folder / file;
  if (std::filesystem::exists(target)) return false;
  const Path building = folder / fmt::format(".seeding_{}_{}", getpid(), file);
  delete_database(building);
  bool created = false;
  try {
    created = build(building, target, file);
  } catch (...) {
    try {
      delete_database(building);
    } catch (const std::exception&) {
      // The first failure is the one to tell.
    }
    throw;
  }
  delete_database(building);
  return created;
}

}  // namespace

std::vector<SeededGraph> seed_demo_graphs(const Path& folder) {
  files::create_folders(folder);
  std::vector<SeededGraph> seeded;
  for (const char* file : DEMO_GRAPH_FILES) seeded.push_back({.file = file, .created = seed(folder, file)});
  return seeded;
}

}  // namespace orrivane
