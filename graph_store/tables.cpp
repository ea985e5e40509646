/*
 * Declares the graph's schema as two constant arrays, one of tables in full and one of later
 * additions to them, and derives query text from the same data. Callers get the arrays through
 * read-only spans, while every_edge_pattern reads both to find which node tables a relationship
 * joins. A new FROM/TO pair in either array therefore reaches that pattern without a change to the
 * function. Everything here is constant, so the functions can be called in any order and nothing
 * has to be set up first.
 */
#include "graph_store/tables.h"

#include <algorithm>
#include <vector>

#include "support/text.h"

namespace orrivane {
namespace {

// The kind is kept as text beside each table's name. The REL entries below each declare a single
// FROM/TO pair; entries with several pairs use GROUP, and STRAINS shows that a GROUP may also have
// just one.
constexpr std::string_view NODE = "NODE TABLE";
constexpr std::string_view REL = "REL TABLE";
constexpr std::string_view GROUP = "REL TABLE GROUP";
// Names the bare boolean that would otherwise stand unexplained at the end of a migration entry.
constexpr bool BEST_EFFORT = true;

// Node tables come before the first relationship table, so a walk in array order meets each
// endpoint before an edge that names it; keep that order when adding entries. Members are one
// string, separated by a comma and one space, with the FROM/TO pairs ahead of any properties.
// Adjacent literals are glued together as they stand, so a piece that continues on the next line
// has to end in its own comma and space, or two members run into one.
constexpr Table TABLES[]{
    {NODE, "BasalEnd",
     "name STRING, tier INT64, weight DOUBLE, structural_weight DOUBLE, strain DOUBLE, integrity DOUBLE, "
     "vitality DOUBLE, is_universal BOOLEAN, created_at INT64, last_sync INT64"},
    {NODE, "Project",
     "name STRING, desc_text STRING, contributor STRING, status STRING, weight DOUBLE, weekly_hrs DOUBLE, "
     "patch BOOLEAN, seen BOOLEAN, created_at INT64, updated_at INT64, completed_at INT64, tasks_json STRING, "
     "blockers_json STRING, concern BOOLEAN, category STRING, embedding STRING, attestation_status STRING, "
     "attributed_by STRING, blocked_at INT64"},
    {NODE, "PersonalEnd",
     "name STRING, desc_text STRING, category STRING, integrity DOUBLE, vitality DOUBLE, created_at INT64, "
     "attestation_status STRING, attributed_by STRING"},
    {NODE, "Person", "name STRING, bandwidth_weekly_hrs DOUBLE, created_at INT64"},
    {NODE, "Contributor", "name STRING, bandwidth_weekly_hrs DOUBLE, is_public_authority BOOLEAN, created_at INT64"},
    {NODE, "Threat", "name STRING, type STRING, contributor STRING, rationale STRING, created_at INT64"},
    {NODE, "Entity", "name STRING, type STRING, contributor STRING, rationale STRING, created_at INT64"},
    {NODE, "Resource", "desc_text STRING, created_at INT64"},
    {NODE, "ManifoldPoint",
     "timestamp_ms INT64, depth INT64, formal_maxim STRING, input_text STRING, response_text STRING, "
     "ie_score DOUBLE, verdict STRING, impact_vector STRING, predictive_delta DOUBLE, peak_strain DOUBLE, "
     "category STRING"},
    {NODE, "MetabolicPulse",
     "timestamp_ms INT64, ie_score DOUBLE, verdict STRING, node_count INT64, pillar_strain STRING, "
     "maxim_text STRING, contributor STRING, attributed_end_ids STRING, invalidated BOOLEAN, "
     "impact_vector STRING"},
    {NODE, "PatternDigest", "content STRING, updated_at INT64"},
    {NODE, "Notification",
     "recipient STRING, sender STRING, type STRING, message STRING, maxim_text STRING, verdict STRING, "
     "pulse_id STRING, attributed_end_id STRING, timestamp_ms INT64, seen BOOLEAN"},
    {NODE, "GroupBrief", "content STRING, contributors STRING, updated_at INT64"},
    {NODE, "Precedent", "maxim STRING, source_id STRING, created_at INT64"},
    {NODE, "Insight", "magnitude DOUBLE, created_at INT64"},
    {NODE, "ManifoldForecast",
     "timestamp_ms INT64, verdict_context STRING, fiedler_val DOUBLE, bisection_risk STRING, fault_line_a STRING, "
     "fault_line_b STRING, pca_axis STRING, pc1_variance DOUBLE, veto_count INT64, orrivane_mode STRING"},
    {NODE, "MediationSession",
     "stakeholder_a STRING, stakeholder_b STRING, maxim_a_id STRING, maxim_b_id STRING, maxim_a_text STRING, "
     "maxim_b_text STRING, current_candidate STRING, pending_response_from STRING, round INT64, status STRING, "
     "conflict_domain STRING, rejection_reason_a STRING, rejection_reason_b STRING, created_at INT64, "
     "updated_at INT64, phase STRING, participants STRING, phase_confirmations STRING, ratifications STRING, "
     "intake_report STRING, intake_objections STRING, party_brief_a STRING, party_brief_b STRING, "
     "case_summary STRING, dialogue_history STRING, reframe STRING, agreed_maxim STRING, ci_verdict STRING, "
     "ci_ie_score DOUBLE, rights_iis_found BOOLEAN, rights_affected_agents STRING, argument_audit STRING, "
     "ks_fractions STRING, transport_mode STRING"},
    {NODE, "AffectedParty", "name STRING, party_type STRING, desc_text STRING, context_id STRING, created_at INT64"},
    {NODE, "RatifiedLaw", "content STRING, proposer_id STRING, context_id STRING, ratified_at INT64"},
    {NODE, "DeliberationContext",
     "problem_statement STRING, state STRING, orrivane_mode STRING, created_at INT64, closed_at INT64"},
    {NODE, "Decision", "chosen_option_text STRING, rationale STRING, context_id STRING, decided_at INT64"},
    {GROUP, "FURTHERS",
     "FROM Project TO BasalEnd, FROM BasalEnd TO BasalEnd, FROM Project TO PersonalEnd, "
     "FROM PersonalEnd TO BasalEnd, weight DOUBLE, created_at INT64"},
    {GROUP, "HINDERS",
     "FROM Project TO Project, FROM Project TO Threat, FROM Threat TO Project, FROM Project TO Entity, "
     "FROM Entity TO Project, FROM Entity TO BasalEnd, FROM Project TO BasalEnd, FROM Project TO PersonalEnd, "
     "weight DOUBLE, created_at INT64"},
    {GROUP, "TENSION",
     "FROM Project TO BasalEnd, FROM BasalEnd TO BasalEnd, weight DOUBLE, vector DOUBLE, load DOUBLE, "
     "type STRING, created_at INT64"},
    {REL, "RESONATES_WITH", "FROM BasalEnd TO BasalEnd, weight DOUBLE, type STRING, load DOUBLE, created_at INT64"},
    {GROUP, "TENSION_WITH", "FROM Project TO Insight, FROM Insight TO Project, weight DOUBLE"},
    {GROUP, "TRACE", "FROM Person TO ManifoldPoint, FROM Contributor TO ManifoldPoint"},
    {REL, "EVOLVES_INTO", "FROM ManifoldPoint TO ManifoldPoint"},
    {REL, "CHRONOS", "FROM MetabolicPulse TO MetabolicPulse"},
    {GROUP, "RELEVANT_TO", "FROM Project TO BasalEnd, FROM Entity TO BasalEnd, weight DOUBLE"},
    {GROUP, "STRAINS", "FROM Project TO BasalEnd, weight DOUBLE"},
    {GROUP, "ANCHORS_TO", "FROM Project TO BasalEnd, FROM Threat TO BasalEnd, FROM Entity TO BasalEnd, weight DOUBLE"},
    {REL, "ALLOCATED_TO", "FROM Contributor TO Project, weight DOUBLE"},
    {GROUP, "TENSILE_BOND", "FROM Entity TO BasalEnd, FROM Threat TO BasalEnd, weight DOUBLE"},
    {REL, "HINDERED_BY", "FROM BasalEnd TO Project, session_id STRING, weight DOUBLE"},
    {REL, "CONTAINS", "FROM Project TO Project, created_at INT64"},
    {GROUP, "CONSTRAINS", "FROM RatifiedLaw TO Project, FROM RatifiedLaw TO PersonalEnd, created_at INT64"},
    {REL, "CONSIDERS", "FROM DeliberationContext TO ManifoldPoint, verdict STRING, created_at INT64"},
    {REL, "CHOOSES", "FROM DeliberationContext TO Decision, created_at INT64"},
    {REL, "DERIVED_FROM", "FROM Project TO Project, law_id STRING, created_at INT64"},
};

// The full set of members of a table is the union of its entry in TABLES and its entries here:
// `iis_found` of MetabolicPulse, for instance, appears only here. Many others, such as
// `attributed_by` of Project, are in both, so a table made from TABLES already has part of what
// its migration lists. Default values are written only here; TABLES gives types alone. A table may
// have more than one entry, as Project does, because the best-effort flag covers a whole entry and
// not a single column.
constexpr Migration MIGRATIONS[]{
    {"Project",
     "attestation_status STRING DEFAULT 'confirmed', attributed_by STRING DEFAULT '', blocked_at INT64 DEFAULT 0"},
    {"PersonalEnd",
     "integrity DOUBLE DEFAULT 1.0, vitality DOUBLE DEFAULT 1.0, attestation_status STRING DEFAULT 'confirmed', "
     "attributed_by STRING DEFAULT '', tasks_json STRING DEFAULT '', blockers_json STRING DEFAULT ''"},
    {"MetabolicPulse",
     "pillar_strain STRING DEFAULT '{}', maxim_text STRING DEFAULT '', contributor STRING DEFAULT '', "
     "attributed_end_ids STRING DEFAULT '[]', invalidated BOOLEAN DEFAULT false, "
     "impact_vector STRING DEFAULT '[]', iis_found BOOLEAN DEFAULT false, argument_audit STRING DEFAULT ''"},
    {"MediationSession",
     "phase STRING, participants STRING, phase_confirmations STRING, ratifications STRING, intake_report STRING, "
     "intake_objections STRING, party_brief_a STRING, party_brief_b STRING, case_summary STRING, "
     "dialogue_history STRING, reframe STRING, agreed_maxim STRING, ci_verdict STRING, ci_ie_score DOUBLE, "
     "rights_iis_found BOOLEAN, rights_affected_agents STRING, argument_audit STRING, ks_fractions STRING, "
     "rights_unverified_parties STRING, transport_mode STRING DEFAULT 'SYNC'"},
    {"FURTHERS",
     "FROM Project TO PersonalEnd, FROM PersonalEnd TO BasalEnd, FROM AffectedParty TO BasalEnd, "
     "FROM AffectedParty TO PersonalEnd"},
    {"HINDERS",
     "FROM Project TO BasalEnd, FROM Project TO PersonalEnd, FROM AffectedParty TO BasalEnd, "
     "FROM RatifiedLaw TO Project, FROM RatifiedLaw TO PersonalEnd, FROM Threat TO BasalEnd"},
    {"Project",
     "seen BOOLEAN DEFAULT false, completed_at INT64 DEFAULT 0, tasks_json STRING DEFAULT '', "
     "blockers_json STRING DEFAULT '', concern BOOLEAN DEFAULT false, category STRING DEFAULT '', "
     "embedding STRING DEFAULT '', law_id STRING DEFAULT '', derived_from_id STRING DEFAULT '', "
     "last_confirmed_at INT64 DEFAULT 0, released_at INT64 DEFAULT 0, tier INT64",
     BEST_EFFORT},
    {"Contributor", "is_public_authority BOOLEAN DEFAULT false", BEST_EFFORT},
    {"Threat", "rationale STRING DEFAULT ''", BEST_EFFORT},
    {"Entity", "rationale STRING DEFAULT ''", BEST_EFFORT},
    {"BasalEnd",
     "label STRING DEFAULT '', embedding STRING DEFAULT '', ie_score DOUBLE DEFAULT 0.0, "
     "last_paradigm_shift INT64 DEFAULT 0, shift_reason STRING DEFAULT ''",
     BEST_EFFORT},
    {"ManifoldPoint",
     "predictive_delta DOUBLE DEFAULT 0.0, peak_strain DOUBLE DEFAULT 0.0, category STRING DEFAULT '', "
     "contributor STRING DEFAULT '', perspectival_ie DOUBLE DEFAULT 0.0, "
     "perspectival_breakdown STRING DEFAULT '', maxim STRING DEFAULT '', status STRING DEFAULT '', "
     "ci_analysis STRING DEFAULT '', counsel_text STRING DEFAULT '', graph_hash STRING DEFAULT '', "
     "dialogue_excerpt STRING DEFAULT '', impact_detail STRING DEFAULT '', distress_detail STRING DEFAULT '', "
     "verdict_trigger STRING DEFAULT '', thresholds_json STRING DEFAULT '', rights_detail STRING DEFAULT '', "
     "oic_detail STRING DEFAULT '', is_ratified BOOLEAN DEFAULT false, ratified_at INT64 DEFAULT 0, "
     "deliberation_context_id STRING DEFAULT ''",
     BEST_EFFORT},
    {"MetabolicPulse", "owned BOOLEAN DEFAULT false", BEST_EFFORT},
    {"DeliberationContext", "announced_at INT64 DEFAULT 0, cutoff_at INT64 DEFAULT 0, revealed_at INT64 DEFAULT 0",
     BEST_EFFORT},
};

}  // namespace

// The span views an array that lives as long as the program, so callers may keep it.
std::span<const Table> schema_tables() { return TABLES; }

std::span<const Migration> schema_migrations() { return MIGRATIONS; }

// Collects source and target labels separately, in first-seen order. FURTHERS gives Project,
// BasalEnd and PersonalEnd as sources from TABLES, then AffectedParty from MIGRATIONS, hence
// `(:Project:BasalEnd:PersonalEnd:AffectedParty)-[r:FURTHERS]->(:BasalEnd:PersonalEnd)`. Which
// source went with which target is not kept: BasalEnd to PersonalEnd fits this pattern though no
// member declares it. `rel` has to be a relationship's name exactly as the arrays spell it, since
// any other name leaves both lists empty. The edge is bound to `r`, the name by which the rest of
// a query refers to it.
std::string every_edge_pattern(std::string_view rel) {
  std::vector<std::string> from;
  std::vector<std::string> to;
  // Endpoints repeat within an entry and again between the two arrays, so a label is added only
  // once. A linear search over these short lists keeps the order of declaration, which makes the
  // resulting text the same on every call.
  const auto add = [](std::vector<std::string>& tables, std::string table) {
    if (std::ranges::find(tables, table) == tables.end()) tables.push_back(std::move(table));
  };
  const auto read_pairs = [&](std::string_view members) {
    // The separator has to match the way the member strings are written: after a comma without its
    // space, a FROM pair would stay hidden inside the member before it.
    for (const std::string& member : text::split(members, ", ")) {
      // Properties share the string with the pairs; `weight DOUBLE` is passed over here, and so is
      // every member of a node table.
      if (!member.starts_with("FROM ")) continue;
      // For `FROM Threat TO Project` this takes Threat, and the next line takes Project.
      add(from, text::before(text::after(member, "FROM "), " TO "));
      add(to, text::after(member, " TO "));
    }
  };
  for (const Table& table : TABLES) {
    // The whole name is compared, so TENSION does not pick up the pairs of TENSION_WITH.
    if (table.name == rel) read_pairs(table.members);
  }
  // Some pairs exist only as migrations, such as RatifiedLaw to Project for HINDERS; without this
  // pass the pattern would leave RatifiedLaw out of the sources.
  for (const Migration& migration : MIGRATIONS) {
    if (migration.table == rel) read_pairs(migration.members);
  }
  return fmt::format("(:{})-[r:{}]->(:{})", text::join(from, ":"), rel, text::join(to, ":"));
}

}  // namespace orrivane
