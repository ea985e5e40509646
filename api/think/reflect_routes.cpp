/*
 * Serves the Reflect panel: it reads and writes the person's note, ledger and archived
 * conversations, and draws from a Think conversation what the Build tab can carry on with. The
 * table at the end ties each path to a handler, which finds the session by id and passes its
 * `active_db` to the function that keeps the text or archive. Extraction goes another way: it cuts
 * an excerpt from the conversation, has the model summarise it, then has it name a maxim or two
 * options. The summary stays in the session's `dialogue_state`, while the maxim or options go back
 * in the reply.
 */
#include "api/core/transcripts.h"
#include "api/core/who_pays.h"
#include "api/records/records.h"
#include "api/think/prompts.h"
#include "api/think/routes.h"
#include "api/think/routing.h"
#include "api/think/think.h"
#include "engine/core/gateway.h"
#include "support/regex.h"
#include "support/text.h"

namespace orrivane {
namespace {

// An `intent` of "test" asks for a maxim; any other text asks for two options.
ORRIVANE_MODEL(ReflectExtractRequest,
               (std::string, session_id),
               (std::string, intent));

ORRIVANE_MODEL(ReflectContextRequest,
               (std::string, session_id),
               (std::string, content));

ORRIVANE_MODEL(LedgerSaveRequest,
               (std::string, session_id),
               (std::string, entry_text));

ORRIVANE_MODEL(ReflectHistoryContinueRequest,
               (std::string, session_id),
               (std::string, filename));

// Matches lazily, from the first "{" to the nearest "}", across line breaks. A nested record is
// cut short: {"a": {"b": 1}} gives {"a": {"b": 1}, which doesn't parse.
const Regex FIRST_OBJECT("(?s)\\{.*?\\}");
ORRIVANE_MODEL(ReflectSaved, (bool, ok));
ORRIVANE_MODEL(ReflectText, (std::string, content));
ORRIVANE_MODEL(ReflectArchives, (std::vector<ArchiveListing>, sessions));
ORRIVANE_MODEL(ReflectFavourite, (bool, favourite));

const ReflectSaved OK{.ok = true};

// The shared base of both model calls here. Each copies it and sets its own `max_tokens`.
constexpr LlmOptions EXTRACTION{.call_type_override = CallType::LIGHT, .temperature = 0.1, .thinking = Thinking::NONE};

/// What the Build tab offers to carry on with: a maxim to test, or two options to decide between.
struct Extracted {
  // Empty texts rather than nulls, so a reply with nothing to offer still has a text under each
  // key.
  Json maxim = "";
  Json option_a = "";
  Json option_b = "";
};
// Names the fields that go into the reply, so a field added to the struct has to be added here
// too.
ORRIVANE_TO_JSON(Extracted, maxim, option_a, option_b)

/// The reply's record, or the first flat object in its text; null when there is none.
Json record_in(const Json& reply) {
  // A reply that is neither text nor a record, such as a list, becomes null here.
  if (!reply.is_string()) return reply.is_object() ? reply : Json();
  const std::optional<Match> found = FIRST_OBJECT.search(reply.get<std::string>());
  // Text that looks like a record but doesn't parse also ends as null, so the caller has one case
  // to handle.
  return found ? json::parse(found->groups[0]).value_or(Json()) : Json();
}

/// A few sentences on what the person was working through, for the next moral dialogue to open with; nothing when the
/// model gave none.
std::optional<std::string> summary_of(const std::string& conversation) {
  LlmOptions options = EXTRACTION;
  options.max_tokens = 120;
  const std::string summary =
      text::strip(call_llm_text(prompts::reflect_summary.fill({{"conversation", conversation}}), options));
  // The reply was stripped first, so one of blanks alone counts as no summary.
  return summary.empty() ? std::nullopt : std::optional(summary);
}

// Makes one model call, for a maxim or for options, and fills just the fields of that kind; the
// others stay "".
Extracted extract(const std::string& conversation, bool maxim) {
  LlmOptions options = EXTRACTION;
  options.max_tokens = maxim ? 60 : 80;
  const Prompt& prompt = maxim ? prompts::reflect_maxim : prompts::reflect_options;
  const Json found = record_in(call_llm(prompt.fill({{"conversation", conversation}}), options));
  if (!found.is_object()) return {};
  // Only a text is offered on: anything else would be pasted into the Test tab as it was printed.
  const auto said = [&](std::string_view key) { return Json(json::text(found, key)); };
  if (maxim) return {.maxim = said("maxim")};
  return {.option_a = said("option_a"), .option_b = said("option_b")};
}

Extracted reflect_extract(const ReflectExtractRequest& request) {
  const HeldSession session = session_in_use(request.session_id);
  // A copy, so falling back to the kept conversation below doesn't put that conversation into the
  // session.
  Transcript history = json::list(session->dialogue_state, "think_history").get<Transcript>();
  // A session that hasn't opened Think yet, such as a new tab's, draws on the conversation as it is kept.
  if (history.empty()) history = _load_reflect_history(session->active_db);
  // With nothing said yet, the empty reply goes out before any model call is made.
  if (history.empty()) return {};
  // Both model calls read this same excerpt of the newest eight turns.
  const std::string conversation = think_excerpt(history, 8);
  const std::optional<std::string> summary = summary_of(conversation);
  Extracted extracted = extract(conversation, request.intent == "test");
  // Kept once the request is answered: an extraction that nobody pays for refuses all of it.
  if (summary) session->dialogue_state["reflect_context_summary"] = *summary;
  // Without a new summary, one kept by an earlier extraction stays in place.
  return extracted;
}

// The note is looked up by `active_db`, not by session id, so two sessions on the same graph read
// the same note.
ReflectText get_reflect_context(const std::string& session_id) {
  return {.content = _read_personal_context(_session_or_404(session_id)->active_db)};
}

ReflectSaved save_reflect_context(const ReflectContextRequest& request) {
  _save_personal_context(session_in_use(request.session_id)->active_db, request.content);
  return OK;
}

ReflectText get_ledger(const std::string& session_id) {
  return {.content = _read_personal_ledger(_session_or_404(session_id)->active_db)};
}

ReflectSaved save_ledger_entry(const LedgerSaveRequest& request) {
  _append_ledger_entry(session_in_use(request.session_id)->active_db, request.entry_text);
  return OK;
}

ReflectArchives get_reflect_history(const std::string& session_id) {
  return {.sessions = list_archives(_reflect_archive_dir(_session_or_404(session_id)->active_db))};
}

// Flips the mark rather than setting it, so sending the same request twice undoes it. The reply
// carries the state that the flip returned.
ReflectFavourite toggle_reflect_favourite(const std::string& session_id, const std::string& filename) {
  return {.favourite = toggle_favourite(_reflect_archive_dir(session_in_use(session_id)->active_db), filename)};
}

// Returns plain Json, not a declared model, so the stored keys pass through unchanged.
Json view_reflect_session(const std::string& session_id, const std::string& filename) {
  return read_archive(_reflect_archive_dir(_session_or_404(session_id)->active_db), filename);
}

ThinkTurnResponse continue_reflect_history(const ReflectHistoryContinueRequest& request) {
  return think_continue(*_session_or_404(request.session_id), request.filename);
}

}  // namespace

// The names after "?" stand in the order of the handler's parameters. Those are all std::string,
// so a swap on either side would still compile.
http::Routes reflect_routes() {
  return {
      {"POST", "/reflect/extract", reflect_extract, http::Route::DESCRIBED,
       "A maxim to test, or two options to decide between, from the Think conversation."},
      {"GET", "/reflect/context?session_id", get_reflect_context, http::Route::DESCRIBED,
       "What the person wrote about themselves."},
      {"POST", "/reflect/context", save_reflect_context, http::Route::DESCRIBED, "Replace what they wrote."},
      {"GET", "/ledger?session_id", get_ledger, http::Route::DESCRIBED, "The notes that the person approved."},
      {"POST", "/ledger/save", save_ledger_entry, http::Route::DESCRIBED, "Add a note to the ledger."},
      {"GET", "/reflect/history?session_id", get_reflect_history, http::Route::DESCRIBED,
       "The archived Think conversations, newest first."},
      {"POST",
       "/reflect/history/favourite?session_id&filename",
       toggle_reflect_favourite,
       {404},
       http::Route::DESCRIBED,
       "Mark an archived conversation as a favourite, or no longer."},
      {"GET",
       "/reflect/history/view?session_id&filename",
       view_reflect_session,
       {404},
       http::Route::DESCRIBED,
       "One archived conversation, whole: the file as stored, so with the keys that it was written with. This "
       "service writes archived_at, favourite, turn_count, opening_line, title, proposals_found and history, each "
       "message of which has a role and content."},
      {"POST", "/reflect/history/continue", continue_reflect_history, http::Route::DESCRIBED,
       "Reopen an archived conversation in Think."},
  };
}

}  // namespace orrivane
