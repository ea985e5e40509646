// Every route that may write, sent a request that it refuses on graphs that have lived, with nobody to pay for a
// model: the refusal leaves every graph's rows, every other file of the data folder and the sessions' conversations as
// they were.

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include <gmock/gmock.h>

#include "graph_store/connection.h"
#include "graph_store/tables.h"
#include "project_store/driver.h"
#include "session/manager.h"
#include "support/crypto.h"
#include "support/files.h"
#include "support/http_client.h"
#include "support/paths.h"
#include "support/text.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"
#include "tests/harness/service.h"

namespace orrivane {
namespace {

namespace fs = std::filesystem;

/// One refused request. In `target` and `body`, a name in angle brackets stands for an id of the world below.
struct Refused {
  // The views point at string literals, which live as long as the program, so copying an entry
  // into the test's vector copies no text and leaves nothing dangling.
  std::string_view method;
  // Kept apart from `target` because the test strikes this text, with the method, off the list of
  // routes that the service describes, while `target` is what gets sent. For "/nodes/{node_id}"
  // the target is "/nodes/<leaf>", which `filled` turns into a path with the Leaf's id.
  std::string_view route;  ///< As /openapi.json names it.
  std::string_view target;
  // JSON text that is parsed only after `filled` has put the ids in, so a placeholder must stand
  // inside quotes. Empty text means that the request carries no body, which differs from "{}", an
  // empty object.
  std::string_view body;
  int status;
};

// A pair of method and route may stand here only once, because the test strikes it off the
// service's own list and a second strike fails. Several bodies put a valid part before the faulty
// one: hinders-commit lists BOUGH_CARE, which is fine, and then BOUGH_MASTERY with the weight
// "much". A route that wrote as it read would leave the first connection behind, and the
// comparison would tell. "gone" is an id that nothing has, and <bo> asks about <rota>, which was
// made in ann's session.
const Refused REFUSED[]{
    {"POST", "/session/create", "/session/create", R"({"orrivane_mode": "organization", "contributor_tag": "Ann "})",
     409},
    {"DELETE", "/session/{session_id}", "/session/gone", "", 404},
    {"POST", "/session/{session_id}/reset-determine", "/session/gone/reset-determine", "", 404},
    {"DELETE", "/graph/data", "/graph/data?session_id=gone", "", 404},
    {"POST", "/user/setup", "/user/setup", R"({"session_id": "<person>", "name": " "})", 400},
    {"POST", "/user/name", "/user/name", R"({"session_id": "<person>", "name": " "})", 400},
    {"POST", "/user/apikey/save", "/user/apikey/save", R"({"owner": "individual", "api_key": ""})", 400},
    {"POST", "/tutorial/start", "/tutorial/start", R"({"session_id": "gone"})", 404},
    {"POST", "/tutorial/turn", "/tutorial/turn", R"({"session_id": "gone", "input": "Yes"})", 404},
    {"POST", "/dialogue/turn", "/dialogue/turn", R"({"session_id": "gone", "input": "Hello"})", 404},
    {"POST", "/explore/start", "/explore/start", R"({"session_id": "<person>"})", 502},
    {"POST", "/explore/turn", "/explore/turn", R"({"session_id": "gone", "input": "My sister"})", 404},
    {"POST", "/nodes/create", "/nodes/create",
     R"({"session_id": "<person>", "name": "Choir", "description": "Singing with the neighbours every single week",
         "branch_connections": ["<branch>", {"id": "gone"}]})",
     409},
    {"POST", "/explore/project/update", "/explore/project/update",
     R"({"session_id": "<person>", "project_id": "<leaf>", "name": ""})", 400},
    {"PATCH", "/nodes/{node_id}", "/nodes/<leaf>", R"({"session_id": "<person>", "name": " "})", 400},
    {"DELETE", "/nodes/{node_id}", "/nodes/<rota>?session_id=<bo>", "", 403},
    {"POST", "/nodes/{node_id}/retire", "/nodes/<leaf>/retire", R"({"session_id": "<person>", "action": "Complete"})",
     400},
    {"POST", "/nodes/{node_id}/restore", "/nodes/gone/restore", R"({"session_id": "<person>"})", 404},
    {"POST", "/nodes/{node_id}/wire-suggest", "/nodes/<leaf>/wire-suggest", R"({"session_id": "<person>"})", 502},
    {"POST", "/nodes/{node_id}/wire-commit", "/nodes/<leaf>/wire-commit",
     R"({"session_id": "<person>", "basal_connections": ["BOUGH_CARE", {"id": "BOUGH_MASTERY", "weight": "much"}]})",
     422},
    {"DELETE", "/nodes/{node_id}/wire/{fen_id}", "/nodes/<rota>/wire/BOUGH_CARE?session_id=<bo>", "", 403},
    {"POST", "/nodes/{node_id}/hinders-commit", "/nodes/<leaf>/hinders-commit",
     R"({"session_id": "<person>", "basal_connections": ["BOUGH_CARE", {"id": "BOUGH_MASTERY", "weight": "much"}]})",
     422},
    {"DELETE", "/nodes/{node_id}/hinders/{fen_id}", "/nodes/<rota>/hinders/BOUGH_CARE?session_id=<bo>", "", 403},
    {"POST", "/nodes/{node_id}/branch-wire", "/nodes/<rota>/branch-wire",
     R"({"session_id": "<bo>", "basal_connections": ["<branch>"]})", 403},
    {"DELETE", "/nodes/{node_id}/branch/{branch_id}", "/nodes/<rota>/branch/<branch>?session_id=<bo>", "", 403},
    {"POST", "/nodes/{node_id}/branch-hinders-commit", "/nodes/<leaf>/branch-hinders-commit",
     R"({"session_id": "<person>", "basal_connections": ["<branch>"]})", 410},
    {"DELETE", "/nodes/{node_id}/branch-hinders/{branch_id}", "/nodes/<rota>/branch-hinders/<branch>?session_id=<bo>",
     "", 403},
    {"POST", "/nodes/{node_id}/project-hinders-commit", "/nodes/<rota>/project-hinders-commit",
     R"({"session_id": "<bo>", "basal_connections": ["<leaf2>"]})", 403},
    {"DELETE", "/nodes/{node_id}/project-hinders/{target_id}", "/nodes/<rota>/project-hinders/<leaf>?session_id=<bo>",
     "", 403},
    {"POST", "/branches/create", "/branches/create",
     R"({"session_id": "<person>", "name": "Health", "basal_connections": ["BOUGH_X"]})", 422},
    {"POST", "/branches/{branch_id}/wire-commit", "/branches/<branch>/wire-commit",
     R"({"session_id": "<person>", "basal_connections": ["BOUGH_CARE", "BOUGH_X"]})", 422},
    {"DELETE", "/branches/{branch_id}/wire/{fen_id}", "/branches/<branch>/wire/BOUGH_CARE?session_id=gone", "", 404},
    {"PATCH", "/branches/{branch_id}", "/branches/<branch>", R"({"session_id": "<person>", "name": ""})", 400},
    {"DELETE", "/branches/{branch_id}", "/branches/<branch>?session_id=gone", "", 404},
    {"POST", "/explore/subtask", "/explore/subtask",
     R"({"session_id": "<person>", "parent_id": "<leaf>", "name": "Dig the beds"})", 502},
    {"POST", "/explore/subtask/commit", "/explore/subtask/commit",
     R"({"session_id": "<person>", "parent_id": "gone", "name": "Dig the beds"})", 404},
    {"POST", "/individual/decide/assess", "/individual/decide/assess",
     R"({"session_id": "<person>", "option_name": "Stay"})", 502},
    {"POST", "/individual/decide/readiness-check", "/individual/decide/readiness-check",
     R"({"session_id": "<person>", "options": [{"name": "Stay"}, {"name": "Go"}], "situation": "Moving?"})", 502},
    {"POST", "/individual/decide/feasibility-check", "/individual/decide/feasibility-check",
     R"({"session_id": "<person>", "options": [{"name": "Stay"}, {"name": "Go"}], "situation": "Moving?"})", 502},
    {"POST", "/individual/decide/assess-all", "/individual/decide/assess-all",
     R"({"session_id": "<person>", "options": [{"name": "Stay"}, {"name": "Go"}], "situation": "Moving?"})", 502},
    {"DELETE", "/individual/decide/cache/{session_id}", "/individual/decide/cache/gone", "", 404},
    {"POST", "/individual/decide/restructure", "/individual/decide/restructure",
     R"({"session_id": "<person>", "option_names": ["Stay", "Go"], "raw_arguments": "Staying keeps me near."})", 502},
    {"POST", "/individual/decide/analyse", "/individual/decide/analyse",
     R"({"session_id": "<person>", "tension_statement": "Care against work."})", 502},
    {"POST", "/individual/decide/synthesize", "/individual/decide/synthesize", R"({"session_id": "<person>"})", 502},
    {"POST", "/individual/decide/choose", "/individual/decide/choose", R"({"session_id": "<person>", "chosen": "Fly"})",
     400},
    {"POST", "/individual/decide/narrative", "/individual/decide/narrative", R"({"session_id": "<person>"})", 502},
    {"POST", "/individual/decide/turn", "/individual/decide/turn",
     R"({"session_id": "<person>", "user_input": "Which one?"})", 502},
    {"POST", "/graph/claim-maxim", "/graph/claim-maxim", R"({"session_id": "<person>", "maxim_text": " "})", 400},
    {"POST", "/graph/wipe", "/graph/wipe?session_id=gone", "", 404},
    {"POST", "/report/generate", "/report/generate", R"({"session_id": "gone"})", 404},
    {"POST", "/audit/run", "/audit/run?session_id=<person>", "", 502},
    {"POST", "/audit/resolve", "/audit/resolve?session_id=<person>&finding_id=gone&action=dismiss", "", 404},
    {"POST", "/audit/chat/turn", "/audit/chat/turn", R"({"session_id": "<person>", "user_input": "Why?"})", 502},
    {"POST", "/calibration/run", "/calibration/run", R"({"session_id": "<person>", "cases": []})", 502},
    {"POST", "/verify/reasoning", "/verify/reasoning",
     R"({"session_id": "gone", "maxim": "I lie.", "impact_list": []})", 404},
    {"POST", "/verify/rerun", "/verify/rerun",
     R"({"session_id": "<person>", "maxim": "I lie.", "user_correction": "Not so."})", 502},
    // Starting afresh would set the live conversation aside for an opening that nobody pays for.
    {"POST", "/explore/think/start", "/explore/think/start", R"({"session_id": "<person>", "reset": true})", 502},
    {"POST", "/explore/think/turn", "/explore/think/turn", R"({"session_id": "gone", "input": "Hm"})", 404},
    {"POST", "/explore/think/close", "/explore/think/close", R"({"session_id": "<person>"})", 502},
    {"POST", "/explore/think/refine", "/explore/think/refine", R"({"session_id": "gone", "request": "Hm"})", 404},
    {"POST", "/explore/think/review", "/explore/think/review", R"({"session_id": "gone", "response": "yes"})", 404},
    {"POST", "/explore/leaves/start", "/explore/leaves/start", R"({"session_id": "gone"})", 404},
    {"POST", "/explore/leaves/turn", "/explore/leaves/turn", R"({"session_id": "gone", "input": "Hm"})", 404},
    {"POST", "/explore/add_leaves", "/explore/add_leaves", R"({"session_id": "gone", "leaves": [{"name": "Choir"}]})",
     404},
    {"POST", "/explore/org-think/start", "/explore/org-think/start", R"({"session_id": "<member>"})", 502},
    {"POST", "/explore/org-think/turn", "/explore/org-think/turn", R"({"session_id": "gone", "input": "Hm"})", 404},
    {"POST", "/explore/org-think/close", "/explore/org-think/close", R"({"session_id": "<member>"})", 502},
    {"POST", "/explore/org-think/refine", "/explore/org-think/refine", R"({"session_id": "gone", "request": "Hm"})",
     404},
    {"POST", "/explore/org-think/review", "/explore/org-think/review", R"({"session_id": "gone", "response": "yes"})",
     404},
    {"POST", "/individual/checkin/status", "/individual/checkin/status", R"({"session_id": "gone"})", 404},
    {"POST", "/individual/checkin/consent", "/individual/checkin/consent", R"({"session_id": "gone", "consent": true})",
     404},
    {"POST", "/individual/checkin/opt-out", "/individual/checkin/opt-out", R"({"session_id": "gone", "opt_out": true})",
     404},
    {"POST", "/individual/checkin/preferences", "/individual/checkin/preferences", R"({"session_id": "gone"})", 404},
    {"POST", "/individual/checkin/active-projects", "/individual/checkin/active-projects", R"({"session_id": "gone"})",
     404},
    {"POST", "/individual/checkin/confirm-dormant", "/individual/checkin/confirm-dormant",
     R"({"session_id": "<person>", "node_id": "gone"})", 404},
    {"POST", "/reflect/extract", "/reflect/extract", R"({"session_id": "<person>", "intent": "leaf"})", 502},
    {"POST", "/reflect/context", "/reflect/context", R"({"session_id": "gone", "content": "Mine."})", 404},
    {"POST", "/ledger/save", "/ledger/save", R"({"session_id": "gone", "entry_text": "Mine."})", 404},
    {"POST", "/reflect/history/favourite", "/reflect/history/favourite?session_id=<person>&filename=gone.json", "",
     404},
    {"POST", "/reflect/history/continue", "/reflect/history/continue",
     R"({"session_id": "<person>", "filename": "gone.json"})", 404},
    // A project that is no record is refused whole, with the Contributor and the Project before it.
    {"POST", "/seed/commit", "/seed/commit",
     R"({"session_id": "<person>", "seeding": {"stakeholders": [{"contributor_tag": "ada", "projects": [{"name": "Choir"}, "Rota"]}]}})",
     422},
    {"POST", "/project/create", "/project/create", R"({"name": "Plan", "participants": ["Individual"]})", 409},
    {"POST", "/project/{name}/options", "/project/Plan/options", R"({"options": [{"name": "Wait"}, {"name": " "}]})",
     400},
    {"POST", "/project/{name}/decision/ratify", "/project/Plan/decision/ratify", R"({"option_name": "Fly"})", 404},
    {"POST", "/project/{name}/decision/contest", "/project/Plan/decision/contest", R"({"option_name": "Fly"})", 404},
    // Nobody paying for an end's classification refuses nothing: the end is kept unclassified, marked for review.
    {"POST", "/project/{name}/end/propose", "/project/Gone/end/propose",
     R"({"project_name": "Gone", "leaf_name": "Clinic", "branch_name": "Health", "proposed_by": "ann"})", 404},
    {"POST", "/project/{name}/end/ratify", "/project/Plan/end/ratify", R"({"project_name": "Plan", "end_id": "gone"})",
     404},
    {"POST", "/project/{name}/end/contest", "/project/Plan/end/contest",
     R"({"project_name": "Plan", "end_id": "gone", "contested_by": "bo"})", 404},
    {"POST", "/project/{name}/end/abstain", "/project/Plan/end/abstain",
     R"({"project_name": "Plan", "end_id": "gone", "participant_name": "bo"})", 404},
    {"POST", "/project/{name}/participant/submit", "/project/Plan/participant/submit", R"({"artifact": "garbled"})",
     400},
    {"POST", "/project/{name}/rights-verdict", "/project/Plan/rights-verdict", R"({"option_name": "Fly"})", 409},
    {"POST", "/project/{name}/coverage-gaps", "/project/Plan/coverage-gaps", R"({"options": "Stay"})", 422},
    {"POST", "/project/{name}/comportment", "/project/Gone/comportment", R"({"project_name": "Gone"})", 422},
    {"POST", "/project/{name}/briefing/turn", "/project/Plan/briefing/turn",
     R"({"project_name": "Plan", "session_id": "<person>", "user_input": "We share a garden."})", 502},
    {"POST", "/project/{name}/briefing/finalize", "/project/Plan/briefing/finalize",
     R"({"project_name": "Plan", "session_id": "<person>", "dialogue": "We share a garden."})", 502},
    {"POST", "/project/{name}/readiness-check", "/project/Plan/readiness-check",
     R"({"options": [{"name": "Stay"}, {"name": "Go"}], "situation": "Moving?"})", 502},
    {"POST", "/project/{name}/assess-all", "/project/Plan/assess-all",
     R"({"options": [{"name": "Stay"}, {"name": "Go"}], "situation": "Moving?"})", 502},
    {"POST", "/collective/participant-assess", "/collective/participant-assess",
     R"({"session_id": "<person>", "invite": "<invite>"})", 502},
    {"POST", "/project/{name}/assignment-plan", "/project/Plan/assignment-plan",
     R"({"options": [{"name": "Dig"}, {"name": "Sow"}]})", 502},
    {"POST", "/chat/turn", "/chat/turn", R"({"session_id": "gone", "input": "What is a Leaf?"})", 404},
    {"POST", "/chat/history/close", "/chat/history/close", R"({"session_id": "gone"})", 404},
    {"POST", "/chat/history/delete-live", "/chat/history/delete-live", R"({"session_id": "gone"})", 404},
    {"POST", "/chat/history/opt-out", "/chat/history/opt-out", R"({"session_id": "gone", "opt_out": true})", 404},
    {"POST", "/chat/history/favourite", "/chat/history/favourite?session_id=<person>&filename=gone.json", "", 404},
    {"POST", "/chat/history/continue", "/chat/history/continue",
     R"({"session_id": "<person>", "filename": "gone.json"})", 404},
    {"POST", "/chat/history/delete", "/chat/history/delete", R"({"session_id": "<person>", "filename": "gone.json"})",
     404},
    {"POST", "/org/ratified-law/create", "/org/ratified-law/create",
     R"({"session_id": "gone", "law_text": "Share the nights.", "proposer_id": "ann"})", 404},
    {"POST", "/org/cascade/run", "/org/cascade/run", R"({"session_id": "<member>", "law_id": "<law>"})", 502},
    {"POST", "/org/cascade/decide", "/org/cascade/decide",
     R"({"session_id": "<member>", "node_id": "gone", "decision": "keep"})", 400},
    {"POST", "/org/cascade/complete", "/org/cascade/complete", R"({"session_id": "gone"})", 404},
    {"POST", "/org/context/create", "/org/context/create", R"({"session_id": "gone", "problem_statement": "Nights?"})",
     404},
    {"POST", "/org/context/link-option", "/org/context/link-option",
     R"({"session_id": "gone", "context_id": "<context>", "manifold_point_id": "gone", "verdict": "COEXISTS"})", 404},
    {"POST", "/org/context/close", "/org/context/close",
     R"({"session_id": "<member>", "context_id": "gone", "chosen_option_text": "Stay"})", 400},
    {"POST", "/org/context/{context_id}/cutoff", "/org/context/gone/cutoff",
     R"({"session_id": "<member>", "cutoff_at_ms": 1})", 400},
    {"POST", "/org/decide/assess", "/org/decide/assess",
     R"({"session_id": "<member>", "option_name": "Merge the teams", "proposer_id": "ann"})", 502},
    {"POST", "/org/decide/turn", "/org/decide/turn", R"({"session_id": "<member>", "user_input": "Which one?"})", 502},
    {"DELETE", "/org/decide/cache/{session_id}", "/org/decide/cache/gone", "", 404},
    {"POST", "/mediate/party-brief", "/mediate/party-brief", R"({"session_id": "<person>"})", 400},
    {"POST", "/mediate/session/create", "/mediate/session/create", R"({"stakeholder_a": "ann", "stakeholder_b": " "})",
     400},
    {"POST", "/mediate/session/{session_id}/join", "/mediate/session/<web>/join", R"({"contributor_tag": "cy"})", 400},
    {"POST", "/mediate/session/{session_id}/decline", "/mediate/session/<web>/decline", R"({"contributor_tag": "cy"})",
     400},
    {"POST", "/mediate/session/{session_id}/abandon", "/mediate/session/<web>/abandon", R"({"contributor_tag": "cy"})",
     400},
    {"POST", "/mediate/session/{session_id}/intake", "/mediate/session/<web>/intake", R"({"contributor_tag": "ann"})",
     502},
    {"POST", "/mediate/session/{session_id}/turn", "/mediate/session/<web>/turn",
     R"({"contributor_tag": "cy", "message": "He took the shed."})", 400},
    // Nobody paying for the mediator's acknowledgment refuses no objection: the party's own words stay on the record,
    // for the other party and the mediator to read, and the reply tells the refusal.
    {"POST", "/mediate/session/{session_id}/objection", "/mediate/session/<web>/objection",
     R"({"contributor_tag": "cy", "objection": "Not so."})", 400},
    {"POST", "/mediate/session/{session_id}/phase-confirm", "/mediate/session/<web>/phase-confirm",
     R"({"contributor_tag": "cy"})", 400},
    {"POST", "/mediate/session/{session_id}/set-maxim", "/mediate/session/<web>/set-maxim",
     R"({"contributor_tag": "cy", "maxim": "Share the nights."})", 400},
    {"POST", "/mediate/session/{session_id}/ratify", "/mediate/session/<web>/ratify", R"({"contributor_tag": "bo"})",
     502},
    {"POST", "/mediate/async/session/create", "/mediate/async/session/create",
     R"({"stakeholder_a": "ann", "stakeholder_b": "bo", "contributor_tag": "cy"})", 400},
    {"POST", "/mediate/async/session/{session_id}/turn", "/mediate/async/session/<async>/turn",
     R"({"contributor_tag": "cy", "message": "He took the shed."})", 404},
    {"POST", "/mediate/async/session/{session_id}/intake", "/mediate/async/session/<async>/intake",
     R"({"contributor_tag": "ann"})", 502},
    {"POST", "/mediate/async/session/{session_id}/objection", "/mediate/async/session/<async>/objection",
     R"({"contributor_tag": "cy", "objection": "Not so."})", 404},
    {"POST", "/mediate/async/session/{session_id}/phase-confirm", "/mediate/async/session/<async>/phase-confirm",
     R"({"contributor_tag": "cy"})", 404},
    {"POST", "/mediate/async/session/{session_id}/set-maxim", "/mediate/async/session/<async>/set-maxim",
     R"({"contributor_tag": "cy", "maxim": "Share the nights."})", 404},
    {"POST", "/mediate/async/session/{session_id}/ratify", "/mediate/async/session/<closing>/ratify",
     R"({"contributor_tag": "ann"})", 502},
    {"POST", "/mediate/async/session/{session_id}/checkpoint/export", "/mediate/async/session/gone/checkpoint/export",
     R"({"contributor_tag": "ann"})", 404},
    {"POST", "/mediate/async/session/checkpoint/import", "/mediate/async/session/checkpoint/import",
     R"({"contributor_tag": "bo", "checkpoint": "garbled"})", 400},
    {"POST", "/graph/duplicate", "/graph/duplicate", R"({"source_name": "individual", "new_name": "org"})", 409},
    {"DELETE", "/identity/{name}", "/identity/gone", "", 404},
    {"POST", "/org/group/create", "/org/group/create",
     R"({"group_name": "team", "creator_tag": "cy", "invite_code": "x"})", 409},
    {"POST", "/org/group/{group_name}/verify-admin", "/org/group/team/verify-admin", R"({"admin_key": "wrong"})", 403},
    {"POST", "/org/group/{group_name}/join", "/org/group/team/join",
     R"({"contributor_tag": "Ann", "invite_code": "sesame"})", 409},
    {"POST", "/org/group/{group_name}/leave", "/org/group/team/leave", R"({"contributor_tag": " "})", 400},
    {"POST", "/org/group/{group_name}/members/{tag}/remove", "/org/group/team/members/ann/remove",
     R"({"admin_key": "wrong"})", 403},
    {"POST", "/org/group/{group_name}/reassign-tag", "/org/group/team/reassign-tag",
     R"({"admin_key": "wrong", "old_tag": "ann", "new_tag": "an"})", 403},
    {"POST", "/org/group/{group_name}/rotate-invite", "/org/group/team/rotate-invite", R"({"admin_key": "wrong"})",
     403},
    {"DELETE", "/org/group/{group_name}", "/org/group/team", R"({"admin_key": "wrong"})", 403},
    {"POST", "/demo/session", "/demo/session", "", 404},
    {"POST", "/demo/collective", "/demo/collective", "", 404},
    {"POST", "/demo/collective/convoy", "/demo/collective/convoy", "", 404},
    {"POST", "/demo/org/rights/suggest", "/demo/org/rights/suggest", "", 502},
    {"POST", "/demo/org/rights", "/demo/org/rights", "{}", 502},
};

