#include "vantage_engine/mediator.h"

#include <vector>

#include "engine/core/reply_code.h"
#include "graph_store/connection.h"
#include "graph_store/values.h"
#include "support/console.h"
#include "support/text.h"
#include "vantage_engine/phase_confirmation.h"
#include "vantage_engine/prompts.h"

namespace orrivane {
namespace {

constexpr std::size_t LOOKED_AT = 30;
constexpr std::size_t WINDOW = 20;

constexpr std::string_view CLOSED_MEANWHILE =
    "The case was closed while the mediator answered, so nothing of this turn is kept.";

bool is_closed(std::string_view phase) { return phase == "COMPLETE" || phase == "ABANDONED"; }

const Prompt& phase_instruction(std::string_view phase) {
  if (phase == "OPENING") return prompts::phase_opening;
  if (phase == "REFRAME") return prompts::phase_reframe;
  if (phase == "BRIDGE_DIALOGUE") return prompts::phase_bridge_dialogue;
  if (phase == "RATIFICATION") return prompts::phase_ratification;
  return prompts::phase_exploration;
}

/// The last 20 entries other than notices among the last 30 of the history, oldest first.
std::vector<Json> dialogue_window(const Json& session) {
  const Json history = _med_decode(session, "dialogue_history", Json::array());
  std::vector<Json> window;
  const std::size_t from = history.size() > LOOKED_AT ? history.size() - LOOKED_AT : 0;
  for (std::size_t at = from; at < history.size(); ++at) {
    if (json::text(history[at], "role") != "system") window.push_back(history[at]);
  }
  if (window.size() > WINDOW) window.erase(window.begin(), window.end() - WINDOW);
  return window;
}

std::string rendered(const std::vector<Json>& window) {
  std::string block;
  for (const Json& entry : window) {
    std::string label = json::text(entry, "contributor");
    if (label.empty()) label = json::text(entry, "role") == "gemini" ? "Mediator" : "System";
    block += fmt::format("{}: {}\n", label, json::text(entry, "content"));
  }
  return block;
}

struct Signal {
  std::string response;
  bool suggest_advance = false;
  bool reframe_ready = false;
  std::string candidate;
  bool unread = false;  ///< The reply's signal line was there but could not be read.
};

/// The signals that stand alone, each of which may carry the prompt's gloss or a reason after it ("SUGGEST_ADVANCE
/// (you believe the current phase is complete)"); "NONE" is a form of none.
enum class Signalled { SUGGEST_ADVANCE, REFRAME_READY };
const ReplyCodes<Signalled> SIGNALS{{Signalled::SUGGEST_ADVANCE, "SUGGEST_ADVANCE"},
                                    {Signalled::REFRAME_READY, "REFRAME_READY"}};

/// How a candidate says that there is none yet, besides the forms of none that any place may hold.
constexpr std::array<std::string_view, 6> NO_CANDIDATE{"No candidate",      "I don't have one", "I don’t have one",
                                                       "I do not have one", "Not yet",          "Not possible"};

constexpr std::string_view CANDIDATE = "CANDIDATE_MAXIM:";
/// What both parties are told of a signal that could not be read.
constexpr std::string_view UNREAD_SIGNAL =
    "The mediator's signal could not be read, so the case stays as it stood: no candidate maxim or step was taken from "
    "this reply.";

/// What one signal line gives, as a signal of its own: a code, a candidate, none, or unread.
struct SignalPlace {
  Given given = Given::UNREAD;
  std::optional<Signalled> code;
  std::string candidate;

