/*
 * Takes an idea through three steps: it is scored against the ends, refused or offered at the
 * gate, and welded as a Leaf. The two entry points differ in where the idea comes from: one
 * distils and repairs an exploration, the other takes a declared project as given. Each step runs
 * only when the one before it succeeded, so no weld is attempted before the person has agreed. An
 * exploration for a moral evaluation leaves this path after scoring and writes its outcome to the
 * dialogue state instead.
 */
#include "engine/audit/promotion.h"

#include "engine/audit/charitable_weld.h"
#include "engine/core/field_of_force.h"
#include "engine/core/manifold_upkeep.h"
#include "engine/core/proximity.h"
#include "engine/socratic/distiller.h"
#include "engine/socratic/yes_or_no.h"
#include "physics/incoherence.h"
#include "physics/verdict.h"
#include "support/clock.h"
#include "support/console.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr std::string_view PERSON_TAG = "Person:";
// The node's name is cut to this many words; the full text still appears in the closing message.
constexpr std::size_t NAME_WORDS = 6;

/// What the gate says, by where the idea came from.
struct Wording {
  std::string_view heading;
  // Printed only on a refusal at the veto limit. The offer, question and declined texts belong to
  // ideas that scored below it.
  std::string_view advice;
  std::string_view offer;
  std::string_view question;
  std::string_view declined;
};

constexpr Wording OF_EXPLORATION{
    " [METABOLIC PROMOTION: EPISTEMIC DISTILLATION]",
    "  Consider refining the idea through further exploration or moral analysis.",
    "  This idea could be welded to the graph as a Project node.",
    "  Weld this construct to the manifold? (y/n): ",
    "[NOTED]: The idea remains in the Socratic record only.",
};

constexpr Wording OF_PROJECT{
    " [METABOLIC PROMOTION: PROJECT INITIATION]",   "  Consider refining the project scope.",
    "  This project could be welded to the graph.", "  Weld this project to the manifold? (y/n): ",
    "[NOTED]: Project creation declined.",
};

struct Idea {
  // A reference, so the Wording must outlive the Idea; both entry points pass a constant from this
  // file.
  const Wording& wording;
  std::string formal_maxim;
  std::string latent_end;
  std::string topic;
  std::string category;
};

// The window is cut before the lines are filtered: if 4 of the last 10 lines have other tags, the
// distiller gets 6, not 10.
std::string exploration_text(const std::vector<std::string>& context_buffer, std::size_t window) {
  const auto takes_part = [](const std::string& line) {
    return text::starts_with_any(line, {PERSON_TAG, "Explorer:"});
  };
  return text::join(lists::filter(lists::last(context_buffer, window), takes_part), "\n");
}

// Searches the whole buffer, not just the window, so it can return a line that the distiller did
// not see.
std::string last_person_line(const std::vector<std::string>& context_buffer) {
  const auto lines =
      lists::filter(context_buffer, [](const std::string& line) { return line.starts_with(PERSON_TAG); });
  return lines.empty() ? "" : text::strip(text::after(lines.back(), PERSON_TAG));
}

/// Fills in what the model left as its template had it.
DistilledMaxim repaired(DistilledMaxim distilled, const std::string& topic, const std::string& last_line) {
  // One leftover placeholder is enough to replace the whole maxim. The topic is preferred, then
  // the person's last line.
  if (text::contains_any(distilled.formal_maxim, {"[action]", "[condition]"})) {
    if (!topic.empty()) {
      distilled.formal_maxim = fmt::format("One ought to pursue {} as a reflective project", topic);
    } else {
      // With neither a topic nor a line the maxim becomes empty, which the caller reports as a
      // failed distillation.
      distilled.formal_maxim = last_line.empty() ? "" : "One ought to explore: " + text::first(last_line, 80);
    }
  }
  if (text::is_one_of(distilled.latent_end, {"", "the underlying goal"})) {
    // Falls back in turn on the topic, the start of the last line and a fixed phrase, so the
    // latent end is not left empty.
    distilled.latent_end = text::or_else(topic, text::or_else(text::first(last_line, 60), "epistemic inquiry"));
  }
  return distilled;
}

/// Nothing when the maxim could not be embedded.
std::optional<double> score_of(KuzuDriver& driver, const Idea& idea, const ManifoldMap& ends) {
  // The empty first argument, padded with = to a width of 60, draws the rule above and below.
  console::line("\n{0:=<60}\n{1}\n > LATENT END:   {2}\n > FORMAL MAXIM: {3}\n{0:=<60}", "", idea.wording.heading,
                idea.latent_end, idea.formal_maxim);
  const ImpactMap forces = calculate_teleological_impact(idea.formal_maxim, ends);
  // This map, with the total as its only entry, is taken to mean that no forces were found. It has
  // to be caught here, or the gate would judge a score that says nothing about the idea.
  if (forces == ImpactMap{{std::string(TOTAL_IE), 1.0}}) {
    console::line("[PROMOTION ABORTED]: The maxim could not be scored.");
    return std::nullopt;
  }
  console::line("[TIMER]: Starting physics calculation (I_E computation)...");
  // A monotonic clock, so that a change of the system time cannot distort the duration.
  const clock::Seconds start = clock::monotonic();
  const double score = compute_executive_incoherence(forces, &driver).score;
  console::line("[TIMER]: Physics completed in {:.2f}s", (clock::monotonic() - start).count());
  return score;
}