/// A route that takes a form, whose fields the API description leaves open, with the fields that it refuses.
const Refused FORM{"POST", "/seed/generate", "/seed/generate",
                   R"({"session_id": "<member>", "description": "We run a night shelter."})", 502};

/// Every node and relationship of a graph, with its properties, table by table: `tables` gives the pattern that
/// matches each table's rows.
std::map<std::string, std::multiset<std::string>> rows_of(Connection& conn,
                                                          const std::map<std::string, std::string>& tables) {
  // A multiset, since the order in which a query gives its rows means nothing while the number of
  // equal rows does. Each row is stored as compact JSON text, so that two snapshots can be
  // compared without keeping a connection open.
  std::map<std::string, std::multiset<std::string>> rows;
  for (const auto& [name, pattern] : tables) {
    // The pattern must bind the name x, because that is what the query returns. For a node table T
    // it reads "MATCH (x:T) RETURN x".
    for (const Row& row : conn.execute(fmt::format("MATCH {} RETURN x", pattern))) {
      rows[name].insert(json::compact(Json(row)));
    }
  }
  return rows;
}

// Picks the tables and opens the graph in the way that fits the file, then leaves the reading to
// the overload above. The choice rests on the parent folder's name alone: a file directly inside
// "projects" goes to the project store, and a graph elsewhere is read by the tables of
// `schema_tables`.
std::map<std::string, std::multiset<std::string>> rows_of(const Path& graph) {
  // A project's file is the project store's, whose handle opens it with its own schema.
  if (graph.parent_path().filename() == "projects") {
    // Lives to the end of this block, so the connection stays valid while both the table listing
    // and the row queries use it.
    const ProjectDriver project(graph);
    std::map<std::string, std::string> tables;
    for (const Row& table : project.conn().execute("CALL show_tables() RETURN name, type")) {
      const std::string name = table.text("name");
      // The relationship pattern has a direction, so each relationship matches once; without the
      // arrow it would match from either end and be counted twice. For a relationship table T this
      // gives "()-[x:T]->()".
      tables[name] = table.text("type") == "NODE" ? fmt::format("(x:{})", name) : fmt::format("()-[x:{}]->()", name);
    }
    return rows_of(project.conn(), tables);
  }
  std::map<std::string, std::string> tables;
  for (const Table& table : schema_tables()) {
    // `every_edge_pattern` names its relationship r, while the query above returns x, so the name
    // is rewritten. Node tables get the same "(x:T)" form as in a project.
    tables[std::string(table.name)] = table.kind == "NODE TABLE"
                                          ? fmt::format("(x:{})", table.name)
                                          : text::replace(every_edge_pattern(table.name), "[r:", "[x:");
  }
  // The connection is a temporary that lives until the whole expression is done, so it is still
  // there while the rows are read and is let go right after.
  return rows_of(*Connection::to(graph), tables);
}

