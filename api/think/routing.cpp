/*
 * Asks the model whether a Think conversation has come to something to test or decide, and words
 * an offer to test it. Both questions take the same path: an excerpt of the newest turns fills a
 * prompt, a record is cut from the reply, and it counts only if its fields pass a check. Anything
 * else, exceptions included, ends in the neutral answer.
 */
#include "api/think/routing.h"

#include "api/think/prompts.h"
#include "engine/core/gateway.h"
#include "support/console.h"
#include "support/regex.h"
#include "support/text.h"

namespace orrivane {
namespace {

const Regex FIRST_OBJECT("(?s)\\{.*?\\}");
// Greedy, from the first "{" to the last "}", so a brace inside the offer's text doesn't cut the
// record short. Two records in one reply are taken as one span, which doesn't parse.
const Regex WIDEST_OBJECT("(?s)\\{.*\\}");

constexpr LlmOptions CLASSIFIER{.call_type_override = CallType::LIGHT, .thinking = Thinking::NONE};

bool is_intent(const Json& record) {
  return record.is_object() && text::is_one_of(json::text(record, "intent"), {"test", "decide", "none"});
}

bool is_offer(const Json& record) {
  const auto filled = [&](std::string_view key) {
    return json::at(record, key).is_string() && !json::text(record, key).empty();
  };
  // The record test comes first, so the fields are looked up just in an object.
  return record.is_object() && filled("maxim") && filled("offer_text");
}

/// The object that `span` finds in a text reply; an object reply stands as it is. Null when there is none.
Json object_in(const Json& reply, const Regex& span) {
  if (!reply.is_string()) return reply;
  const std::optional<Match> found = span.search(reply.get<std::string>());
  // Throws on malformed text; both callers catch it.
  return found ? Json::parse(found->groups[0]) : Json();
}

}  // namespace

std::string think_excerpt(const Transcript& history, std::size_t count) {
  // Stepping back further than the history is long would leave its range, hence the size check.
  // With 10 turns and a count of 6, the excerpt starts at index 4.
  const auto newest = history.size() > count ? history.end() - static_cast<std::ptrdiff_t>(count) : history.begin();
  return transcript_text(Transcript(newest, history.end()), {Speaker::PHILOSOPHER});
}

RoutingIntent _detect_routing_intent(const Transcript& history) try {
  const std::string prompt = prompts::routing_intent.fill({{"excerpt", think_excerpt(history, 6)}});
  LlmOptions options = CLASSIFIER;
  options.max_tokens = 80;
  options.temperature = 0.1;
  const Json found = object_in(call_llm(prompt, options), FIRST_OBJECT);
  return is_intent(found) ? found : Json{{"intent", "none"}, {"summary", ""}};
} catch (const std::exception&) {
  return Json{{"intent", "none"}, {"summary", ""}};
}

std::optional<TestOffer> _formulate_test_offer(const Transcript& history) try {
  const std::string prompt = prompts::test_offer.fill({{"excerpt", think_excerpt(history, 8)}});
  LlmOptions options = CLASSIFIER;
  options.max_tokens = 300;
  options.temperature = 0.3;
  const Json found = object_in(call_llm(prompt, options), WIDEST_OBJECT);
  if (!is_offer(found)) return std::nullopt;
  return TestOffer{json::text(found, "maxim"), json::text(found, "offer_text")};
} catch (const std::exception& error) {
  console::line("[BUILD TEST OFFER ERROR]: {}", error.what());
  return std::nullopt;
}

}  // namespace orrivane
