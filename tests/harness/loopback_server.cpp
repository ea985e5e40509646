/*
 * Serves HTTP on the loopback address with one listening thread and one more thread for each
 * connection. The listener stores an accepted socket in a list and starts its thread, which reads
 * a request, passes it to the handler and writes the reply until the connection is over. Handlers
 * run on those threads, possibly several at once, so they must guard what they share. To stop, the
 * listener is ended and joined first, and only then are the connections shut down.
 */
#include "tests/harness/loopback_server.h"

#include <atomic>
#include <list>
#include <thread>
#include <utility>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <fcntl.h>

#include "support/text.h"

namespace orrivane::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::ip::tcp;

class LoopbackServer::Running {
 public:
  Running(Handler handler, int port)
      : handler_(std::move(handler)),
        acceptor_(context_, {asio::ip::address_v4::loopback(), static_cast<asio::ip::port_type>(port)}) {
    keep_from_children(acceptor_.native_handle());
    listener_ = std::thread([this] { accept_all(); });
  }

  ~Running() {
    // Set before the shutdown, so that the accept that it wakes with an error finds the flag and
    // the loop ends.
    stopping_ = true;
    ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
    listener_.join();
    // Wakes threads that block in a read. They are joined when the list is destroyed.
    for (Connection& connection : connections_) connection.hang_up();
  }

  // Asks the socket and not the constructor's argument, because for port 0 the system picks the
  // number.
  int port() const { return acceptor_.local_endpoint().port(); }
  int accepted() const { return accepted_; }

 private:
  struct Connection {
    explicit Connection(tcp::socket accepted) : socket(std::move(accepted)) {}
    void hang_up() { ::shutdown(socket.native_handle(), SHUT_RDWR); }

    tcp::socket socket;
    std::atomic<bool> done = false;
    // Declared last, so it is destroyed and joined first, while the socket and the flag that it
    // uses still exist.
    std::jthread thread;
  };

  // A program started by this process would otherwise inherit the descriptor and could hold the
  // port or the connection open after it is closed here.
  static void keep_from_children(int descriptor) { ::fcntl(descriptor, F_SETFD, FD_CLOEXEC); }

  void accept_all() {
    while (!stopping_) {
      beast::error_code error;
      tcp::socket socket = acceptor_.accept(error);
      // Ended connections are cleared whenever an accept returns. `done` is the last thing that a
      // thread sets, so joining it here hardly waits.
      connections_.remove_if([](const Connection& connection) { return connection.done.load(); });
      if (error) continue;
      ++accepted_;
      keep_from_children(socket.native_handle());
      socket.set_option(tcp::no_delay(true), error);
      // A list never moves its elements, so the thread's reference stays valid while others come
      // and go.
      Connection& connection = connections_.emplace_back(std::move(socket));
      connection.thread = std::jthread([this, &connection] {
        // Kept for the whole connection, since a read may already take in bytes of the next
        // request.
        beast::flat_buffer buffer;
        while (serve_one(connection.socket, buffer)) {
        }
        connection.hang_up();
        connection.done = true;
      });
    }
  }

  /// False when the connection is over.
  bool serve_one(tcp::socket& socket, beast::flat_buffer& buffer) const {
    beast::http::request_parser<beast::http::string_body> parser;
    // Raises the parser's limit for a body to 1 GiB.
    parser.body_limit(std::uint64_t{1} << 30);
    beast::error_code error;
    beast::http::read(socket, buffer, parser, error);
    if (error) return false;

    auto& message = parser.get();
    Request request{.target = std::string(message.target()), .body = std::move(message.body())};
    for (const auto& field : message)
      request.headers[text::lower(std::string(field.name_string()))] = std::string(field.value());

    const Response response = respond(request);
    const std::string retry_after =
        response.retry_after ? fmt::format("Retry-After: {}\r\n", *response.retry_after) : std::string();
    std::string bytes = fmt::format("HTTP/1.1 {} Scripted\r\nContent-Type: {}\r\nContent-Length: {}\r\n{}\r\n",
                                    response.status, response.content_type, response.body.size(), retry_after);
    // Content-Length still tells the full size: of a body of 10 bytes 5 are sent before the
    // connection closes, so the client sees it cut short.
    bytes.append(response.body, 0, response.body.size() / (response.break_halfway ? 2 : 1));
    asio::write(socket, asio::buffer(bytes), error);
    return !error && !response.break_halfway && message.keep_alive();
  }

  // An exception that left the connection's thread would end the whole process, so it becomes a
  // reply with status 400 and its message.
  Response respond(const Request& request) const try { return handler_(request); } catch (const std::exception& error) {
    return {.status = 400, .body = error.what(), .content_type = "text/plain"};
  }

  Handler handler_;
  asio::io_context context_;
  tcp::acceptor acceptor_;
  std::atomic<bool> stopping_ = false;
  std::atomic<int> accepted_ = 0;
  std::list<Connection> connections_;  ///< The listener's alone, until it has ended.
  std::thread listener_;
};

LoopbackServer::LoopbackServer(Handler handler, int port)
    : running_(std::make_unique<Running>(std::move(handler), port)) {}
// Defined here because `Running` is incomplete in the header, where its deletion could not be
// compiled.
LoopbackServer::~LoopbackServer() = default;

std::string LoopbackServer::url() const { return fmt::format("http://127.0.0.1:{}", running_->port()); }
int LoopbackServer::connections() const { return running_->accepted(); }

}  // namespace orrivane::test