/// What the data folder holds: each graph's rows, and each other file's hash; and what each session holds of its
/// conversations.
struct Snapshot {
  // By the graph's path inside the data folder, then by table, then the rows as text.
  std::map<std::string, std::map<std::string, std::multiset<std::string>>> graphs;
  // By path inside the data folder. A directory is held under its name with a slash added and an
  // empty hash, so an empty folder that a refusal leaves behind shows up as well.
  std::map<std::string, std::string> files;
  std::map<std::string, std::string> sessions;
};

bool is_graph_log(const std::string& entry) {
  // These files lie beside a graph and come and go with the work of the database, also when
  // `snapshot` itself opens the graph to read it. Comparing them would report changes where no row
  // has changed.
  return entry.ends_with(".wal") || entry.ends_with(".lock") || entry.ends_with(".shadow") || entry.ends_with(".tmp");
}

/// The session's dialogue state and context lines, but for the context block, which is drawn from the graph once and
/// kept.
std::string held_by(const std::string& session_id) {
  // Reads the manager directly, which works because the service runs in the same process as the
  // test.
  const HeldSession session = session_manager.require(session_id);
  Json state = session->dialogue_state;
  // Erased from a copy, so the live session keeps its block. Left in, the block would look like a
  // change as soon as a request had it drawn for the first time, though nothing was said or
  // written.
  state.erase("_context_block");
  return json::compact(Json{{"state", state}, {"lines", session->context_buffer}});
}

