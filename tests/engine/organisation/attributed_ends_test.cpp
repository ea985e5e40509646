/*
 * Follows an end that one member writes for another: it waits as attributed, is accepted or
 * contested, and a contest reaches the verdicts and the notices that depend on it. The second half
 * tests the audit, which asks a model for such ends and turns its free text into proposals. The
 * tests work on the graph of the Team fixture, which already holds three projects, one each for
 * ann, bo and cy. Model replies are queued before the call that takes them, one reply per audit.
 */
#include "engine/organisation/attributed_ends.h"

#include "engine/core/pulse.h"
#include "engine/organisation/missing_ends.h"
#include "engine/organisation/notifications.h"
#include "support/lists.h"
#include "support/text.h"
#include "tests/engine/organisation/team.h"
#include "tests/harness/reply_corpus.h"
#include "tests/harness/reply_layouts.h"

namespace orrivane {
namespace {

using namespace testing;

class AttributedEnds : public test::Team {
 protected:
  // Ann writes an end for bo. The result is the new project's id, or an empty string if nothing
  // was written. The description looks like a list on purpose: it has to come back as the plain
  // text "[a, b]".
  std::string attribute(std::string_view name, std::string_view bough = "BOUGH_VITALITY") {
    return write_attributed_end(driver, "bo", name, "[a, b]", bough, "ann");
  }
  std::vector<std::string> messages_for(std::string_view member) {
    return lists::map(get_pending_notifications(driver, member), &NotificationRow::message);
  }
};

TEST_F(AttributedEnds, WaitForReviewUntilAcceptedOrContested) {
  const std::string id = attribute("Rest");
  EXPECT_THAT(id, MatchesRegex("proj_bo_[0-9a-f]{8}"));
  // A waiting end can also be a PersonalEnd, whose owner is in category rather than contributor.
  // This one is written by cy, so the notice of its contest must go to cy.
  graph.node("PersonalEnd", "calm",
             {{"category", "bo"}, {"attestation_status", "attributed"}, {"attributed_by", "cy"}});
  const Json waiting = get_attributed_ends_for_contributor(driver, "bo");
  ASSERT_EQ(waiting.size(), 2);
  EXPECT_EQ(
      waiting[0],
      (Json{
          {"node_type", "Project"}, {"id", id}, {"name", "Rest"}, {"desc_text", "[a, b]"}, {"attributed_by", "ann"}}));
  // Ann wrote the end but does not own it, so it is not hers to accept.
  EXPECT_THAT(get_attributed_ends_for_contributor(driver, "ann"), IsEmpty());

  // The last argument is query text instead of a node type. The end is still accepted and can be
  // read as confirmed afterwards, so the text can't have been run as part of the query.
  EXPECT_TRUE(accept_attributed_end(driver, id, "Project) DETACH DELETE n //"));
  EXPECT_TRUE(contest_attributed_end(driver, "calm", "PersonalEnd", "bo"));
  EXPECT_EQ(graph.property("Project", id, "attestation_status"), "confirmed");
  EXPECT_THAT(get_attributed_ends_for_contributor(driver, "bo"), IsEmpty());
  EXPECT_THAT(messages_for("cy"), ElementsAre("'calm' (attributed to bo) was contested."));
}

TEST_F(AttributedEnds, AreWrittenOnceAndWholeOrNotAtAll) {
  EXPECT_EQ(attribute("Rest", "BOUGH_SLEEP"), "");
  std::string one;
  std::string other;
  // Two equal attributions at the same moment have to agree on one id and leave one project with
  // one edge; a check and a write that could interleave would create two.
  at_once([&] { one = attribute("Rest"); }, [&] { other = attribute("Rest"); });
  EXPECT_EQ(one, other);
  EXPECT_EQ(graph.count("(:Project {name: 'Rest'})-[:FURTHERS {weight: 0.5}]->(:BasalEnd)"), 1);

  // The bough's name is valid but its node is gone, so the edge has nowhere to go. The project
  // must not stay behind without it: the count of 4 is the three from the fixture plus "Rest".
  graph.conn().execute("MATCH (b:BasalEnd {id: 'BOUGH_DIALECTIC'}) DETACH DELETE b");
  EXPECT_EQ(attribute("Talk", "BOUGH_DIALECTIC"), "");
  EXPECT_EQ(graph.count("(:Project)"), 4);
}

TEST_F(AttributedEnds, AContestWithdrawsExactlyTheVerdictsThatReliedOnTheEnd) {
  const std::string id = attribute("Rest");
  // One character longer than the notice quotes: the message stops after 80 characters, while the
  // notification's maxim field keeps all 81.
  const std::string maxim = text::repeat("é", 81);
  log_metabolic_pulse(driver, 0, {.verdict = "ASYMMETRIC", .maxim_text = maxim, .attributed_end_ids = {"x", id}});
  // This id merely begins with the contested one. A search for the bare id inside the stored text
  // would withdraw this verdict as well, so the expected count is 2, not 3.
  log_metabolic_pulse(driver, 0, {.verdict = "COEXISTS", .attributed_end_ids = {id + "_2"}});
  // A bare node with neither verdict nor maxim: it is invalidated like the first pulse, but its
  // notice is just the short sentence.
  graph.node("MetabolicPulse", "prefixed",
             {{"attributed_end_ids", kuzu_safe_json_dumps({id})}, {"invalidated", false}});

  EXPECT_TRUE(contest_attributed_end(driver, id, "Project", "bo"));
  EXPECT_EQ(graph.property("Project", id, "attestation_status"), "disputed");
  EXPECT_EQ(graph.count("(:MetabolicPulse {invalidated: true})"), 2);
  const std::string contested = "'Rest' (attributed to bo) was contested.";
  EXPECT_THAT(messages_for("ann"),
              ElementsAre(contested + " Verdict 'ASYMMETRIC' on maxim '" + text::first(maxim, 80) + "' is now flagged.",
                          contested));
  EXPECT_EQ(get_pending_notifications(driver, "ann").front().maxim, maxim);
}

// Marking the end as disputed has to come first or be undone with the rest: if it fails, no pulse
// may be invalidated and no notice sent. Both calls report this by returning false, not by
// throwing.
TEST_F(AttributedEnds, AContestThatCannotBeMarkedChangesNothing) {
  const std::string id = attribute("Rest");
  log_metabolic_pulse(driver, 0, {.verdict = "COEXISTS", .attributed_end_ids = {id}});
  graph.break_column("Project", "attestation_status");
  EXPECT_FALSE(contest_attributed_end(driver, id, "Project", "bo"));
  EXPECT_FALSE(accept_attributed_end(driver, id));
  EXPECT_EQ(graph.count("(:MetabolicPulse {invalidated: true})") + graph.count("(:Notification)"), 0);
}

// Notices are marked by the ids that were actually read, so one that arrives in between stays
// pending. The member has to match too: cy passes bo's ids, and both of bo's notices remain.
TEST_F(AttributedEnds, ANoticeThatArrivesAfterTheReadStaysPending) {
  notify_group_removal(driver, "bo", "ann");
  const std::vector<std::string> read = lists::map(get_pending_notifications(driver, "bo"), &NotificationRow::id);
  notify_group_removal(driver, "bo", "cy", "left town");
  mark_notifications_seen(driver, "cy", read);
  EXPECT_THAT(messages_for("bo"), ElementsAre("You were removed from this group by ann.", _));
  mark_notifications_seen(driver, "bo", read);
  EXPECT_THAT(messages_for("bo"), ElementsAre("You were removed from this group by cy. Reason given: left town"));
}

TEST_F(AttributedEnds, TheAuditShowsTheGraphAndKeepsWholeProposals) {
  for (const char* member : {"cy", "ann", "bo"}) graph.node("Contributor", member);
  // The opening words are no claim of completeness. "Rest: daily" keeps its colon, and the REASON
  // after the blank line is not added to bo's finished proposal. Cy's first entry has no name and
  // is dropped along with its description, while the second is completed by an END NAME after a
  // blank line; its empty REASON gives "" and not null.
  provider.queue(
      "To make the graph complete:\nPARTY: bo\nEND NAME: Rest: daily\nBOUGH: BOUGH_VITALITY\n\nREASON: stray\n"
      "PARTY: cy\nDESCRIPTION: nameless\n  PARTY: cy\n\nEND NAME: Study\nREASON:",
      "PARTY: bo\nEND NAME: Rest\n  Graph complete ", test::Reply::failure());
  EXPECT_EQ(Json(run_graph_completeness_audit("The case", driver, "ann")), Json::parse(R"([
      {"party": "bo", "name": "Rest: daily", "desc": null, "bough": "BOUGH_VITALITY", "reason": null},
      {"party": "cy", "name": "Study", "desc": null, "bough": null, "reason": ""}])"));
  // Ann is the proposer, so the list of ids a proposal may use holds just bo and cy, sorted
  // although the nodes were added in another order.
  EXPECT_THAT(provider.last_prompt(),
              HasSubstr("other form:\n  bo\n  cy\n\nCURRENT GRAPH STATE — DECLARED ENDS BY PARTY:\nann:\n"
                        "  • Run the rota → BOUGH_POLITEIA: Who works when\nbo:\n  • Home visits → BOUGH_CARE\ncy:\n"));

  // A proposal beside "Graph complete" gives two answers, so it could not be read: neither is taken.
  EXPECT_THROW(run_graph_completeness_audit("The case", driver, "ann"), std::runtime_error);
  // Takes the queued failure: a model that gives no answer must throw as well, instead of passing
  // for a complete graph.
  EXPECT_THROW(run_graph_completeness_audit("The case", driver, "ann"), std::runtime_error);
}

TEST_F(AttributedEnds, TheAuditReadsItsProposalsInEveryLayoutThatModelsWrite) {
  const Json proposed = Json::parse(R"([
      {"party": "bo", "name": "Rest", "desc": "Sleep eight hours", "bough": "BOUGH_VITALITY", "reason": ""},
      {"party": "cy", "name": "Study", "desc": null, "bough": "BOUGH_MASTERY", "reason": "Rota clash"}])");
  for (const test::Layout& layout : test::key_layouts()) {
    // A layout that puts the value under its key is spaced by blank lines throughout.
    const std::string between = layout.form.find('\n') == std::string_view::npos ? "\n" : "\n\n";
    const auto keyed = [&](std::string_view key, std::string_view value) { return test::keyed(layout, key, value); };
    // The bare REASON before cy's entry has to be read as empty without swallowing the PARTY line
    // after it, and "That is all." must not be added to the last reason.
    const std::string reply = "Two gaps.\n\n### Proposal 1\n" + keyed("PARTY", "bo") + between +
                              keyed("END NAME", "Rest") + between + keyed("DESCRIPTION", "Sleep eight hours") +
                              between + keyed("BOUGH", "BOUGH_VITALITY") + "\nREASON:\n\n" + keyed("PARTY", "cy") +
                              between + keyed("END NAME", "Study") + between + keyed("BOUGH", "BOUGH_MASTERY") +
                              between + keyed("REASON", "Rota clash") + "\n\nThat is all.";
    provider.queue(reply);
    EXPECT_EQ(Json(run_graph_completeness_audit("The case", driver, "ann")), proposed) << reply;
  }
  // A party or a name that says there is none, or the prompt's placeholder echoed, proposes nothing.
  provider.queue(
      "PARTY: <use one of the canonical IDs listed above — no other value is valid>\nEND NAME: <short name>\n\n"
      "PARTY: bo\nEND NAME: None\nREASON: Nothing is missing.\n\n- **PARTY:** N/A\n- **END NAME:** Rest\n\n"
      "PARTY: Unknown\nEND NAME: Rest\n\nPARTY: bo\nEND NAME: Not applicable.\n\n"
      "PARTY: cy\nEND NAME: Study\nBOUGH: BOUGH_MASTERY\nREASON: Cannot be served by another end.\n\n"
      "PARTY: bo\nEND NAME: Nothing wasted\nBOUGH: BOUGH_VITALITY");
  // Two of the seven entries survive. "Nothing wasted" begins like a word for none but is a real
  // name, so the whole value has to be compared, not its beginning.
  EXPECT_EQ(Json(run_graph_completeness_audit("The case", driver, "ann")),
            Json::parse(R"([{"party": "cy", "name": "Study", "desc": null, "bough": "BOUGH_MASTERY",
                            "reason": "Cannot be served by another end."},
                           {"party": "bo", "name": "Nothing wasted", "desc": null, "bough": "BOUGH_VITALITY",
                            "reason": null}])"));
}

TEST_F(AttributedEnds, AnAuditsAnswerIsReadAsItsProposalsOrAsCompleteOrToldAsUnread) {
  for (const test::ReplyCase& answer : test::proposal_replies()) {
    provider.queue(answer.reply);
    // Stays empty when the audit throws, so an empty reading in the corpus stands for an answer
    // that must be reported as unread.
    std::string read;
    try {
      const std::vector<std::string> proposed =
          lists::map(run_graph_completeness_audit("The case", driver, "ann"),
                     [](const AttributedEndProposal& end) { return fmt::format("{}/{}", end.party, end.name); });
      read = proposed.empty() ? "GRAPH COMPLETE" : text::join(proposed, "; ");
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "The model's audit of the graph could not be read.") << answer.name;
    }
    EXPECT_EQ(read, answer.reading) << answer.name;
  }
}

}  // namespace
}  // namespace orrivane
