#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "support/json.h"
#include "support/ordered_map.h"

/// A small HTTP framework: blocking handlers, declared models and a generated description. It knows nothing of
/// what it serves.
namespace orrivane::http {

using Headers = OrderedMap<std::string>;  ///< By lower-case name.

struct Request {
  std::string method;
  std::string target;  ///< The path and the query as they were sent, not decoded.
  Headers headers;
  std::string body;
  std::string client_host;

  /// Empty when it wasn't sent.
  std::string header(std::string_view lower_case_name) const { return headers.value_or(lower_case_name, ""); }
};

struct Response {
  int status = 200;
  Headers headers;
  std::string body;
};

using Handler = std::function<Response(const Request&)>;

Response json_reply(const Json& value, int status = 200);
/// The same for a value that converts to JSON, written as `json_reply` writes that JSON.
template <class Value>
Response record_reply(const Value& value) {
  return {.status = 200, .headers = {{"content-type", "application/json"}}, .body = json::compact_of(value)};
}

/// A reply that is a file, which the browser saves.
struct Download : Response {};

/// Bytes that the browser saves under `file_name`.
Download download(std::string bytes, std::string_view media_type, std::string_view file_name);

/// Thrown anywhere under a handler, it becomes the reply: this status and {"detail": detail}, with `fields` beside it.
class Error : public std::runtime_error {
 public:
  Error(int status, const Json& detail);
  Error(int status, const Json& detail, Json fields);

  const Response& reply() const { return reply_; }

 private:
  Response reply_;
};

}  // namespace orrivane::http