// Collects the state in three parts that `differences` compares one after the other. It reads the
// data folder while the service is running, so it must be called between requests and not during
// one.
Snapshot snapshot(const std::vector<std::string>& sessions) {
  Snapshot taken;
  for (const std::string& session_id : sessions) taken.sessions[session_id] = held_by(session_id);
  const Path folder = paths::data_folder();
  for (auto entry = fs::recursive_directory_iterator(folder); entry != fs::recursive_directory_iterator(); ++entry) {
    const std::string name = fs::relative(entry->path(), folder);
    if (entry->is_directory() || is_graph_log(name)) {
      if (entry->is_directory()) taken.files[name + "/"] = "";
    } else if (name.ends_with(".db")) {
      // Graphs are compared by their rows and not by a hash, because the bytes of a database file
      // can change without a change in what it stores.
      taken.graphs[name] = rows_of(entry->path());
    } else {
      // A file whose reading gives nothing gets the hash of empty text, so one that vanishes
      // between listing and reading does not stop the test.
      taken.files[name] = crypto::sha256_hex(files::read(entry->path()).value_or(""));
    }
  }
  return taken;
}

// Puts into words what changed, for the message of a failing check. Walking `after` finds files
// and graphs that were made and files whose hash differs, and walking `before` finds files and
// graphs that are gone. Nothing to tell gives empty text, which is what the test expects; a
// refusal that left a new x.json and altered y.json would give "made x.json, changed y.json".
std::string differences(const Snapshot& before, const Snapshot& after) {
  std::vector<std::string> told;
  for (const auto& [name, hash] : after.files) {
    const auto was = before.files.find(name);
    if (was == before.files.end()) {
      told.push_back("made " + name);
    } else if (was->second != hash) {
      told.push_back("changed " + name);
    }
  }
  for (const auto& [name, hash] : before.files) {
    if (!after.files.contains(name)) told.push_back("removed " + name);
  }
  for (const auto& [graph, tables] : after.graphs) {
    const auto was = before.graphs.find(graph);
    if (was == before.graphs.end()) {
      told.push_back("made the graph " + graph);
      // A new graph has no earlier tables to compare with, and `was` points past the end of the
      // map, so the loop must move on before the lines below use it.
      continue;
    }
    for (const auto& [table, rows] : tables) {
      if (was->second.contains(table) ? was->second.at(table) != rows : !rows.empty()) {
        told.push_back(fmt::format("changed {} in {}", table, graph));
      }
    }
  }
  for (const auto& [graph, tables] : before.graphs) {
    if (!after.graphs.contains(graph)) told.push_back("removed the graph " + graph);
  }
  for (const auto& [session_id, held] : before.sessions) {
    if (after.sessions.at(session_id) != held) told.push_back("changed the session " + session_id);
  }
  return text::join(told, ", ");
}

