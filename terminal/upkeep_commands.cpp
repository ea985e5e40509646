/*
 * Lets a person keep their graph in order from the terminal: close an end that is done or dropped,
 * turn recurring themes into nodes, and realign or recompute the geometry. The commands ask on the
 * console and write through the conversation's driver, then recalculate the geometry after an
 * abandonment, a round of commits or a realignment. Candidates come from the session's buffer and
 * leave it once they are in the graph. Numbers that the person types index the list just shown, so
 * that list must not be reordered before the answer is looked up.
 */
#include "engine/audit/holarchic_commit.h"
#include "engine/core/gateway.h"
#include "engine/core/ids.h"
#include "engine/core/manifold_upkeep.h"
#include "engine/core/model_output.h"
#include "engine/moral_test/reflexes.h"
#include "graph_store/upsert.h"
#include "support/guarded.h"
#include "support/lists.h"
#include "support/number.h"
#include "support/text.h"
#include "terminal/boot_reports.h"
#include "terminal/graph_commands.h"
#include "terminal/input.h"

namespace orrivane {
namespace {

/// A member lists only their own Leaves; a person on their own, every one.
constexpr auto ACTIVE_LEAVES = R"(
    MATCH (p:Project) WHERE coalesce(p.status, 'ACTIVE') = 'ACTIVE' AND ($member = '' OR p.contributor = $member)
    RETURN p.id AS id, p.name AS name ORDER BY name)";

/// The item that the answer numbers, counting from 1.
template <class Item>
const Item* numbered(const std::vector<Item>& items, std::string_view answer) {
  const std::optional<std::int64_t> position = number::parse_integer(answer);
  // An empty optional compares as less than 1, so an answer that is no number stops at the first
  // test and isn't dereferenced. With 3 items, "3" gives items[2], while "0" and "4" give null.
  // The pointer reaches into the caller's vector, which must outlive it.
  return position >= 1 && position <= std::ssize(items) ? &items[*position - 1] : nullptr;
}

const Row* chosen_leaf(const std::vector<Row>& leaves, const std::string& answer) {
  // A number is taken as a position and isn't tried as part of a name. An empty answer goes the
  // same way and finds nothing; as a name it would be contained in the first leaf and pick it.
  if (answer.empty() || number::parse_integer(answer)) return numbered(leaves, answer);
  // The first hit wins, and the query sorts by name: with "Garden" and "Garden wall", the answer
  // "garden" picks "Garden".
  const auto leaf = std::ranges::find_if(
      leaves, [&](const Row& row) { return text::contains(text::lower(row.text("name")), text::lower(answer)); });
  return leaf == leaves.end() ? nullptr : &*leaf;
}

// Either status takes the end out of ACTIVE_LEAVES, so it isn't offered again. Only abandoning
// recalculates the geometry. Any other answer, an empty one too, writes nothing.
void retire(KuzuDriver& driver, const std::string& id, const std::string& name) {
  console::line("\n  '{}'\n  (c) Complete — achieved, effects persist in graph", name);
  console::line("  (a) Abandon  — dropped before completion, remove from physics");
  const std::string answer = text::lower(ask_line("  >>> "));
  if (answer == "c") {
    upsert_node(driver.conn(), "Project", id, {{"status", "COMPLETED"}, {"completed_at", _now_ms()}, {"seen", false}});
    console::line("\n  [✓] '{}' marked complete.\n  It will appear in your victory display at next boot.\n", name);
  } else if (answer == "a") {
    upsert_node(driver.conn(), "Project", id, {{"status", "ABANDONED"}});
    console::line("\n  [✗] '{}' marked abandoned.", name);
    recalculate_holarchic_geometry(driver);
    console::line();
  } else {
    console::line("  [CANCELLED]");
  }
}

std::vector<HarvestedCandidate> ask_for_candidates(const std::vector<HarvestedCandidate>& ranked) {
  // Only a line made of numbers, with blanks or commas between them, selects: any other line is asked again.
  std::string selection;
  std::optional<std::vector<std::int64_t>> numbers;
  for (;;) {
    selection = text::lower(ask_line("\nEnter numbers to add (e.g. '1 3'), 'all', or 'none': "));
    if (selection == "all") return ranked;
    if (selection.empty() || selection == "none") {
      console::line("[*] No nodes committed.");
      return {};
    }
    numbers = number::parse_integers(selection);
    if (numbers) break;
    std::vector<std::string> understood;
    // Splits the rejected line again to tell the person which numbers it held. "1 and 3" selects
    // nothing: the message says that it held 1, 3, and the loop asks again.
    for (const std::string& word : text::words(text::replace(selection, ",", " "))) {
      if (number::parse_integer(word)) understood.push_back(word);
    }
    console::line("[*] Nothing chosen: only a line of numbers selects{}.",
                  understood.empty() ? "" : fmt::format(", and “{}” held {}", selection, text::join(understood, ", ")));
  }
  std::vector<HarvestedCandidate> chosen;
  std::vector<std::string> not_understood;
  for (const std::int64_t number : *numbers) {
    // With 4 candidates, "2 9" adds ranked[1] and reports 9 as left out. The range is checked
    // before the cast, so a zero or negative number can't wrap round to a huge index.
    if (number >= 1 && number <= std::ssize(ranked)) {
      chosen.push_back(ranked[static_cast<std::size_t>(number - 1)]);
    } else {
      not_understood.push_back(std::to_string(number));
    }
  }
  if (!not_understood.empty()) {
    console::line("[*] Not understood, so left out: {} (the candidates are numbered 1 to {}).",
                  text::join(not_understood, ", "), ranked.size());
  }
  // A line whose numbers were all out of range ends here with an empty list, and the caller then
  // commits nothing.
  if (chosen.empty())
    console::line(not_understood.empty() ? "[*] No nodes committed." : "[*] Could not parse selection.");
  return chosen;
}

// Each candidate has its own guard, so a failure is reported for that one and the next still gets
// its turn.
void commit(Conversation& conversation, const HarvestedCandidate& candidate) {
  guarded(fmt::format("  [!] Failed to commit '{}': ", candidate.normalized), [&] {
    const std::string parent =
        sanitize_node_id(find_semantic_parent(candidate.embedding, conversation.fen_embeddings).id);
    if (!commit_to_holarchy(conversation.driver, {.description = candidate.normalized,
                                                  .vector = candidate.embedding,
                                                  .parent_id = parent,
                                                  .contributor = conversation.member()})) {
      // A refusal comes back as false, not as an exception. Throwing makes it a failure that the
      // guard reports, and skips the erase below.
      throw GraphError("it was not written");
    }
    console::line("  [+] Committed: '{}' -> anchored to '{}'", candidate.normalized, parent);
    // Reached only after a successful write, so a candidate that failed stays in the buffer for
    // another try. The caller walks its own vector, which this erase doesn't touch.
    conversation.candidate_buffer.candidates.erase(candidate.normalized);
  });
}

}  // namespace

