/*
 * Runs a model over a conversation with three tools and gathers the Branches it proposes, without
 * writing them to the graph. Both public functions hand the shared `review` a wording, a
 * transcript and a query that reads Branches. `review` fills the prompts, and its executor sends
 * the model's tool calls to the two `_tool_` functions, which answer in JSON. These share the
 * proposals of one `GraphReview`: a proposal adds to them, and a reading of the graph lists them
 * back. The query runs when the model asks for the graph, not before.
 */
#include "engine/graph_building/augmentation.h"

#include <stdexcept>

#include "engine/core/ends.h"
#include "engine/core/gateway.h"
#include "engine/graph_building/prompts.h"
#include "graph_store/manifold.h"
#include "inference/authorization.h"
#include "support/console.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

// Gives one row for each FURTHERS edge, so a Branch that furthers two Boughs comes back twice,
// once under each. `branches_under` reads the columns by these aliases, so they must change
// together.
constexpr auto ALL_BRANCHES = R"(
    MATCH (b:PersonalEnd)-[:FURTHERS]->(bough:BasalEnd)
    RETURN bough.id AS bough_id, b.name AS name, b.desc_text AS desc_text)";

// The filter on `$cid`, not the wording of the tool, is what keeps other contributors' Branches
// from the model.
constexpr auto OWN_BRANCHES = R"(
    MATCH (b:PersonalEnd)-[:FURTHERS]->(bough:BasalEnd) WHERE b.attributed_by = $cid
    RETURN bough.id AS bough_id, b.name AS name, b.desc_text AS desc_text)";

/// The words in which the two reviews differ.
struct Wording {
  const Prompt& prompt;
  std::string_view who;
  std::string_view graph;
  std::string_view readable_graph;
  // Goes into the description of `read_graph`. The personal wording leaves it out, which makes it
  // empty.
  std::string_view reading_limit;
  std::string_view finding;
  std::string_view error_tag;
};

constexpr Wording PERSONAL{
    .prompt = prompts::review_personal,
    .who = "person",
    .graph = "the person's graph",
    .readable_graph = "the person's graph",
    .finding = "commitment or value",
    .error_tag = "[GRAPH AUG REACT ERROR]: ",
};

constexpr Wording ORGANISATIONAL{
    .prompt = prompts::review_org,
    .who = "participant",
    .graph = "this participant's graph",
    .readable_graph = "this participant's own section of the graph",
    .reading_limit = " Never returns other participants' commitments.",
    .finding = "commitment or obligation",
    .error_tag = "[ORG GRAPH AUG REACT ERROR]: ",
};

// The tool names must match those that the executor in `review` compares, and the parameter keys
// those that `_tool_propose_node` and `chosen_bough` read. `read_graph` declares no parameters, so
// the model has no way to choose whose Branches it reads.
std::vector<ToolSpec> tools_in(const Wording& wording) {
  const std::string_view who = wording.who;
  return {
      {.name = "read_graph",
       .description =
           prompts::review_read_tool.fill({{"graph", wording.readable_graph}, {"limit", wording.reading_limit}})},
      {.name = "propose_node",
       .description = prompts::review_propose_tool.fill({{"graph", wording.graph}, {"who", who}}),
       .parameters =
           {{"name",
             fmt::format("Short name for this commitment (3-6 words). Use the {}'s own language where possible.", who)},
            {"description",
             fmt::format("One sentence describing this commitment, grounded in what the {} actually said.", who)},
            {"bough",
             "Single BOUGH_ID for this Branch — exactly one. E.g. 'BOUGH_MASTERY'. The cascade handles adjacent "
             "Boughs; do not wire to multiple."},
            {"rationale", "One sentence citing which part of the conversation grounds this proposal."}}},
      {.name = "finish",
       .description = "Signal that you have finished reviewing the conversation and proposing nodes. Call when done."},
  };
}

/// The first Bough that the arguments name, in any case and with or without its prefix.
std::optional<std::string> chosen_bough(const Json& arguments) {
  // The tool declares `bough`; `boughs` is read only when `bough` is missing or not truthy.
  const Json& given = json::at(arguments, json::truthy(arguments, "bough") ? "bough" : "boughs");
  if (!given.is_null() && !given.is_string() && !given.is_array()) {
    throw std::invalid_argument("bough must be text or a list");
  }
  const std::vector<std::string> entries =
      given.is_string() ? text::split(given.get<std::string>(), ",") : lists::map(given, json::plain_text);
  for (const std::string& entry : entries) {
    // Upper case comes before the prefix test, or `bough_mastery` would get a second prefix. So "
    // mastery" becomes `MASTERY` and then `BOUGH_MASTERY`. An id that is not in `BOUGH_IDS` is
    // passed over and the next entry tried.
    std::string id = text::upper(text::strip(entry));
    if (!id.starts_with("BOUGH_")) id.insert(0, "BOUGH_");
    if (text::is_one_of(id, BOUGH_IDS)) return id;
  }
  return std::nullopt;
}

// Used for the reading and for the answer to a proposal, so the model meets its proposals in one
// form, with labels in place of ids.
Json summary_of(const E2Candidate& proposal) {
  return {{"name", proposal.name}, {"boughs", lists::map(proposal.basal_connections, bough_label)}};
}