// Builds one world in the constructor, against a running service with a scripted model behind it,
// and the test sends the whole table to that world. Ids learned while building go into `ids`, from
// where `filled` puts them into the table's placeholders.
class RefusedWrites : public testing::Test {
 protected:
  // The members are built before this body runs, so `live` can already talk to the service. `live`
  // does not look at the statuses it gets; an id that came out empty is caught at the start of the
  // test.
  RefusedWrites() { live(); }

  Json post(std::string_view target, const Json& body) const { return service.post(target, body).json(); }

  // Serves both "/nodes/create" and "/branches/create", which are sent the same fields, and
  // returns the new id. Wiring to BOUGH_CARE from the start gives the table's unwiring requests,
  // such as the one for <rota>, a wire that exists; the refusal then comes from who is asking.
  std::string node(std::string_view target, const std::string& session, std::string_view name) const {
    return json::text(post(target, {{"session_id", session},
                                    {"name", name},
                                    {"description", fmt::format("Tending {} together, every single week", name)},
                                    {"basal_connections", {"BOUGH_CARE"}}}),
                      "id");
  }

  /// A person and two members whose graphs were edited for a while: Leaves wired, unwired, deleted and wired again. A
  /// project with options, a web mediation that one party signed off, an asynchronous one, a group, a deliberation
  /// and a law, a guide chat and Think conversation each with an archive beside it, and the member's Org Reflect.
  void live() {
    ids["person"] = service.open();
    ids["member"] = service.open_as_member("ann");
    ids["branch"] = node("/branches/create", ids["person"], "Family");
    ids["leaf"] = node("/nodes/create", ids["person"], "Garden");
    ids["leaf2"] = node("/nodes/create", ids["person"], "Visits");
    ids["rota"] = node("/nodes/create", ids["member"], "Night rota");
    // The night rota above was made in ann's session. Requests in the table that name <rota> but
    // carry bo's session are thus aimed at a node that another member made, and they must end in
    // 403.
    ids["bo"] = service.open_as_member("bo");
    node("/nodes/create", ids["bo"], "Home visits");
    const std::string leaf = "/nodes/" + http_client::percent_encode(ids["leaf"]);
    // Two rounds, so that the second wires again what the first unwired. Each round ends in the
    // same place: the wire to BOUGH_MASTERY and the hindrance to the second Leaf are taken away
    // again, while the wires to BOUGH_CARE and to the branch are left. "Passing 0" and "Passing 1"
    // are created and deleted on the way.
    for (int round = 0; round < 2; ++round) {
      post(leaf + "/wire-commit",
           {{"session_id", ids["person"]}, {"basal_connections", {"BOUGH_CARE", "BOUGH_MASTERY"}}});
      post(leaf + "/branch-wire", {{"session_id", ids["person"]}, {"basal_connections", {ids["branch"]}}});
      post(leaf + "/project-hinders-commit", {{"session_id", ids["person"]}, {"basal_connections", {ids["leaf2"]}}});
      service.request("DELETE", leaf + "/wire/BOUGH_MASTERY?session_id=" + ids["person"]);
      service.request("DELETE", leaf + "/project-hinders/" + ids["leaf2"] + "?session_id=" + ids["person"]);
      const std::string passing = node("/nodes/create", ids["person"], fmt::format("Passing {}", round));
      service.request("DELETE", "/nodes/" + http_client::percent_encode(passing) + "?session_id=" + ids["person"]);
    }
    post("/reflect/context", {{"session_id", ids["person"]}, {"content", "I care for my father."}});
    post("/ledger/save", {{"session_id", ids["person"]}, {"entry_text", "Moved the visits to Sunday."}});

    post("/project/create", {{"name", "Plan"}, {"participants", {"individual", "org"}}});
    post("/project/Plan/options", {{"options", {{{"name", "Stay"}}, {{"name", "Go"}}}}});
    ids["invite"] = json::text(service.get("/project/Plan/invite").json(), "invite");
    post("/project/Plan/end/propose", {{"project_name", "Plan"},
                                       {"leaf_name", "Clinic"},
                                       {"branch_name", "Health"},
                                       {"proposed_by", "ann"},
                                       {"session_id", ids["person"]}});

    // The table has "Ann" try to join with this same invite code, so the 409 points to the tag,
    // already taken by ann, and not to a wrong code.
    post("/org/group/create", {{"group_name", "team"}, {"creator_tag", "ann"}, {"invite_code", "sesame"}});
    ids["context"] = json::text(
        post("/org/context/create", {{"session_id", ids["member"]}, {"problem_statement", "Who covers the nights?"}}),
        "context_id");
    ids["law"] =
        json::text(post("/org/ratified-law/create",
                        {{"session_id", ids["member"]}, {"law_text", "Share the nights."}, {"proposer_id", "ann"}}),
                   "law_id");

    ids["web"] =
        json::text(post("/mediate/session/create", {{"stakeholder_a", "ann"}, {"stakeholder_b", "bo"}}), "session_id");
    const std::string web = "/mediate/session/" + ids["web"];
    // bo joins before the maxim is set, and ann alone signs it. bo's signature is then the only
    // one missing, so the table's ratify by bo reaches the closing step, which needs the model and
    // answers 502.
    post(web + "/join", {{"contributor_tag", "bo"}});
    post(web + "/set-maxim", {{"contributor_tag", "ann"}, {"maxim", "Share the nights."}});
    post(web + "/ratify", {{"contributor_tag", "ann"}});
    // A lambda, since two such mediations are needed: <async> stays as created, for the requests
    // that are refused early, and <closing> is brought to the brink of its end.
    const auto async_case = [&] {
      return json::text(post("/mediate/async/session/create",
                             {{"stakeholder_a", "ann"}, {"stakeholder_b", "bo"}, {"contributor_tag", "ann"}}),
                        "session_id");
    };
    ids["async"] = async_case();
    // A second one, which bo signed off on his copy and handed back: ann's sign-off would close it.
    ids["closing"] = async_case();
    service.signed_off_by_bo(ids["closing"], "Share the nights.");

    // Writes a conversation file directly, with one question and one answer, so no model has to be
    // paid for it. The role names are parameters because the files differ: the chat uses "user"
    // and "assistant", the Reflect file "person" and "philosopher".
    const auto converse = [](std::string_view file, std::string_view person, std::string_view other) {
      files::replace(paths::data_folder() / file,
                     json::compact(Json::array({{{"role", other}, {"content", "What weighs on you?"}},
                                                {{"role", person}, {"content", "My father's care."}}})));
    };
    converse("individual_chat.json", "user", "assistant");
    post("/chat/history/close", {{"session_id", ids["person"]}});
    // Closing the chat put the conversation written above into the archive, so the live file is
    // written again. The later refusals then have both a live conversation and an archived one
    // that they could harm.
    converse("individual_chat.json", "user", "assistant");
    converse("individual_reflect.json", "person", "philosopher");

    // What only a paid call makes: the person's options and the team's option rated, and a Think conversation set
    // aside for a new one.
    test::sandbox().configure("OPERATOR_MODE", true);
    // The text given to `when` picks the request that gets this reply. Stay strengthens BOUGH_CARE
    // and Go degrades it, so that the two options come back rated differently.
    provider.when("PRACTICAL WISDOM — AGENTIC",
                  Json{{"options",
                        {{{"name", "Stay"}, {"impacts", {{{"id", "BOUGH_CARE"}, {"severity", "STRENGTHEN"}}}}},
                         {{"name", "Go"}, {"impacts", {{{"id", "BOUGH_CARE"}, {"severity", "DEGRADE"}}}}}}}});
    provider.when("practically executable", Json{{"flag", "clean"}});
    post("/individual/decide/assess-all", {{"session_id", ids["person"]},
                                           {"options", {{{"name", "Stay"}}, {{"name", "Go"}}}},
                                           {"situation", "Should I move to my father's town?"}});
    // The fallback reply is changed between calls, so the order counts: first the impact ratings
    // for the team's option, then a plain sentence as the opening of the two Think conversations.
    // Swapped, the rating would get prose in place of JSON.
    provider.otherwise(Json{{"impacts", {{{"id", "BOUGH_CARE"}, {"severity", "STRAIN"}}}}});
    post("/org/decide/assess", {{"session_id", ids["member"]}, {"option_name", "Stay"}, {"proposer_id", "ann"}});
    provider.otherwise("What brings you here today?");
    // With `reset`, the conversation written to individual_reflect.json above is set aside, which
    // makes the archive that the listing below looks for.
    post("/explore/think/start", {{"session_id", ids["person"]}, {"reset", true}});
    post("/explore/org-think/start", {{"session_id", ids["member"]}});
    // From here on nobody pays, which is what the 502 entries in the table depend on. The provider
    // is reset after the paid calls, because the test ends by checking that it has received no
    // requests.
    test::sandbox().configure("OPERATOR_MODE", false);
    provider.reset();
    // The start above began this conversation afresh. Writing the file once more gives a live
    // conversation with an answer in it, beside the archive.
    converse("individual_reflect.json", "person", "philosopher");
    for (const std::string_view listing : {"chat", "reflect"}) {
      const Json archives =
          service.get(fmt::format("/{}/history?session_id={}", listing, ids["person"])).json()["sessions"];
      // No placeholder in the table uses these two names. They are stored so that the emptiness
      // check at the start of the test also proves that a chat archive and a Reflect archive were
      // made.
      ids[fmt::format("{} archive", listing)] = archives.empty() ? "" : json::text(archives[0], "filename");
    }
  }

