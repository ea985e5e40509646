/*
 * Runs the interview as a small state machine in the session's dialogue_state, made of leaf_queue,
 * leaf_queue_index and the in_leaf_interview flag. A start fills the queue and asks about its
 * first Branch; each turn then reads the answer, fetches the next question, writes the Leaves and
 * moves the index on. Both model calls come before the first write and the index moves after it,
 * so a turn that stops early can be sent again against the same question.
 */
#include "api/think/leaf_interview.h"

#include "api/core/graphs.h"
#include "api/core/unanswered.h"
#include "api/editor/guards.h"
#include "api/think/leaves.h"
#include "engine/graph_building/leaf_interview.h"
#include "graph_store/upsert.h"
#include "support/console.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr auto LATER = "Okay — we can always add more from the My Graph page.";
constexpr auto NO_REPLY =
    "No reply came from the model just now, so nothing was added. Send it again, or check your key in Settings.";
constexpr auto UNREAD = "The model replied, but its reply could not be read, so nothing was added. Send it again.";
constexpr auto UNWRITTEN =
    "What you named could not be written to the graph just now, so nothing was added. Send it "
    "again.";

/// How many Leaves of an answer were written, and how many failed.
struct WrittenLeaves {
  int written = 0;
  int failed = 0;
};

// These keys are the ones that commit_proposals stores under pending_leaf_branches, and leaf_queue
// is read back through here too, so a renamed key must change in each place.
SparseBranch branch_of(const Json& record) {
  return {json::text(record, "id"), json::text(record, "name"), json::text(record, "description"),
          json::text(record, "bough")};
}

/// The Branches of a list in the state; none when it is no list.
std::vector<SparseBranch> branches_in(const Json& state, std::string_view key) {
  return lists::map(json::list(state, key), [](const Json& record) { return branch_of(record); });
}

/// An answer's word and a question, or either alone.
std::string then(const std::string& acknowledgement, const std::string& next) {
  return acknowledgement.empty() ? next : acknowledgement + " " + next;
}

/// Writes the Leaves of one answer; one that names no Branch of the graph goes under the Branch asked about. What isn't
/// a record with a text name is no Leaf.
WrittenLeaves write_answer(KuzuDriver& driver, const OrrivaneSession& session, const Json& leaves,
                           const SparseBranch& asked) {
  // One time serves the whole answer, so two Leaves with the same name start from the same id, and
  // write_leaf has to find a free one for the second.
  const std::int64_t now = _now_ms();
  WrittenLeaves count;
  // Anything but an array is treated as an answer that names no Leaves, which is not a failure.
  for (const Json& leaf : leaves.is_array() ? leaves : Json::array()) {
    if (!leaf.is_object()) continue;
    const std::string name = text::strip(json::text(leaf, "name"));
    if (name.empty()) continue;
    const std::string description = text::strip(text::or_else(json::text(leaf, "description"), name));
    std::string branch = text::strip(text::or_else(json::text(leaf, "branch_id"), asked.id));
    try {
      // The model may give an id that isn't in the graph; falling back to the Branch asked about
      // keeps the Leaf. The check sits inside the try, so a GraphError from it counts against this
      // Leaf alone.
      if (!node_exists(driver.conn(), "PersonalEnd", branch)) branch = asked.id;
      write_leaf(driver, session, name, description, branch, now);
      ++count.written;
    } catch (const GraphError& error) {
      console::line("[LEAF INTERVIEW WRITE ERROR]: {} → {}: {}", name, branch, error.what());
      ++count.failed;
    }
  }
  return count;
}

}  // namespace

// The handler covers the whole body. A failed read therefore looks the same to
// leaf_interview_start as a graph in which every Branch has Leaves.
std::vector<SparseBranch> _get_sparse_branches(KuzuDriver& driver, const std::vector<std::string>& branch_ids) try {
  std::vector<SparseBranch> sparse = get_branches_without_leaves(driver);
  if (branch_ids.empty()) return sparse;
  std::vector<SparseBranch> asked;
  for (const SparseBranch& branch : sparse) {
    if (lists::contains(branch_ids, branch.id)) asked.push_back(branch);
  }
  // With B and C sparse, asking for A and B gives B alone, while asking for just A gives both B
  // and C.
  return asked.empty() ? sparse : asked;
} catch (const std::exception& error) {
  console::line("[SPARSE BRANCHES ERROR]: {}", error.what());
  return {};
}

LeafInterviewResponse leaf_interview_start(OrrivaneSession& session, const std::vector<std::string>& branch_ids) {
  session.touch();
  Json& state = session.dialogue_state;
  const std::shared_ptr<KuzuDriver> driver = driver_of(session);
  // Branches left by a commit come first, and branch_ids is then ignored.
  std::vector<SparseBranch> queue = branches_in(state, "pending_leaf_branches");
  if (queue.empty()) queue = _get_sparse_branches(*driver, branch_ids);
  if (queue.empty()) {
    state.erase("pending_leaf_branches");
    return {.session_id = session.session_id,
            .response = "No branches found to add activities to — you can add them directly from the My Graph page.",
            .done = true};
  }
  // Asked before anything is kept: a start that nobody pays for leaves the interview under way, and the Branches
  // waiting for one, as they were.
  std::string question = run_leaf_interview_question(queue.front());
  // The waiting Branches are now in the queue, so dropping them here keeps a later start from
  // asking about them again.
  state.erase("pending_leaf_branches");
  // From here on the index points at the Branch whose question the person was last asked.
  state.update({{"leaf_queue", queue}, {"leaf_queue_index", 0}, {"in_leaf_interview", true}});
  return {.session_id = session.session_id, .response = std::move(question), .current_branch = queue.front().name};
}

