/*
 * Runs a two-stage exploration: an interview that gathers a narrative, then a review of the
 * candidates drawn from it, whose approved ones are written to the graph. `explore_command` opens
 * the interview, `explorer_narrative` records answers and asks the next question, `distil` turns
 * the narrative into candidates, and `explorer_review` applies the person's verdicts through
 * `Review`. What must outlast a turn is kept in `dialogue_state`: `in_graph_seeding` marks the
 * first stage, `in_e2_seeding` the second, and `distil` lowers the one before it raises the other.
 * Approvals gather there too, and are written together once the last candidate is settled.
 */
#include "terminal/explorer_gates.h"

#include "engine/audit/entity_monitor.h"
#include "engine/core/reply_code.h"
#include "engine/core/settings.h"
#include "engine/dialogue/waiting.h"
#include "engine/graph_building/distillation.h"
#include "engine/graph_building/explorer.h"
#include "engine/graph_building/operational_extraction.h"
#include "engine/socratic/answer.h"
#include "support/clock.h"
#include "support/console.h"
#include "support/text.h"
#include "terminal/input.h"
#include "terminal/prompts.h"

namespace orrivane {
namespace {

const Json& stored(const Json& state) { return json::at(state, "stored_data"); }
Transcript narrative_of(const Json& state) { return json::list(stored(state), "explorer_narrative").get<Transcript>(); }
std::string author_of(const Json& state) { return json::text(stored(state), "explorer_contributor_id"); }

// Keeps both speakers' words in the order spoken. The next question, the distillation and the
// operational extraction all read this one list.
void record(Json& state, Speaker speaker, const std::string& words) {
  state["stored_data"]["explorer_narrative"].push_back(TranscriptTurn{speaker, words});
}

/// Shows the explorer's question as it came. True when it has heard enough.
bool show_question(Json& state, std::string_view reply) {
  // The depth counts the questions shown, the opening one included. Its old value is needed below,
  // since depth 0 also leaves out the blank line before the first question.
  const auto depth = static_cast<int>(json::integer(state, "seeding_depth"));
  const std::string question = text::strip(text::replace(reply, NARRATIVE_COMPLETE, ""));
  record(state, Speaker::EXPLORER, question);
  state["seeding_depth"] = depth + 1;
  console::line("{}Explorer > {}\n", depth == 0 ? "" : "\n", question);
  // Tests the raw reply, because `question` has already lost the marker.
  return reply_closes_with(reply, NARRATIVE_COMPLETE);
}

// Only the opening question is asked with the existing nodes; `ask_next` leaves the list empty.
ExplorerOptions options_for(const Conversation& conversation, std::vector<ExistingNode> existing = {}) {
  return {.name = conversation.contributor_tag, .existing_nodes = std::move(existing)};
}

/// The explorer's next question, when the model gives one: a turn that it leaves unanswered is not counted, and the
/// person's words stay in the narrative. True when it has heard enough.
bool ask_next(Conversation& conversation, std::string_view input) {
  Json& state = conversation.dialogue_state;
  // The narrative already ends with `input` here, because `explorer_narrative` records the answer
  // before it asks for the next question.
  const std::optional<std::string> reply = explorer_reply(
      input, narrative_of(state), static_cast<int>(json::integer(state, "seeding_depth")), options_for(conversation));
  if (reply) return show_question(state, *reply);
  console::line(
      "\n[EXPLORER]: No reply came from the model just now. What you wrote is kept: go on, or type "
      "‘ready’ to work with what you have told.\n");
  return false;
}

// Pads nothing itself: the title and each section must bring their own side bars and fill the 52
// columns of the rule between them. Sections are parted by a divider.
void print_box(std::string_view title, const std::vector<std::string>& sections) {
  const std::string rule = text::repeat("─", 52);
  console::line("┌{0}┐\n{1}\n├{0}┤\n{2}\n└{0}┘\n", rule, title, text::join(sections, "\n├" + rule + "┤\n"));
}

void print_summary(const E2WriteSummary& summary) {
  std::vector<std::string> counts;
  const auto add = [&](std::string_view label, int value) {
    // The inner width is 2 + 14 + 2 + 34 = 52 columns, the same as the rule in `print_box`, so a
    // change to either field width must keep that sum.
    counts.push_back(fmt::format("│  {:<14}: {:<34}│", label, value));
  };
  add("Nodes created", summary.nodes_created);
  if (summary.nodes_updated != 0) add("Nodes updated", summary.nodes_updated);
  add("Pillar mapped", summary.basal_mappings);
  if (summary.errors != 0) add("Errors", summary.errors);
  print_box("│  E2 COMPLETE                                         │",
            {text::join(counts, "\n"), "│  Run /graph to view your updated graph.            │"});
}

void print_details(const OperationalSummary& summary) {
  if (summary.projects_updated == 0) return;
  console::line("  [+] Operational details extracted:");
  for (const OperationalDetail& detail : summary.detail_lines) {
    std::vector<std::string> parts;
    // One task and two blockers give "1 task, 2 external requirements". A count of zero is left
    // out, and a detail with neither prints no line.
    for (const auto& [count, noun] : {std::pair{detail.tasks, "task"}, {detail.blockers, "external requirement"}}) {
      if (count > 0) parts.push_back(fmt::format("{} {}{}", count, noun, count == 1 ? "" : "s"));
    }
    if (!parts.empty()) console::line("      {} — {}", detail.name, text::join(parts, ", "));
  }
  console::line();
}

/// One turn's view of the candidates under review.
struct Review {
  // Both members are references and the struct is built anew for a turn, so progress has to be
  // written to `state` to last until the next one.
  Json& state;
  KuzuDriver& driver;