  // The closing bracket is part of what is searched, so "<leaf>" does not match the front of
  // "<leaf2>". A name that `ids` lacks stays in the text unchanged.
  std::string filled(std::string_view pattern) const {
    std::string out(pattern);
    for (const auto& [name, id] : ids) out = text::replace(out, "<" + name + ">", id);
    return out;
  }

  test::WebReply send(const Refused& refused) const {
    const std::string target = filled(refused.target);
    const Json body = refused.body.empty() ? Json() : Json::parse(filled(refused.body));
    if (refused.route != FORM.route) return service.request(refused.method, target, body);
    std::string form;
    // Builds a multipart body by hand with the boundary b. A field becomes the line --b, a
    // Content-Disposition header with its name, an empty line and the value; the final --b-- ends
    // the form. The boundary must match the one in the content-type header below.
    // `get<std::string>` throws on a value that is no string, so the fields of FORM have to be
    // strings.
    for (const auto& [name, value] : body.items()) {
      form += fmt::format("--b\r\nContent-Disposition: form-data; name=\"{}\"\r\n\r\n{}\r\n", name,
                          value.get<std::string>());
    }
    test::WebClient client(service.port());
    client.send(test::WebClient::encode({std::string(refused.method),
                                         target,
                                         {{"content-type", "multipart/form-data; boundary=b"}},
                                         form + "--b--\r\n"}));
    return *client.receive();
  }

