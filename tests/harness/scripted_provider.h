#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "inference/base/provider.h"
#include "tests/harness/loopback_server.h"
#include "tests/harness/scripted_reply.h"

namespace orrivane::test {

/// Stands in for all five model providers and the search service, on loopback. A model's request is answered by the
/// latest `when` rule that matches, else from the queue, else by `otherwise`, else with a failure. A reply is a text,
/// a Json value or any other `Reply`. Safe from many threads.
class ScriptedServer {
 public:
  explicit ScriptedServer(int port = 0);
  ~ScriptedServer();

  /// One reply for each of the next requests.
  template <class... Replies>
  void queue(Replies&&... replies) {
    queue_all({Reply(std::forward<Replies>(replies))...});
  }
  /// Answers every prompt that holds `fragment` with these replies in turn; the last one is repeated.
  template <class... Replies>
  void when(std::string fragment, Replies&&... replies) {
    add_rule(std::move(fragment), {Reply(std::forward<Replies>(replies))...});
  }
  void otherwise(const Reply& reply);
  /// Computes the reply in place of `otherwise`, on one of the server's threads.
  void answer_with(std::function<Reply(const ProviderRequest&)> answer);
  /// Every search gets this: the service's own {"answer", "results": [{"title", "url", "content", "score"}]}.
  void answer_searches(const Reply& reply);

  /// Lets every held reply go, now and from now on.
  void release();
  /// Waits until that many model requests have arrived; false when they haven't after 20 seconds.
  bool wait_for_requests(std::size_t count);
  /// Forgets the script and the requests.
  void reset();

  /// What the models were sent, oldest first.
  std::vector<ProviderRequest> requests() const;
  std::vector<std::string> prompts() const;
  /// Throw when nothing was sent.
  ProviderRequest last_request() const;
  std::string last_prompt() const { return last_request().prompt; }
  std::vector<ProviderRequest> searches() const;

  std::string url() const { return server_.url(); }
  int connections() const { return server_.connections(); }
  /// The settings that send every service here, with a token for Vertex AI. They serve as environment variables too.
  OrderedMap<std::string> settings() const;

  /// Adds to the script from its JSON form, which docs/providers.md describes along with the routes under /script.
  void load(const Json& script);

 private:
  struct Rule {
    std::string fragment;
    std::deque<Reply> replies;
  };
  struct State {
    std::deque<Rule> rules;  ///< The latest first.
    std::deque<Reply> queue;
    std::function<Reply(const ProviderRequest&)> otherwise;
    Reply search = Reply::failure(400, "no search is scripted");
    std::vector<ProviderRequest> requests;
    std::vector<ProviderRequest> searches;
    bool released = false;
  };

  void queue_all(const std::deque<Reply>& replies);
  void add_rule(std::string fragment, std::deque<Reply> replies);
  LoopbackServer::Response serve(const LoopbackServer::Request& request);
  LoopbackServer::Response control(const LoopbackServer::Request& request);
  Reply reply_to(const ProviderRequest& request);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  State state_;
  bool stopping_ = false;
  LoopbackServer server_;
};

/// The scripted server, with the current sandbox configured to use it:
///
///     test::ScriptedProvider provider;
///     provider.queue("Why does that matter?", Json{{"move", "A"}}, test::Reply::failure());
///     provider.when("MAXIM TO TEST:", "It holds.");
///     ...
///     EXPECT_THAT(provider.last_prompt(), HasSubstr("my sister"));
///
/// Vertex AI answers unless a test says otherwise. It isn't paced, and it gives back a JSON reply that doesn't parse
/// as text.
class ScriptedProvider : public ScriptedServer {
 public:
  explicit ScriptedProvider(Provider provider = Provider::VERTEX);

  /// Makes this the operator's provider. The operator's key is "operator-key" for each.
  void use(Provider provider);
  /// Configures a search key, which is missing until then, and answers every search so.
  void answer_searches(const Reply& reply);
};

}  // namespace orrivane::test
