#include "engine/dialogue/alternatives.h"

#include "engine/counsel/rights_counsel.h"
#include "support/text.h"

namespace orrivane {

namespace {

constexpr int MAX_ALTERNATIVES = 3;

constexpr std::array GIVE_UP_PHRASES{"no alternative", "no other way", "no other option", "can't find",
                                     "cannot find",    "there isn't",  "there is no",     "give up",
                                     "abandon",        "forget it",    "never mind"};

int failed_attempts(const Json& state) { return static_cast<int>(json::integer(state, "mprime_attempt")); }

}  // namespace

std::string arm_alternative_loop(Json& state, std::string_view rule, const RightsResult& rights,
                                 std::string_view latent_end) {
  const int attempt = failed_attempts(state);
  state.update({{"affirmed", false},
                {"in_maxim_discovery", false},
                {"awaiting_mprime", true},
                {"mprime_iis_context", rights.iis_sets},
                {"mprime_original_maxim", rule},
                {"mprime_attempt", attempt}});
  return generate_iis_adjudication_prompt(rule, rights.iis_sets, attempt, latent_end);
}

void close_alternative_loop(Json& state) {
  state.update({{"awaiting_mprime", false}, {"mprime_attempt", 0}, {"mprime_iis_context", nullptr}});
}

bool gives_up_on_alternatives(std::string_view user_input) {
  return text::contains_any(text::lower(user_input), GIVE_UP_PHRASES);
}

AlternativeResult try_alternative(Json& state, std::string_view rule, std::string_view proposer_id,
                                  KuzuDriver& driver) {
  RightsTest test;
  try {
    test = test_rule(rule, proposer_id, driver);
  } catch (const std::exception& error) {
    return {.error = error.what()};
  }

  const int attempt = failed_attempts(state) + 1;
  if (!test.rights.iis_found || attempt >= MAX_ALTERNATIVES) {
    close_alternative_loop(state);
    return {.outcome = test.rights.iis_found ? AlternativeOutcome::EXHAUSTED : AlternativeOutcome::CLEARED,
            .test = test};
  }
  state.update({{"mprime_attempt", attempt}, {"mprime_iis_context", test.rights.iis_sets}});
  const std::string latent_end = json::text(json::at(state, "stored_data"), "latent_end");
  return {.outcome = AlternativeOutcome::BLOCKED,
          .test = test,
          .question = generate_iis_adjudication_prompt(rule, test.rights.iis_sets, attempt, latent_end)};
}

}  // namespace orrivane