  test::ScriptedProvider provider;
  test::WebService service;
  // From a placeholder's name without its brackets, such as "leaf", to the id that the service
  // gave out while the world was built.
  std::map<std::string, std::string> ids;
};

// Ties the table to the routes that the service itself describes. Each entry strikes its route off
// the list, is sent, must get exactly its status, and must leave nothing for `differences` to
// tell. What is left on the list at the end is a writing route without an entry, so adding such a
// route to the service fails this test until the table has a refusal for it.
TEST_F(RefusedWrites, ARefusedRequestLeavesTheGraphsAndTheSideFilesAsTheyWere) {
  // An empty id would turn "/nodes/<leaf>" into "/nodes/", and the request would be refused for
  // the wrong reason. ASSERT stops the test here instead of letting later entries fail or pass by
  // accident.
  for (const auto& [name, id] : ids) ASSERT_FALSE(id.empty()) << name;
  std::set<std::string> routes;
  const Json description = service.get("/openapi.json").json();
  for (const auto& [path, methods] : description["paths"].items()) {
    for (const auto& [method, operation] : methods.items()) {
      // Methods are in lower case in the description and in upper case in the table. "post" under
      // "/user/name" becomes "POST /user/name", the form that the loop below erases.
      if (method != "get") routes.insert(text::upper(method) + " " + path);
    }
  }
  const std::vector<std::string> sessions{ids["person"], ids["member"], ids["bo"]};
  Snapshot before = snapshot(sessions);
  std::vector<Refused> table(std::begin(REFUSED), std::end(REFUSED));
  table.push_back(FORM);
  for (const Refused& refused : table) {
    // `erase` returns the number of entries removed: 1 for a route met for the first time, 0 for
    // one that is misspelt, unknown or already struck off by an earlier entry.
    EXPECT_EQ(routes.erase(fmt::format("{} {}", refused.method, refused.route)), 1)
        << refused.route << " among " << text::join(std::vector<std::string>(routes.begin(), routes.end()), ", ");
    const test::WebReply reply = send(refused);
    EXPECT_EQ(reply.status, refused.status) << refused.method << " " << refused.route << ": " << reply.body;
    Snapshot after = snapshot(sessions);
    EXPECT_EQ(differences(before, after), "") << refused.method << " " << refused.route << ": " << reply.body;
    // The new state becomes the yardstick for the next entry, so an entry that does write is
    // reported once and does not make those after it fail too.
    before = std::move(after);
  }
  EXPECT_THAT(routes, testing::IsEmpty()) << "each writing route has a refusal above";
  // A status of 502 alone would not show that no model was reached, since a failed call could also
  // end that way. The empty list shows that the refusals came before a request went out.
  EXPECT_TRUE(provider.requests().empty()) << "nobody pays";
}

}  // namespace
}  // namespace orrivane