  std::size_t index() const { return json::integer(state, "e2_current_idx"); }
  std::size_t total() const { return json::list(state, "e2_candidates").size(); }
  std::size_t approved() const { return json::list(state, "e2_approved").size(); }
  // Needs `index()` below `total()`. `distil` opens the review only with at least one candidate,
  // and `present_or_write` ends it once the index reaches the total.
  E2Candidate current() const { return json::list(state, "e2_candidates").at(index()).get<E2Candidate>(); }

  // The candidate is copied to the approved list before the index moves, since `current()` follows
  // the index. The refinement count belongs to one candidate, so it starts again at 0.
  void _e2_advance(bool approve) {
    if (approve) state["e2_approved"].push_back(current());
    state.update({{"e2_current_idx", index() + 1}, {"e2_refinement_depth", 0}});
  }

  void present_or_write() {
    if (index() >= total()) return _write_and_exit();
    _e2_present_candidate(current(), index(), total());
  }

  // Replaces the current candidate in place and leaves the index alone, so a later approval takes
  // the refined version. The candidate is shown again only when it meets the precision test; until
  // then the person sees just the Explorer's words and can go on refining.
  void refine(std::string_view remark) {
    const std::optional<RefinedCandidate> refined =
        refinement_reply(current(), remark, transcript_text(narrative_of(state)));
    if (!refined) {
      return console::line(
          "\n[E2]: No reply came from the model just now, so ‘{}’ is as it was. Say it again, or "
          "approve (y), skip or done.\n",
          current().name.value_or(""));
    }
    state["e2_candidates"][index()] = refined->candidate;
    state["e2_refinement_depth"] = json::integer(state, "e2_refinement_depth") + 1;
    console::line("\nExplorer > {}\n", refined->voice);
    if (refined->candidate.precision_met())
      _e2_present_candidate(refined->candidate, index(), total(), /*proposed=*/true);
  }

