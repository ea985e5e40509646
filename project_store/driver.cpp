/*
 * Opens a project's database, brings its schema up to date and supplies the helpers with which
 * records are written and read. The constructor hands `initialize_project_schema` to the
 * connection, which compares the tables and columns in the file with the statements below and runs
 * those that are missing. Record writers then take ids from `_uuid`, times from `_now`, and store
 * through `create_linked`, which ties each record to its project in one transaction.
 */
#include "project_store/driver.h"

#include <array>

#include "graph_store/database.h"
#include "support/clock.h"
#include "support/console.h"
#include "support/crypto.h"
#include "support/files.h"
#include "support/guarded.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

// The order matters: node tables come before the rel tables that name them.
// `initialize_project_schema` cuts the table name out of the text between "IF NOT EXISTS " and
// "(", so a new statement must keep that spelling, with no space before the bracket.
constexpr std::array CREATE_TABLES{
    "CREATE NODE TABLE IF NOT EXISTS QrvProject(id STRING, name STRING, description STRING, created_at STRING, "
    "status STRING, PRIMARY KEY(id))",
    "CREATE NODE TABLE IF NOT EXISTS QrvParticipant(id STRING, project_id STRING, name STRING, db_path STRING, "
    "role STRING, PRIMARY KEY(id))",
    "CREATE NODE TABLE IF NOT EXISTS QrvOption(id STRING, project_id STRING, name STRING, description STRING, "
    "PRIMARY KEY(id))",
    "CREATE NODE TABLE IF NOT EXISTS QrvAssessment(id STRING, project_id STRING, participant_name STRING, "
    "option_name STRING, ratings_json STRING, ie_score DOUBLE, verdict STRING, assessed_at STRING, PRIMARY KEY(id))",
    "CREATE NODE TABLE IF NOT EXISTS QrvDecision(id STRING, project_id STRING, option_name STRING, "
    "rationale STRING, ratified_at STRING, PRIMARY KEY(id))",
    "CREATE NODE TABLE IF NOT EXISTS QrvContestation(id STRING, project_id STRING, option_name STRING, "
    "contested_by STRING, reason STRING, contested_at STRING, rights_verdict STRING, PRIMARY KEY(id))",
    "CREATE NODE TABLE IF NOT EXISTS QrvProjectEnd(id STRING, project_id STRING, leaf_name STRING, "
    "leaf_desc STRING, branch_name STRING, bough_id STRING, proposed_by STRING, proposed_at STRING, status STRING, "
    "coherence_note STRING, PRIMARY KEY(id))",
    "CREATE NODE TABLE IF NOT EXISTS QrvEndContestation(id STRING, project_id STRING, end_id STRING, "
    "contested_by STRING, reason STRING, contested_at STRING, resolved_at STRING, resolution STRING, "
    "PRIMARY KEY(id))",
    "CREATE NODE TABLE IF NOT EXISTS QrvEndReview(id STRING, project_id STRING, end_id STRING, "
    "participant_name STRING, response STRING, responded_at STRING, PRIMARY KEY(id))",
    "CREATE REL TABLE IF NOT EXISTS HasParticipant(FROM QrvProject TO QrvParticipant)",
    "CREATE REL TABLE IF NOT EXISTS HasOption(FROM QrvProject TO QrvOption)",
    "CREATE REL TABLE IF NOT EXISTS HasAssessment(FROM QrvProject TO QrvAssessment)",
    "CREATE REL TABLE IF NOT EXISTS HasDecision(FROM QrvProject TO QrvDecision)",
    "CREATE REL TABLE IF NOT EXISTS HasContestation(FROM QrvProject TO QrvContestation)",
    "CREATE REL TABLE IF NOT EXISTS HasProjectEnd(FROM QrvProject TO QrvProjectEnd)",
    "CREATE REL TABLE IF NOT EXISTS HasEndContestation(FROM QrvProject TO QrvEndContestation)",
    "CREATE REL TABLE IF NOT EXISTS HasEndReview(FROM QrvProject TO QrvEndReview)",
};