LeafInterviewResponse leaf_interview_turn(OrrivaneSession& session, std::string_view input, bool force_exit) {
  session.touch();
  Json& state = session.dialogue_state;
  LeafInterviewResponse reply{.session_id = session.session_id, .response = "", .done = true};
  if (!json::truthy(state, "in_leaf_interview")) {
    reply.response = "No leaf interview in progress.";
    return reply;
  }
  // Handled before writable_graph, so a person can leave the interview even while the graph is
  // locked. Only the flag is cleared; Leaves from earlier turns remain.
  if (force_exit) {
    state["in_leaf_interview"] = false;
    reply.response = LATER;
    return reply;
  }
  const std::vector<SparseBranch> queue = branches_in(state, "leaf_queue");
  // A negative index is raised to 0 before the cast, which would otherwise turn it into a huge
  // unsigned number and end the interview as if the queue were done.
  auto at = static_cast<std::size_t>(std::max<std::int64_t>(0, json::integer(state, "leaf_queue_index")));
  // Fetched ahead of the model calls, so a locked graph ends the turn before any call is made.
  const std::shared_ptr<KuzuDriver> driver = writable_graph(session);
  if (at >= queue.size()) {
    state["in_leaf_interview"] = false;
    reply.response = "We've covered all your commitments.";
    return reply;
  }

  // Builds the reply for a turn that must be repeated. It leaves the session state alone, so the
  // index still points at the same Branch; call it only before `at` is advanced.
  const auto stands = [&](std::string response, TurnOutcome outcome) {
    reply.done = false;
    reply.outcome = outcome;
    reply.response = std::move(response);
    reply.current_branch = queue[at].name;
    return reply;
  };
  // Shared by both model calls below, and dereferenced whenever one yields nothing, so or_refusal
  // must have filled it by then.
  std::optional<std::string> refusal;
  const std::optional<LeafExtraction> read =
      or_refusal([&] { return run_leaf_interview_extract(queue[at], text::strip(input), queue); }, refusal);
  // The answer was not read, so the question stands.
  if (!read) return stands(*refusal, TurnOutcome::REFUSED);
  if (read->came == LeafExtraction::Came::FAILED) return stands(NO_REPLY, TurnOutcome::FAILED);
  if (read->came == LeafExtraction::Came::UNREAD) return stands(UNREAD, TurnOutcome::UNREAD);
  const LeafExtraction& extraction = *read;
  // The next question is asked before the answer is kept: one that nobody pays for leaves the answer unread.
  const bool goes_on = extraction.signal != InterviewSignal::EXIT && at + 1 < queue.size();
  // An empty string means that no question is needed, and nullopt that the call was refused. In a
  // queue of three, answering index 1 fetches the question for index 2, while answering index 2
  // fetches none.
  const std::optional<std::string> next_question =
      goes_on ? or_refusal([&] { return run_leaf_interview_question(queue[at + 1]); }, refusal)
              : std::optional<std::string>("");
  if (!next_question) return stands(*refusal, TurnOutcome::REFUSED);
  const std::string acknowledgement = extraction.response.is_string() ? extraction.response.get<std::string>() : "";
  // The first lasting change of the turn. Returning early after this point with a Leaf written
  // would make a repeated answer write it twice.
  const WrittenLeaves written = write_answer(*driver, session, extraction.leaves, queue[at]);
  // Nothing that was named was kept, so the question stands.
  if (written.failed > 0 && written.written == 0) return stands(UNWRITTEN, TurnOutcome::FAILED);
  // Two written and one failed still moves on and reports 2; so does an answer that names no
  // Leaves, reporting 0.
  reply.leaves_written = written.written;
  // Tested after the write, so Leaves named in a parting answer are kept.
  if (extraction.signal == InterviewSignal::EXIT) {
    state["in_leaf_interview"] = false;
    reply.response = text::or_else(acknowledgement, LATER);
    return reply;
  }
  // Incremented before it is stored, so the saved index and the `queue[at]` below name the same
  // Branch. With two queued, 0 becomes 1 and the interview goes on; 1 becomes 2 and it closes.
  state["leaf_queue_index"] = ++at;
  if (at >= queue.size()) {
    state["in_leaf_interview"] = false;
    reply.response = then(acknowledgement, "That covers all your commitments.");
    return reply;
  }
  reply.done = false;
  reply.response = then(acknowledgement, *next_question);
  reply.current_branch = queue[at].name;
  return reply;
}

}  // namespace orrivane
