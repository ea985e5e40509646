/*
 * Plays the model providers and a search service on a loopback server, answering from what a test,
 * or a JSON script posted to it, has set up. A request that reads as a provider's is recorded,
 * matched to a reply, perhaps kept waiting, and answered in the form its sender expects; any other
 * is taken as a command to the script itself. Recorded requests and scripted replies share one
 * state behind one mutex, and a condition variable wakes whoever waits for a request, a release or
 * the shutdown. The provider variant also writes the current sandbox's configuration, so a sandbox
 * must exist before it.
 */
#include "tests/harness/scripted_provider.h"

#include "support/lists.h"
#include "support/text.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/wire_formats.h"

namespace orrivane::test {
namespace {

constexpr const char* OPERATOR_KEY = "operator-key";

// Turns a script's form into a reply, without its timing. The checks run in order and the first
// that fits wins: {"status": 429, "refusal": true, "text": "slow"} is a failure 429 saying "slow",
// not a refusal. "json" is preferred to "text" for what is said, and a form with text alone falls
// through to the last return.
Reply bare_reply(const Json& form) {
  if (!form.is_object()) return form;
  const std::string said = json::has(form, "json") ? json::compact(form["json"]) : json::text(form, "text");
  if (json::has(form, "status")) return Reply::failure(static_cast<int>(json::integer(form, "status")), said);
  if (json::has(form, "raw")) return Reply::raw(json::text(form, "raw"));
  if (json::truthy(form, "refusal")) return Reply::refusal(said);
  if (json::truthy(form, "blocked")) return Reply::blocked(said);
  if (json::truthy(form, "cut_off")) return Reply::cut_off(said);
  if (json::truthy(form, "broken")) return Reply::broken(said);
  const auto call_of = [](const Json& call) {
    return Reply::Call{json::text(call, "name"), json::object(call, "arguments")};
  };
  return Reply::tool_calls(lists::map(json::list(form, "tool_calls"), call_of), said);
}

Reply reply_from(const Json& form) {
  Reply reply = bare_reply(form).after(std::chrono::milliseconds(json::integer(form, "delay_ms")));
  if (json::has(form, "retry_after")) reply = reply.retried_after(static_cast<int>(json::integer(form, "retry_after")));
  return json::truthy(form, "held") ? reply.held() : reply;
}

std::deque<Reply> replies_from(const Json& forms) {
  std::deque<Reply> replies;
  for (const Json& form : forms) replies.push_back(reply_from(form));
  return replies;
}

// `replies` must not be empty; both callers check the size first.
Reply take_first(std::deque<Reply>& replies) {
  Reply reply = std::move(replies.front());
  replies.pop_front();
  return reply;
}

}  // namespace

ScriptedServer::ScriptedServer(int port) : server_([this](const auto& request) { return serve(request); }, port) {}

// Wakes the handlers that wait in `serve()`, as a held reply would otherwise wait for a release
// that may never come. The lock ends with this body, before the members are destroyed, so the
// woken handlers can take the mutex and finish.
ScriptedServer::~ScriptedServer() {
  const std::lock_guard held(mutex_);
  stopping_ = true;
  changed_.notify_all();
}

void ScriptedServer::queue_all(const std::deque<Reply>& replies) {
  const std::lock_guard held(mutex_);
  state_.queue.insert(state_.queue.end(), replies.begin(), replies.end());
}

void ScriptedServer::add_rule(std::string fragment, std::deque<Reply> replies) {
  // `reply_to()` takes the front reply of a matching rule without checking, and relies on this.
  if (replies.empty()) throw std::invalid_argument("a rule needs replies");
  const std::lock_guard held(mutex_);
  // The newest rule is tried first: after rules for "end" and then "friend", a prompt with
  // "friend" gets the second rule's reply. In a loaded script, too, the last matching rule wins.
  state_.rules.push_front({std::move(fragment), std::move(replies)});
}

void ScriptedServer::otherwise(const Reply& reply) {
  answer_with([reply](const ProviderRequest&) { return reply; });
}

void ScriptedServer::answer_with(std::function<Reply(const ProviderRequest&)> answer) {
  const std::lock_guard held(mutex_);
  state_.otherwise = std::move(answer);
}

void ScriptedServer::answer_searches(const Reply& reply) {
  const std::lock_guard held(mutex_);
  state_.search = reply;
}

void ScriptedServer::release() {
  const std::lock_guard held(mutex_);
  // Stays set until `reset()`, so replies marked as held that are chosen later go out without
  // waiting for a release.
  state_.released = true;
  changed_.notify_all();
}

// Returns false if fewer than `count` requests have come after 20 seconds. Searches do not count,
// but a request whose reply is still held does, since it is recorded before the wait.
bool ScriptedServer::wait_for_requests(std::size_t count) {
  std::unique_lock held(mutex_);
  return changed_.wait_for(held, std::chrono::seconds(20), [&] { return state_.requests.size() >= count; });
}

void ScriptedServer::reset() {
  const std::lock_guard held(mutex_);
  // Forgets the recorded requests and the release along with the replies. A reply that is already
  // being held stays held until the next `release()`.
  state_ = {};
}

std::vector<ProviderRequest> ScriptedServer::requests() const {
  const std::lock_guard held(mutex_);
  return state_.requests;
}

std::vector<std::string> ScriptedServer::prompts() const { return lists::map(requests(), &ProviderRequest::prompt); }

ProviderRequest ScriptedServer::last_request() const {
  const std::lock_guard held(mutex_);
  if (state_.requests.empty()) throw std::logic_error("the scripted provider was sent nothing");
  return state_.requests.back();
}

std::vector<ProviderRequest> ScriptedServer::searches() const {
  const std::lock_guard held(mutex_);
  return state_.searches;
}

OrderedMap<std::string> ScriptedServer::settings() const {
  return {{"OPENAI_BASE_URL", url() + "/v1"},   {"DEEPSEEK_BASE_URL", url()}, {"ANTHROPIC_BASE_URL", url()},
          {"GEMINI_BASE_URL", url()},           {"VERTEX_BASE_URL", url()},   {"TAVILY_BASE_URL", url()},
          {"VERTEX_ACCESS_TOKEN", OPERATOR_KEY}};
}

// Adds to what is already scripted: loading the same script twice queues its replies twice. The
// fallback and the search reply are replaced only when the script names them.
void ScriptedServer::load(const Json& script) {
  if (!script.is_object()) throw std::invalid_argument("a script is a JSON object");
  for (const Json& rule : json::list(script, "rules")) {
    add_rule(json::text(rule, "when"), replies_from(json::list(rule, "replies")));
  }
  queue_all(replies_from(json::list(script, "queue")));
  if (json::has(script, "otherwise")) otherwise(reply_from(script["otherwise"]));
  if (json::has(script, "search")) answer_searches(reply_from(script["search"]));
}

LoopbackServer::Response ScriptedServer::serve(const LoopbackServer::Request& request) {
  const std::optional<ProviderRequest> asked = read_provider_request(request);
  if (!asked) return control(request);
  const Reply reply = reply_to(*asked);
  if (reply.waits_for_release || reply.delay.count() > 0) {
    std::unique_lock held(mutex_);
    // The delay starts after the release: a held reply with a delay of 200 ms that is released
    // after one second goes out at about 1.2 seconds. Both waits give up the mutex, so other
    // requests are served meanwhile, and both end early at shutdown.
    changed_.wait(held, [&] { return stopping_ || state_.released || !reply.waits_for_release; });
    changed_.wait_for(held, reply.delay, [&] { return stopping_; });
  }
  return write_provider_response(*asked, reply);
}

LoopbackServer::Response ScriptedServer::control(const LoopbackServer::Request& request) {
  if (request.target == "/script/requests") {
    return {.body = json::compact({{"requests", requests()}, {"searches", searches()}})};
  }
  if (request.target == "/script") {
    // A body that is not JSON becomes null, which `load()` rejects by throwing.
    load(json::parse(request.body).value_or(Json()));
  } else if (request.target == "/script/reset") {
    reset();
  } else if (request.target == "/script/release") {
    release();
  } else {
    return {.status = 404, .body = "{}"};
  }
  return {.body = "{}"};
}

// Chooses in a fixed order: a matching rule, then the queue, then the fallback, then a failure
// 400. Searches are recorded apart and have one standing reply, so they never use up a queued one.
Reply ScriptedServer::reply_to(const ProviderRequest& request) {
  std::unique_lock held(mutex_);
  if (request.service == Service::TAVILY) {
    state_.searches.push_back(request);
    return state_.search;
  }
  state_.requests.push_back(request);
  changed_.notify_all();
  for (Rule& rule : state_.rules) {
    if (!text::contains(request.prompt, rule.fragment)) continue;
    // The last reply of a rule is never removed: with A and B, the matching prompts get A, B, B
    // and so on. The queue, in contrast, runs out.
    return rule.replies.size() > 1 ? take_first(rule.replies) : rule.replies.front();
  }
  if (!state_.queue.empty()) return take_first(state_.queue);
  // Copied so that it can run without the lock. The function may then call back into this server,
  // for example `requests()`, without deadlock, even if the fallback is replaced meanwhile.
  const auto answer = state_.otherwise;
  held.unlock();
  return answer ? answer(request) : Reply::failure(400, "nothing is scripted for this prompt");
}

ScriptedProvider::ScriptedProvider(Provider provider) {
  for (const auto& [name, value] : settings()) sandbox().configure(name, value);
  use(provider);
}

// Can be called again to switch provider; the key set for the earlier one stays in the
// configuration.
void ScriptedProvider::use(Provider provider) {
  // In the order of `Provider`.
  constexpr std::array KEYS{"VERTEX_ACCESS_TOKEN", "GEMINI_API_KEY", "CLAUDE_API", "OPENAI_API_KEY",
                            "DEEPSEEK_API_KEY"};
  // The enumerator's value is the index, so a change in the order of `Provider` must be made in
  // `KEYS` too. A value past its end throws.
  sandbox().configure(KEYS.at(static_cast<std::size_t>(provider)), OPERATOR_KEY);
  sandbox().configure("DEPLOYER_PROVIDER", Json(provider));
}

void ScriptedProvider::answer_searches(const Reply& reply) {
  // The sandbox starts without a search key, so one is configured here along with the reply.
  sandbox().configure("TAVILY_API_KEY", "search-key");
  ScriptedServer::answer_searches(reply);
}

}  // namespace orrivane::test
