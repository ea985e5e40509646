/*
 * Takes a group from questions at the console to a rated trade-off matrix and, if a project name
 * was given, to a database that can be shown again later. One command gathers names, graphs and
 * options in turn, stopping at the first step that leaves too few, then checks readiness, runs the
 * assessment, prints the matrix and offers ratification and contestation. The other command reads
 * a kept project back, prints its state and derives the next step from it. Participants and the
 * project record hold bare pointers into drivers, so those drivers must stay alive in the
 * command's own scope until the last question is answered.
 */
#include "terminal/collective_commands.h"

#include <filesystem>
#include <map>
#include <set>
#include <utility>

#include "engine/collective/collective_assessment.h"
#include "engine/collective/project_files.h"
#include "engine/collective/rights.h"
#include "engine/organisation/member_key.h"
#include "engine/organisation/person_name.h"
#include "engine/socratic/answer.h"
#include "inference/authorization.h"
#include "project_store/driver.h"
#include "project_store/reads.h"
#include "project_store/records.h"
#include "support/console.h"
#include "support/text.h"
#include "terminal/graph_names.h"
#include "terminal/input.h"

namespace orrivane {
namespace {

// Built by repeating a string because the line character takes several bytes in UTF-8, so the
// count-and-char constructor of std::string could not make it.
const std::string RULE = text::repeat("─", 62);

// The pointer to member chooses which text is collected. Going through a set folds repeats, so the
// sizes taken by callers count distinct options, not records: three assessments of one option give
// one entry.
template <class Record>
std::set<std::string> texts_of(const std::vector<Record>& records, std::string Record::*field) {
  std::set<std::string> found;
  for (const Record& record : records) found.insert(record.*field);
  return found;
}

/// The stored verdict as its code; one computed now, once, formatted. A stored verdict that the latest ratings could
/// no longer give is still shown, with why it may be out of date.
std::string verdict_text(Connection& conn, const std::string& project_id, const OptionContestation& contestation) {
  const std::string& stored = contestation.rights_verdict;
  const std::string& option = contestation.option_name;
  try {
    // Computed even when a verdict is already stored, because only the present rights can tell
    // whether the stored one has lapsed.
    const ProjectRights rights = compute_project_rights_verdict(conn, project_id, option);
    if (!stored.empty()) {
      const std::optional<std::string> lapsed = why_stored_verdict_lapsed(rights);
      if (!lapsed) return stored;
      return fmt::format("{} — from an earlier assessment; none can be given now: {}", stored, *lapsed);
    }
    // Nothing is written when no verdict could be judged, so the stored field stays empty and the
    // next display tries again.
    if (!rights.judged()) return "none yet — " + why_no_verdict(rights);
    // Reached only while the stored verdict is empty, so an earlier verdict is never overwritten
    // here. Once this is written, later displays take the stored branch above and show the bare
    // code instead of the formatted text.
    update_rights_verdict(conn, project_id, option, name_of(rights.verdict));
    return format_collective_rights_verdict(rights);
  } catch (const std::exception& error) {
    // A failed recomputation must not hide a verdict already on record, so the stored one is shown
    // without the check for lapsing. Only an option with nothing stored shows the error.
    if (!stored.empty()) return stored;
    return fmt::format("could not compute ({})", error.what());
  }
}

// Prints from the state that the caller has already read. The connection is needed only for the
// contested options, whose verdicts may be computed and written while they are being shown.
void show_state(Connection& conn, const std::string& project_id, const std::string& name, const ProjectState& state) {
  console::line("\n{}\n  PROJECT: {}\n{}", RULE, name, RULE);
  console::line("\n  Participants ({}):", state.participants.size());
  for (const ProjectParticipant& participant : state.participants) {
    const std::string& role = participant.role;
    console::line("    – {}{}", participant.name, role.empty() ? "" : "  [" + role + "]");
  }
  if (state.options.empty()) {
    console::line("\n  No options recorded (run /collective to add options).");
  } else {
    console::line("\n  Options under deliberation ({}):", state.options.size());
    for (const ProjectOption& option : state.options) {
      const std::string& description = option.description;
      console::line("    · {}{}", option.name, description.empty() ? "" : " — " + description);
    }
  }
  if (state.ratified.empty()) {
    console::line("\n  No decisions ratified yet.");
  } else {
    console::line("\n  Ratified decisions ({}):", state.ratified.size());
    for (const RatifiedDecision& decision : state.ratified) {
      const std::string& rationale = decision.rationale;
      console::line("    ✓ {}{}", decision.option_name, rationale.empty() ? "" : " — " + rationale);
      console::line("      (ratified {})", text::first(decision.ratified_at, 10));
    }
  }
  if (!state.contestations.empty()) {
    console::line("\n  Contested — rights analysis ({}):", state.contestations.size());
    for (const OptionContestation& contestation : state.contestations) {
      const std::string verdict = verdict_text(conn, project_id, contestation);
      console::line("    ⚑ {}  [contested by {}]", contestation.option_name, contestation.contested_by);
      if (!contestation.reason.empty()) console::line("      Reason: {}", contestation.reason);
      console::line("      Rights verdict: {}", verdict);
    }
  }
  if (state.assessments_done.empty()) {
    console::line("\n  No assessments recorded yet.");
  } else {
    // Assessments arrive one per record, so they are regrouped under their option before printing.
    // The map orders the options by name, and within an option the entries keep the order of the
    // records.
    std::map<std::string, std::vector<std::string>> by_option;
    for (const AssessmentDone& assessment : state.assessments_done) {
      by_option[assessment.option].push_back(fmt::format("{} ({})", assessment.person, assessment.verdict));
    }
    console::line("\n  Assessments on record:");
    for (const auto& [option, entries] : by_option) {
      console::line("    {}:", option);
      for (const std::string& entry : entries) console::line("      – {}", entry);
    }
  }
}

// Works from the option names alone: an assessed option is open while it is neither ratified nor
// contested. With A, B and C assessed, A ratified and B contested, one option is open.
void show_next_step(const ProjectState& state) {
  const std::set<std::string> ratified = texts_of(state.ratified, &RatifiedDecision::option_name);
  const std::set<std::string> contested = texts_of(state.contestations, &OptionContestation::option_name);
  std::size_t open = 0;
  for (const std::string& option : texts_of(state.assessments_done, &AssessmentDone::option)) {
    open += ratified.contains(option) || contested.contains(option) ? 0 : 1;
  }
  console::line();
  // Stands apart from the chain below, so a contested option is announced as well as any next
  // step.
  if (!contested.empty()) {
    console::line("  ⚑ {} option(s) contested — rights verdict", contested.size());
    console::line("  shown above. Ratify or re-contest based on that verdict.");
  }
  // The order of these branches matters: open options come before any claim of completion. When
  // none is open but something is contested, no branch prints, and the notice above is the only
  // guidance.
  if (open > 0) {
    console::line("  Next step: {} option(s) assessed but not yet resolved.", open);
    console::line("  Run /collective to review the trade-off matrix, then ratify or contest.");
  } else if (!state.participants.empty() && state.assessments_done.empty()) {
    console::line("  Next step: no assessments recorded yet.");
    console::line("  Run /collective with the participant names to begin.");
  } else if (!ratified.empty() && contested.empty()) {
    console::line("  All options resolved. Project decisions are complete.");
  }
  console::line("{}\n", RULE);
}

/// The graph that the name reaches, as the organisation menu lists it. Throws as `PersonName::read`.
Path graph_of(std::string_view name) { return graph_named(PersonName::read(name)); }

/// A line typed at `question`, asked again while it is a command: none runs until this one ends, and none is a
/// name, a reason or a choice. Throws EndOfInput, which ends the command.
std::string answer(std::string_view question) {
  for (;;) {
    std::string typed = console::ask_line(question);
    if (!TypedLine(typed).is_a_command()) return typed;
    console::line("  “{}” is a command, and none runs until this one ends: type your answer, or press Enter to skip.",
                  text::strip(typed));
  }
}

/// The graphs of the names typed, each opened anew; nothing when fewer than two can be read.
std::optional<std::vector<std::shared_ptr<KuzuDriver>>> open_graphs(const std::vector<std::string>& names,
                                                                    std::vector<CollectiveParticipant>& participants) {
  // These shared pointers own the drivers that the participants refer to, and they are returned so
  // that the caller can keep them alive. When nothing is returned, the participants filled in so
  // far must not be used.
  std::vector<std::shared_ptr<KuzuDriver>> drivers;
  std::vector<std::string> loaded;
  for (const std::string& name : names) {
    // Stands outside the try below, so a throw from here leaves the function instead of skipping
    // the name. The names from ask_participant_names have already passed the refusal check.
    const Path path = graph_of(name);
    // Tested before opening, so that a mistyped name is reported as having no graph and never
    // reaches get_driver.
    if (!std::filesystem::exists(path)) {
      console::line("  [!] No graph found for '{}' at {} — skipping.", name, path.string());
      continue;
    }
    try {
      drivers.push_back(get_driver(path));
      // Holds a bare pointer, valid only as long as the driver is. It is added after the driver
      // has opened, so a graph that fails to open leaves no participant behind.
      participants.push_back({.name = name, .driver = drivers.back().get()});
      loaded.push_back(name);
    } catch (const std::exception& error) {
      console::line("  [!] Could not open graph for '{}': {} — skipping.", name, error.what());
    }
  }
  // Counted again because names may have been skipped above: three names with one missing graph go
  // on as two, while two names with one missing graph end the command.
  if (participants.size() < 2) {
    console::line("[*] Fewer than 2 valid participants found. Cancelled.\n");
    return std::nullopt;
  }
  console::line("  Participants loaded: {}\n", text::join(loaded, ", "));
  return drivers;
}

// The first blank name ends the list, even at option 1, and then the result is empty. The minimum
// of two is left for the caller to check. A blank description is kept as it is.
std::vector<DecideOption> ask_options() {
  console::line("  Enter options to compare (blank name to finish):");
  std::vector<DecideOption> options;
  for (int number = 1;; ++number) {
    std::string name = answer(fmt::format("  Option {} name: ", number));
    if (name.empty()) break;
    options.push_back(
        {.name = std::move(name), .desc = answer(fmt::format("  Option {} description (optional): ", number))});
  }
  return options;
}

// Lists a person's empty boughs without their prefix: "BOUGH_A" and "BOUGH_B" become "A, B". A
// person with no entry, or with no empty bough, gets the caller's fallback text instead.
std::string empty_domains(const CollectiveReadiness& readiness, const std::string& name, std::string_view none) {
  const GraphReadiness* own = readiness.by_person.find(name);
  std::vector<std::string> domains;
  for (const std::string& bough : own ? own->empty_boughs : std::vector<std::string>{}) {
    domains.push_back(text::replace(bough, "BOUGH_", ""));
  }
  return domains.empty() ? std::string(none) : text::join(domains, ", ");
}

/// False when the run must not go ahead.
bool ready_to_assess(const CollectiveReadiness& readiness) {
  // One blocked person stops the run for the whole group. Nobody is asked whether to go on, and
  // gaps are not listed in that case.
  if (!readiness.blocked.empty()) {
    console::line(
        "\n  [!] Assessment blocked — the following participants have no relevant commitments wired in their graph:");
    for (const std::string& name : readiness.blocked) {
      console::line("    – {}: empty in {}", name, empty_domains(readiness, name, "all domains"));
    }
    console::line("\n  Ask them to build their graph with /explore before running a collective assessment.\n");
    return false;
  }
  // With neither blocks nor gaps the run goes on without a question; gaps alone leave the decision
  // to the person at the console.
  if (readiness.gap_persons.empty()) return true;
  console::line("\n  [~] Graph gaps detected for: {}", text::join(readiness.gap_persons, ", "));
  for (const std::string& name : readiness.gap_persons) {
    console::line("    – {}: no wiring in {}", name, empty_domains(readiness, name, ""));
  }
  if (!ask_yes("  Proceed with gaps? Results will be provisional. (y/n): ")) {
    console::line("  Cancelled.\n");
    return false;
  }
  console::line();
  return true;
}

/// Of the options that everyone's assessment rated: a mean without someone would speak for fewer people.
void show_best_and_fairest(const std::vector<TradeOffRow>& matrix) {
  // Holds pointers into the matrix rather than copies, which lets the comparison of addresses
  // below tell whether both searches found the same row.
  std::vector<const TradeOffRow*> whole;
  std::vector<std::string> partial;
  for (const TradeOffRow& row : matrix) {
    if (row.rated_by_all()) {
      whole.push_back(&row);
    } else {
      partial.push_back("'" + row.option + "'");
    }
  }
  // Both searches return the end iterator for an empty range, and dereferencing that would be
  // undefined, so they run only when some row was rated by everyone.
  if (!whole.empty()) {
    // The first star reaches the pointer in the list and the second the row itself. On equal means
    // the earlier row wins, and likewise on equal spreads below. With A at mean 0.5 and spread
    // 0.3, and B at mean 0.2 and spread 0.1, A is best and B is fairest.
    const TradeOffRow& best = **std::ranges::max_element(whole, std::less<>(), &TradeOffRow::mean_score);
    const TradeOffRow& fairest = **std::ranges::min_element(whole, {}, &TradeOffRow::std_score);
    if (&best == &fairest) {
      console::line("  '{}' has the highest mean score and most proportional burden.", best.option);
    } else {
      console::line("  Highest mean score:        '{}'", best.option);
      console::line("  Most proportional burden:  '{}'", fairest.option);
    }
  }
  if (!partial.empty()) {
    console::line("  {} {} not rated for everyone, so {} compared for the highest mean or the fairest burden.",
                  text::join(partial, ", "), partial.size() == 1 ? "was" : "were",
                  partial.size() == 1 ? "it is not" : "they are not");
  }
}

void show_trade_offs(const CollectiveAssessment& assessment) {
  console::line("\n{}\n  COLLECTIVE DECIDE — TRADE-OFF MATRIX\n{}", RULE, RULE);
  // Sorting pointers leaves the assessment's own matrix in its order and copies no row.
  std::vector<const TradeOffRow*> rows;
  for (const TradeOffRow& row : assessment.trade_off_matrix) rows.push_back(&row);
  // A row that nobody could rate has no mean to stand on, so it comes last rather than at a mean of 0.
  std::ranges::stable_sort(rows, [](const TradeOffRow* one, const TradeOffRow* other) {
    // When just one of the two has scores, that one comes first. Rows with means 0.2, none and 0.5
    // are therefore printed as 0.5, 0.2, none.
    if (one->scores.empty() != other->scores.empty()) return other->scores.empty();
    return one->mean_score > other->mean_score;
  });
  const auto listed = [](const std::vector<std::string>& names, const std::string& name) {
    return std::ranges::find(names, name) != names.end();
  };
  for (const TradeOffRow* row : rows) {
    const bool dominated = listed(assessment.pareto_dominated, row->option);
    console::line("\n  {}{}", row->option, dominated ? "  [DOMINATED]" : "");
    if (row->scores.empty()) {
      console::line("  Mean: none   Spread: none — nobody's assessment could rate it");
    } else {
      console::line("  Mean: {:+.3f}   Spread: ±{:.3f}{}", row->mean_score, row->std_score,
                    row->unrated_by.empty() ? "" : "   (of those who could rate it)");
    }
    // Copied out of the row because its scores are keyed by person, while the display orders
    // people by score.
    std::vector<std::pair<std::string, double>> people(row->scores.begin(), row->scores.end());
    // Ascending, so the person with the lowest score heads the list. The stable sort keeps the
    // row's own order among equal scores.
    std::ranges::stable_sort(people, {}, &std::pair<std::string, double>::second);
    for (const auto& [person, score] : people) {
      std::string flags = listed(row->disproportionate, person) ? "  ◄ disproportionate burden" : "";
      if (listed(row->vetoed_by, person)) flags += "  [HARD_VETO]";
      // A null pointer means that no count of left-out ratings is recorded for this person, and
      // then no note is added.
      if (const std::size_t* unread = row->ratings_left_out.find(person)) {
        flags += fmt::format("  ({} of the ratings could not be read and are left out)", *unread);
      }
      console::line("    {} {:+.3f}{}", text::pad_right(person, 22), score, flags);
    }
    // People without a score are missing from the loop above, so they are listed here; otherwise
    // the mean would seem to cover everyone.
    for (const std::string& person : row->unrated_by) {
      console::line("    {} not rated — the assessment could not rate it, so it is in no score here",
                    text::pad_right(person, 22));
    }
  }
  console::line("\n{}", RULE);
  if (assessment.pareto_dominated.empty()) {
    console::line("  No option is Pareto-dominated — genuine trade-offs exist.");
  } else {
    console::line("  Pareto-dominated (strictly worse than an alternative for all):");
    // Judged over the whole matrix, not per option: a single missing rating in any row adds the
    // qualifier to every dominated option listed.
    const bool partly = std::ranges::any_of(assessment.trade_off_matrix,
                                            [](const TradeOffRow& row) { return !row.unrated_by.empty(); });
    for (const std::string& option : assessment.pareto_dominated) {
      console::line("    – {}{}", option, partly ? "  (for all who rated both)" : "");
    }
  }
  show_best_and_fairest(assessment.trade_off_matrix);
  console::line();
}

/// The option as entered, matched ignoring case.
const DecideOption* entered(const std::vector<DecideOption>& options, const std::string& typed) {
  const auto found = std::ranges::find_if(
      options, [&](const DecideOption& option) { return text::lower(option.name) == text::lower(typed); });
  return found == options.end() ? nullptr : &*found;
}

// Asks two separate questions, each once: a blank line skips one, and an unknown name is reported
// without asking again. The records are saved under the option's name as entered earlier, not as
// typed here, so that they match the recorded option.
void ratify_and_contest(Connection& conn, const std::string& project_id, const std::vector<DecideOption>& options) {
  console::line("  Ratify a decision? Enter option name to record it,\n  or press Enter to leave open.");
  if (const std::string typed = answer("  > "); !typed.empty()) {
    if (const DecideOption* option = entered(options, typed)) {
      // The rationale is asked for while the arguments are evaluated, so if input ends at that
      // question the save is never called and nothing is ratified.
      save_ratified_decision(conn, project_id, option->name,
                             answer(fmt::format("  Rationale for '{}' (optional): ", option->name)));
      console::line("  [Ratified: '{}' recorded in project DB]\n", option->name);
    } else {
      console::line("  [!] '{}' not found in option set — not ratified.\n", typed);
    }
  }
  console::line("  Contest an option? Enter option name to flag it for rights\n  analysis, or press Enter to skip.");
  if (const std::string typed = answer("  > "); !typed.empty()) {
    if (const DecideOption* option = entered(options, typed)) {
      // Asked in a statement of its own because C++ leaves the order of evaluating arguments open;
      // inside the call below, the reason might be asked for before the name.
      const std::string by = text::or_else(answer("  Who is contesting (name): "), "unknown");
      save_contested_decision(conn, project_id, option->name, by, answer("  Reason for contestation: "));
      console::line("  [Contested: '{}' flagged — rights analysis\n   required before this option can be ratified.]\n",
                    option->name);
    } else {
      console::line("  [!] '{}' not found in option set.\n", typed);
    }
  }
}

/// The names typed, trimmed and without blanks; nothing, said, when fewer than two are given.
std::optional<std::vector<std::string>> ask_participant_names() {
  const std::string typed = answer("  Participant names (comma-separated): ");
  if (typed.empty()) {
    console::line("[*] No participants entered. Cancelled.\n");
    return std::nullopt;
  }
  std::vector<std::string> names;
  for (const std::string& piece : text::split(typed, ",")) {
    std::string name = person_name(piece);
    // Exact repeats are dropped silently, and this must come before the closeness check, which
    // would otherwise be asked about a name against itself. "A, B, , A" gives two names.
    if (name.empty() || std::ranges::find(names, name) != names.end()) continue;
    // A refused name cancels the whole command instead of being left out, so the group is never
    // assessed with someone silently missing.
    if (const std::optional<std::string> why = person_name_refusal(name)) {
      console::line("[!] {} Cancelled.\n", *why);
      return std::nullopt;
    }
    // One person is one participant, however the name is typed: one graph's ends weighed once.
    if (const std::optional<std::string> taken = too_close_to(names, name)) {
      console::line("[!] {} Cancelled.\n", too_close_message(*taken));
      return std::nullopt;
    }
    names.push_back(std::move(name));
  }
  // Counted after blanks and repeats are gone, so "A, A" is one participant and is not enough.
  if (names.size() < 2) {
    console::line("[*] At least 2 participants required. Cancelled.\n");
    return std::nullopt;
  }
  return names;
}

/// Opens the project of that name, with the participants and options recorded, so that each rating is saved as it
/// comes. A project that can't be opened is said, and the run goes on without saving.
void open_project(const std::string& project_name, const std::vector<CollectiveParticipant>& participants,
                  const std::vector<DecideOption>& options, std::optional<ProjectDriver>& pd, ProjectRecord& project) {
  try {
    // Filled in place because the caller owns the driver. The caller also reads an empty value as
    // nothing being kept, which is why the refusals below reset it.
    pd.emplace(named_project_file(project_name));
    // The file is found through the project's name, and another project may already be kept in it.
    // This is checked before anything is recorded, so the two are not mixed.
    if (const std::optional<std::string> other = other_project_kept_in(pd->conn(), project_name)) {
      pd.reset();
      console::line(
          "  [!] The project '{}' is already kept under that name's key — results will not be saved. Give "
          "the new project another name.\n",
          *other);
      return;
    }
    // This name, not the typed one, is used for both the participant lookup and the upsert, so
    // that both concern the same project.
    const std::string kept = kept_project_name(pd->conn(), project_name);
    const std::vector<std::string> taken = participants_named_in(pd->conn(), kept);
    // Every participant is checked before the first upsert, so a clash on the last name does not
    // leave the earlier ones recorded.
    for (const CollectiveParticipant& participant : participants) {
      if (const std::optional<std::string> other = too_close_to(taken, participant.name)) {
        pd.reset();
        console::line("  [!] {} The project keeps that participant — results will not be saved.\n",
                      too_close_message(*other));
        return;
      }
    }
    // Points into the driver held by the caller, so the record may be used only while that driver
    // stays open. The project id follows in a separate step that can throw.
    project.conn = &pd->conn();
    project.project_id = upsert_project(pd->conn(), kept);
    for (const CollectiveParticipant& participant : participants) {
      upsert_participant(pd->conn(), project.project_id, participant.name, graph_of(participant.name).string());
    }
    for (const DecideOption& option : options) upsert_option(pd->conn(), project.project_id, option.name, option.desc);
    console::line("  [Project '{}' ready — results will be saved]\n", project_name);
  } catch (const std::exception& error) {
    console::line("  [!] Could not open project DB: {} — results will not be saved.\n", error.what());
  }
}

/// Runs the assessment, and on a failure offers to run it again with the same participants and options, so that
/// nothing typed is lost; nothing once the person declines.
std::optional<CollectiveAssessment> assess_while_wanted(const std::vector<DecideOption>& options,
                                                        const std::vector<CollectiveParticipant>& participants,
                                                        const std::string& situation, const ProjectRecord& project) {
  while (true) {
    console::line("  Running assessments for {} participants × {} options...\n  This may take several minutes.\n",
                  participants.size(), options.size());
    try {
      // Success leaves the loop here; after a failure, only a yes to the question below starts
      // another round with the same arguments.
      return assess_options_collective(options, participants, situation, project);
    } catch (const std::exception& error) {
      console::line("\n[!] Collective assessment failed: {}\n", error.what());
    }
    if (!ask_yes("  Try the assessment again? (y/n): ")) return std::nullopt;
  }
}

}  // namespace

void collective_command(Conversation& conversation, [[maybe_unused]] const std::string& argument) {
  // Checked here because the entry for this command in the command table names no track, so the
  // dispatcher lets it through in either mode.
  if (conversation.is_organisation()) {
    console::line("[*] /collective is only available in Individual mode.\n");
    return;
  }
  console::line("\n  COLLECTIVE DECIDE — Group option assessment\n");
  const std::optional<std::vector<std::string>> names = ask_participant_names();
  if (!names) return;
  std::vector<CollectiveParticipant> participants;
  // Must stay in scope to the end of the command even though it is not read again after the check:
  // it keeps alive the drivers that the participants point to.
  const auto drivers = open_graphs(*names, participants);
  if (!drivers) return;
  const std::vector<DecideOption> options = ask_options();
  if (options.size() < 2) {
    console::line("[*] At least 2 options required. Cancelled.\n");
    return;
  }
  const std::string situation = answer("\n  Decision context (optional): ");
  const std::string project_name = answer("  Project name for saving results (optional): ");

  // Only once the model has answered: a run refused before it keeps nothing. What was typed is kept then, for a run
  // that the check stops as well; a check that got no answer keeps it only for a run that goes ahead.
  std::optional<ProjectDriver> pd;
  // Declared after the driver, and so destroyed before it, because its connection points into that
  // driver.
  ProjectRecord project;
  // Without a project name this starts out true, which turns both calls of keep into no-ops and
  // leaves the driver empty.
  bool kept = project_name.empty();
  const auto keep = [&] {
    // The exchange sets the flag before opening, so the project is opened at most once, even if
    // opening it fails. If the check was answered, the first call below opens it and the second
    // does nothing; if not, only a run that goes ahead opens it.
    if (!std::exchange(kept, true)) open_project(project_name, participants, options, pd, project);
  };
  try {
    console::line("  Checking graph readiness for all participants...");
    const CollectiveReadiness readiness = check_collective_readiness(options, participants, situation);
    // Comes before the test of readiness, because that test may return and what was typed would
    // then be lost.
    if (readiness.answered()) keep();
    if (!ready_to_assess(readiness)) return;
    keep();
    const std::optional<CollectiveAssessment> assessment =
        assess_while_wanted(options, participants, situation, project);
    if (!assessment) return;
    show_trade_offs(*assessment);
  } catch (const UnpaidCall&) {
    // The line above gives the reason; this one says what became of the run.
    console::line(
        "\n[!] /collective stopped: nobody pays for the model's calls that it needs, as the line above says. "
        "{}\n",
        pd ? fmt::format("The participants and options are kept in the project '{}'.", project_name)
           : "Nothing of it was kept.");
    return;
  }
  // Both parts are tested because the connection is set before the id: it is null when no project
  // was named or the name was refused, and the id is still empty if recording the project threw.
  if (project.conn != nullptr && !project.project_id.empty())
    ratify_and_contest(*project.conn, project.project_id, options);
  // Runs whenever a project is open at this point, whether or not anything was ratified or
  // contested.
  if (pd) pd->checkpoint();
}

void project_command([[maybe_unused]] Conversation& conversation, const std::string& argument) {
  std::string name = argument;
  if (name.empty()) name = answer("  Project name: ");
  if (name.empty()) {
    console::line("[*] No project name provided.\n");
    return;
  }
  // Uses the same function as the saving side, so a given name leads to the same file in both
  // commands.
  const Path path = named_project_file(name);
  if (!std::filesystem::exists(path)) {
    console::line("[*] No project DB found for '{}' at {}\n", name, path.string());
    return;
  }
  // These three are declared outside the try because the display after it needs them, with the
  // driver still open.
  std::optional<ProjectDriver> pd;
  std::string project_id;
  ProjectState state;
  try {
    pd.emplace(path);
    // The name is bound as a parameter, so quotes in it cannot alter the query. The match on the
    // stored name is exact, so a file can exist and still hold no project under the name as typed.
    const std::optional<Row> found =
        pd->conn().execute("MATCH (p:QrvProject) WHERE p.name = $n RETURN p.id AS id LIMIT 1", {{"n", name}}).single();
    if (!found) {
      console::line("[*] Project '{}' not found in DB.\n", name);
      return;
    }
    project_id = found->text("id");
    state = get_project_state(pd->conn(), project_id);
  } catch (const std::exception& error) {
    console::line("[!] Could not read project '{}': {}\n", name, error.what());
    return;
  }
  // Outside the try because a failing verdict is handled for each option within the display. A
  // verdict stored meanwhile does not appear in this copy of the state, which does no harm, as the
  // next step looks only at option names and participants.
  show_state(pd->conn(), project_id, name, state);
  show_next_step(state);
}

}  // namespace orrivane