  void _write_and_exit() {
    // The flag goes down before the write. If the write throws, the next turn doesn't come back to
    // a review whose index is already past the last candidate.
    state["in_e2_seeding"] = false;
    if (approved() == 0) return console::line("\n[E2]: No ends approved. Nothing written to graph.\n");
    console::line("\n[E2]: Writing to graph…");
    const E2WriteSummary summary = run_e2_graph_write(candidates_in(json::list(state, "e2_approved")),
                                                      json::text(state, "e2_session_tag"), driver, author_of(state));
    print_summary(summary);
    // The details are looked for only among nodes that this write created; a write that merely
    // updated nodes skips the step.
    if (!summary.created_nodes.empty())
      print_details(run_e2_operational_extraction(narrative_of(state), summary.created_nodes, driver));
  }
};

void distil(Conversation& conversation) {
  Json& state = conversation.dialogue_state;
  const Transcript narrative = narrative_of(state);
  const std::string exchanges = std::to_string(std::ranges::count(narrative, Speaker::USER, &TranscriptTurn::role));
  print_box(fmt::format("│  NARRATIVE COLLECTED ({} exchanges){:{}}│", exchanges, "", 22 - exchanges.size()),
            {"│  Analysing your ends…                               │"});
  console::line("[E2]: Running distillation pass…");
  const auto existing = json::list(stored(state), "explorer_existing_nodes").get<std::vector<ExistingNode>>();
  // No value means that the model gave no reply, and the state stays untouched. An empty list is a
  // reply without candidates, and it closes the interview.
  const std::optional<std::vector<E2Candidate>> distilled =
      distilled_candidates(narrative, existing, conversation.member());
  if (!distilled) {
    // The narrative stays open, so that it can be distilled again.
    return console::line(
        "[E2]: No reply came from the model just now, so no Branches were drawn from the conversation. It is all "
        "kept: type ‘ready’ to try again, or ‘done’ to leave.");
  }
  const std::vector<E2Candidate>& found = *distilled;
  // From here on the interview is over, even when nothing was found. The session tag is fixed now
  // and read again when the approved candidates are written, perhaps many turns later.
  state.update({{"in_graph_seeding", false},
                {"seeding_depth", 0},
                {"e2_session_tag", clock::format_local("ORRIVANE_%Y%m%d%H%M%S")}});
  if (found.empty()) return console::line("[E2]: Distillation returned no candidates. Run /explore to try again.");
  state.update({{"in_e2_seeding", true},
                {"e2_candidates", found},
                {"e2_current_idx", 0},
                {"e2_approved", Json::array()},
                {"e2_refinement_depth", 0}});
  console::line("[E2]: Found {} candidate end(s) to review.\n", found.size());
  Review{state, conversation.driver}.present_or_write();
}

/// The depth menu hears only its choices, an empty line as the configured depth, and a cancel, which ends /explore
/// before it begins: nothing then. A line of content is asked again and kept, with the limit that is then chosen, so
/// that no line typed there is lost; a line that speaks to the program ("Done.", "Go for it.") is asked again alone.
std::optional<std::pair<int, std::string>> ask_depth() {
  const OrderedMap<int> limits{{"1", 8}, {"2", 11}, {"3", 14}};
  std::string kept;
  for (;;) {
    const std::string answer = ask_line(">>> ");
    if (answer.empty()) return std::pair<int, std::string>{engine_settings().e1_max_exchanges, kept};
    const Heard heard = hear(answer, AnswerGate::DEPTH_MENU);
    // The result of the lookup is dereferenced unchecked, so each word that the DEPTH_MENU gate
    // reports as its own needs an entry in `limits`.
    if (heard.is == Said::OWN_WORD) return std::pair<int, std::string>{*limits.find(heard.word), kept};
    if (heard.is == Said::CANCEL) {
      console::line("[EXPLORER]: Cancelled: no exploration was begun, and nothing was written to your graph.");
      return std::nullopt;
    }
    if (heard.is != Said::CONTENT) {
      console::line(
          "  That reads as an answer, not as a choice: say 1, 2 or 3, press Enter for the default depth, or "
          "cancel.");
      continue;
    }
    kept = text::strip(text::join(std::vector<std::string>{kept, answer}, " "));
    console::line(
        "  Say 1, 2 or 3, or press Enter for the default depth. What you wrote is kept as your first answer "
        "to the Explorer.");
  }
}

}  // namespace

// Prints its notice whenever it returns true, so call it only where a new dialogue is about to be
// turned away.
bool explorer_holds_the_turns(const Conversation& conversation) {
  const Json& state = conversation.dialogue_state;
  if (!json::truthy(state, "in_graph_seeding") && !json::truthy(state, "in_e2_seeding")) return false;
  console::line("[*] Already in Explorer mode. Continue the conversation, or type 'done' to exit.");
  return true;
}

// The state is first changed after the depth is chosen, so a cancel at the menu leaves the
// dialogue as it was.
void explore_command(Conversation& conversation, const std::string&) {
  if (explorer_holds_the_turns(conversation)) return;
  Json& state = conversation.dialogue_state;
  const std::vector<ExistingNode> existing = _get_existing_nodes(conversation.driver, conversation.member());
  console::line(prompts::explorer_depth.fill());
  const std::optional<std::pair<int, std::string>> depth = ask_depth();
  if (!depth) return;
  const auto& [limit, kept] = *depth;

  // The Explorer's questions take the next answers, so none of them can settle what the dialogue offered.
  state.update({{"in_graph_seeding", true}, {"seeding_depth", 0}});
  withdraw_premise(state);
  // Starts an empty narrative in place of any earlier one. This must come before `show_question`,
  // which appends the opening question to it.
  state["stored_data"].update({{"explorer_narrative", Json::array()},
                               {"explorer_contributor_id", conversation.member()},
                               {"explorer_existing_nodes", existing},
                               {"e1_limit", limit}});
  console::line(prompts::explorer_banner.fill());
  // The result is dropped: the opening question can't lead to a distillation, even if its reply
  // carries the closing marker.
  show_question(state, run_explorer_turn("", narrative_of(state), 0, options_for(conversation, existing)));
  if (kept.empty()) return;
  // What was typed at the menu is the first answer to the Explorer, as if typed now.
  console::line("You > {}", kept);
  // The kept text goes through the ordinary gate, so it is recorded, counted and answered like any
  // other turn.
  Turn first{.raw_msg = kept, .user_input = kept};
  explorer_narrative(conversation, first);
}

// At most one branch applies, since `distil` ends the interview before it opens the review. Ends
// already approved in a review are unwritten as well, because the write waits for the last
// candidate.
void say_what_leaving_drops(const Conversation& conversation) {
  const Json& state = conversation.dialogue_state;
  if (json::truthy(state, "in_graph_seeding")) {
    const auto answers = std::ranges::count(narrative_of(state), Speaker::USER, &TranscriptTurn::role);
    console::line(
        "[EXPLORER]: Leaving drops the exploration and its narrative ({} answer{}); nothing was written to "
        "your graph.",
        answers, answers == 1 ? "" : "s");
  } else if (json::truthy(state, "in_e2_seeding")) {
    console::line("[E2]: Leaving drops the candidate ends still to review; none of them was written to your graph.");
  }
}

GateOutcome explorer_narrative(Conversation& conversation, Turn& turn) {
  Json& state = conversation.dialogue_state;
  if (!json::truthy(state, "in_graph_seeding")) return GateOutcome::PASS;
  const Heard heard = hear(turn.user_input, AnswerGate::EXPLORER_QUESTION);
  // Ends the stage but leaves the narrative in `stored_data`, where the next `/explore` replaces
  // it.
  const auto end = [&](std::string_view said) {
    state.update({{"in_graph_seeding", false}, {"seeding_depth", 0}});
    console::line("[EXPLORER]: {}", said);
  };
  if (heard == Heard{.is = Said::OWN_WORD, .word = "done"}) {
    end("Session ended. Nothing written to graph.");
  } else if (heard == Heard{.is = Said::OWN_WORD, .word = "ready"}) {
    distil(conversation);
  } else if (heard.is == Said::CANCEL) {
    end("Cancelled: the exploration ended, and nothing was written to your graph.");
  } else if (heard.is != Said::CONTENT) {
    // A whole request ("Give me a sec.", "What do you mean?") or a command is no answer to record.
    console::line(
        "[EXPLORER]: “{}” asks something of the dialogue and is no answer to the Explorer's question, so nothing was "
        "recorded. Answer it, say ready to distil what was found, done to leave, or cancel.",
        text::strip(turn.user_input));
  } else {
    // Read before `ask_next`, which raises the depth when a question is shown. With a limit of 8,
    // the opening question makes the depth 1 and the eighth answer finds it at 8, if every reply
    // came. Read afterwards, the seventh answer would already count as the last.
    const bool last_exchange = json::integer(state, "seeding_depth", 1) >=
                               json::integer(stored(state), "e1_limit", engine_settings().e1_max_exchanges);
    // Recorded before the model is asked, so the answer is part of the narrative sent and is kept
    // when no reply comes.
    record(state, Speaker::USER, turn.user_input);
    const bool heard_enough = ask_next(conversation, turn.user_input);
    run_entity_monitor(turn.user_input, conversation.driver, conversation.suppressed_entities, author_of(state));
    // At the limit the distillation runs even if `ask_next` got no reply. If it fails too, the
    // depth stays at the limit, so the next answer starts another try.
    if (heard_enough || last_exchange) distil(conversation);
  }
  return GateOutcome::END_TURN;
}

GateOutcome explorer_review(Conversation& conversation, Turn& turn) {
  if (!json::truthy(conversation.dialogue_state, "in_e2_seeding")) return GateOutcome::PASS;
  Review review{conversation.dialogue_state, conversation.driver};
  Heard heard = hear(turn.user_input, AnswerGate::EXPLORER_CANDIDATE);
  // Captures `heard` by reference, so the reset to CONTENT below is seen by the later tests. With
  // one end approved, "approve all" then matches no command and reaches `refine` as a remark.
  const auto is = [&](std::string_view word) { return heard.is == Said::OWN_WORD && heard.word == word; };
  if (is("done") || is("exit")) {
    console::line("[E2]: Exited. Your narrative is preserved; nothing written to graph.");
    // Ends approved so far go unwritten too, since only `_write_and_exit` writes them.
    review.state["in_e2_seeding"] = false;
    return GateOutcome::END_TURN;
  }
  // All are approved at once only after two were one by one; before that the words are a change like any other.
  if ((is("approve all") || is("approveall")) && review.approved() < 2) heard = {.is = Said::CONTENT};
  // Starts at the current candidate, so ends skipped earlier stay out.
  if (is("approve all") || is("approveall")) {
    while (review.index() < review.total()) review._e2_advance(/*approve=*/true);
  } else if (is("approve") || heard.is == Said::CONSENT) {
    review._e2_advance(/*approve=*/true);
    // Equality, not "at least", shows the hint once: the third approval makes the count 3. It is
    // also left out when no candidate remains.
    if (review.approved() == 2 && review.index() < review.total()) {
      console::line(
          "[E2]: You’ve approved 2 ends. Type ‘approve all’ to accept remaining candidates as-is, or continue "
          "reviewing one by one.\n");
    }
  } else if (is("skip")) {
    // The name is printed before the index moves; afterwards `current()` would be the next
    // candidate, or lie past the end.
    console::line("[E2]: Skipping ‘{}’.\n", review.current().name.value_or(""));
    review._e2_advance(/*approve=*/false);
  } else if (heard.is == Said::CANCEL) {
    // A cancel here lets go of one candidate and the review goes on, whereas in the interview it
    // ends the whole exploration.
    console::line("[E2]: Cancelled: ‘{}’ is let go, not written.\n", review.current().name.value_or(""));
    review._e2_advance(/*approve=*/false);
  } else if (heard.is != Said::CONTENT) {
    // A line of answers, or a yes or a no with words of its own, asks for no change.
    console::line(
        "\n[E2]: That is neither an approval nor a change, so ‘{}’ is as it was. Say y to approve it, skip, "
        "done, or what to change.\n",
        review.current().name.value_or(""));
    return GateOutcome::END_TURN;
  } else {
    review.refine(turn.user_input);
    return GateOutcome::END_TURN;
  }
  // Reached only by the branches that settled a candidate; the others have returned, as the index
  // hasn't moved.
  review.present_or_write();
  return GateOutcome::END_TURN;
}

}  // namespace orrivane
