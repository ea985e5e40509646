/*
 * Builds the replies that a script is made of. The factories start from a text and set the fields
 * that turn it into a tool call, a failure or another kind. The modifiers work on a copy, so they
 * can be chained and leave the reply they are called on as it was.
 */
#include "tests/harness/scripted_reply.h"

namespace orrivane::test {
namespace {

// Only `failure` passes a status. The other kinds go out with 200, so a client has to tell them
// from an answer by the body or by the broken connection.
Reply of_kind(Reply::Kind kind, std::string text, int status = 200) {
  Reply reply(std::move(text));
  reply.kind = kind;
  reply.status = status;
  return reply;
}

}  // namespace

Reply Reply::tool_call(std::string name, Json arguments) {
  return tool_calls({{std::move(name), std::move(arguments)}});
}

// The kind stays ANSWER: what makes this a tool call is that `calls` isn't empty.
Reply Reply::tool_calls(std::vector<Call> calls, std::string said) {
  Reply reply(std::move(said));
  reply.calls = std::move(calls);
  return reply;
}

Reply Reply::failure(int status, std::string message) { return of_kind(Kind::FAILURE, std::move(message), status); }
Reply Reply::refusal(std::string said) { return of_kind(Kind::REFUSAL, std::move(said)); }
Reply Reply::blocked(std::string said) { return of_kind(Kind::BLOCKED, std::move(said)); }
Reply Reply::cut_off(std::string partial) { return of_kind(Kind::CUT_OFF, std::move(partial)); }
Reply Reply::raw(std::string body) { return of_kind(Kind::RAW, std::move(body)); }
Reply Reply::broken(std::string said) { return of_kind(Kind::BROKEN, std::move(said)); }

Reply Reply::after(std::chrono::milliseconds wait) const {
  Reply reply = *this;
  reply.delay = wait;
  return reply;
}

Reply Reply::held() const {
  Reply reply = *this;
  reply.waits_for_release = true;
  return reply;
}

Reply Reply::retried_after(int seconds) const {
  Reply reply = *this;
  reply.retry_after = seconds;
  return reply;
}

}  // namespace orrivane::test
