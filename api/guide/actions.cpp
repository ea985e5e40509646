#include "api/guide/actions.h"

#include "api/core/session_track.h"
#include "api/core/unanswered.h"
#include "api/dialogue/commands.h"
#include "api/editor/guards.h"
#include "api/editor/retirement.h"
#include "api/guide/prompts.h"
#include "api/think/leaves.h"
#include "engine/core/reply_code.h"
#include "engine/decide/assessment.h"
#include "engine/decide/narrative.h"
#include "engine/graph_building/duplicates.h"
#include "engine/graph_building/end_commit.h"
#include "engine/moral_test/judgment.h"
#include "graph_store/manifold.h"
#include "graph_store/upsert.h"
#include "support/console.h"
#include "support/lists.h"
#include "support/regex.h"
#include "support/text.h"

namespace orrivane {
namespace {

const Regex ACTION_BLOCK("(?s)\\[ACTION\\](.*?)\\[/ACTION\\]");
/// The fence or emphasis that a model may put around the block's record ("```json").
const Regex AROUND_RECORD(R"(^[\s*_`]*(?:json\b)?\s*|[\s*_`]*$)");

/// The block's record, out of any fence or emphasis around it; null when it holds no JSON.
Json record_in(std::string_view block) { return json::parse(AROUND_RECORD.replace(block, "")).value_or(Json()); }

/// The blocks that the guide's prompt shows as examples ("THE MAXIM TEXT", "ID_FROM_GRAPH"): a reply that repeats one
/// has echoed the prompt, and asked for nothing.
const std::vector<Json>& example_actions() {
  static const std::vector<Json> examples = [] {
    const std::string prompt = prompts::chat_turn.fill({{"guide", ""},
                                                        {"brief", ""},
                                                        {"bough_ids", ""},
                                                        {"search", ""},
                                                        {"decide_gate", ""},
                                                        {"routing_gate", ""},
                                                        {"ending", ""}});
    return lists::map(ACTION_BLOCK.find_all(prompt), [](const Match& block) { return record_in(block.groups[1]); });
  }();
  return examples;
}

/// The text before the block, without a fence or emphasis that only opened the block.
std::string text_before(std::string_view reply) {
  std::string before = text::strip(reply);
  while (!before.empty()) {
    const std::size_t line = before.rfind('\n');
    const std::string_view last = std::string_view(before).substr(line == before.npos ? 0 : line + 1);
    if (!holds_only_markup(last)) break;
    before = text::strip(std::string_view(before).substr(0, line == before.npos ? 0 : line));
  }
  // An inline code mark that opened the block is left unclosed.
  if (std::ranges::count(before, '`') % 2 == 1 && before.ends_with('`')) before.pop_back();
  return text::strip(before);
}

/// A member's text, trimmed; anything but text reads as "".
std::string field(const Json& record, std::string_view key) {
  const Json& value = json::at(record, key);
  return value.is_string() ? text::strip(value.get<std::string>()) : "";
}

/// A member that may be left out, in which case `absent` stands for it.
std::string field_or(const Json& record, std::string_view key, const std::string& absent) {
  return json::has(record, key) ? field(record, key) : absent;
}

/// What may close a sentence's words before the block: emphasis, a quotation mark, the colon that opens the block.
constexpr std::string_view CLOSING = " \t\n*_`\"'”’:";
/// Where a sentence ends, so that the next one begins.
const Regex SENTENCE_END(R"([.!?]+["'”’)\]]*(?:\s+|$))");
/// A clause that makes what follows it wait on the person: a condition, or an offer or a question put to her.
const Regex WAITS_ON_THE_PERSON(
    R"((?i)\b(?:if|once|until|unless|whenever|provided|as soon as|after you|when you|should you|would you|shall i|)"
    R"(should i|do you want|want me to|may i|can i|let me know)\b)");

/// Whether the block that begins at `begin` only proposes its action: it stands in a sentence that poses a condition
/// or an offer ("I won't add this until you confirm:", "If so, I'll send:"), or right after a question ("Shall I go
/// ahead?"). A block that the reply commits to stands after a statement.
bool only_proposed(std::string_view reply, std::size_t begin) {
  const std::string before = text_before(reply.substr(0, begin));
  std::vector<std::size_t> starts{0};
  for (const Match& end : SENTENCE_END.find_all(before)) {
    if (end.end < before.size()) starts.push_back(end.end);
  }
  const std::string_view last = std::string_view(before).substr(starts.back());
  if (WAITS_ON_THE_PERSON.found_in(last) || text::strip(last, CLOSING).ends_with('?')) return true;
  // The block's own clause, when the reply went on after its last full sentence ("Shall I? Here it is:").
  if (starts.size() < 2) return false;
  const std::string_view previous =
      std::string_view(before).substr(starts[starts.size() - 2], starts.back() - starts[starts.size() - 2]);
  return !SENTENCE_END.found_in(last) && text::strip(previous, CLOSING).ends_with('?');
}

/// "Learn Piano — daily!" at 17 to "BRANCH_learn_piano_daily_17".
std::string chat_branch_id(std::string_view name, std::int64_t now_ms) {
  return fmt::format("BRANCH_{}_{}", leaf_slug(name), now_ms);
}

/// The reply as one action changes it.
class Dispatch {
 public:
  Dispatch(ChatActionOutcome& outcome, OrrivaneSession& session, KuzuDriver& driver)
      : out_(outcome), session_(session), driver_(driver) {}

  void run(const Json& action) {
    const std::string type = json::text(action, "type");
    if (type == "ci_test_virtue" || type == "ci_test_rights") return test(action, type);
    if (type == "add_leaf") return add_leaf(action);
    if (type == "add_branch") return add_branch(action);
    if (type == "decide_compare") return compare(action);
    if (type == "retire_node") return retire(action);
    if (type == "delete_node") return remove(action);
  }

 private:
  /// Appends after an empty line, even to an empty reply.
  void add(std::string_view addition) { out_.reply += "\n\n" + std::string(addition); }

  /// Appends after an empty line, or stands alone.
  void combine(std::string_view addition) {
    out_.reply = out_.reply.empty() ? std::string(addition) : text::strip(out_.reply + "\n\n" + std::string(addition));
  }

  void test(const Json& action, const std::string& type) {
    const std::string maxim = field(action, "maxim");
    if (maxim.empty()) return;
    try {
      const std::string track = type == "ci_test_rights" ? "rights" : "virtue";
      const TurnResponse result = _process_command(session_, fmt::format("/test {} {}", track, maxim), true);
      out_.verdict = result.verdict;
      out_.verdict_label = result.verdict_label;
      out_.ie_score = result.ie_score;
      out_.impact_list = result.impact_list;
      out_.reconciliation_note = result.reconciliation_note;
      if (!result.response.empty()) combine(result.response);
      // A test that came back with no rating ran nothing that the person could act on: it says so and is not done.
      if (result.verdict && *result.verdict != name_of(Verdict::TRANSDUCER_ERROR)) {
        out_.action_taken = type;
        out_.written = fmt::format("The test of \"{}\" was recorded with its verdict.", maxim);
      }
    } catch (const std::exception& error) {
      add(fmt::format("[TEST ERROR]: {}", error.what()));
    }
  }

  void add_leaf(const Json& action) {
    const std::string name = field(action, "name");
    const std::string branch = field(action, "branch_id");
    if (name.empty() || branch.empty()) return;
    try {
      const AddedLeaves added = add_leaves(
          session_, {{.branch_id = branch, .name = name, .description = field_or(action, "description", name)}});
      if (added.leaves_created < 1) return add("[ADD LEAF]: Could not add leaf — check branch ID.");
      add(fmt::format("Leaf added: \"{}\" under branch {}.", name, branch));
      out_.action_taken = "add_leaf";
      out_.written = fmt::format("The Leaf \"{}\" was added under {}.", name, branch);
    } catch (const std::exception& error) {
      add(fmt::format("[ADD LEAF ERROR]: {}", error.what()));
    }
  }

  void add_branch(const Json& action) {
    const std::string name = field(action, "name");
    const std::string bough = field(action, "bough_id");
    const std::string description = field_or(action, "description", name);
    if (name.empty() || !manifold_slot(bough)) return;
    try {
      _assert_org_writable(session_, driver_);
      const DuplicateCheck duplicate =
          _e2_is_duplicate(text::strip(name + " " + description), _e2_fetch_existing_for_dedup(driver_));
      if (duplicate.duplicate_of) {
        add(fmt::format(
            "\"{}\" looks like it may already be on your graph (similar to an existing entry) — not adding a "
            "duplicate.",
            name));
        console::line("[CHAT ADD_BRANCH DEDUP]: '{}' blocked — cosine {:.3f} ≥ 0.82 against {}", name,
                      duplicate.similarity, *duplicate.duplicate_of);
        return;
      }
      const std::int64_t now = _now_ms();
      Connection& conn = driver_.conn();
      // Two Branches named alike in one millisecond, or one whose id another clock made, each keep their own.
      const auto held = conn.lock();
      const std::string id = free_node_id(conn, "PersonalEnd", chat_branch_id(name, now));
      upsert_node(conn, "PersonalEnd", id,
                  {{"name", name},
                   {"desc_text", description},
                   {"attributed_by", acting_member(session_)},
                   {"category", "personal"},
                   {"integrity", 1.0},
                   {"vitality", 1.0},
                   {"created_at", now},
                   {"attestation_status", "confirmed"}},
                  Params{{"name", name}, {"desc_text", description}});
      if (!upsert_rel(conn, "PersonalEnd", id, "FURTHERS", "BasalEnd", bough, {{"weight", 0.5}, {"created_at", now}})) {
        throw GraphError(fmt::format("{} is not in this graph", bough));
      }
      add(fmt::format("Branch added: \"{}\" → {}.", name, bough));
      out_.action_taken = "add_branch";
      out_.written = fmt::format("The Branch \"{}\" was added under {}.", name, bough);
    } catch (const std::exception& error) {
      add(fmt::format("[ADD BRANCH ERROR]: {}", error.what()));
    }
  }

  void compare(const Json& action) {
    std::vector<DecideOption> options;
    for (const Json& entry : json::list(action, "options")) {
      DecideOption option{.name = field(entry, "name"), .desc = field(entry, "desc")};
      if (!option.name.empty()) options.push_back(std::move(option));
    }
    const std::string situation = field(action, "situation");
    if (options.size() < 2) return;
    try {
      const std::vector<OptionAssessment> assessed = assess_options_agentic(options, &driver_, situation);
      // Only the narrative is shown here, so a comparison that none was written for told the person nothing.
      const std::optional<std::string> narrative = decide_narrative_if_written(Json(assessed), situation);
      if (!narrative || narrative->empty()) throw model_unanswered("The comparison could not be written");
      combine(*narrative);
      out_.action_taken = "decide_compare";
    } catch (const std::exception& error) {
      add(fmt::format("[DECIDE ERROR]: {}", error.what()));
    }
  }

  /// Only a Leaf is completed, released or deleted here; the model may have named a Branch.
  bool is_leaf(std::string_view id) { return node_exists(driver_.conn(), "Project", id); }

  void retire(const Json& action) {
    const std::string id = field(action, "node_id");
    const std::string how = field(action, "action");
    if (id.empty() || (how != "complete" && how != "release")) return;
    try {
      if (!is_leaf(id)) return add(fmt::format("[RETIRE ERROR]: Project not found: {}", id));
      retire_node(session_, id, how);
      out_.action_taken = "retire_node";
      out_.written = fmt::format("The Leaf {} was marked {}.", id, how == "complete" ? "complete" : "released");
    } catch (const std::exception& error) {
      add(fmt::format("[RETIRE ERROR]: {}", error.what()));
    }
  }

  void remove(const Json& action) {
    const std::string id = field(action, "node_id");
    if (id.empty()) return;
    try {
      if (!is_leaf(id)) return add(fmt::format("[DELETE ERROR]: Project not found: {}", id));
      delete_node(session_, id);
      out_.action_taken = "delete_node";
      out_.written = fmt::format("The Leaf {} was deleted.", id);
    } catch (const std::exception& error) {
      add(fmt::format("[DELETE ERROR]: {}", error.what()));
    }
  }

  ChatActionOutcome& out_;
  OrrivaneSession& session_;
  KuzuDriver& driver_;
};

}  // namespace

ChatActionOutcome run_chat_action(std::string_view reply, OrrivaneSession& session, KuzuDriver& driver) {
  ChatActionOutcome outcome{.reply = text::strip(reply)};
  const std::optional<Match> block = ACTION_BLOCK.search(reply);
  if (!block) {
    outcome.before_action = outcome.reply;
    return outcome;
  }
  outcome.reply = text_before(reply.substr(0, block->begin));
  outcome.before_action = outcome.reply;
  // The prompt asks for one block at the end of the reply: of two that differ, neither is the action asked for, and
  // one that the reply goes on after is only quoted, as when the guide tells what it would send once asked to.
  const std::vector<Match> blocks = ACTION_BLOCK.find_all(reply);
  std::vector<Json> actions;
  for (const Match& each : blocks) {
    const Json action = record_in(each.groups[1]);
    if (!lists::contains(actions, action)) actions.push_back(action);
  }
  if (actions.size() > 1) {
    outcome.action = actions;
    outcome.reply +=
        "\n\n[ACTION]: The reply asked for more than one action at once, so none was run — ask for one "
        "at a time.";
    return outcome;
  }
  outcome.action = actions.front();
  if (outcome.action.is_object() && lists::contains(example_actions(), outcome.action)) {
    outcome.reply +=
        "\n\n[ACTION]: The reply repeated the guide's own example of an action, so none was run — say what you want "
        "done.";
    return outcome;
  }
  // "I will not send [ACTION]…[/ACTION]" names the action to say that it is not asked for.
  if (denied_at(reply, blocks.front().begin)) {
    outcome.reply +=
        "\n\n[ACTION]: The reply named an action only to say that it would not run it, so none was run — ask for it "
        "if you want it.";
    return outcome;
  }
  if (!holds_only_markup(reply.substr(blocks.back().end))) {
    outcome.reply +=
        "\n\n[ACTION]: The reply named an action before its end, so none was run — ask for it again if you want "
        "it.";
    return outcome;
  }
  // A block in or after a question, an offer or a condition waits on the person's answer, in her next line.
  if (outcome.action.is_object() && only_proposed(reply, blocks.front().begin)) {
    outcome.offered = outcome.action;
    outcome.reply += fmt::format(
        "\n\n[ACTION]: The reply only offered this, so none was run — to {}, answer \"yes\" as your next message; "
        "anything else lets it go.",
        action_in_words(outcome.action));
    return outcome;
  }
  if (outcome.action.is_object() && !outcome.action.empty()) Dispatch(outcome, session, driver).run(outcome.action);
  // A block that ran nothing and gave no reason (no record, a kind of action that there is none of, a record without
  // what the action needs) is told as one that could not be read: the words before it may well have promised it. A
  // reply of nothing but such a block is no answer, and the turn tells it so.
  if (!outcome.action_taken && !outcome.reply.empty() && outcome.reply == outcome.before_action) {
    outcome.reply +=
        "\n\n[ACTION]: The reply's action could not be read, so none was run — ask for it again if you want it.";
  }
  return outcome;
}

ChatActionOutcome run_accepted_action(const Json& action, OrrivaneSession& session, KuzuDriver& driver) {
  ChatActionOutcome outcome{.action = action};
  Dispatch(outcome, session, driver).run(action);
  outcome.reply = text::strip(outcome.reply);
  if (!outcome.action_taken && outcome.reply.empty()) {
    outcome.reply =
        "[ACTION]: The offered action could not be read, so none was run — ask for it again if you want it.";
  }
  return outcome;
}

std::string action_in_words(const Json& action) {
  const std::string type = json::text(action, "type");
  if (type == "add_leaf") return fmt::format("add the Leaf \"{}\"", field(action, "name"));
  if (type == "add_branch") return fmt::format("add the Branch \"{}\"", field(action, "name"));
  if (type == "retire_node") return fmt::format("mark {} as {}", field(action, "node_id"), field(action, "action"));
  if (type == "delete_node") return fmt::format("delete {}", field(action, "node_id"));
  if (type == "decide_compare") return "compare the options";
  if (type == "ci_test_virtue" || type == "ci_test_rights") return fmt::format("test \"{}\"", field(action, "maxim"));
  return "run it";
}

}  // namespace orrivane
