/*
 * Gives a test a running web service, a direct handle on the graph and an open session, and seeds
 * the same small graph before the test body runs. Tests write over HTTP through `send` and `wire`,
 * then read the outcome straight from the graph with `edges_from` and `leaf`. Both senders act as
 * whichever session `session` holds at that moment, so assigning to it changes who is asking.
 */
#pragma once

#include <gmock/gmock.h>

#include "support/lists.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/service.h"

namespace orrivane {

/// A session on a graph with the Branch "family" and the Leaves "visits" and "runs", all attributed to "ann".
class Editor : public testing::Test {
 protected:
  Editor() {
    graph.branch("family", "Family", "BOUGH_CARE");
    graph.node("PersonalEnd", "family", {{"attributed_by", "ann"}});
    graph.leaf("visits", "Visits", "family", 0.8, {{"attributed_by", "ann"}});
    graph.leaf("runs", "Runs", "BOUGH_VITALITY", 0.8, {{"attributed_by", "ann"}});
  }

  std::string member(std::string_view tag) const {
    return service.open(
        {{"orrivane_mode", "organization"}, {"contributor_tag", tag}, {"active_db", "~/.qrv-kg/individual.db"}});
  }

  /// With the session's id wherever the method takes it.
  test::WebReply send(std::string_view method, std::string_view path, Json body = Json::object()) const {
    // A DELETE carries the session in its query and drops `body`. The path must have no query of
    // its own, since this appends a "?".
    if (method == "DELETE") return service.request(method, fmt::format("{}?session_id={}", path, session));
    body["session_id"] = session;
    return service.request(method, path, body);
  }

  test::WebReply wire(std::string_view path, std::string_view connections) const {
    return send("POST", path, {{"basal_connections", Json::parse(connections)}});
  }

  /// Each as "FURTHERS BOUGH_CARE 0.5", sorted.
  std::vector<std::string> edges_from(std::string_view id) const {
    const auto edges = graph.conn().execute(
        "MATCH (a:Project:PersonalEnd)-[r:FURTHERS|HINDERS]->(b) WHERE a.id = $id "
        "RETURN label(r) AS rel, b.id AS target, r.weight AS weight ORDER BY rel, target",
        {{"id", id}});
    return lists::map(edges, [](const Row& edge) {
      return fmt::format("{} {} {}", edge.text("rel"), edge.text("target"), edge.number("weight"));
    });
  }

  GraphValue leaf(std::string_view id, std::string_view property) const {
    return graph.property("Project", id, property);
  }

  test::WebService service;
  test::Graph graph{"individual"};
  // Needs `service` declared above it; all three members are ready before the constructor's body
  // seeds the graph.
  std::string session = service.open();
};

}  // namespace orrivane
