#pragma once

#include <functional>

#include "api/dialogue/turn_response.h"
#include "engine/dialogue/untested.h"
#include "engine/moral_test/moral_test.h"
#include "engine/organisation/person_name.h"
#include "physics/rights.h"

namespace orrivane {

/// What a verdict that the dialogue reaches has in common with one that "/test" gives.

/// One maxim or rule with what its test found. Until a test has rated it, it is a TRANSDUCER_ERROR.
struct Ruling {
  std::string maxim;
  std::string latent_end;
  std::string ci_finding;
  Verdict decision = Verdict::TRANSDUCER_ERROR;
  std::optional<double> ie_score;
  Findings findings;
  std::string trace_id;
  std::string counsel;
  Untested untested;  ///< Why there is no verdict, until a test has rated it.

  bool was_tested() const { return decision != Verdict::TRANSDUCER_ERROR; }
  std::optional<double> rounded_score() const;
};

/// Runs the moral test without its narrative and its echo, and decides by the score and the peak strain, or notes why
/// the transducer rated nothing. Throws when the graph or the embedding model fails, or the verdict could not be
/// recorded, leaving the ruling as it was.
void judge(Ruling& ruling, const OrrivaneSession& session, std::string_view context, Json extraction,
           MoralTestOptions options);

/// Empty on the organisation track.
std::string personal_context_of(const OrrivaneSession& session);

/// The name under which a member's precedents are kept.
PersonName precedent_log_of(const OrrivaneSession& session);

/// The counsel on a maxim that failed. Throws when the person's records can't be read.
std::string veto_counsel(const Ruling& ruling, const OrrivaneSession& session, std::string_view user_input,
                         std::string_view context_block);

/// Runs a step of the test. When it throws, prints `tag` with the message, which becomes why `ruling` has no verdict.
void test_step(std::string_view tag, Ruling& ruling, const std::function<void()>& step);

/// The verdict's opening sentence, `body`, the counsel and the footnote. Of a test that reached none, only what
/// failed.
std::string verdict_text(const Ruling& ruling, Track track, std::string_view body);

/// Offers a permitted maxim for the graph, and returns the question. Empty for any other verdict, which withdraws an
/// offer still open from an earlier one: a yes after this verdict is no answer to that.
std::string offer_for_graph(const Ruling& ruling, OrrivaneSession& session);

/// Replaces the session's `last_verdict`.
void remember_verdict(const Ruling& ruling, OrrivaneSession& session);

/// What `last_verdict` keeps of a rights test.
RightsRecord rights_record(Verdict decision, const RightsResult& rights);

/// Adds the exchange and the determination to the session's conversation.
void record_determination(OrrivaneSession& session, std::string_view input, std::string_view reply, Verdict decision,
                          Track track, std::string_view maxim);

/// What came of a test whose narrative did not come back, from the engine's record of it: the call failed, was
/// refused, or gave a reply that holds no narrative.
TurnOutcome narrative_outcome(const Json& phase_3_result);

/// What came of a test that came to no verdict, as a turn tells it.
TurnOutcome untested_outcome(const Untested& untested);

/// The reply with all that it tells of a ruling. For a person that includes a ledger draft, which takes a model call;
/// without it when nobody pays for that call, since the verdict is recorded by now.
TurnResponse with_ruling(TurnResponse reply, const Ruling& ruling, Track track);

}  // namespace orrivane
