/*
 * Runs the walk as a small state machine whose whole memory is the dialogue state. A turn wraps
 * that state and the driver in a `Walk`, lets `take` apply the answer to the standing question,
 * and then asks `question` for the text that fits the step reached. Writes come before the step
 * moves on, so a write that throws leaves the walk where it was. Demo mode takes the same path
 * without touching the graph.
 */
#include "api/tutorial/tutorial.h"

#include "api/tutorial/prompts.h"
#include "engine/core/ends.h"
#include "engine/graph_building/end_commit.h"
#include "support/crypto.h"
#include "support/text.h"

namespace orrivane {
namespace {

// The state holds the step by name, so these names are also what `step` must be able to read back.
enum class Step { INTRO, BRANCH, LEAF, DONE };
constexpr auto names_of(Step) { return std::array{"INTRO", "BRANCH", "LEAF", "DONE"}; }

struct Domain {
  std::string_view holds;
  std::string_view example;
};

/// In the order of BOUGH_IDS.
constexpr std::array<Domain, BOUGH_IDS.size()> DOMAINS{{
    {"your health, safety and livelihood", "Stay strong into old age"},
    {"your part in fair institutions and public life", "Be a good neighbour and citizen"},
    {"the kind of person you are working to be", "Keep my word"},
    {"friendship, conversation and belonging", "Keep old friendships alive"},
    {"looking after the people who depend on you", "Be there for my parents"},
    {"your skills, your craft and your work", "Become a fine teacher"},
    {"making and enjoying what is beautiful", "Keep music in my life"},
    {"learning and making sense of the world", "Understand the history of my town"},
}};

// Bounds a node's name and the echo in the reply, while the description keeps the full answer.
// Ends are matched by the shortened name, so two long answers that shorten alike count as one.
constexpr std::size_t LONGEST_NAME = 120;

// A walk taken again finds what it wrote the first time, so that naming it again doesn't write it twice.
constexpr auto SAME_BRANCH = R"(
    MATCH (b:PersonalEnd)-[:FURTHERS]->(:BasalEnd {id: $bough})
    WHERE lower(b.name) = lower($name) AND coalesce(b.attributed_by, '') = $owner RETURN b.id AS id LIMIT 1)";
// No owner is compared, because the search stays under the Branch that `add_branch` found or wrote
// for the same contributor.
constexpr auto SAME_LEAF = R"(
    MATCH (p:Project)-[:FURTHERS]->(:PersonalEnd {id: $branch}) WHERE lower(p.name) = lower($name)
    RETURN p.id AS id LIMIT 1)";

/// One turn's view of the walk.
struct Walk {
  Json& state;
  KuzuDriver& driver;
  std::string contributor_tag;
  bool demo_mode;

  // A text that names no step reads as INTRO, so the next answer opens the walk rather than being
  // written as an end.
  Step step() const { return named<Step>(json::text(state, "tutorial_sub_state")).value_or(Step::INTRO); }
  std::size_t bough() const { return json::integer(state, "tutorial_bough_idx"); }

  // The step and the two flags derived from it change together here, so that they can't disagree.
  void go_to(Step next) {
    state["tutorial_sub_state"] = next;
    state["tutorial_complete"] = next == Step::DONE;
    state["in_tutorial"] = next != Step::DONE;
  }

  // Clearing the Branch id keeps a later Leaf from being hung under the Branch of the Bough just
  // left. With eight Boughs, index 6 moves to 7 and asks for a Branch; at 7 the index stays and
  // the step becomes DONE, so it remains a valid place in `DOMAINS`.
  void go_to_next_bough() {
    state["tutorial_current_branch_id"] = nullptr;
    const bool last = bough() + 1 >= BOUGH_IDS.size();
    if (!last) state["tutorial_bough_idx"] = bough() + 1;
    go_to(last ? Step::DONE : Step::BRANCH);
  }

  std::string question() const;
  EndToCommit end_named(std::string_view prefix, std::string_view answer) const;
  /// Each is false when the end was in the graph already, and so was not written again.
  bool add_branch(std::string_view answer);
  bool add_leaf(std::string_view answer) const;
};

// Reads the step after `take` has moved it. Index 0 is shown as Bough 1 of 8.
std::string Walk::question() const {
  if (step() == Step::LEAF) return "What is one thing that you actually do for it? (Or \"skip\".)";
  if (step() == Step::DONE) {
    return demo_mode
               ? "That is the whole walk. It was only a demonstration, so nothing was saved."
               : "That is the whole walk. You can add to your graph at any time, or test a principle against it now.";
  }
  const Domain& domain = DOMAINS.at(bough());
  return fmt::format("Bough {} of {}: {}, which holds {}.\nWhat do you want here? For example, \"{}\". (Or \"skip\".)",
                     bough() + 1, BOUGH_IDS.size(), bough_label(BOUGH_IDS.at(bough())), domain.holds, domain.example);
}

EndToCommit Walk::end_named(std::string_view prefix, std::string_view answer) const {
  return {.id = fmt::format("{}_TUTORIAL_{}", prefix, crypto::random_hex(12)),
          .name = text::shorten(answer, LONGEST_NAME),
          .description = std::string(answer),
          .contributor_id = contributor_tag};
}