void record_grounding(const Idea& idea, double score, Json& dialogue_state) {
  const std::string_view label = coherence_label(score);
  // Only the label is kept, not the score itself.
  dialogue_state["epistemic_grounding_result"] = {{"epistemic_maxim", idea.formal_maxim},
                                                  {"latent_end", idea.latent_end},
                                                  {"ie_label", label},
                                                  {"source", "epistemic_exploration"}};
  // Replaces "moral_grounding", so a later exploration goes to the gate unless it is marked that
  // way again.
  dialogue_state["epistemic_context"] = "standalone";
  dialogue_state["epistemic_grounding_done"] = true;
  dialogue_state["in_maxim_discovery"] = true;
  dialogue_state["pending_moral_resume"] = true;

  console::line("\n── EPISTEMIC GROUNDING COMPLETE {}", text::repeat("─", 40));
  console::line("  Distilled epistemic maxim: \"{}\"", idea.formal_maxim);
  console::line("  Coherence: {}", label);
  console::line(text::repeat("─", 57));
  console::line("\nRespond to return to the moral evaluation.");
}

bool passes_gate(const Idea& idea, double score, const ManifoldMap& ends) {
  // The same bound as in coherence_label: a score exactly at the limit is refused, so the label
  // printed further down is either high coherence or moderate tension.
  if (score >= IE_VETO_LIMIT) {
    console::line("\n[METABOLIC GATE]: This construct introduces significant tension.");
    console::line("  It cannot be welded in its current form.");
    console::line(idea.wording.advice);
    return false;
  }
  // Serves only to name the nearest anchor for the person; the ranking has no part in the
  // decision.
  const std::vector<Proximity> ranking = get_proximity_ranking(idea.formal_maxim, ends);
  console::line("\n[METABOLIC GATE]: This construct shows {} with your manifold.", coherence_label(score));
  if (!ranking.empty()) console::line("  Nearest anchor: {}", end_with_kind(ranking.front().id));
  console::line("\n{}", idea.wording.offer);
  // Starts as false, so that the end of input falls through to the declined message.
  bool accepted = false;
  try {
    accepted = ask_yes_or_no(idea.wording.question);
  } catch (const EndOfInput&) {
    // The end of input answers no to this question alone.
  }
  if (!accepted) console::line(idea.wording.declined);
  return accepted;
}

bool weld_idea(KuzuDriver& driver, const Idea& idea, const ManifoldMap& ends, std::string_view contributor) {
  const std::string subject = text::or_else(idea.latent_end, idea.topic);
  // A subject such as "Build a small garden for the whole street" is named "Build a small garden
  // for the".
  const WeldRequest request{.entity = text::join(lists::first(text::words(subject), NAME_WORDS), " "),
                            .category = idea.category,
                            .description = idea.formal_maxim,
                            .contributor = std::string(contributor)};
  // Cancelling and failing look alike here; either way the geometry is left alone.
  if (!create_project_with_charitable_weld(driver, request, ends).success) {
    console::line("\n[PROMOTION ABORTED]: Weld cancelled or failed.");
    return false;
  }
  // Has to follow the weld, so that the new Leaf is counted in the geometry.
  recalculate_holarchic_geometry(driver);
  console::line("\n[PROMOTION COMPLETE]: '{}' is now part of your Kingdom of Ends.", subject);
  return true;
}

}  // namespace

std::string_view coherence_label(double score) {
  // Each limit belongs to the band above it: a score equal to the soft limit is already moderate
  // tension.
  if (score < IE_SOFT_LIMIT) return "HIGH COHERENCE";
  return score < IE_VETO_LIMIT ? "MODERATE TENSION" : "SIGNIFICANT TENSION";
}

bool attempt_metabolic_promotion(KuzuDriver& driver, const std::vector<std::string>& context_buffer,
                                 Json& dialogue_state, const ManifoldMap& fen_embeddings,
                                 std::string_view contributor) {
  // The state must hold exploration_max_depth, since at() throws without it.
  const std::string exploration = exploration_text(context_buffer, dialogue_state.at("exploration_max_depth"));
  if (exploration.empty()) return false;
  // The topic is passed without a default, so that a missing one lets repaired fall back on the
  // person's own words.
  const DistilledMaxim distilled = repaired(
      call_distiller(exploration), json::text(dialogue_state, "exploration_topic"), last_person_line(context_buffer));
  if (text::is_one_of(distilled.formal_maxim, {"", "MISSING"})) {
    console::line(
        "\n[DISTILLATION FAILED]: No principle could be distilled from the exploration: the model call failed or its "
        "reply could not be used. What was said stays in this conversation; nothing was added to the graph.");
    return false;
  }

  const std::string topic = json::text(dialogue_state, "exploration_topic", "Theoretical Inquiry");
  const Idea idea{OF_EXPLORATION, distilled.formal_maxim, distilled.latent_end, topic, "Epistemic: " + topic};
  const std::optional<double> score = score_of(driver, idea, fen_embeddings);
  if (!score) return false;
  // Checked before the gate, so the veto limit does not apply: a maxim above it is recorded too,
  // labelled as significant tension.
  if (json::text(dialogue_state, "epistemic_context") == "moral_grounding") {
    record_grounding(idea, *score, dialogue_state);
    return true;
  }
  return passes_gate(idea, *score, fen_embeddings) && weld_idea(driver, idea, fen_embeddings, contributor);
}

bool attempt_metabolic_promotion_direct(KuzuDriver& driver, const DeclaredProject& project,
                                        const ManifoldMap& fen_embeddings, std::string_view contributor) {
  // With no category, a project on the topic "Garden" gets the category "Project: Garden".
  const Idea idea{OF_PROJECT, project.formal_maxim, project.latent_end, project.topic,
                  "Project: " + text::or_else(project.category, project.topic)};
  const std::optional<double> score = score_of(driver, idea, fen_embeddings);
  // Tests whether there is a score, not its value: 0.0 goes on to the gate.
  return score && passes_gate(idea, *score, fen_embeddings) && weld_idea(driver, idea, fen_embeddings, contributor);
}

}  // namespace orrivane
