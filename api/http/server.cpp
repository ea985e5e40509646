/*
 * Serves HTTP with one coroutine for each connection, all on a single network thread, and with
 * handlers on worker threads. accept_all() starts converse() for a new socket; that reads a
 * request through Client, claims a Place, awaits the handler in on_own_thread() and writes the
 * reply before it reads again. running_ and stopping_, guarded by mutex_, join the network thread
 * to the callers of stop(). Shutdown depends on order: refuse new work, wait for running replies,
 * stop io_, then let the members end in reverse of their declaration.
 */
#include "api/http/server.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include "api/http/layers.h"
#include "support/parallel.h"
#include "support/text.h"

namespace orrivane::http {
namespace {

namespace asio = boost::asio;
namespace wire = boost::beast::http;
using asio::awaitable;
using asio::use_awaitable;
using asio::ip::tcp;
using boost::system::error_code;

constexpr std::uint32_t MAX_HEAD_BYTES = 32 << 10;
constexpr auto LINGER = std::chrono::seconds(2);

/// One client's connection, as requests in and replies out.
class Client {
 public:
  Client(tcp::socket socket, const ServerOptions& options) : stream_(std::move(socket)), options_(options) {
    stream_.socket().set_option(tcp::no_delay(true));
  }

  /// Throws boost::system::system_error when no whole request comes.
  awaitable<Request> read() {
    wire::request_parser<wire::string_body> parser;
    parser.header_limit(MAX_HEAD_BYTES);
    // Only the head tells whether the body is multipart, so it is parsed under the larger limit.
    // Any other body is then held to max_body_bytes: a declared length by the comparison below, a
    // chunked body by the lowered limit as it arrives. With the defaults, 5 MiB of JSON (5242880 >
    // 4194304) is refused, while a multipart body of that size passes.
    parser.body_limit(options_.max_upload_bytes);
    stream_.expires_after(options_.client_timeout);
    co_await wire::async_read_header(stream_, buffer_, parser, use_awaitable);

    Request request = head_of(parser.get());
    if (!text::lower(request.header("content-type")).starts_with("multipart/")) {
      if (parser.content_length().value_or(0) > options_.max_body_bytes) {
        throw boost::system::system_error(wire::error::body_limit);
      }
      parser.body_limit(options_.max_body_bytes);
    }
    stream_.expires_after(options_.client_timeout);
    // Such a client waits for leave to send its body. It is given after the length check, so not
    // for a body already known to be too large.
    if (text::lower(request.header("expect")) == "100-continue") {
      wire::response<wire::empty_body> go_on(wire::status::continue_, parser.get().version());
      co_await wire::async_write(stream_, go_on, use_awaitable);
    }
    // buffer_ belongs to the connection: bytes that arrive beyond this body stay in it for the
    // next read().
    co_await wire::async_read(stream_, buffer_, parser, use_awaitable);
    request.body = std::move(parser.get().body());
    keep_alive_ = parser.get().keep_alive();
    head_only_ = request.method == "HEAD";
    co_return request;
  }

  awaitable<void> write(Response response) {
    wire::response<wire::string_body> message;
    message.result(response.status);
    for (const auto& [name, value] : response.headers) message.set(name, value);
    message.set("x-content-type-options", "nosniff");
    message.keep_alive(keep_alive_);
    message.content_length(response.body.size());
    // The reply to a HEAD still states the length of the body that it leaves out.
    if (!head_only_) message.body() = std::move(response.body);
    stream_.expires_after(options_.client_timeout);
    co_await wire::async_write(stream_, message, use_awaitable);
  }

