#include "api/core/transcripts.h"

#include "api/core/prompts.h"
#include "api/core/side_files.h"
#include "engine/core/gateway.h"
#include "support/clock.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

namespace fs = std::filesystem;

/// The start of the first turn that has content and is `wanted`, on one line.
std::string first_words(const History& history, std::size_t length, auto wanted) {
  for (const TranscriptTurn& turn : history) {
    if (!turn.content.empty() && wanted(turn)) return text::replace(text::first(turn.content, length), "\n", " ");
  }
  return "";
}

Path unused_archive_path(const Path& folder, clock::Time moment) {
  Path path = folder / clock::format_local("%Y-%m-%d_%H-%M.json", moment);
  const std::string to_the_second = clock::format_local("%Y-%m-%d_%H-%M-%S", moment);
  for (int attempt = 1; fs::exists(path); ++attempt) {
    path = folder / (attempt == 1 ? to_the_second + ".json" : fmt::format("{}_{}.json", to_the_second, attempt));
  }
  return path;
}

/// Null when the file can't be read as an archive.
Json read_archive(const Path& path) try {
  const Json envelope = read_side_file(path, Json::object());
  return envelope.empty() ? Json() : envelope;
} catch (const std::system_error&) {
  return nullptr;
}

}  // namespace

struct Transcripts::Kind {
  std::string_view suffix;
  std::string_view person_role;
  std::string_view engine_role;
  std::string_view engine_label;
  bool records_proposals;
};

Transcripts Transcripts::of_think(std::string_view active_db) {
  static constexpr Kind THINK{"_reflect", "person", "philosopher", "Philosopher", true};
  return {THINK, active_db};
}

Transcripts Transcripts::of_chat(std::string_view active_db) {
  static constexpr Kind CHAT{"_chat", "user", "assistant", "Guide", false};
  return {CHAT, active_db};
}

Path Transcripts::live_path() const { return side_file_path(active_db_, fmt::format("{}.json", kind_.suffix)); }

Path Transcripts::archive_dir() const { return side_file_path(active_db_, fmt::format("{}_archive", kind_.suffix)); }

History Transcripts::load() const {
  return lists::map(read_side_file(live_path(), Json::array()), [](const Json& turn) {
    return TranscriptTurn{json::text(turn, "role"), json::text(turn, "content")};
  });
}

void Transcripts::save(const History& history) const { write_side_file(live_path(), history); }

void Transcripts::archive(const History& history, const ArchiveOptions& options) const {
  if (!lists::contains(lists::map(history, &TranscriptTurn::role), kind_.person_role)) return;
  const clock::Time moment = clock::now();
  const std::string title = _generate_conversation_title(
      history,
      {{std::string(kind_.person_role), "Person"}, {std::string(kind_.engine_role), std::string(kind_.engine_label)}});

  const files::Lock lock(archive_dir());
  const Path continued = Path(options.filename_override).filename();
  const Path path = continued.empty() ? unused_archive_path(archive_dir(), moment) : archive_dir() / continued;
  Json envelope{{"archived_at", clock::format_local(clock::ISO_8601, moment)},
                {"favourite", json::truthy(read_archive(path), "favourite")},
                {"turn_count", history.size()},
                {"opening_line", first_words(history, 120, [](const TranscriptTurn&) { return true; })},
                {"title", title}};
  if (kind_.records_proposals) envelope["proposals_found"] = options.proposals_found;
  envelope["history"] = history;
  write_side_file(path, envelope);
}

void Transcripts::clear(const ArchiveOptions& options) const {
  const files::Lock lock(live_path());
  archive(load(), options);
  fs::remove(live_path());
}

void Transcripts::purge() const {
  const files::Lock lock(live_path());
  fs::remove(live_path());
  std::error_code skipped;
  for (const auto& entry : fs::directory_iterator(archive_dir(), skipped)) fs::remove(entry, skipped);
}

void _cleanup_old_archives(const Path& archive_dir, int days) {
  const auto cutoff = std::chrono::file_clock::from_sys(clock::now() - std::chrono::days(days));
  const files::Lock lock(archive_dir);
  std::error_code failed;
  for (const auto& entry : fs::directory_iterator(archive_dir, failed)) {
    if (entry.path().extension() != ".json" || entry.last_write_time(failed) >= cutoff || failed) continue;
    const Json envelope = read_archive(entry);
    if (!envelope.is_null() && !json::truthy(envelope, "favourite")) fs::remove(entry, failed);
  }
}

std::string _generate_conversation_title(const History& history, const OrderedMap<std::string>& role_labels) {
  const auto person = std::ranges::find(role_labels, "Person", &OrderedMap<std::string>::Entry::second);
  const std::string fallback = text::strip(first_words(history, 60, [&](const TranscriptTurn& turn) {
    return person == role_labels.end() || turn.role == person->first;
  }));

  std::vector<std::string> lines;
  for (const auto& [role, content] : lists::first(history, 20)) {
    if (!content.empty()) lines.push_back(role_labels.value_or(role, role) + ": " + text::first(content, 300));
  }
  if (lines.empty()) return fallback;

  const std::string reply = call_llm_text(prompts::conversation_title.fill({{"transcript", text::join(lines, "\n")}}),
                                          {.call_type_override = CallType::LIGHT, .max_tokens = 30});
  const std::string title = text::strip(text::strip(text::before(text::strip(reply), "\n"), "\""), "'");
  return text::or_else(text::first(title, 80), fallback);
}

}  // namespace orrivane
