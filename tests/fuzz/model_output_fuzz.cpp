// What a model says, read by every step that turns it into JSON or into a struct.

#include <cstdint>
#include <stdexcept>

#include "engine/core/model_output.h"
#include "engine/graph_building/replies.h"
#include "engine/moral_test/ratings.h"
#include "engine/socratic/analyst_reply.h"
#include "support/console.h"

namespace orrivane {
namespace {

/// The readers report what they can't read; here that is only noise.
class Silence final : public console::Console {
  void write(std::string_view) override {}
  std::optional<std::string> read_line() override { return std::nullopt; }
};

void require(bool holds, const char* promise) {
  if (!holds) throw std::logic_error(promise);
}

/// The readers of a reply that was parsed already: each either reads it or throws what its header names.
void read_as_a_struct(const Json& reply) {
  try {
    for (const RawRating& rating : of_track(read_raw_ratings(reply), Track::INDIVIDUAL)) {
      require(!rating.id.empty(), "a rating of the track names an end");
    }
  } catch (const std::invalid_argument&) {
  }
  try {
    const Json record = analyst_reply::parse(reply);
    analyst_reply::field(record, "candidate_maxim");
    analyst_reply::real_candidate(analyst_reply::field(record, "candidate_maxim"));
  } catch (const std::runtime_error&) {
  }
}

}  // namespace
}  // namespace orrivane

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orrivane;
  static Silence silence;
  static const Seam<console::Console>::Replacement quiet(console::seam(), silence);

  const std::string said(reinterpret_cast<const char*>(data), size);
  strip_llm_artifacts(said);
  _atomic_extract_and_parse(said);
  orrivane_json_healer(said);
  heal_json_with_markdown(said);
  safe_json_parse(said);

  const Json parsed = safe_atomic_parse(Json(said));
  require(parsed.is_null() || parsed.is_structured(), "safe_atomic_parse gives a record, a list or null");
  read_as_a_struct(parsed);
  read_as_a_struct(Json(said));
  for (const char opener : {'{', '['}) {
    try {
      read_as_a_struct(json_within(Json(said), opener));
    } catch (const std::runtime_error&) {
    }
  }
  return 0;
}
