#include "terminal/loop.h"

#include "engine/core/measures.h"
#include "engine/dialogue/progress.h"
#include "engine/dialogue/waiting.h"
#include "engine/moral_test/integrity.h"
#include "inference/authorization.h"
#include "session/dialogue_state.h"
#include "support/guarded.h"
#include "support/text.h"
#include "terminal/adjudication.h"
#include "terminal/belief_exploration.h"
#include "terminal/commands.h"
#include "terminal/comparison_mode.h"
#include "terminal/explorer_gates.h"
#include "terminal/input.h"
#include "terminal/maxim_test.h"
#include "terminal/phases.h"
#include "terminal/prompts.h"
#include "terminal/routing.h"
#include "terminal/side_routes.h"
#include "terminal/utterance_gates.h"

namespace orrivane {
namespace {

/// Those still pursued: a completed or released one is no active project.
constexpr auto HEAVIEST_LEAVES = R"(
    MATCH (p:Project) WHERE p.weight > 0.05 AND coalesce(p.status, 'ACTIVE') = 'ACTIVE'
    RETURN p.name AS name, p.weight AS weight ORDER BY weight DESC LIMIT 5)";

constexpr auto STRONGEST_TENSIONS = R"(
    MATCH (a)-[t:TENSION]->(b) WHERE t.weight > 0.3
    RETURN a.name AS node1, b.name AS node2, t.weight AS weight ORDER BY weight DESC LIMIT 3)";

/// A turn is these, in this order, until one takes it.
// clang-format off
constexpr std::array GATES{
    slash_commands,
    plain_words,
    clean_utterance,
    search_request,
    premise_ratification,
    track_switch,
    adjudicate_alternative,
    manual_epistemic_break,
    explorer_narrative,
    explorer_review,
    record_turn,
    knowledge_gap,
    start_comparison,
    comparison_turn,
    // What kind of thing was said.
    control_exploration,
    classify_turn,
    small_talk,
    sense_strain,
    extract_entities,
    resonant_remark,
    factual_claim,
    structural_operation,
    project_initiation,
    explore_belief,
    // From a situation to a verdict.
    resume_moral_evaluation,
    confirm_rule,
    socratic_phases,
    maxim_test,
};
// clang-format on

Json opening_state(const std::string& contributor_tag) {
  Json state = _default_dialogue_state();
  state.erase("org_slots");  // The phases add the slots when they first need them.
  if (!contributor_tag.empty()) state["contributor_id"] = contributor_tag;
  state["stored_data"] = Json::parse(R"({
    "entities": [], "constraints": [], "timeline": "unspecified", "latent_end": "", "formal_maxim": "",
    "missing_information": [], "argument_trail": [], "settled_premises": [], "explorer_narrative": []})");
  return state;
}

std::string orientation_of(KuzuDriver& driver) {
  std::vector<std::string> projects = driver.conn().execute(HEAVIEST_LEAVES).texts("name");
  std::erase(projects, "");
  std::vector<std::string> tensions;
  for (const Row& row : driver.conn().execute(STRONGEST_TENSIONS)) {
    if (row.text("node1").empty() || row.text("node2").empty()) continue;
    tensions.push_back(fmt::format("{} <-> {} ({:.2f})", row.text("node1"), row.text("node2"), row.number("weight")));
  }
  return prompts::orientation.fill({
      {"projects", text::or_else(text::join(projects, ", "), "none")},
      {"tensions", text::or_else(text::join(tensions, ", "), "none detected")},
      {"ie", fmt::format("{:.3f}", calculate_system_ie(driver))},
  });
}

void orient(Conversation& conversation) {
  bool oriented = false;
  try {
    oriented = guarded("[ORIENTATION ERROR]: ", [&] {
      const std::string orientation = orientation_of(conversation.driver);
      console::line(orientation);
      conversation.context_buffer.push_back("[SYSTEM ORIENTATION]\n" + orientation);
    });
  } catch (const UnpaidCall& unpaid) {
    console::line("[!] {}", unpaid.reason);
  }
  if (!oriented) console::line("[*] Proceeding without formal orientation");
}