Json branches_under(std::string_view bough_id, const KuzuResult& branches) {
  Json listed = Json::array();
  for (const Row& row : branches) {
    // A row without a name is skipped, so a Bough whose rows are all nameless counts as vacuum in
    // `_tool_read_graph`.
    if (row.text("bough_id") != bough_id || row.text("name").empty()) continue;
    listed.push_back(
        {{"name", text::strip(row.text("name"))}, {"desc", text::first(text::strip(row.text("desc_text")), 80)}});
  }
  return listed;
}

using BranchReader = std::function<KuzuResult()>;

Json _tool_read_graph(const BranchReader& read_branches, const std::vector<E2Candidate>& proposals) {
  KuzuResult branches;
  try {
    // The graph is queried anew at each call. A `GraphError` becomes the tool's answer instead of
    // ending the review.
    branches = read_branches();
  } catch (const GraphError& error) {
    return {{"error", error.what()}};
  }
  Json populated = Json::object();
  std::vector<std::string> vacuum;
  // Going through `BOUGH_IDS` and not through the rows is what brings out the Boughs that have
  // nothing under them.
  for (const std::string_view id : BOUGH_IDS) {
    if (const Json listed = branches_under(id, branches); listed.empty()) {
      vacuum.emplace_back(bough_label(id));
    } else {
      populated[bough_label(id)] = listed;
    }
  }
  // Proposals are not in the graph, so without this list a second reading would show no trace of
  // them.
  return {{"populated_boughs", populated},
          {"vacuum_boughs", vacuum},
          {"already_proposed_this_session", lists::map(proposals, summary_of)}};
}

Json _tool_propose_node(const Json& arguments, std::vector<E2Candidate>& proposals) {
  const std::string name = text::strip(json::text(arguments, "name"));
  // This check and the next come before the push, so a call answered with an error leaves the
  // proposals as they were.
  if (name.empty()) return {{"error", "name is required"}};
  const std::optional<std::string> bough = chosen_bough(arguments);
  if (!bough) return {{"error", "a valid BOUGH_ID is required"}};

  // The name stands in for a missing description. The one chosen id is wrapped in a list, so a
  // proposal has exactly one Bough even when the arguments name several.
  proposals.push_back({
      .name = name,
      .description = text::strip(text::or_else(json::text(arguments, "description"), name)),
      .basal_connections = {*bough},
      .details = {{"rationale", text::strip(json::text(arguments, "rationale"))}, {"action", "new"}},
  });
  Json answer = {{"status", "proposed"}};
  answer.update(summary_of(proposals.back()));
  return answer;
}

GraphReview review(const Wording& wording, std::string_view name, std::string_view conversation,
                   const BranchReader& read_branches) {
  const std::string procedure = prompts::review_procedure.fill(
      {{"finding", wording.finding}, {"who", wording.who}, {"valid_ids", text::join(BOUGH_IDS, ", ")}});
  const std::string prompt = wording.prompt.fill({
      {"name", text::or_else(name, fmt::format("the {}", wording.who))},
      {"conversation", conversation},
      {"procedure", procedure},
  });

  // Declared outside the `try` and filled by the executor through a reference, so proposals made
  // before an exception are returned together with the error.
  GraphReview result;
  bool used_a_tool = false;
  const auto tool_executor = [&](const std::string& tool, const Json& arguments) -> std::string {
    // Set before the name is looked at, so even a call to an unknown tool counts as use.
    used_a_tool = true;
    if (tool == "read_graph") return json::spaced(_tool_read_graph(read_branches, result.proposals));
    if (tool == "propose_node") return json::spaced(_tool_propose_node(arguments, result.proposals));
    if (tool == "finish") return R"({"status": "done"})";
    return fmt::format("[unknown tool: {}]", tool);
  };
  try {
    const std::string said =
        call_llm_with_tools(prompt, tools_in(wording), tool_executor, {.max_tokens = 2000, .max_iterations = 14});
    // A model that read nothing and said nothing, or a call that was not allowed, reviewed nothing.
    if (!used_a_tool && (text::is_blank(said) || is_inference_refusal(said))) {
      // Thrown to reach the handler below, so that a silent model, a refusal and a failed call all
      // end as one logged `error`. Once a tool was used, the closing text is not examined, and a
      // blank one is no error.
      throw std::runtime_error(text::is_blank(said) ? "the model gave no reply" : said);
    }
  } catch (const std::exception& error) {
    console::line("{}{}", wording.error_tag, error.what());
    result.error = error.what();
  }
  return result;
}

}  // namespace

GraphReview run_graph_augmentation_react(const Transcript& conversation_history, KuzuDriver& driver,
                                         std::string_view contributor_name) {
  return review(PERSONAL, contributor_name, transcript_text(conversation_history, {Speaker::PHILOSOPHER}),
                [&] { return driver.conn().execute(ALL_BRANCHES); });
}

GraphReview run_org_graph_augmentation_react(const Transcript& conversation_history, KuzuDriver& driver,
                                             std::string_view contributor_id, std::string_view participant_name) {
  return review(ORGANISATIONAL, participant_name,
                transcript_text(conversation_history, {Speaker::PHILOSOPHER, Speaker::EXPLORER}), [&] {
                  return driver.conn().execute(OWN_BRANCHES, {{"cid", contributor_id}});
                });
}

}  // namespace orrivane
