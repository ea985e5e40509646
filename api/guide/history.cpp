/*
 * Archives the live guide thread and puts an archived one in its place. Continuing an archive
 * leaves its name, length and digest in the session's `dialogue_state`; the next close reads and
 * erases them, and uses them to choose which file the thread goes back into.
 */
#include "api/guide/history.h"

#include "api/core/transcripts.h"
#include "api/guide/actions.h"
#include "support/crypto.h"

namespace orrivane {
namespace {

constexpr auto CONTINUED = "chat_continued_from_archive";
constexpr auto CONTINUED_LENGTH = "chat_continued_length";
constexpr auto CONTINUED_DIGEST = "chat_continued_digest";

// `length` must not exceed the thread's size, which the caller checks first.
std::string digest(const Transcript& thread, std::size_t length) {
  return crypto::sha256_hex(
      json::compact(Transcript(thread.begin(), thread.begin() + static_cast<std::ptrdiff_t>(length))));
}

}  // namespace

void close_chat_thread(OrrivaneSession& session) {
  Json& state = session.dialogue_state;
  const std::string archive = json::text(state, CONTINUED);
  const auto length = static_cast<std::size_t>(std::max<std::int64_t>(json::integer(state, CONTINUED_LENGTH), 0));
  const std::string continued = json::text(state, CONTINUED_DIGEST);
  // An action that the closed thread offered is no offer of the next one.
  for (const auto* key : {CONTINUED, CONTINUED_LENGTH, CONTINUED_DIGEST, OFFERED_ACTION}) state.erase(key);

  // Continued at 6 messages and now at 8, the thread goes back into its archive if the first 6
  // still give the stored digest; at 4 messages, or with another beginning, no archive is named.
  _clear_chat_history(session.active_db, [&](const Transcript& live) -> std::string {
    const bool same_thread = length > 0 && live.size() >= length && digest(live, length) == continued;
    return same_thread ? archive : "";
  });
}

Transcript continue_chat_archive(OrrivaneSession& session, std::string_view filename) {
  const Path folder = _chat_archive_dir(session.active_db);
  // Read only to throw before anything is closed. The second read is needed because closing may
  // write the live thread into this very file.
  read_archive(folder, filename);
  close_chat_thread(session);
  const Transcript thread = json::list(read_archive(folder, filename), "history").get<Transcript>();
  _save_chat_history(session.active_db, thread);
  session.dialogue_state.update({{CONTINUED, archive_name(filename)},
                                 {CONTINUED_LENGTH, thread.size()},
                                 {CONTINUED_DIGEST, digest(thread, thread.size())}});
  return thread;
}

}  // namespace orrivane
