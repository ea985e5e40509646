/*
 * Classifies an end from one scripted model reply per call and checks what is filed when that
 * reply can't be used. The id must match a bough exactly, even in case, while JSON surrounded by
 * prose is still read.
 */
#include "engine/collective/end_classification.h"

#include <gmock/gmock.h>

#include "tests/harness/scripted_provider.h"

namespace orrivane {
namespace {

using test::Reply;

constexpr std::string_view UNCLASSIFIED = "(automatic classification unavailable — review before ratifying)";

TEST(EndClassification, FilesAnEndOnlyUnderABoughThatTheModelNamed) {
  test::ScriptedProvider provider;
  const auto classify = [&](const Reply& reply) {
    provider.queue(reply);
    return classify_project_end("Clinic", "", "Health");
  };
  const EndClassification named = classify(Json{{"bough_id", "BOUGH_CARE"}, {"coherence_note", " Stands alone. "}});
  EXPECT_EQ(named.bough_id, "BOUGH_CARE");
  EXPECT_EQ(named.coherence_note, "Stands alone.");
  EXPECT_EQ(classify(Reply("Here: {\"bough_id\": \"BOUGH_MASTERY\"} it is.")).bough_id, "BOUGH_MASTERY");

  // None of these yields a valid id, so the note is replaced as well, even a readable "Fits.": the
  // fallback is a real bough, and only the note tells it from a genuine answer.
  for (const Reply& reply :
       {Reply(Json{{"answer", Json::array({1, 2})}, {"impacts", "none"}}), Reply(Json{{"coherence_note", "Fits."}}),
        Reply(Json{{"bough_id", "bough_care"}, {"coherence_note", "Fits."}}), Reply("I would rather not."), Reply(""),
        Reply::failure(500), Reply::refusal()}) {
    const EndClassification unread = classify(reply);
    EXPECT_EQ(unread.bough_id, "BOUGH_UNDERSTANDING") << reply.text;
    EXPECT_EQ(unread.coherence_note, UNCLASSIFIED) << reply.text;
  }
}

}  // namespace
}  // namespace orrivane