/// What the next line answers, if it answers anything: the first gate that waits for an answer reads it.
std::optional<Awaiting> awaited_answer(const Conversation& conversation) {
  const Json& state = conversation.dialogue_state;
  const std::optional<Waiting> waiting = what_waits(state);
  if (waiting && waiting->gate == Awaiting::PREMISE) return Awaiting::PREMISE;
  if (json::truthy(state, "in_e2_seeding")) return Awaiting::YES_OR_NO;
  if (json::truthy(state, "in_comparison_mode")) {
    const std::string phase = json::text(state, "comparison_phase", "collect");
    if (phase == "collect") return Awaiting::OPTIONS_GIVEN;
    if (phase == "restructure") return Awaiting::REASONS;
  }
  if (json::truthy(state, "in_epistemic_exploration") && json::truthy(state, "pending_epistemic_exit"))
    return Awaiting::WRAP_UP;
  if (waiting) return waiting->gate;
  return std::nullopt;
}

/// What a turn writes of the conversation before its first model call: the person's line, the aims harvested from it,
/// the flags that it set.
struct Kept {
  Json dialogue_state;
  std::vector<std::string> context_buffer;
  std::string full_context;
  OrderedMap<HarvestedCandidate> candidates;

  explicit Kept(const Conversation& conversation)
      : dialogue_state(conversation.dialogue_state),
        context_buffer(conversation.context_buffer),
        full_context(conversation.full_context),
        candidates(conversation.candidate_buffer.candidates) {}

  void restore(Conversation& conversation) && {
    conversation.dialogue_state = std::move(dialogue_state);
    conversation.context_buffer = std::move(context_buffer);
    conversation.full_context = std::move(full_context);
    conversation.candidate_buffer.candidates = std::move(candidates);
  }
};

/// The end of input at a question inside the turn ends only that turn: the person is back at the prompt, where the end
/// of input leaves.
GateOutcome take_turn(Conversation& conversation) {
  const Message message = collect_user_input();
  // A turn that nobody can pay for is not taken at all: no step's stand-in answers in the model's place, and nothing
  // that the turn wrote before its first call stays.
  read_older_waiting(conversation.dialogue_state, conversation.orrivane_mode);
  Kept before(conversation);
  try {
    if (!confirm_sending(message, awaited_answer(conversation))) return GateOutcome::END_TURN;
    Turn turn{.raw_msg = message.text};
    for (const Gate gate : GATES) {
      if (const GateOutcome outcome = gate(conversation, turn); outcome != GateOutcome::PASS) return outcome;
    }
  } catch (const EndOfInput& closed) {
    console::line("\n[*] Question left unanswered ({}); nothing more was done with that message.", closed.what());
  } catch (const UnpaidCall& unpaid) {
    std::move(before).restore(conversation);
    console::line("\n[!] {} Nothing was done with that message.", unpaid.reason);
  } catch (const GraphError& error) {
    // A graph that could not be read is no empty one: the turn says so, and stands as if it had not been taken.
    std::move(before).restore(conversation);
    console::line("\n[!] The graph could not be read: {} Nothing was done with that message.", error.what());
  }
  return GateOutcome::END_TURN;
}

}  // namespace

void chat_with_orrivane_engine(KuzuDriver& driver, const ManifoldMap& fen_embeddings, Track orrivane_mode,
                               const std::string& contributor_tag) {
  console::line("\n{0:=<60}\n      ORRIVANE ENGINE: SOCRATIC DIALOGUE (v4.1)\n{0:=<58}", "");
  Conversation conversation{.driver = driver,
                            .fen_embeddings = fen_embeddings,
                            .orrivane_mode = orrivane_mode,
                            .contributor_tag = contributor_tag,
                            .dialogue_state = opening_state(contributor_tag),
                            .suppressed_entities = _load_suppressed_entities(),
                            .candidate_buffer = CandidateBuffer(embedding_model(), fen_embeddings)};
  console::line("[*] CANDIDATE BUFFER: Active (session harvest enabled)");
  orient(conversation);
  conversation.ie_history = {get_integrity_metrics(driver).integrity_entropy};

  while (take_turn(conversation) != GateOutcome::LEAVE) {
  }
}

}  // namespace orrivane
