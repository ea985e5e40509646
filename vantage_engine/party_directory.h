#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph_store/driver.h"
#include "support/vocabulary.h"

/// Who can be mediated, and where each party's ends are recorded. `driver` is read as the organisation's graph. Both
/// operations read afresh each time, open each project database only while they examine it, and never throw for the
/// data: a failed source is printed, or skipped for a single project database.
namespace orrivane {

/// Every contributor of the organisation's graph, where `driver` holds one, every person with a graph directly in the
/// data folder (by the name that their files were made for, or the file's name without ".db" where none is recorded;
/// the organisation's, the test graph, individual.db, the demo's and the groups' excepted) and every participant of a
/// collective project, each once, in code-point order. A device with no organisation's graph lists the other two.
std::vector<std::string> get_contributor_tags(KuzuDriver* driver);

enum class PartySource { INDIVIDUAL, PROJECT, PROJECT_SEALED, ORG, NONE };
constexpr auto names_of(PartySource) { return std::array{"individual", "project", "project-sealed", "org", "none"}; }

struct PartyGraphSource {
  PartySource source = PartySource::NONE;
  std::optional<std::string> db_path;        ///< The graph to open: an individual one, or as a project recorded it.
  std::optional<std::string> furthers_json;  ///< Only for a sealed project participant: the summary that it sent.
  std::string tag;
};
/// `source`, `db_path`, then `furthers_json` when set, then `tag`.
void to_json(Json& out, const PartyGraphSource& party);

/// The first that holds: a graph of the tag's name in the data folder (for a tag that is a plain file name), a project
/// participant of that name with a graph or a sealed summary, a contributor of the organisation's graph; else none.
PartyGraphSource resolve_party_graph(KuzuDriver& driver, std::string_view contributor_tag);

}  // namespace orrivane
