/*
 * Sends POST requests through libcurl. A request takes an idle handle or a new one, sets it up,
 * runs the transfer and resets it, and the handle then returns to the pool with its connections
 * open. During the transfer one callback gathers the body and another watches for silence and
 * interrupts. Curl's errors become a Failure, while an HTTP status of whatever value is handed
 * back in the response. The lock covers only the pool, so transfers on different threads run side
 * by side.
 */
#include "support/http_client.h"

#include <memory>
#include <mutex>
#include <vector>

#include <curl/curl.h>
#include <fmt/format.h>

#include "support/interrupt.h"
#include "support/text.h"

namespace orrivane::http_client {
namespace {

constexpr std::size_t MAX_BODY_BYTES = std::size_t{64} << 20;
constexpr std::size_t MAX_IDLE_HANDLES = 64;

using Handle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;
using Stopwatch = std::chrono::steady_clock;  // The network keeps real time, whatever the engine's clock says.

/// What arrives in one exchange, and when anything last moved.
struct Transfer {
  std::chrono::seconds timeout;
  std::string body;
  curl_off_t bytes_moved = 0;
  Stopwatch::time_point last_moved = Stopwatch::now();
};

// Curl passes a size of 1, so `count` is in bytes. Returning less than `count` makes curl stop
// with CURLE_WRITE_ERROR, which failure_of reports as a response that is too large.
std::size_t receive(char* data, std::size_t /*size*/, std::size_t count, Transfer* transfer) {
  if (transfer->body.size() + count > MAX_BODY_BYTES) return 0;
  transfer->body.append(data, count);
  return count;
}

// Curl calls this during the transfer, also while nothing moves. A change in the total of both
// directions restarts the wait: with a timeout of 60 seconds, a slow transfer may run for minutes,
// but 60 seconds without a byte end it. Returning 1 makes curl give up with
// CURLE_ABORTED_BY_CALLBACK.
int abort_when_silent(Transfer* transfer, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
  if (std::exchange(transfer->bytes_moved, received + sent) != received + sent) transfer->last_moved = Stopwatch::now();
  return interrupt_pending() || Stopwatch::now() - transfer->last_moved >= transfer->timeout ? 1 : 0;
}

HeaderList header_list(const Request& request) {
  HeaderList list(curl_slist_append(nullptr, "Expect:"), curl_slist_free_all);  // saves a round trip on long prompts
  const auto add = [&](std::string_view name, std::string_view value) {
    // A line break in a value would begin another header. The byte is taken as unsigned so that
    // UTF-8 text, from 0x80 up, passes.
    if (std::ranges::any_of(value, [](unsigned char byte) { return byte < 0x20 || byte == 0x7F; })) {
      throw Failure(Failure::Kind::OTHER, fmt::format("The value for {} holds a control character", name));
    }
    curl_slist_append(list.get(), fmt::format("{}: {}", name, value).c_str());
  };
  add("Content-Type", request.content_type);
  for (const auto& [name, value] : request.headers) add(name, value);
  return list;
}

Failure failure_of(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_ABORTED_BY_CALLBACK:
      return {Failure::Kind::TIMEOUT, "Request timed out"};
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return {Failure::Kind::CONNECTION, fmt::format("Connection error: {}", curl_easy_strerror(code))};
    case CURLE_WRITE_ERROR:
      return {Failure::Kind::OTHER, "The response is too large"};
    default:
      return {Failure::Kind::OTHER, fmt::format("Request failed: {}", curl_easy_strerror(code))};
  }
}

Response exchange(CURL* curl, const Request& request) {
  const HeaderList headers = header_list(request);
  Transfer transfer{.timeout = request.timeout};
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  // Curl keeps only the pointer, so the request must outlive the transfer. The explicit size below
  // lets the body hold NUL bytes.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, request.timeout.count());
  // Without a total, a transfer may last as long as data keeps moving.
  if (request.total_timeout) curl_easy_setopt(curl, CURLOPT_TIMEOUT, request.total_timeout->count());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, receive);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, abort_when_silent);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  // Curl calls the progress function only when this is off; otherwise neither silence nor an
  // interrupt would end the transfer.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

  const CURLcode code = curl_easy_perform(curl);
  // Comes before the check of `code`, since an abort for an interrupt would otherwise be reported
  // as a timeout.
  throw_if_interrupted();
  long status = 0;
  curl_off_t retry_after = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_getinfo(curl, CURLINFO_RETRY_AFTER, &retry_after);
  curl_easy_reset(curl);  // Keeps the connections, and drops every pointer into this frame.
  if (code != CURLE_OK) throw failure_of(code);

  Response response{.status = static_cast<int>(status), .body = std::move(transfer.body)};
  // Curl gives seconds even when the header holds a date, and 0 when there is no such header.
  if (retry_after > 0) response.retry_after = std::chrono::seconds(retry_after);
  return response;
}

/// A handle serves one request at a time and owns its open connections, so idle handles wait here for the next.
class CurlClient final : public Client {
 public:
  CurlClient() { curl_global_init(CURL_GLOBAL_DEFAULT); }

  Response post(const Request& request) override {
    Handle handle = take();
    // When this throws, the handle is not put back but destroyed, along with its connections.
    Response response = exchange(handle.get(), request);
    const std::lock_guard held(mutex_);
    // A handle beyond the limit is closed on return, after the lock is released, because `held` is
    // destroyed first.
    if (idle_.size() < MAX_IDLE_HANDLES) idle_.push_back(std::move(handle));
    return response;
  }

 private:
  Handle take() {
    const std::lock_guard held(mutex_);
    if (idle_.empty()) idle_.emplace_back(curl_easy_init(), curl_easy_cleanup);
    // The last handle put back goes out first. A null one is also removed before the check, so it
    // never stays in the pool.
    Handle handle = std::move(idle_.back());
    idle_.pop_back();
    if (!handle) throw Failure(Failure::Kind::OTHER, "The HTTP client could not be started");
    return handle;
  }

  std::mutex mutex_;
  std::vector<Handle> idle_;
};

}  // namespace

Seam<Client>& seam() {
  static CurlClient real;
  // Refers to `real`, which is therefore declared first and destroyed last.
  static Seam<Client> current(real);
  return current;
}

std::string percent_encode(std::string_view text) {
  std::string encoded;
  for (const char byte : text) {
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                       byte == '-' || byte == '.' || byte == '_' || byte == '~';
    // The cast keeps bytes past ASCII from turning negative: the two bytes of "é" become %C3%A9.
    encoded += plain ? std::string(1, byte) : fmt::format("%{:02X}", static_cast<unsigned char>(byte));
  }
  return encoded;
}

std::string join_url(std::string_view base, std::string_view path) { return text::strip_right(base, "/").append(path); }

}  // namespace orrivane::http_client