  /// Answers what could not be read. The rest of it is then read and dropped for a moment, because closing with
  /// unread data resets the connection and takes the answer with it.
  awaitable<void> refuse(Response response) {
    // head_only_ may still be set from an earlier HEAD on this connection, and would drop this
    // answer's body.
    keep_alive_ = head_only_ = false;
    response.headers["access-control-allow-origin"] = "*";
    co_await write(std::move(response));
    stream_.socket().shutdown(tcp::socket::shutdown_send);
    // Set once for the whole loop, so a client that keeps sending is cut off after two seconds in
    // all. Nothing is committed to buffer_, so the reads reuse the same space.
    stream_.expires_after(LINGER);
    buffer_.clear();
    for (error_code ended; !ended;) {
      co_await stream_.async_read_some(buffer_.prepare(1 << 16), asio::redirect_error(use_awaitable, ended));
    }
  }

  bool keep_alive() const { return keep_alive_; }

 private:
  Request head_of(const wire::request_header<>& head) {
    Request request{.method = std::string(head.method_string()), .target = std::string(head.target())};
    for (const auto& field : head) request.headers[text::lower(field.name_string())] = field.value();
    request.client_host = stream_.socket().remote_endpoint().address().to_string();
    return request;
  }

  boost::beast::tcp_stream stream_;
  boost::beast::flat_buffer buffer_;
  const ServerOptions& options_;
  bool keep_alive_ = true;
  bool head_only_ = false;
};

/// What to tell a client whose request could not be read; nothing when it has gone or stalled.
std::optional<Response> refusal_for(error_code failure) {
  if (failure == wire::error::body_limit) return Error(413, "The request's body is too large").reply();
  if (failure == wire::error::header_limit) return Error(431, "The request's headers are too large").reply();
  // The two exceptions mean that the client closed the connection. Timeouts and socket errors
  // belong to other categories, so they get no answer either.
  const bool malformed = failure.category() == make_error_code(wire::error::bad_method).category() &&
                         failure != wire::error::end_of_stream && failure != wire::error::partial_message;
  if (malformed) return Error(400, "The request is not valid HTTP").reply();
  return std::nullopt;
}

tcp::acceptor listen(asio::io_context& io, const ServerOptions& options) try {
  return {io, *tcp::resolver(io).resolve(options.host, std::to_string(options.port)).begin()};
} catch (const boost::system::system_error& error) {
  const bool taken = error.code() == asio::error::address_in_use;
  throw std::runtime_error(fmt::format("Cannot listen on {} port {}: {}", options.host, options.port,
                                       taken ? "the port is already in use" : error.code().message()));
}

}  // namespace

class Server::Impl {
 public:
  // listen() throws before there is a thread to end, and endpoint_ is read once the port is bound,
  // so it holds the real one when the options ask for 0.
  Impl(Handler handler, ServerOptions options)
      : handler_(with_error_replies(std::move(handler))),
        options_(std::move(options)),
        acceptor_(listen(io_, options_)),
        endpoint_(acceptor_.local_endpoint()) {
    // Queued before the thread starts, because run() returns as soon as it has no work.
    asio::co_spawn(io_, accept_all(), asio::detached);
    network_ = std::jthread([this] { io_.run(); });
  }

  ~Impl() {
    // An hour is merely the length of one wait; the loop goes on until no handler is running. Idle
    // connections hold no place, so io_.stop() cuts them off.
    while (!stop(std::chrono::hours(1))) {
    }
    io_.stop();
  }

  const tcp::endpoint& endpoint() const { return endpoint_; }

  bool stop(std::chrono::milliseconds grace) {
    // Posted because the network thread uses the acceptor, which must not be called from two
    // threads at once.
    asio::post(io_, [this] { acceptor_.close(); });
    std::unique_lock held(mutex_);
    // Place reads this under the same lock, so from here on running_ can only fall. Connections
    // that are still open get 503 for further requests.
    stopping_ = true;
    return answered_.wait_for(held, grace, [this] { return running_ == 0; });
  }

 private:
  /// One of the places for a running request, held until its reply is written.
  class Place {
   public:
    explicit Place(Impl& server) : server_(server) {
      const std::lock_guard held(server_.mutex_);
      granted_ = !server_.stopping_ && server_.running_ < server_.options_.max_running_handlers;
      if (granted_) ++server_.running_;
    }
    // Runs when the write throws too, so a lost connection gives its place back.
    ~Place() {
      if (!granted_) return;
      const std::lock_guard held(server_.mutex_);
      --server_.running_;
      server_.answered_.notify_all();
    }
    explicit operator bool() const { return granted_; }