void complete_command(Conversation& conversation, const std::string&) {
  std::vector<Row> leaves;
  if (!guarded("[COMPLETE ERROR]: ", [&] {
        leaves = conversation.driver.conn().execute(ACTIVE_LEAVES, {{"member", conversation.member()}}).data();
      }))
    return;
  if (leaves.empty()) {
    return console::line(conversation.is_organisation() ? "[COMPLETE]: No active ends of yours in graph."
                                                        : "[COMPLETE]: No active ends in graph.");
  }
  const auto name_of_leaf = [](const Row& leaf) { return leaf.text("name", leaf.text("id")); };

  console::line("\n  Active ends:");
  for (std::size_t index = 0; index < leaves.size(); ++index)
    console::line("  [{}] {}", index + 1, name_of_leaf(leaves[index]));
  const Row* leaf = chosen_leaf(leaves, ask_line("\n  Enter number or name: "));
  if (!leaf) return console::line("[COMPLETE]: Could not identify that end.");
  retire(conversation.driver, leaf->text("id"), name_of_leaf(*leaf));
}

void candidates_command(Conversation& conversation, const std::string&) {
  if (!conversation.candidate_buffer.has_candidates()) {
    return console::line(
        "[*] No candidates accumulated yet this session.\n    Talk freely - the system will track recurring themes.");
  }
  const std::vector<HarvestedCandidate> ranked = conversation.candidate_buffer.get_ranked_candidates();
  console::line(format_candidates_for_display(ranked));
  const std::string prompt =
      build_candidates_prompt(ranked, text::join(lists::last(conversation.context_buffer, 3), " "));
  // The model only comments on the list. When it returns nothing, the error is printed and the
  // person can still choose.
  const std::string explanation = strip_llm_artifacts(call_llm_text(prompt, {.max_tokens = 400, .temperature = 0.5}));
  if (explanation.empty()) {
    console::line("[LLM ERROR]: no response from the model");
  } else {
    console::line("\nOrrivane > {}", explanation);
  }

  const std::vector<HarvestedCandidate> chosen = ask_for_candidates(ranked);
  if (chosen.empty()) return;
  console::line("\n[COMMITTING {} node(s) to graph...]", chosen.size());
  for (const HarvestedCandidate& candidate : chosen) commit(conversation, candidate);
  // Once for the whole batch, after the last commit.
  recalculate_holarchic_geometry(conversation.driver);
  console::line("[*] Geometry recalculated.");
}

void sync_command(Conversation& conversation, const std::string&) {
  console::line("[*] Realigning Manifold Ends...");
  // The ends are realigned first, so that the geometry is computed from the realigned graph.
  synchronize_manifold_ends(conversation.driver);
  recalculate_holarchic_geometry(conversation.driver);
}

void geometry_command(Conversation& conversation, const std::string&) {
  console::line("[*] Force-walking the Holarchic Tiers...");
  recalculate_holarchic_geometry(conversation.driver);
  run_geometric_audit(conversation.driver);
}

}  // namespace orrivane
