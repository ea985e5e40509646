#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "api/http/message.h"

namespace orrivane::http {

struct ServerOptions {
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;  ///< 0 takes any free one.
  /// For a client to send a head, to send a body, or to take a reply. None runs while a handler does.
  std::chrono::milliseconds client_timeout = std::chrono::seconds(120);
  std::size_t max_body_bytes = 4 << 20;
  std::size_t max_upload_bytes = 64 << 20;  ///< Of a multipart body.
  std::size_t max_running_handlers = 1000;  ///< Beyond them, the reply is 503.
};

/// An HTTP/1.1 server. One thread reads and writes all connections, and each request's handler gets a thread that runs
/// nothing else meanwhile, so a handler may block for as long as it likes. A thread may serve one request after
/// another, so a handler leaves nothing of its own on it.
class Server {
 public:
  /// Listens from now on. Throws std::runtime_error, in plain words, when it can't.
  Server(Handler handler, const ServerOptions& options = {});
  /// Waits for the handlers that are still running.
  ~Server();

  std::uint16_t port() const;
  /// "http://127.0.0.1:8000"
  std::string url() const;

  /// Takes no more requests and waits up to `grace` for the running ones to be answered. False when some are left.
  bool stop(std::chrono::milliseconds grace);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orrivane::http