   private:
    Impl& server_;
    bool granted_;
  };

  awaitable<void> accept_all() {
    while (acceptor_.is_open()) {
      error_code failure;
      // The error is taken as a value, so that a failed accept doesn't end the loop. When stop()
      // closes the acceptor, the pending accept fails as well, and is_open() ends the loop after
      // one pause.
      tcp::socket socket = co_await acceptor_.async_accept(asio::redirect_error(use_awaitable, failure));
      if (!failure) {
        asio::co_spawn(io_, converse(std::move(socket)), asio::detached);
        continue;
      }
      asio::steady_timer pause(io_, std::chrono::milliseconds(100));  // Out of descriptors, until some client leaves.
      co_await pause.async_wait(use_awaitable);
    }
  }

  /// Any failure of the socket ends this coroutine, which closes the connection.
  awaitable<void> converse(tcp::socket socket) {
    Client client(std::move(socket), options_);
    // Carried out of the catch block, where C++ allows no co_await.
    std::optional<Response> refusal;
    try {
      while (client.keep_alive()) {
        Request request = co_await client.read();
        const Place place(*this);
        Response response = Error(503, "The service is too busy, or is shutting down").reply();
        if (place) response = co_await on_own_thread(std::move(request));
        co_await client.write(std::move(response));
      }
    } catch (const boost::system::system_error& error) {
      refusal = refusal_for(error.code());
    }
    if (refusal) co_await client.refuse(std::move(*refusal));
  }

  // Suspends the connection while the handler works; a timer that never expires by itself is the
  // signal to go on. The worker uses `request` and `response` in this coroutine's frame, which
  // must therefore outlive the handler. The cancel is posted so that it runs on the network
  // thread, after this coroutine has suspended in async_wait(); a direct call could come before
  // the wait and be lost.
  awaitable<Response> on_own_thread(Request request) {
    Response response;
    asio::steady_timer done(io_, asio::steady_timer::time_point::max());
    workers_.run([&] {
      response = handler_(request);
      asio::post(io_, [&] { done.cancel(); });
    });
    error_code cancelled;
    co_await done.async_wait(asio::redirect_error(use_awaitable, cancelled));
    co_return std::move(response);
  }

  const Handler handler_;
  const ServerOptions options_;
  std::mutex mutex_;
  std::condition_variable answered_;
  std::size_t running_ = 0;
  bool stopping_ = false;
  asio::io_context io_;
  tcp::acceptor acceptor_;
  // Kept apart from acceptor_, so that port() and url() still answer after stop() has closed it.
  const tcp::endpoint endpoint_;
  /// Ends after the network thread, which may still hand it work, and waits for every handler before the requests and
  /// replies that they fill, which live in the connections' state, go with `io_`.
  parallel::Threads workers_;  ///< Each handler runs on a thread that runs nothing else meanwhile.
  std::jthread network_;
};

Server::Server(Handler handler, const ServerOptions& options)
    : impl_(std::make_unique<Impl>(std::move(handler), options)) {}

Server::~Server() = default;

std::uint16_t Server::port() const { return impl_->endpoint().port(); }

std::string Server::url() const {
  const asio::ip::address address = impl_->endpoint().address();
  // A wildcard address is for listening, not for calling, so it becomes localhost. A colon marks
  // an IPv6 host, which a URL needs in brackets: ::1 becomes [::1].
  const std::string host = address.is_unspecified() ? "localhost" : address.to_string();
  return fmt::format("http://{}:{}", text::contains(host, ":") ? '[' + host + ']' : host, port());
}

bool Server::stop(std::chrono::milliseconds grace) { return impl_->stop(grace); }

}  // namespace orrivane::http
