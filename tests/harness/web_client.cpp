/*
 * A small HTTP/1.1 client over one blocking socket. `request` encodes, sends and waits for one
 * reply, while `send` and `receive` can be used apart to write odd bytes or several requests at
 * once. Bytes that arrive beyond a reply stay in `received_` for the next `receive`, so replies
 * come out in the order they were sent.
 */
#include "tests/harness/web_client.h"

#include <array>
#include <system_error>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/text.h"

namespace orrivane::test {

Json WebReply::json() const { return json::parse(body).value_or(nullptr); }

WebClient::WebClient(std::uint16_t port, std::optional<std::chrono::seconds> patience)
    : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  if (patience) {
    // The system applies the limit to each single recv and send. Without one, both block for as
    // long as it takes.
    const timeval limit{.tv_sec = patience->count()};
    ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(socket_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  }
  const sockaddr_in address{.sin_family = AF_INET, .sin_port = htons(port), .sin_addr = {htonl(INADDR_LOOPBACK)}};
  if (::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return;
  // Saved first because close may change errno. The socket is closed by hand since no destructor
  // runs for an object whose constructor throws.
  const int error = errno;
  ::close(socket_);
  throw std::system_error(error, std::generic_category(), "connect");
}

WebClient::~WebClient() { ::close(socket_); }

WebReply WebClient::request(std::string_view method, std::string_view target, const Json& body) {
  send(encode({.method = std::string(method),
               .target = std::string(target),
               .headers = {{"content-type", "application/json"}},
               .body = body.is_null() ? "" : json::compact(body)}));
  // Throws std::bad_optional_access when no reply came.
  return receive().value();
}

std::string WebClient::encode(const http::Request& request) {
  std::string bytes = fmt::format("{} {} HTTP/1.1\r\nhost: localhost\r\n", request.method, request.target);
  for (const auto& [name, value] : request.headers) bytes += fmt::format("{}: {}\r\n", name, value);
  if (!request.body.empty()) bytes += fmt::format("content-length: {}\r\n", request.body.size());
  return bytes + "\r\n" + request.body;
}

// With MSG_NOSIGNAL, writing to a connection that the server has closed gives an error instead of
// a SIGPIPE, which would end the test process.
void WebClient::send(std::string_view bytes) const { ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

std::optional<WebReply> WebClient::receive() {
  constexpr std::string_view EMPTY_LINE = "\r\n\r\n";
  while (!text::contains(received_, EMPTY_LINE)) {
    if (!read_more()) return std::nullopt;
  }
  const std::string head = text::before(received_, EMPTY_LINE);
  received_ = text::after(received_, EMPTY_LINE);

  WebReply reply;
  // From "HTTP/1.1 200 OK" this takes "200 OK", and stoi stops at the space.
  reply.status = std::stoi(text::after(head, " "));
  for (const std::string& line : text::lines(text::after(head, "\r\n"))) {
    // Header names are stored in lower case, so look them up that way.
    reply.headers[text::lower(text::before(line, ": "))] = text::after(line, ": ");
  }
  // The body is measured by this header alone; without it the body is taken as empty.
  const std::size_t length = std::stoul(reply.headers.value_or("content-length", "0"));
  while (received_.size() < length) {
    if (!read_more()) return std::nullopt;
  }
  reply.body = received_.substr(0, length);
  // What is left is the start of the next reply.
  received_.erase(0, length);
  return reply;
}

bool WebClient::read_more() {
  std::array<char, 1 << 16> buffer;
  const ssize_t size = ::recv(socket_, buffer.data(), buffer.size(), 0);
  if (size > 0) received_.append(buffer.data(), size);
  // Zero means that the server closed the connection, a negative size an error or a timeout. All
  // of them end the reading.
  return size > 0;
}

}  // namespace orrivane::test
