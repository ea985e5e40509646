#include "vantage_engine/terminal_mediation.h"

#include <optional>

#include "graph_store/connection.h"
#include "graph_store/upsert.h"
#include "support/ansi.h"
#include "support/clock.h"
#include "support/console.h"
#include "support/json.h"
#include "support/number.h"
#include "support/text.h"
#include "vantage_engine/bridge_synthesis.h"
#include "vantage_engine/registry.h"

namespace orrivane {
namespace {

constexpr auto NO_PROPOSAL =
    "[MEDIATION]: No bridge proposal came back from the model. The session was left as it stood.";
constexpr auto NO_MAXIM = "[MEDIATION]: The model's proposal named no bridge maxim. The session was left as it stood.";
constexpr auto UNREAD_MAXIM =
    "[MEDIATION]: The model's proposal gave no one bridge maxim that could be read (two of them, a question or a cut "
    "sentence). The session was left as it stood.";
constexpr auto RESPONSE_CHOICES = "  (A) Accept    (R) Reject    (E) Edit the proposed maxim";
constexpr auto VOTE_AGAIN = "  Say A to accept, R to reject or E to edit the proposed maxim.";
constexpr auto EDIT_RECORDED = "Edit recorded. Both groups must ratify before the CI test.";

/// The verdicts of a maxim that passed its test, on either track.
constexpr std::array TESTED_VERDICTS{"APPROVED", "PERMITTED", "SOFT_FAIL", "COEXISTS"};

const std::string DOUBLE_RULE = text::repeat("═", 60);
const std::string LIGHT_RULE = text::repeat("─", 60);

std::string in_quotes(std::string_view text) { return fmt::format("\"{}\"", text); }

/// Shows the choices for a party's answer to the candidate and reads it: "A", "R" or "E". Any other line, a word such
/// as "accept" or an empty one, is no answer and is asked again, so that nothing is recorded that the party didn't
/// choose.
std::string ask_vote(std::string_view party) {
  console::line("\n{}{}{}", ansi::CYAN, LIGHT_RULE, ansi::RESET);
  console::line("\n  {} — respond to this proposal:", ansi::styled(ansi::BOLD, party));
  console::line(RESPONSE_CHOICES);
  return console::ask_choice(fmt::format("\n  [{}] >>> ", party), {"A", "R", "E"}, VOTE_AGAIN);
}

void show_candidate(std::string_view candidate) { console::line("\n  Current candidate:\n  {}", in_quotes(candidate)); }

/// The edited maxim; empty when the party keeps the candidate.
std::string ask_edit() {
  console::line("\n  Enter revised maxim (Enter to keep as-is):");
  return console::ask_line("  >>> ");
}

std::string ask_reason(std::string_view party) {
  console::line("\n  What specifically doesn’t work for {}?", party);
  return console::ask_line(fmt::format("  [{}] >>> ", party));
}

/// Where a party's rejection goes, and to whom the session goes next.
struct Handover {
  const char* rejection_column;
  std::string other;
};

Handover handover_of(std::string_view party, const std::string& a, const std::string& b) {
  if (party == a) return {"rejection_reason_a", b};
  return {"rejection_reason_b", a};
}

// Opening a session.

std::vector<RegistryEntry> tested_maxims(KuzuDriver& driver) {
  std::vector<RegistryEntry> tested;
  for (RegistryEntry& entry : get_maxim_registry(driver)) {
    if (!entry.contributor.empty() && text::is_one_of(entry.verdict, TESTED_VERDICTS)) {
      tested.push_back(std::move(entry));
    }
  }
  return tested;
}

/// Lists the maxims under `title` and reads the choice; nothing, printed, when the answer names none of them.
std::optional<RegistryEntry> choose_maxim(const std::vector<RegistryEntry>& maxims, std::string_view title,
                                          std::string_view question) {
  console::line("\n  {}\n", ansi::styled(ansi::BOLD, title));
  for (std::size_t at = 0; at < maxims.size(); ++at) {
    const RegistryEntry& entry = maxims[at];
    console::line("  [{:02}] [{}] {}  ({})", at + 1, text::pad_right(entry.contributor, 20),
                  text::first(entry.maxim, 70), entry.verdict);
  }
  const std::optional<std::int64_t> number = number::parse_integer(console::ask_line(question));
  if (!number) {
    console::line("[MEDIATION]: Invalid input.");
    return std::nullopt;
  }
  if (*number < 1 || std::cmp_greater(*number, maxims.size())) {
    console::line("[MEDIATION]: Invalid selection.");
    return std::nullopt;
  }
  return maxims[static_cast<std::size_t>(*number - 1)];
}

std::string maxim_id_of(const RegistryEntry& entry) { return entry.ts == 0 ? "" : std::to_string(entry.ts); }

/// Offers the sessions that await the tag. True when one was taken up, and so the command is done.
bool resumed_waiting(KuzuDriver& driver, const TextModel& call_llm_fn, std::string_view contributor_tag) {
  const std::vector<PendingMediation> waiting = get_pending_mediation_sessions(driver, contributor_tag);
  if (waiting.empty()) return false;
  console::line("\n  {}", ansi::styled(ansi::YELLOW, "Open session(s) pending your response:"));
  for (std::size_t at = 0; at < waiting.size(); ++at) {
    const PendingMediation& pending = waiting[at];
    // The round that the party would answer, and when the session was opened, which tells apart two of one pair.
    const std::string opened =
        clock::format_local("%d %b %H:%M:%S", clock::Time(std::chrono::milliseconds(pending.created_at)));
    console::line("  [{}] {} ↔ {}  —  Round {}  —  opened {}", at + 1, pending.stakeholder_a, pending.stakeholder_b,
                  pending.round + 1, opened);
    if (!text::is_blank(pending.candidate)) console::line("      {}", in_quotes(text::first(pending.candidate, 70)));
  }
  console::line("  [N] Start a new session instead");
  const std::string answer = text::upper(console::ask_line("\n>>> Resume (number) or new (N)? "));
  if (answer == "N") return false;
  const std::optional<std::int64_t> number = number::parse_integer(answer);
  if (!number || *number < 1 || std::cmp_greater(*number, waiting.size())) {
    console::line("[MEDIATION]: Invalid choice — starting new session.");
    return false;
  }
  _resume_mediation_session(driver, call_llm_fn, contributor_tag, waiting[static_cast<std::size_t>(*number - 1)]);
  return true;
}

// Resuming a session that awaits the party.

/// What a resume reads of a saved session.
struct ResumedCase {
  std::string stakeholder_a;
  std::string stakeholder_b;
  std::string maxim_a_text;
  std::string maxim_b_text;
  std::int64_t round = 1;   ///< The round that the resume runs: the one after those answered.
  std::string objections;   ///< Each party's recorded rejection, a line each.
  std::string candidate;    ///< The bridge maxim last stored.
  std::string accepted_by;  ///< The party who accepted `candidate` and handed it on; empty in a session saved before.
};

/// Who accepted the stored candidate, of the parties that the session keeps as accepting it.
std::string accepting_party(const Json& ratifications, const ResumedCase& resumed) {
  const Json accepted = kuzu_safe_json_loads(ratifications, Json::object());
  for (const std::string& party : {resumed.stakeholder_a, resumed.stakeholder_b}) {
    if (json::truthy(accepted, party)) return party;
  }
  return "";
}

/// Nothing, printed, when the session can't be read or is gone.
std::optional<ResumedCase> load_resumed(KuzuDriver& driver, std::string_view session_id) {
  std::optional<Row> row;
  try {
    row = driver.session()
              .run(
                  "MATCH (m:MediationSession) WHERE m.id = $sid RETURN m.stakeholder_a AS stakeholder_a, "
                  "m.stakeholder_b AS stakeholder_b, m.maxim_a_text AS maxim_a_text, m.maxim_b_text AS maxim_b_text, "
                  "m.current_candidate AS current_candidate, m.round AS round, m.status AS status, "
                  "m.rejection_reason_a AS rejection_reason_a, m.rejection_reason_b AS rejection_reason_b, "
                  "m.ratifications AS ratifications",
                  {{"sid", session_id}})
              .single();
  } catch (const std::exception& error) {
    console::line("[MEDIATION]: Resume load failed: {}", error.what());
    return std::nullopt;
  }
  if (!row) {
    console::line("[MEDIATION]: Session not found.");
    return std::nullopt;
  }
  ResumedCase resumed{
      .stakeholder_a = row->text("stakeholder_a", "Group A"),
      .stakeholder_b = row->text("stakeholder_b", "Group B"),
      .maxim_a_text = row->text("maxim_a_text"),
      .maxim_b_text = row->text("maxim_b_text"),
      .round = std::max<std::int64_t>(row->integer("round"), 0) + 1,
      .candidate = row->text("current_candidate"),
  };
  if (!text::is_blank(resumed.candidate)) resumed.accepted_by = accepting_party((*row)["ratifications"], resumed);
  std::vector<std::string> objections;
  if (const std::string reason = row->text("rejection_reason_a"); !reason.empty()) {
    objections.push_back(fmt::format("{}: {}", resumed.stakeholder_a, reason));
  }
  if (const std::string reason = row->text("rejection_reason_b"); !reason.empty()) {
    objections.push_back(fmt::format("{}: {}", resumed.stakeholder_b, reason));
  }
  resumed.objections = text::join(objections, "\n");
  return resumed;
}

/// How a resume ends, besides handing the session to the other party.
enum class Outcome { HANDED_ON, AGREED, CLOSED };

/// Saves the party's answer to the candidate ("A", "E" with its edit, or else a rejection and its reason, which it
/// asks for) with the round, and hands the session to the other party; an acceptance of what the other accepted is
/// the agreement, and an answer in the last round that reaches none closes the session.
Outcome save_answer(KuzuDriver& driver, std::string_view session_id, const ResumedCase& resumed, std::string_view party,
                    const Handover& turn, std::string_view vote, std::string& candidate) {
  Params params{{"sid", session_id}, {"r", resumed.round}, {"other", turn.other}};
  std::string answer;  // What the answer sets besides the round and the party awaited.
  Outcome outcome = Outcome::HANDED_ON;
  if (vote == "A" && !resumed.accepted_by.empty()) {
    outcome = Outcome::AGREED;
    params["c"] = candidate;
    answer = "m.current_candidate = $c, m.status = 'ACCEPTED'";
  } else if (vote == "A" || vote == "E") {
    if (std::string edited = vote == "E" ? ask_edit() : ""; !edited.empty()) candidate = std::move(edited);
    params["c"] = candidate;
    params["accepted"] = vote == "A" ? kuzu_safe_json_dumps(Json{{party, true}}) : "{}";
    answer = vote == "A" ? "m.current_candidate = $c, m.ratifications = $accepted"
                         : "m.current_candidate = $c, m.ratifications = $accepted, m.status = 'DIRECT_EDIT_PENDING'";
  } else {
    params["reason"] = ask_reason(party);
    answer = fmt::format("m.{} = $reason, m.ratifications = '{{}}'", turn.rejection_column);
    if (resumed.round >= MAX_MEDIATION_ROUNDS) {
      outcome = Outcome::CLOSED;
      answer += ", m.status = 'CLOSED'";
    }
  }
  params["ts"] = _now_ms();
  driver.conn().execute(fmt::format("MATCH (m:MediationSession {{id: $sid}}) SET {}, m.round = $r, "
                                    "m.pending_response_from = $other, m.updated_at = $ts",
                                    answer),
                        params);
  return outcome;
}

void announce_answer(std::string_view vote, const std::string& other) {
  if (vote == "A") {
    console::line("\n  {}", ansi::styled(ansi::GREEN, "Your acceptance recorded."));
    console::line("  Session now awaits {}’s response.", other);
    console::line("  When {} runs /mediate, they will see this proposal.\n", other);
  } else if (vote == "E") {
    console::line("\n  {}", ansi::styled(ansi::YELLOW, EDIT_RECORDED));
    console::line("  Session now awaits {}’s response.\n", other);
  } else {
    console::line("\n  Rejection recorded. Session now awaits {}’s response.", other);
    console::line("  When {} runs /mediate, a new synthesis will be generated.\n", other);
  }
}

// The rounds of a new session.

void announce_consensus(const TerminalMediationData& session, int round) {
  console::line("\n{}{}", ansi::GREEN, DOUBLE_RULE);
  console::line("  {}{}", ansi::styled(ansi::BOLD, fmt::format("CONSENSUS REACHED — Round {}", round)), ansi::GREEN);
  console::line("{}{}", DOUBLE_RULE, ansi::RESET);
  console::line("\n  {}", ansi::styled(ansi::BOLD, "Agreed maxim:"));
  console::line("  {}", in_quotes(session.current_candidate));
  console::line("\n  Both groups ({} and {}) have accepted.", session.stakeholder_a, session.stakeholder_b);
  console::line("\n  Next step — run the CI test on this maxim:");
  console::line("\n  {}\n", ansi::styled(ansi::CYAN, "/test " + session.current_candidate));
}

void announce_round_limit() {
  console::line("\n{}{}", ansi::YELLOW, DOUBLE_RULE);
  console::line("  {}{}",
                ansi::styled(ansi::BOLD, fmt::format("ROUND LIMIT REACHED ({} rounds)", MAX_MEDIATION_ROUNDS)),
                ansi::YELLOW);
  console::line("{}{}", DOUBLE_RULE, ansi::RESET);
  console::line("  No consensus reached. Session closed.");
  console::line("  Consider direct negotiation or refer to a human mediator.");
  console::line("  The original maxims remain in the registry unchanged.\n");
}

/// Runs the rounds of a saved session until both parties accept one candidate or the rounds run out, saving after
/// each proposal and each round's answers. A proposal that came back empty, or named no maxim, ends the run where it
/// stands.
void run_rounds(KuzuDriver& driver, const TextModel& call_llm_fn, TerminalMediationData& session,
                std::string_view graph_brief) {
  const std::string& a = session.stakeholder_a;
  const std::string& b = session.stakeholder_b;
  std::string rejection_context;
  for (int round = 1; round <= MAX_MEDIATION_ROUNDS; ++round) {
    console::line("\n{}{}", ansi::CYAN, LIGHT_RULE);
    console::line("  Round {} of {} — synthesis in progress…{}\n", round, MAX_MEDIATION_ROUNDS, ansi::RESET);
    const std::string proposal = run_synthesis_call(call_llm_fn, session.maxim_a_text, session.maxim_b_text, a, b,
                                                    graph_brief, rejection_context);
    if (text::is_blank(proposal)) return console::line(NO_PROPOSAL);
    console::line(proposal);
    BridgeMaxim bridge = bridge_candidate(proposal);
    if (bridge.given != Given::CODE) return console::line(bridge.given == Given::UNREAD ? UNREAD_MAXIM : NO_MAXIM);
    std::string candidate = std::move(bridge.maxim);
    session.current_candidate = candidate;
    session.round = round - 1;  // A round counts once both have answered it.
    _save_mediation_session(driver, session);

    std::vector<std::string> rejections;
    /// Whether the party accepts the candidate as it stands after the other's answer, an edit of its own included.
    const auto answer = [&](const std::string& party, std::string& own_reason, const std::string& other) {
      const std::string vote = ask_vote(party);
      if (vote == "A") return true;
      if (vote == "E") {
        show_candidate(session.current_candidate);
        if (std::string edited = ask_edit(); !edited.empty()) {
          session.current_candidate = std::move(edited);
          session.status = TerminalStatus::DIRECT_EDIT_PENDING;
          console::line("\n  {}", ansi::styled(ansi::YELLOW, EDIT_RECORDED));
        }
        return true;
      }
      own_reason = ask_reason(party);
      rejections.push_back(fmt::format("{}: {}", party, own_reason));
      session.pending_response_from = other;
      return false;
    };
    bool accepted_a = answer(a, session.rejection_reason_a, b);
    // B answers what A's turn left, and so sees it first when A edited the proposal.
    if (session.current_candidate != candidate) show_candidate(session.current_candidate);
    std::string answered = session.current_candidate;
    bool accepted_b = answer(b, session.rejection_reason_b, a);
    // An edit is agreed only once the other party has accepted that text: each answers the other's edit in turn.
    for (bool a_answers = true; accepted_a && accepted_b && session.current_candidate != answered;
         a_answers = !a_answers) {
      show_candidate(session.current_candidate);
      answered = session.current_candidate;
      if (a_answers) {
        accepted_a = answer(a, session.rejection_reason_a, b);
      } else {
        accepted_b = answer(b, session.rejection_reason_b, a);
      }
    }
    session.round = round;
    _save_mediation_session(driver, session);
    rejection_context = text::join(rejections, "\n");
    if (accepted_a && accepted_b) {
      session.status = TerminalStatus::ACCEPTED;
      _save_mediation_session(driver, session);
      return announce_consensus(session, round);
    }
  }
  session.status = TerminalStatus::CLOSED;
  _save_mediation_session(driver, session);
  announce_round_limit();
}

}  // namespace

std::vector<PendingMediation> get_pending_mediation_sessions(KuzuDriver& driver, std::string_view contributor_tag) {
  try {
    const KuzuResult rows = driver.session().run(
        "MATCH (m:MediationSession) WHERE m.status = 'OPEN' AND m.pending_response_from = $tag AND m.phase IS NULL "
        "RETURN m.id AS id, m.stakeholder_a AS stakeholder_a, m.stakeholder_b AS stakeholder_b, "
        "m.current_candidate AS candidate, m.round AS round, m.created_at AS created_at ORDER BY m.created_at DESC",
        {{"tag", contributor_tag}});
    std::vector<PendingMediation> pending;
    for (const Row& row : rows) {
      pending.push_back({
          .id = row.text("id"),
          .stakeholder_a = row.text("stakeholder_a"),
          .stakeholder_b = row.text("stakeholder_b"),
          .candidate = row.text("candidate"),
          .round = row.integer("round"),
          .created_at = row.integer("created_at"),
      });
    }
    return pending;
  } catch (const std::exception& error) {
    console::line("[MEDIATION]: Session query failed: {}", error.what());
    return {};
  }
}

bool _save_mediation_session(KuzuDriver& driver, TerminalMediationData& session_data) {
  const TerminalMediationData& s = session_data;
  const Params changing{
      {"current_candidate", s.current_candidate},
      {"pending_response_from", s.pending_response_from},
      {"round", s.round},
      {"status", std::string(name_of(s.status))},
      {"conflict_domain", s.conflict_domain},
      {"rejection_reason_a", s.rejection_reason_a},
      {"rejection_reason_b", s.rejection_reason_b},
  };
  try {
    const auto held = driver.conn().lock();
    const std::int64_t now = _now_ms();
    const std::string id = s.id.empty() ? free_session_id(driver, now) : s.id;
    Params created{
        {"stakeholder_a", s.stakeholder_a}, {"stakeholder_b", s.stakeholder_b}, {"maxim_a_id", s.maxim_a_id},
        {"maxim_b_id", s.maxim_b_id},       {"maxim_a_text", s.maxim_a_text},   {"maxim_b_text", s.maxim_b_text},
    };
    for (const auto& [key, value] : changing) created[key] = value;
    created["created_at"] = now;
    created["updated_at"] = now;
    Params update = changing;
    update["updated_at"] = now;
    upsert_node(driver.conn(), "MediationSession", id, created, update);
    session_data.id = id;
    return true;
  } catch (const std::exception& error) {
    console::line("[MEDIATION]: Failed to save session: {}", error.what());
    return false;
  }
}

void _resume_mediation_session(KuzuDriver& driver, const TextModel& call_llm_fn, std::string_view contributor_tag,
                               const PendingMediation& session_stub) {
  const std::optional<ResumedCase> resumed = load_resumed(driver, session_stub.id);
  if (!resumed) return;
  const std::string& a = resumed->stakeholder_a;
  const std::string& b = resumed->stakeholder_b;
  const bool answers_acceptance = !resumed->accepted_by.empty() && resumed->accepted_by != contributor_tag;
  if (resumed->round > MAX_MEDIATION_ROUNDS && !answers_acceptance) {
    driver.conn().execute("MATCH (m:MediationSession {id: $sid}) SET m.status = 'CLOSED', m.updated_at = $ts",
                          {{"sid", session_stub.id}, {"ts", _now_ms()}});
    return announce_round_limit();
  }
  console::line("\n  Resuming: {} ↔ {}  (Round {})", a, b, resumed->round);
  std::string candidate;
  if (answers_acceptance) {
    // The other party accepted this text: it is the one to answer, not a new proposal.
    console::line("\n  {} accepted this proposal:", resumed->accepted_by);
    show_candidate(resumed->candidate);
    candidate = resumed->candidate;
  } else {
    console::line("\n{}\n", ansi::styled(ansi::CYAN, "  Running updated synthesis…"));
    const std::string proposal = run_synthesis_call(call_llm_fn, resumed->maxim_a_text, resumed->maxim_b_text, a, b,
                                                    get_mediation_graph_brief(driver, a, b), resumed->objections);
    if (text::is_blank(proposal)) return console::line(NO_PROPOSAL);
    console::line(proposal);
    BridgeMaxim bridge = bridge_candidate(proposal);
    if (bridge.given != Given::CODE) return console::line(bridge.given == Given::UNREAD ? UNREAD_MAXIM : NO_MAXIM);
    candidate = std::move(bridge.maxim);
  }
  const Handover turn = handover_of(contributor_tag, a, b);
  const std::string vote = ask_vote(contributor_tag);
  ResumedCase answered = *resumed;
  if (!answers_acceptance) answered.accepted_by.clear();
  switch (save_answer(driver, session_stub.id, answered, contributor_tag, turn, vote, candidate)) {
    case Outcome::AGREED:
      return announce_consensus({.stakeholder_a = a, .stakeholder_b = b, .current_candidate = candidate},
                                static_cast<int>(resumed->round));
    case Outcome::CLOSED:
      return announce_round_limit();
    case Outcome::HANDED_ON:
      return announce_answer(vote, turn.other);
  }
}

void mediation_session(KuzuDriver& driver, const TextModel& call_llm_fn, std::string_view contributor_tag) {
  console::line("\n{}{}", ansi::CYAN, DOUBLE_RULE);
  console::line("  {}{}", ansi::styled(ansi::BOLD, "MEDIATION ENGINE — DOCTRINE OF RIGHT"), ansi::CYAN);
  console::line("{}{}", DOUBLE_RULE, ansi::RESET);
  if (!contributor_tag.empty() && resumed_waiting(driver, call_llm_fn, contributor_tag)) return;

  const std::vector<RegistryEntry> tested = tested_maxims(driver);
  if (tested.size() < 2) {
    console::line("\n  At least two tested maxims from different contributors are required.");
    console::line("  Run a dialogue as each stakeholder group first, then return here.");
    return console::line("{}\n", ansi::styled(ansi::CYAN, DOUBLE_RULE));
  }
  const std::optional<RegistryEntry> first =
      choose_maxim(tested, "Select Maxim A (first stakeholder group):", "\n>>> Maxim A: ");
  if (!first) return;
  std::vector<RegistryEntry> others;
  std::ranges::copy_if(tested, std::back_inserter(others),
                       [&](const RegistryEntry& entry) { return entry.contributor != first->contributor; });
  if (others.empty()) {
    return console::line("\n  No maxims from a different contributor than ‘{}’.", first->contributor);
  }
  const std::optional<RegistryEntry> second =
      choose_maxim(others, "Select Maxim B (different stakeholder group):", "\n>>> Maxim B: ");
  if (!second) return;

  TerminalMediationData session{
      .stakeholder_a = first->contributor,
      .stakeholder_b = second->contributor,
      .maxim_a_id = maxim_id_of(*first),
      .maxim_b_id = maxim_id_of(*second),
      .maxim_a_text = first->maxim,
      .maxim_b_text = second->maxim,
      .pending_response_from = first->contributor,
  };
  _save_mediation_session(driver, session);
  console::line("\n  {}", ansi::styled(ansi::BOLD, fmt::format("Maxim A — {}:", session.stakeholder_a)));
  console::line("    {}", in_quotes(session.maxim_a_text));
  console::line("\n  {}", ansi::styled(ansi::BOLD, fmt::format("Maxim B — {}:", session.stakeholder_b)));
  console::line("    {}", in_quotes(session.maxim_b_text));
  console::line("\n{}", ansi::styled(ansi::CYAN, "  Building graph brief…"));
  const std::string graph_brief = get_mediation_graph_brief(driver, session.stakeholder_a, session.stakeholder_b);
  run_rounds(driver, call_llm_fn, session, graph_brief);
}

}  // namespace orrivane
