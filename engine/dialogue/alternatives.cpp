#include "engine/dialogue/alternatives.h"

#include "engine/counsel/rights_counsel.h"
#include "engine/socratic/answer.h"
#include "engine/socratic/phrases.h"
#include "support/text.h"

namespace orrivane {

namespace {

constexpr int MAX_ALTERNATIVES = 3;

/// The whole lines that give up the search for an alternative; a line that only holds such words ("There is no need
/// to exclude nights: members may swap.") is an alternative.
const AnswerWords GIVE_UPS{"give up",
                           "i give up",
                           "no alternative",
                           "there is no alternative",
                           "there's no alternative",
                           "i have no alternative",
                           "no other way",
                           "there is no other way",
                           "there's no other way",
                           "no other option",
                           "there is no other option",
                           "there's no other option",
                           "i can't find one",
                           "i cannot find one",
                           "i can't find an alternative",
                           "i cannot find an alternative",
                           "i can't find any",
                           "there isn't one",
                           "there isn't any",
                           "there is none",
                           "abandon it",
                           "i abandon it",
                           "forget it",
                           "never mind",
                           "no",
                           "nope"};

constexpr auto ASK_FOR_ONE =
    "Nothing was tested: a question or a bare answer states no alternative. Describe, as a statement, a different "
    "means to your goal that would leave the others’ paths open, or say that there is none.";

int failed_attempts(const Json& state) { return static_cast<int>(json::integer(state, "mprime_attempt")); }

}  // namespace

std::string arm_alternative_loop(Json& state, std::string_view rule, const RightsResult& rights,
                                 std::string_view latent_end) {
  // The count is carried over, not reset, so arming again in mid-loop grants no fresh attempts;
  // closing the loop is what sets it to 0.
  const int attempt = failed_attempts(state);
  // The older flags are cleared in the same update that starts the wait, so the state never shows
  // a rule as affirmed while an alternative to it is awaited.
  state.update({{"affirmed", false},
                {"in_maxim_discovery", false},
                {"awaiting_mprime", true},
                {"mprime_iis_context", rights.iis_sets},
                {"mprime_original_maxim", rule},
                {"mprime_attempt", attempt}});
  return generate_iis_adjudication_prompt(rule, rights.iis_sets, attempt, latent_end);
}

void close_alternative_loop(Json& state) {
  // `mprime_original_maxim` stays in the state after the loop ends; the next arming overwrites it.
  state.update({{"awaiting_mprime", false}, {"mprime_attempt", 0}, {"mprime_iis_context", nullptr}});
}

bool gives_up_on_alternatives(std::string_view user_input) {
  return says_only(user_input, GIVE_UPS) || read_answer(user_input, Awaiting::YES_OR_NO) == Answer::CANCEL;
}

bool states_an_alternative(std::string_view line) {
  // A "yes" or a "no" is an answer to something, not a proposal, so it is turned away here, as
  // questions are.
  return !is_question(line) && read_answer(line, Awaiting::YES_OR_NO) == Answer::NOT_AN_ANSWER &&
         may_be_content(line, Awaiting::YES_OR_NO);
}

std::string alternative_untested(const Untested& untested) {
  return fmt::format("{}\n\nNothing was counted: state the alternative again to have it tested.",
                     untested_sentence(untested, Track::ORGANIZATION));
}

AlternativeResult try_alternative(Json& state, std::string_view rule, std::string_view proposer_id,
                                  KuzuDriver& driver) {
  // Checked before the test, so a line that proposes nothing costs neither a test nor an attempt.
  if (!states_an_alternative(rule)) return {.outcome = AlternativeOutcome::UNSTATED, .question = ASK_FOR_ONE};
  RightsTest test;
  try {
    test = test_rule(rule, proposer_id, driver);
  } catch (const TransducerError& error) {
    return {.untested{.unrated = error.why}};
  } catch (const std::exception& error) {
    return {.untested{.failure = error.what()}};
  }

  const int attempt = failed_attempts(state) + 1;
  // The count includes this attempt. With 2 stored, this is the third: the loop closes either way,
  // as CLEARED if nothing blocks the alternative and EXHAUSTED if something does. With 0 stored
  // and a block, 1 is saved and the loop stays open.
  if (!test.rights.iis_found || attempt >= MAX_ALTERNATIVES) {
    close_alternative_loop(state);
    return {.outcome = test.rights.iis_found ? AlternativeOutcome::EXHAUSTED : AlternativeOutcome::CLEARED,
            .test = test};
  }
  // The sets of the latest alternative replace the earlier ones, while the original maxim is kept.
  // The next question is likewise about this alternative, not the rule that opened the loop.
  state.update({{"mprime_attempt", attempt}, {"mprime_iis_context", test.rights.iis_sets}});
  const std::string latent_end = json::text(json::at(state, "stored_data"), "latent_end");
  return {.outcome = AlternativeOutcome::BLOCKED,
          .test = test,
          .question = generate_iis_adjudication_prompt(rule, test.rights.iis_sets, attempt, latent_end)};
}

}  // namespace orrivane