// These columns are not in the CREATE statement for QrvParticipant, so a new file gets them here
// as well. The default gives existing participants an empty text. Table and column names are cut
// from the text here too, each ending at the next space.
constexpr std::array MIGRATIONS{
    "ALTER TABLE QrvParticipant ADD artifact_submitted_at STRING DEFAULT ''",
    "ALTER TABLE QrvParticipant ADD furthers_json STRING DEFAULT ''",
};

/// Runs one schema statement; a failure whose text holds one of `expected` means the work was done before.
void run_tolerating(Connection& conn, std::string_view statement, std::initializer_list<std::string_view> expected) {
  // Handlers are tried in order, so the one for StorageError has to stand before the general one,
  // which would reduce the failure to a warning.
  try {
    conn.execute(statement);
  } catch (const StorageError&) {
    throw;  // The file can't be written, and the database was let go: the opening fails, and the next one sets it up.
  } catch (const std::exception& error) {
    // The message is lowered but the expected phrases are not, so callers must pass them in lower
    // case.
    const std::string lowered = text::lower(error.what());
    for (const std::string_view known : expected) {
      if (lowered.find(known) != std::string::npos) return;
    }
    // Nothing is thrown here, so the remaining schema statements still get their turn.
    console::line("[project_store schema] WARNING: {}", error.what());
  }
}

}  // namespace

ProjectDriver::ProjectDriver(const Path& db_path) {
  // Resolved first, so that different spellings of one path lead to the same connection.
  const Path path = paths::resolve(db_path);
  files::create_folders(path.parent_path());  // private, as the names of projects are
  conn_ = Connection::to(path, initialize_project_schema);
  // Opening here makes a bad path or an unusable file fail in the constructor, before the caller
  // holds a handle.
  conn_->open();
}

void ProjectDriver::checkpoint() const {
  // With nothing in the log it writes nothing, so that the file keeps its identity and its seal.
  guarded("[project_store checkpoint] WARNING: ", [&] { conn_->checkpoint(); });
}

void initialize_project_schema(Connection& conn) {
  // Only what is missing is made, so that a file that has it all is opened without a write.
  const std::vector<std::string> tables = conn.execute("CALL show_tables() RETURN name").texts("name");
  // The list of tables was read once, before the loop; that is enough because each statement makes
  // a different table.
  for (const std::string_view statement : CREATE_TABLES) {
    // For the first statement this gives "QrvProject".
    const std::string table = text::before(text::after(statement, "IF NOT EXISTS "), "(");
    if (!lists::contains(tables, table)) run_tolerating(conn, statement, {"already exists"});
  }
  // Runs after the tables are made, since a column can only be looked up in, or added to, a table
  // that exists.
  for (const std::string_view statement : MIGRATIONS) {
    const std::string table = text::before(text::after(statement, "ALTER TABLE "), " ");
    const std::string column = text::before(text::after(statement, " ADD "), " ");
    // Asked for each migration, because `show_tables` tells nothing about columns. For the first
    // one, the table is "QrvParticipant" and the column "artifact_submitted_at".
    const std::vector<std::string> columns =
        conn.execute(fmt::format("CALL table_info('{}') RETURN name", table)).texts("name");
    if (lists::contains(columns, column)) continue;
    run_tolerating(conn, statement, {"already exists", "already has property", "already defined"});
  }
}

std::string _now() { return clock::iso_utc_microseconds(); }

std::string _uuid() { return crypto::random_uuid(); }

void create_linked(Connection& conn, std::string_view create, const Params& params, std::string_view rel_statement,
                   std::string_view id_name, std::string_view project_id, std::string_view id) {
  // The link statement gets just these two parameters. `id_name` is written without the dollar
  // sign and must match the statement: "eid" fills `$eid`. `params` must carry the same id for
  // `create`, or the link finds no record.
  Params link{{"pid", project_id}};
  link[id_name] = id;
  // A record refused at its link would stay, and be made again when the person tries again.
  conn.transaction([&] {
    // The record must exist before the link statement runs, because that one looks it up by its
    // id.
    conn.execute(create, params);
    conn.execute(rel_statement, link);
  });
}

Json _rows(const KuzuResult& result) {
  // Starting from an array makes an empty result an empty list and not null.
  Json rows = Json::array();
  for (const Row& row : result) rows.push_back(row);
  return rows;
}

}  // namespace orrivane
