/*
 * Gives the web dialogue tests a scripted model, a service to post to and a one-call way to send a
 * turn and read its JSON reply. Prompts are matched by the marker strings below, and the
 * constructor scripts defaults that a test can replace. Turns go to the session held in id, which
 * starts empty, so a derived fixture has to open one first.
 */
#pragma once

#include <gmock/gmock.h>

#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"
#include "tests/harness/service.h"

namespace orrivane::test {

using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

/// By these the scripted provider tells the prompts apart.
inline constexpr auto MAXIM_RATING = "\"malformed_maxim\": false";
inline constexpr auto RULE_RATING = "You are a causal analyst";
inline constexpr auto UNIVERSALIZATION = "PRINCIPLE BEING TESTED:";
inline constexpr auto RESTATEMENT = "FUNCTIONAL RESTATEMENT";

inline constexpr auto MAXIM = "I will tell my sister the truth in order to keep her trust.";
inline constexpr auto FINDING = "STEP 1: Trust. STEP 2: It survives. STEP 3: She can rely on you.";

// Gives the listed ends one common severity: rated({"ROOT_JUSTICE"}, "STRAIN") yields a single
// impact with that id and that severity.
inline Json rated(std::initializer_list<const char*> ends, std::string_view severity) {
  Json impacts = Json::array();
  for (const char* end : ends) impacts.push_back({{"id", end}, {"severity", severity}});
  return {{"impacts", impacts}};
}

class WebDialogue : public testing::Test {
 protected:
  WebDialogue() {
    sandbox().configure("OPERATOR_MODE", true);
    provider.otherwise("What matters most to you here?");
    provider.when(UNIVERSALIZATION, FINDING);
    provider.when(RESTATEMENT, Reply::failure());
  }

  Json turn(std::string_view input) {
    const WebReply reply = service.post("/dialogue/turn", {{"session_id", id}, {"input", input}});
    EXPECT_EQ(reply.status, 200) << input;
    return reply.json();
  }
  std::string say(std::string_view input) { return json::text(turn(input), "response"); }

  ScriptedProvider provider;
  WebService service;
  std::string id;
};

}  // namespace orrivane::test
