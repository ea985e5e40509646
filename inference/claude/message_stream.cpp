/*
 * Turns the text of a whole server-sent event stream into one message record. The stream is first
 * cut into the data of its events, which are then played in order: the start event gives the
 * record, block events fill a map keyed by index, and message deltas are merged into the record.
 * Only the stop event puts the blocks in as "content" and returns, so a stream that breaks off
 * throws and can't pass for a full reply.
 */
#include "inference/claude/message_stream.h"

#include <map>

#include "inference/base/call.h"
#include "inference/base/relay_json.h"
#include "support/text.h"

namespace orrivane {
namespace {

/// The data of each event. Only a line feed ends a line here: other Unicode line ends may stand inside the JSON.
std::vector<std::string> event_data(std::string_view stream) {
  std::vector<std::string> events(1);
  for (const std::string& line : text::split(stream, "\n")) {
    // What follows the colon is kept with its leading space and a trailing carriage return, since
    // JSON allows white space around a value.
    if (line.starts_with("data:")) events.back().append(line, 5);
    if ((line.empty() || line == "\r") && !events.back().empty()) events.emplace_back();
  }
  std::erase(events, "");
  return events;
}

/// Copies the members of `changes` that aren't null.
void merge(Json& record, const Json& changes) {
  // A message may have come without "usage", so the null that indexing creates becomes an object
  // first.
  if (!record.is_object()) record = Json::object();
  for (const auto& [name, value] : changes.items()) {
    if (!value.is_null()) record[name] = value;
  }
}

class Block {
 public:
  explicit Block(Json start) : block_(std::move(start)) {}

  void apply(const Json& delta) {
    const std::string type = json::text(delta, "type");
    if (type == "text_delta") extend("text", delta);
    if (type == "thinking_delta") extend("thinking", delta);
    if (type == "signature_delta") extend("signature", delta);
    // A fragment of the input is seldom valid JSON by itself, so the pieces are joined here and
    // parsed in finish.
    if (type == "input_json_delta") input_ += json::text(delta, "partial_json");
  }

  Json finish() {
    if (!input_.empty()) block_["input"] = parse_tool_arguments(input_);
    // A tool call without arguments may stream no input at all; it still needs an object there,
    // not null.
    if (json::text(block_, "type") == "tool_use" && block_["input"].is_null()) block_["input"] = Json::object();
    // The block is moved out, so finish may be called only once.
    return std::move(block_);
  }

 private:
  void extend(const std::string& field, const Json& delta) {
    Json& value = block_[field];
    if (!value.is_string()) value = "";
    value.get_ref<std::string&>() += json::text(delta, field);
  }

  Json block_;
  std::string input_;
};

}  // namespace

Json assemble_message(std::string_view stream) {
  Json message;
  std::map<std::int64_t, Block> blocks;
  for (const std::string& data : event_data(stream)) {
    const Json event = json::parse(data).value_or(Json());
    const std::string type = json::text(event, "type");
    if (type.empty()) throw ProviderError("the stream holds an event that can't be read");
    if (type == "error")
      throw ProviderError(json::text(json::at(event, "error"), "message", "the stream reports an error"));
    if (type == "ping") continue;
    // The message is null until its start event, so this one test refuses both a second start and
    // another event that comes before the first.
    if (message.is_null() != (type == "message_start")) throw ProviderError("the stream's events are out of order");

    if (type == "message_start") {
      message = json::object(event, "message");
    } else if (type == "content_block_start") {
      blocks.insert_or_assign(json::integer(event, "index"), Block(json::object(event, "content_block")));
    } else if (type == "content_block_delta") {
      const auto block = blocks.find(json::integer(event, "index"));
      if (block == blocks.end()) throw ProviderError("the stream adds to a block that it never began");
      block->second.apply(json::at(event, "delta"));
    } else if (type == "message_delta") {
      merge(message, json::object(event, "delta"));
      if (json::has(event, "usage")) merge(message["usage"], json::object(event, "usage"));
    } else if (type == "message_stop") {
      Json& content = message["content"] = Json::array();
      // The map iterates by rising index, so the blocks come out in order even if their events
      // were interleaved.
      for (auto& [index, block] : blocks) content.push_back(block.finish());
      return message;
    }
  }
  throw ProviderError("the stream ended before the message was complete");
}

}  // namespace orrivane
