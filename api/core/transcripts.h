#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"
#include "support/paths.h"

/// Conversations kept beside a graph: a live transcript, and a folder of titled archives. Safe from many threads; a
/// failure to read or write throws and never costs the live transcript.
namespace orrivane {

struct TranscriptTurn {
  std::string role;
  std::string content;

  bool operator==(const TranscriptTurn&) const = default;
};
ORRIVANE_TO_JSON(TranscriptTurn, role, content)

using History = std::vector<TranscriptTurn>;

struct ArchiveOptions {
  /// The archive that this conversation continues. It is rewritten in place and stays a favourite if it was one.
  std::string filename_override;
  int proposals_found = 0;  ///< Only Think records it.
};

/// One kind of conversation on one graph.
class Transcripts {
 public:
  static Transcripts of_think(std::string_view active_db);
  static Transcripts of_chat(std::string_view active_db);

  Path live_path() const;
  Path archive_dir() const;

  History load() const;
  void save(const History& history) const;

  /// Writes one archive, with one model call for its title, and never over another by chance. A conversation in
  /// which the person said nothing is not archived.
  void archive(const History& history, const ArchiveOptions& options = {}) const;
  /// Archives the live transcript, then deletes it.
  void clear(const ArchiveOptions& options = {}) const;
  /// Deletes the live transcript and every archive.
  void purge() const;

 private:
  struct Kind;

  Transcripts(const Kind& kind, std::string_view active_db) : kind_(kind), active_db_(active_db) {}

  const Kind& kind_;
  std::string active_db_;
};

/// Deletes the archives that aren't favourites and were last written more than `days` ago. What it can't read stays.
void _cleanup_old_archives(const Path& archive_dir, int days = 90);

/// A few words on what the conversation was about; when the model gives none, how the person began.
/// `role_labels` maps a role to its name in the prompt, the person's being "Person".
std::string _generate_conversation_title(const History& history, const OrderedMap<std::string>& role_labels);

}  // namespace orrivane
