/*
 * Runs the rights demonstration, in which a rule for the Merry Men is chosen or written, rated for
 * its impact, and tested against the graph of their organisation. The main handler works in a
 * fixed order: authorise, choose the rule, rate it, open or seed the graph, compute the verdict,
 * have it narrated. The reply is then filled from the verdict, with agents' ids turned into
 * display names. Two smaller handlers list the prepared rules and suggest a new one.
 */
#include <filesystem>
#include <mutex>

#include "api/core/graphs.h"
#include "api/core/unanswered.h"
#include "api/core/who_pays.h"
#include "api/demos/demo_files.h"
#include "api/demos/routes.h"
#include "engine/moral_test/transducer.h"
#include "engine/organisation/rights_demo.h"
#include "engine/organisation/rights_verdict.h"
#include "support/child_process.h"
#include "support/console.h"
#include "support/number.h"
#include "support/text.h"

namespace orrivane {
namespace {

// The views point at string literals, which live as long as the program; replies copy them into
// strings.
struct RightsDemoRule {
  std::string_view id;
  std::string_view label;
  std::string_view text;
  std::string_view note;
};

// The first entry doubles as the fallback for an unknown id, so rule A has to stay at the front.
// The list is also served in this order.
constexpr RightsDemoRule _RIGHTS_DEMO_RULES[]{
    {"A", "Proportional Distribution",
     "The Merry Men shall distribute sixty percent of all accumulated stores to the villages of Nottinghamshire each "
     "season, retaining forty percent as operational reserve to sustain the band's capacity to continue operations.",
     "Bridges both Collective Decide options — villages receive immediate relief, the band retains enough to remain "
     "operational. Neither side bears the full burden."},
    {"B", "Villages First",
     "The Merry Men shall distribute all accumulated stores to the villages before retaining any operational reserve, "
     "restocking the band's supplies only after the villages' immediate needs have been met in full.",
     "The 'distribute' option taken to its logical rule form. The band's operational capacity is fully subordinated "
     "to village need — Little John's ends bear the full burden."},
    {"C", "Reserve First",
     "The Merry Men shall maintain a sixty-day operational reserve at all times, distributing only stores held above "
     "this threshold to the villages of Nottinghamshire.",
     "The 'reserve operational capacity' option as a standing rule. The villages receive only surplus — their relief "
     "is conditional on the band's operational needs being met first."},
};

struct Stakeholder {
  std::string_view id;
  std::string_view label;
  std::string_view role;
};

// An `id` has to equal the agent id that the verdict reports, since `display_name` looks agents up
// by it. An agent missing here would appear in the reply under its bare id.
constexpr Stakeholder STAKEHOLDERS[]{
    {"littlejohn", "Little John", "contributor"},
    {"marian", "Maid Marian", "contributor"},
    {"sheriff", "The Sheriff of Nottingham", "affected_party"},
    {"villagers", "The Villages of Nottinghamshire", "affected_party"},
};

/// Robin Hood proposes every rule, and the rights test leaves its proposer out.
constexpr auto PROPOSER_TAG = "robin";
// Only for display: the verdict is computed with `PROPOSER_TAG`.
constexpr auto PROPOSER_NAME = "Robin Hood";
constexpr auto PROPOSER_NOTE =
    "Robin Hood's own maxim coherence was tested on the individual track. He is excluded from the rights check by "
    "design — it measures impact on other parties only.";

// The defaults also serve a request without a body, which therefore tests rule A.
ORRIVANE_MODEL(OrgRightsDemoRequest, (std::string, rule_id, "A"), (std::string, custom_rule, ""));
// `previous_verdict` is empty when the caller has none to build on.
ORRIVANE_MODEL(OrgRightsSuggestRequest, (std::string, previous_verdict, ""));

ORRIVANE_MODEL(DemoRule, (std::string, id), (std::string, label), (std::string, text), (std::string, note));
ORRIVANE_MODEL(DemoRules, (std::vector<DemoRule>, rules));
ORRIVANE_MODEL(SuggestedRule, (std::string, suggested_rule));
ORRIVANE_MODEL(DemoStakeholder, (std::string, id), (std::string, label), (std::string, role));
/// Agents are named by their display names, and the spread is rounded to 4 places.
ORRIVANE_MODEL(OrgRightsDemoResult,
               (std::string, rule),
               (std::string, rule_label),
               (std::string, rule_note),
               (std::string, proposer),
               (std::string, proposer_note),
               (std::vector<DemoStakeholder>, stakeholders),
               (ImpactList, impact_list),
               (Verdict, verdict),
               (bool, iis_found),
               (std::vector<std::string>, affected_agents),
               (double, ks_delta),
               (OrderedMap<double>, ks_fractions),
               (std::string, narrative));

// Takes no request and checks no authorisation, as it only copies the constant table.
DemoRules demo_org_rules() {
  DemoRules reply;
  for (const RightsDemoRule& rule : _RIGHTS_DEMO_RULES) {
    reply.rules.push_back({.id = std::string(rule.id),
                           .label = std::string(rule.label),
                           .text = std::string(rule.text),
                           .note = std::string(rule.note)});
  }
  return reply;
}

// A missing body is the same as one with an empty `previous_verdict`.
SuggestedRule demo_org_rights_suggest(const http::Request& request,
                                      const std::optional<OrgRightsSuggestRequest>& body) {
  _authorize_demo_request(request);
  const std::string rule = suggest_rights_demo_rule(body.value_or(OrgRightsSuggestRequest{}).previous_verdict);
  // An empty suggestion is reported as an unanswered model call, so a reply that arrives has a
  // rule in it.
  if (rule.empty()) throw model_unanswered("No rule was suggested");
  return {.suggested_rule = rule};
}

// Holds strings of its own, because a custom rule's text comes from the request and not from the
// constant table.
struct ChosenRule {
  std::string text;
  std::string label;
  std::string note;
};

/// A rule id other than "custom" that names no rule is rule A.
ChosenRule choose_rule(const OrgRightsDemoRequest& request) {
  // "custom" is tested before the table is searched; otherwise it would fall through to rule A
  // like any unknown id.
  if (request.rule_id == "custom") {
    // Stripped first, so a rule of blanks alone is refused with 400 just as an empty one is.
    std::string rule = text::strip(request.custom_rule);
    if (rule.empty()) throw http::Error(400, "custom_rule is required when rule_id is 'custom'");
    return {.text = std::move(rule), .label = "Custom rule", .note = ""};
  }
  const auto* chosen = std::ranges::find(_RIGHTS_DEMO_RULES, request.rule_id, &RightsDemoRule::id);
  // An id of "Z", or a lower-case "a", matches nothing and takes the first entry.
  if (chosen == std::end(_RIGHTS_DEMO_RULES)) chosen = &_RIGHTS_DEMO_RULES[0];
  return {.text = std::string(chosen->text), .label = std::string(chosen->label), .note = std::string(chosen->note)};
}

/// The Merry Men's graph, made first by the seeding program when it is missing. Two requests never seed at once.
std::shared_ptr<KuzuDriver> demo_org_driver() {
  // Static, so all requests in this process share the one lock.
  static std::mutex seeding;
  // Held from the check for the file until the driver is returned. A second request waits out the
  // seeding, then finds the file and skips it. Every call takes the lock, even when the graph is
  // already there.
  const std::lock_guard held(seeding);
  const Path database = demo_graph("org");
  if (!std::filesystem::exists(database)) {
    console::line("[demo/org/rights] demo_org.db not found — seeding now");
    // The request waits here until the seeding program has ended, and its output is kept for the
    // error message.
    const child_process::Finished seeded = child_process::run(seeder_program());
    // A status other than 0 ends the request before the graph is opened, with the program's name,
    // status and output in the message.
    if (seeded.exit_code != 0) {
      throw std::runtime_error(fmt::format("{} ended with status {}: {}", seeder_program().filename().string(),
                                           seeded.exit_code, text::strip(seeded.output)));
    }
  }
  return _get_driver(database.native());
}

/// An agent's display name, or its id when it is none of the four.
std::string display_name(const std::string& agent) {
  // The search gives the array's end for an agent outside the table, which has to be ruled out
  // before `label` is read.
  const auto* known = std::ranges::find(STAKEHOLDERS, agent, &Stakeholder::id);
  return known == std::end(STAKEHOLDERS) ? agent : std::string(known->label);
}

// The body is optional, and its defaults stand in when it is absent. A bad custom rule is refused
// before the model is called or the graph touched.
OrgRightsDemoResult demo_org_rights(const http::Request& request, const std::optional<OrgRightsDemoRequest>& body) {
  _authorize_demo_request(request);
  const ChosenRule rule = choose_rule(body.value_or(OrgRightsDemoRequest{}));

  console::line("[demo/org/rights] transducing rule → Bough impact ratings");
  // Declared outside the `try` because the verdict, the narrative and the reply all use it.
  ImpactList impact_list;
  try {
    // Rated on the organisation track, as the rule binds a group; only the impact list of the
    // result is kept.
    impact_list = extract_impacted_ends(rule.text, {.track = Track::ORGANIZATION}).impact_list;
  } catch (const TransducerError&) {
    throw model_unanswered("The rule could not be rated");  // A rule that was not rated has no verdict.
  }
  // The graphs are seeded only once the rule is rated, so that a rating that nobody pays for makes none.
  const std::shared_ptr<KuzuDriver> driver = demo_org_driver();
  console::line("[demo/org/rights] running IIS/KS physics");
  // The proposer's tag goes in with the ratings so that the test can leave him out.
  const RightsResult rights = compute_org_verdict(PROPOSER_TAG, *driver, impact_list);
  console::line("[demo/org/rights] verdict: {}", name_of(rights.verdict));
  // The narrative is given the verdict as computed, with agent ids and unrounded numbers; renaming
  // and rounding apply to the reply alone.
  const std::string narrative = generate_rights_demo_narrative(rule.text, rights, impact_list);

  // The stakeholders, the affected agents and the fractions are not named here, so they start
  // empty and are filled below.
  OrgRightsDemoResult reply{.rule = rule.text,
                            .rule_label = rule.label,
                            .rule_note = rule.note,
                            .proposer = PROPOSER_NAME,
                            .proposer_note = PROPOSER_NOTE,
                            .impact_list = impact_list,
                            .verdict = rights.verdict,
                            .iis_found = rights.iis_found,
                            .ks_delta = number::round(rights.ks_delta, 4),
                            .narrative = narrative};
  // All four are listed whatever the verdict says, so a caller can also show those the rule leaves
  // unharmed.
  for (const Stakeholder& stakeholder : STAKEHOLDERS) {
    reply.stakeholders.push_back({.id = std::string(stakeholder.id),
                                  .label = std::string(stakeholder.label),
                                  .role = std::string(stakeholder.role)});
  }
  for (const std::string& agent : rights.affected_agents) reply.affected_agents.push_back(display_name(agent));
  // Keyed by display name, which works because the four labels differ; two agents with one name
  // would overwrite each other. A fraction of 0.33333 is sent as 0.3333.
  for (const auto& [agent, fraction] : rights.ks_fractions) {
    reply.ks_fractions[display_name(agent)] = number::round(fraction, 4);
  }
  return reply;
}

}  // namespace

// The 400 belongs to the rights test alone, for an empty custom rule; both POST routes declare 502
// for a model that gave no usable answer.
http::Routes demo_rights_routes() {
  return {
      {"GET", "/demo/org/rules", demo_org_rules},
      {"POST", "/demo/org/rights/suggest", demo_org_rights_suggest, {502}},
      {"POST", "/demo/org/rights", demo_org_rights, {400, 502}},
  };
}

}  // namespace orrivane