// Looks for the same Branch and writes it in one transaction. If "Keep my word" is there already,
// "keep my word" from the same owner under the same Bough takes over its id and gives false, and
// the Leaf that follows goes under the existing node.
bool Walk::add_branch(std::string_view answer) {
  EndToCommit branch = end_named("BRANCH", answer);
  branch.basal_ids.emplace_back(BOUGH_IDS.at(bough()));
  bool written = !demo_mode;
  if (!demo_mode) {
    Connection& conn = driver.conn();
    conn.transaction([&] {
      const Params same{{"bough", branch.basal_ids.front()}, {"name", branch.name}, {"owner", contributor_tag}};
      if (const std::optional<Row> known = conn.execute(SAME_BRANCH, same).single()) {
        branch.id = known->text("id");
        written = false;
      } else if (_e2_commit_branch_node(driver, branch) != 1) {
        throw GraphError("The Branch could not be saved.");
      }
    });
    // Set only once the transaction has gone through, so a failed write doesn't leave the id of a
    // Branch that isn't in the graph.
    state["tutorial_current_branch_id"] = branch.id;
  }
  // Counts Branches named, including those already in the graph and those of a demonstration.
  state["tutorial_branch_count"] = json::integer(state, "tutorial_branch_count") + 1;
  return written;
}

/// The Leaf furthers its Bough directly too, which is the edge that the rights test reads.
bool Walk::add_leaf(std::string_view answer) const {
  // A demonstration has no Branch id in the state to hang a Leaf on, so it must leave before the
  // lookup.
  if (demo_mode) return false;
  EndToCommit leaf = end_named("LEAF", answer);
  leaf.basal_ids.emplace_back(BOUGH_IDS.at(bough()));
  const std::string branch = json::text(state, "tutorial_current_branch_id");
  Connection& conn = driver.conn();
  bool written = true;
  conn.transaction([&] {
    if (conn.execute(SAME_LEAF, {{"branch", branch}, {"name", leaf.name}}).single()) {
      written = false;
      return;
    }
    // The node comes first because the steps after it address it by `leaf.id`: one adds the owner
    // and status, the other the edge to its Branch. Sharing a transaction, they leave no Leaf
    // without its Branch when one of them throws.
    if (_e2_commit_project_node(driver, leaf) != 1) throw GraphError("The Leaf could not be saved.");
    upsert_node(conn, "Project", leaf.id, {{"attributed_by", contributor_tag}, {"attestation_status", "confirmed"}});
    upsert_rel(conn, "Project", leaf.id, "FURTHERS", "PersonalEnd", branch,
               {{"weight", 0.5}, {"created_at", _now_ms()}});
  });
  return written;
}

/// What kind of end an answer named, and whether it was written just now.
struct Named {
  // Empty when the answer named nothing, as with a skip, a stop or the reply to the opening.
  std::string_view kind;
  bool written = false;
};

/// Takes the answer to the standing question and moves on.
Named take(Walk& walk, std::string_view answer) {
  // The order of the tests matters. "Stop" is tried before INTRO so that it ends the walk even at
  // the opening, where other answers, "skip" among them, only bring up the first Bough. "Skip!" is
  // reduced to "skip"; at LEAF it keeps the Branch and moves to the next Bough. An answer with
  // nothing left, such as "...", matches no case after INTRO, so the same question is asked again.
  const std::string word = text::lower(text::strip(answer, ".!"));
  if (walk.step() == Step::DONE || text::is_one_of(word, {"done", "stop", "quit"})) {
    walk.go_to(Step::DONE);
  } else if (walk.step() == Step::INTRO) {
    walk.go_to(Step::BRANCH);
  } else if (text::is_one_of(word, {"skip", "next", "pass", "no", "none", "nothing"})) {
    walk.go_to_next_bough();
  } else if (!word.empty() && walk.step() == Step::BRANCH) {
    const bool written = walk.add_branch(answer);
    walk.go_to(Step::LEAF);
    return {"Branch", written};
  } else if (!word.empty()) {
    const bool written = walk.add_leaf(answer);
    // Must follow `add_leaf`, which still needs the Branch id that this clears.
    walk.go_to_next_bough();
    return {"Leaf", written};
  }
  return {};
}

}  // namespace

void start_tutorial(Json& dialogue_state, bool demo_mode) {
  // Overwrites the walk's own keys and keeps the rest of the dialogue state. Ends written by an
  // earlier walk stay in the graph.
  dialogue_state.update({{"in_tutorial", true},
                         {"tutorial_demo_mode", demo_mode},
                         {"tutorial_complete", false},
                         {"tutorial_bough_idx", 0},
                         {"tutorial_sub_state", Step::INTRO},
                         {"tutorial_branch_count", 0},
                         {"tutorial_current_branch_id", nullptr}});
}

std::string get_tutorial_opening() { return prompts::opening.fill(); }

TutorialReply run_tutorial_turn(std::string_view input, Json& dialogue_state, KuzuDriver& driver,
                                std::string_view contributor_tag, bool demo_mode) {
  Walk walk{dialogue_state, driver, std::string(contributor_tag), demo_mode};
  const Named answered = take(walk, input);
  TutorialReply reply{.response = walk.question(), .tutorial_complete = walk.step() == Step::DONE};
  if (answered.kind.empty()) return reply;
  reply.nodes_written = answered.written ? 1 : 0;
  // Demo mode is tested first because `written` is false there too, and would otherwise read as
  // "is already".
  const std::string_view is = demo_mode ? "would be" : answered.written ? "is now" : "is already";
  reply.response =
      fmt::format("\"{}\" {} a {}.\n\n{}", text::shorten(input, LONGEST_NAME), is, answered.kind, reply.response);
  return reply;
}

}  // namespace orrivane