  bool operator==(const SignalPlace&) const = default;
};

SignalPlace read_place(const ReplyPlace& place, std::string_view reply) {
  const std::string value = text::strip(place.value);
  if (!value.starts_with(CANDIDATE)) {
    const PlaceReading<Signalled> reading = SIGNALS.read(value);
    return {.given = reading.given, .code = reading.code};
  }
  // The candidate is a maxim of one sentence: a form of none is none, and a question, a sentence the reply was cut off
  // in or a refusal are no maxim to put to the parties.
  ReplyPlace maxim = place;
  maxim.value = text::strip(value.substr(CANDIDATE.size()));
  if (says_none(maxim.value, NO_CANDIDATE)) return {.given = Given::NONE};
  if (!gives_a_sentence(maxim, reply)) return {};
  return {.given = Given::CODE, .candidate = without_markup(maxim.value)};
}

/// The reply up to its first signal line, and what its signal lines signal: the mediator is asked for one, so lines
/// that signal different things signal nothing. The key is read as the prompt writes it, in capitals, under any markup,
/// and its value in one of the prompt's forms, with or without its gloss: "SUGGEST_ADVANCE", "REFRAME_READY", "NONE",
/// or "CANDIDATE_MAXIM: " and a maxim, which is taken unless it is a form of none ("n/a (none found)", "No candidate
/// yet — …"). Any other value is unread and leaves the session as it stood.
Signal read_signal(const std::string& reply) {
  Signal signal{.response = reply};
  const std::vector<ReplyPlace> places = reply_places(reply, "SIGNAL:", KeyCase::EXACT);
  if (places.empty()) return signal;
  signal.response = text::strip_right(std::string_view(reply).substr(0, places.front().begin));
  const SignalPlace first = read_place(places.front(), reply);
  const bool alike =
      std::ranges::all_of(places, [&](const ReplyPlace& place) { return read_place(place, reply) == first; });
  if (!alike || first.given == Given::UNREAD) {
    console::line("[MEDIATOR]: The reply's signal could not be read, so the session stays as it stood.");
    signal.unread = true;
    return signal;
  }
  if (first.given != Given::CODE) return signal;
  signal.candidate = first.candidate;
  signal.suggest_advance = first.code == Signalled::SUGGEST_ADVANCE;
  signal.reframe_ready = first.code == Signalled::REFRAME_READY;
  return signal;
}

std::string or_default(const Json& session, std::string_view key, std::string_view fallback) {
  return text::or_else(json::text(session, key), fallback);
}

}  // namespace

MediatorTurnResult mediation_web_turn(KuzuDriver& driver, const TextModel& call_llm_fn, std::string_view session_id,
                                      std::string_view contributor_tag, std::string_view message,
                                      std::string_view org_precedents) {
  const std::optional<Json> session = _med_load(driver, session_id);
  if (!session) return {.response = "Session not found.", .phase = "ERROR"};
  const std::string phase = or_default(*session, "phase", "OPENING");
  const std::string intake_report = json::text(*session, "intake_report");
  const std::string stored_reframe = json::text(*session, "reframe");
  const std::string party_a = or_default(*session, "stakeholder_a", "Party A");
  const std::string party_b = or_default(*session, "stakeholder_b", "Party B");
  const std::vector<Json> window = dialogue_window(*session);
  const std::string history_block = rendered(window);

  std::string reframe_block;
  if (phase == "REFRAME" && !stored_reframe.empty()) {
    reframe_block = fmt::format("\nYOUR PREPARED REFRAME (deploy this now):\n{}\n", stored_reframe);
  } else if (phase == "EXPLORATION" && stored_reframe.empty()) {
    reframe_block = prompts::reframe_readiness.fill();
  }
  const std::string organisation = org_precedents.empty()
                                       ? ""
                                       : fmt::format(
                                             "\nORG PRECEDENT LOG (prior verdicts for this collective — treat as "
                                             "background, do not cite directly):\n{}\n",
                                             org_precedents);
  const std::string prompt = prompts::mediator_turn.fill({
      {"party_a", party_a},
      {"party_b", party_b},
      {"intake_report", intake_report},
      {"brief_a", json::text(*session, "party_brief_a")},
      {"brief_b", json::text(*session, "party_brief_b")},
      {"organisation", organisation},
      {"phase_instruction", phase_instruction(phase).fill()},
      {"reframe", reframe_block},
      {"history", history_block},
      {"speaker", contributor_tag},
      {"message", text::replace(message, "'", "’")},
  });
  const std::string reply = call_llm_fn(prompt, {.max_tokens = 600, .temperature = 0.5});
  const Signal signal = read_signal(reply);

  {
    // The session may have gone, or been closed by a party, while the model was asked; a reply that the history
    // doesn't hold isn't given. The message and its reply go in together, so that the other party's turn never comes
    // between them.
    const auto held = driver.conn().lock();
    const std::optional<Json> now = _med_load(driver, session_id);
    if (!now) return {.response = "Session not found.", .phase = "ERROR"};
    if (!is_closed(phase) && is_closed(json::text(*now, "phase"))) {
      return {.response = std::string(CLOSED_MEANWHILE), .phase = "ERROR"};
    }
    // A call that gave nothing still keeps the party's message, so that the other party reads it, and no reply beside
    // it: an empty one is no line of the mediator's.
    std::vector<MediationHistoryEntry> turn{{.role = "party",
                                             .contributor = std::string(contributor_tag),
                                             .content = std::string(message),
                                             .phase = phase}};
    if (!text::is_blank(signal.response)) {
      turn.push_back({.role = "gemini", .content = signal.response, .phase = phase});
    }
    // Both parties read that the mediator's signal was not acted on, as the notices of the case tell them.
    if (signal.unread) turn.push_back({.role = "system", .content = std::string(UNREAD_SIGNAL), .phase = phase});
    // The turn is kept whole or not at all: a candidate without the turn that gave it, or without the sign-offs of
    // the wording before taken back, would be signed off by a party who never saw it.
    driver.conn().transaction([&] {
      _med_append_history(driver, session_id, turn);
      if (signal.candidate.empty()) return;
      _med_save(driver, session_id, {{"current_candidate", signal.candidate}});
      // While the parties have agreed on no wording, the candidate is the maxim that they sign off: a new one takes
      // back the sign-offs of the one before.
      if (json::text(*now, "agreed_maxim").empty()) take_back_sign_offs(driver, session_id, *now, signal.candidate);
    });
  }
  if (phase == "EXPLORATION" && stored_reframe.empty() && window.size() > 5) {
    _compute_reframe_async(driver, call_llm_fn, session_id, party_a, party_b, intake_report, history_block);
  }
  return {.response = signal.response,
          .phase = phase,
          .phase_objective = std::string(phase_objective(phase)),
          .suggest_advance = signal.suggest_advance,
          .reframe_ready = signal.reframe_ready,
          .candidate_maxim = signal.candidate};
}

void _compute_reframe_async(KuzuDriver& driver, const TextModel& call_llm_fn, std::string_view session_id,
                            std::string_view sa, std::string_view sb, std::string_view intake_report,
                            std::string_view history_block) {
  try {
    const std::string prompt = prompts::mediation_reframe.fill(
        {{"party_a", sa}, {"party_b", sb}, {"intake_report", intake_report}, {"history", history_block}});
    const std::string reframe = call_llm_fn(prompt, {.max_tokens = 300, .temperature = 0.4});
    if (!_med_save(driver, session_id, {{"reframe", reframe}})) throw std::runtime_error("the reframe was not saved");
  } catch (const std::exception& error) {
    console::line("[REFRAME COMPUTE ERROR]: {}", error.what());
  } catch (const UnpaidCall& unpaid) {
    // The turn that asks for it is kept and answered already; a reframe that nobody pays for waits for a later turn.
    console::line("[REFRAME COMPUTE ERROR]: {}", unpaid.reason);
  }
}

ObjectionResult submit_objection(KuzuDriver& driver, const TextModel& call_llm_fn, std::string_view session_id,
                                 std::string_view contributor_tag, std::string_view objection_text) {
  Json phase;
  {
    const auto held = driver.conn().lock();
    const std::optional<Json> session = _med_load(driver, session_id);
    if (!session) return {.ok = false, .acknowledgment = "Session not found."};
    phase = json::at(*session, "phase");
    Json objections = _med_decode(*session, "intake_objections", Json::array());
    objections.push_back({{"contributor", contributor_tag}, {"objection", objection_text}, {"timestamp", _med_now()}});
    // An objection that the store refused is not on record, so the mediator is not asked to acknowledge it.
    if (!_med_save(driver, session_id, {{"intake_objections", _json_dumps_safe(objections)}})) {
      return {.ok = false, .acknowledgment = "The mediation session could not be saved."};
    }
  }
  const std::string prompt =
      prompts::mediation_objection.fill({{"speaker", contributor_tag}, {"objection", objection_text}});
  std::vector<MediationHistoryEntry> entries{{.role = "objection",
                                              .contributor = std::string(contributor_tag),
                                              .content = fmt::format("OBJECTION: {}", objection_text),
                                              .phase = phase}};
  std::string acknowledgment;
  try {
    acknowledgment = call_llm_fn(prompt, {.max_tokens = 150, .temperature = 0.3});
  } catch (const UnpaidCall&) {
    // The objection is on record already, so the history that both parties read holds it too.
    _med_append_history(driver, session_id, entries);
    throw;
  }
  // An acknowledgment that never came is no line beside the objection, as a turn's reply is none.
  if (!text::is_blank(acknowledgment)) entries.push_back({.role = "gemini", .content = acknowledgment, .phase = phase});
  if (!_med_append_history(driver, session_id, entries)) return {.ok = false, .acknowledgment = "Session not found."};
  return {.ok = true, .acknowledgment = acknowledgment};
}

}  // namespace orrivane
