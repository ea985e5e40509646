#pragma once

#include <memory>
#include <string>

#include "graph_store/connection.h"
#include "support/json.h"

namespace orrivane {

/// The database of one collective project: its participants, options, assessments, decisions and ends. Callers keep
/// one file per project and open it through this handle; the table and column names are an interface, since callers
/// query them directly.
///
/// Handles on one file share the process's one connection to it, so they may be used from many threads at once.
class ProjectDriver {
 public:
  /// Opens the file, creating it and its folders (for the owner alone) when missing, with the project schema in place.
  /// Throws GraphError or std::system_error; prints nothing.
  explicit ProjectDriver(const Path& db_path);

  /// Absolute, with "~" expanded and links resolved.
  const Path& db_path() const { return conn_->path(); }
  Connection& conn() const { return *conn_; }

  /// Merges the log into the file; with nothing in the log, the file is left as it is. A failure is printed, never
  /// thrown: the log still holds everything.
  void checkpoint() const;
  /// Only a checkpoint: the handle stays usable.
  void close() const { checkpoint(); }

 private:
  std::shared_ptr<Connection> conn_;
};

/// Creates what the file lacks of the nine node tables, eight rel tables and two added participant columns. A
/// statement that fails for another reason than an existing table or column prints a warning, and the first operation
/// that needs it fails loudly; only a file that can't be written throws, StorageError.
void initialize_project_schema(Connection& conn);

/// "2026-12-28T21:05:09.120000+00:00", UTC; the fraction is left out when it is zero. Text order is time order.
std::string _now();
/// A new version 4 UUID, 36 characters.
std::string _uuid();
/// Runs `create`, which makes the record `id` from `params`, and links the record from its project with
/// `rel_statement`, which names the project's id `$pid` and the record's `$` + `id_name`: no link when the project is
/// missing. Both or neither are kept.
void create_linked(Connection& conn, std::string_view create, const Params& params, std::string_view rel_statement,
                   std::string_view id_name, std::string_view project_id, std::string_view id);
/// The rows of a result as a list of objects keyed by the names after AS, in row order.
Json _rows(const KuzuResult& result);

}  // namespace orrivane
