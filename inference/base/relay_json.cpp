#include "inference/base/relay_json.h"

#include "inference/base/call.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr std::string_view FENCE = "```";

std::string unfenced(std::string_view reply) {
  if (reply.size() < 2 * FENCE.size() || !reply.starts_with(FENCE) || !reply.ends_with(FENCE))
    return std::string(reply);
  const std::string_view body = reply.substr(FENCE.size(), reply.size() - 2 * FENCE.size());
  return text::strip(body.starts_with("json") ? body.substr(4) : body);
}

}  // namespace

Json parse_relay_json(std::string_view raw, std::string_view label) {
  if (raw.empty()) return llm_error_record(fmt::format("{} returned no text", label));
  const std::string body = unfenced(text::strip(raw));
  if (auto whole = json::parse(body)) return std::move(*whole);

  const std::size_t start = body.find_first_of("{[");
  const std::size_t end = body.find_last_of("}]");
  if (end != std::string::npos && start < end) {
    if (auto inner = json::parse(body.substr(start, end - start + 1))) return std::move(*inner);
  }
  Json unreadable = llm_error_record(fmt::format("{} returned unparseable JSON: {}", label, text::first(raw, 200)));
  unreadable["_unreadable"] = true;  // A reply came: a caller may tell it from a call that gave none.
  return unreadable;
}

}  // namespace orrivane
