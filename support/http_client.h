#pragma once

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "support/ordered_map.h"
#include "support/seam.h"

/// Outgoing HTTP. Certificates are checked, connections are kept alive, and redirects are not followed. Safe from many
/// threads.
namespace orrivane::http_client {

struct Request {
  std::string url;
  OrderedMap<std::string> headers;
  std::string body;
  std::string content_type = "application/json";
  std::chrono::seconds timeout{60};  ///< For connecting, and for each wait for data.
  std::optional<std::chrono::seconds> total_timeout;
};

struct Response {
  int status = 0;
  std::string body;
  std::optional<std::chrono::seconds> retry_after;

  bool ok() const { return status >= 200 && status < 300; }
};

/// No whole response arrived. The message never holds the address or a header, since either may hold a key.
struct Failure : std::runtime_error {
  enum class Kind {
    TIMEOUT,
    CONNECTION,  ///< It could not be made, or it broke.
    OTHER,       ///< Trying again won't help.
  };

  Failure(Kind kind, const std::string& message) : std::runtime_error(message), kind(kind) {}
  Kind kind;
};

class Client {
 public:
  virtual ~Client() = default;
  virtual Response post(const Request& request) = 0;
};

Seam<Client>& seam();

/// Any status is a response. Throws Failure, also for a body of more than 64 MB and, before anything is sent, for a
/// header that holds a control character.
inline Response post(const Request& request) { return seam()->post(request); }

/// For a query or a form: all but letters, digits and "-._~" become escapes.
std::string percent_encode(std::string_view text);

/// `base`, less any final slash, followed by `path`.
std::string join_url(std::string_view base, std::string_view path);

}  // namespace orrivane::http_client
