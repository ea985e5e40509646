#include "embedding/embedding.h"

#include <cstring>
#include <thread>

#include <gmock/gmock.h>

#include "embedding/recent_vectors.h"
#include "embedding/wordpiece.h"
#include "support/files.h"
#include "support/text.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/sentence_model.h"

namespace orrivane {
namespace {

using testing::HasSubstr;
using testing::ThrowsMessage;

// The fields depend on one another in the order of their declaration: the vocabulary is read from
// reference, and weights lies in folder. The constructor writes the model files once all of them
// are set. The reference has a relative path, so the tests must run from the project's root.
class SmallModel : public testing::Test {
 protected:
  SmallModel() { test::write_sentence_model(folder, vocabulary); }

  void expect_refusal(std::string_view why) const {
    // The braces matter: with round brackets the statement would declare a new variable called
    // folder and never load the model from the fixture's path.
    EXPECT_THAT([&] { EmbeddingModel{folder}; }, ThrowsMessage<EmbeddingError>(HasSubstr(std::string(why))));
  }

  const Json reference = json::parse(files::read("tests/embedding/reference.json").value()).value();
  const std::vector<std::string> vocabulary = json::texts(reference, "vocabulary");
  const Path folder = test::sandbox().home() / "model";
  const Path weights = folder / "model.safetensors";
};

TEST_F(SmallModel, AgreesWithIndependentImplementations) {
  const WordPiece tokenizer(text::join(vocabulary, "\n"));
  const EmbeddingModel model(folder);
  for (const Json& expected : reference.at("cases")) {
    const std::string sentence = expected.at("text");
    SCOPED_TRACE(text::first(sentence, 60));
    EXPECT_EQ(Json(tokenizer.tokenize(sentence, 256)), expected.at("tokens"));
    const Embedding vector = model.encode(sentence);
    ASSERT_EQ(vector.size(), EMBEDDING_SIZE);
    for (std::size_t index = 0; index < EMBEDDING_SIZE; index += 16) {
      // The reference keeps one value in sixteen, so index 32 is compared with its entry 2.
      EXPECT_NEAR(vector[index], expected.at("every_16th").at(index / 16), 2e-6);
    }
  }
  // Bytes that form no valid UTF-8 are dropped, not turned into a token, so both sentences give
  // the same vector.
  EXPECT_EQ(model.encode("my \xff\xc3promise"), model.encode("my promise"));
}

TEST_F(SmallModel, GivesEveryThreadTheSameVectors) {
  const std::vector<std::string> texts{"i keep", "my promise", "unkept", "i keep", "a cafe"};
  const std::vector<Embedding> expected = EmbeddingModel(folder).encode(texts);
  test::sandbox().configure("EMBEDDING_MODEL_DIR", "~/model");
  // Declared after texts and expected, the threads are destroyed and thereby joined first, so the
  // references they capture stay valid until the last one ends.
  std::vector<std::jthread> threads;
  for (int count = 0; count < 4; ++count)
    threads.emplace_back([&] { EXPECT_EQ(embedding_model().encode(texts), expected); });
}

TEST_F(SmallModel, TellsItsOwnVectorsFromTheStandIns) {
  const EmbeddingModel real(folder);
  const EmbeddingModel stand_in = embedding_model();
  EXPECT_TRUE(real.knows_meaning());
  EXPECT_FALSE(stand_in.knows_meaning());
  EXPECT_TRUE(real.is_own(real.encode("promise")));
  EXPECT_TRUE(stand_in.is_own(stand_in.encode("promise")));
  EXPECT_FALSE(real.is_own(stand_in.encode("promise")));
  EXPECT_FALSE(stand_in.is_own(real.encode("promise")));
  // A vector of zeros has the right length but belongs to neither kind of text encoding, so length
  // alone must not decide.
  EXPECT_FALSE(stand_in.is_own(Embedding(EMBEDDING_SIZE)));
}

TEST_F(SmallModel, RefusesAHeaderThatLies) {
  const std::string intact = files::read(weights).value();
  std::uint64_t length = 0;
  // A safetensors file opens with the header's length in eight little-endian bytes, then the JSON
  // header, then the data. Copying the bytes straight into an integer assumes a little-endian
  // machine.
  std::memcpy(&length, intact.data(), 8);
  const Json header = json::parse(intact.substr(8, length)).value();
  const std::string data = intact.substr(8 + length);

  // The bias holds 384 floats, 1536 bytes. The range from -4 to 1532 has that size but a negative
  // start, and 0 to 1532 is one float short. The shape of 2^63 + 192 by 2 multiplies to 2^64 +
  // 384, which wraps to exactly 384 in 64 bits, so the product must be checked for overflow.
  const std::vector<std::tuple<std::string, Json, std::string>> lies{
      {"/embeddings.LayerNorm.bias/data_offsets", {0, data.size() + 1}, "outside the file"},
      {"/embeddings.LayerNorm.bias/data_offsets", {8, 4}, "outside the file"},
      {"/embeddings.LayerNorm.bias/data_offsets", {-4, 1532}, "no count"},
      {"/embeddings.LayerNorm.bias/data_offsets", {0, 1532}, "size of its shape"},
      {"/embeddings.LayerNorm.bias/data_offsets", {0, data.size()}, "overlaps"},
      {"/embeddings.LayerNorm.bias/dtype", "F16", "of floats"},
      {"/embeddings.LayerNorm.bias/shape", Json::array(), "of floats"},
      {"/embeddings.LayerNorm.bias/shape", {0, 384}, "size of its shape"},
      {"/embeddings.LayerNorm.bias/shape", {(1ULL << 63) + 192, 2}, "size of its shape"},
      {"/encoder.layer.1.output.dense.weight/shape", {48, 384}, "wrong shape"},
      {"/encoder.layer.1.output.dense.bias", nullptr, "outside the file"},
  };
  for (const auto& [place, value, why] : lies) {
    SCOPED_TRACE(place + " = " + value.dump());
    Json changed = header;
    // at() throws when the place does not exist, so a mistyped path cannot pass as a new, ignored
    // entry.
    changed.at(Json::json_pointer(place)) = value;
    // The altered header has another size, and the length must follow it. The offsets count from
    // the end of the header, so the data needs no change.
    length = changed.dump().size();
    files::replace(weights, std::string(reinterpret_cast<const char*>(&length), 8) + changed.dump() + data);
    expect_refusal(why);
  }
}

TEST_F(SmallModel, RefusesFilesThatAreDamagedOrDoNotBelongTogether) {
  const std::string intact = files::read(weights).value();
  // In the page, the bytes "<html>No" are read as a length. Four bytes FF FF FF 7F form a NaN as a
  // little-endian float. "bios" is as long as "bias", so the header's length still fits and only
  // the name is wrong.
  const std::vector<std::pair<std::string, std::string>> damaged{
      {"", "no header"},
      {"<html>Not found</html>", "impossible length"},
      {intact.substr(0, intact.size() - 1), "outside the file"},
      {intact.substr(0, intact.size() - 4) + "\xff\xff\xff\x7f", "not finite"},
      {text::replace(intact, "1.output.dense.bias", "1.output.dense.bios"), "is missing"},
  };
  for (const auto& [content, why] : damaged) {
    files::replace(weights, content);
    expect_refusal(why);
  }

  // The sound weights go back first, so that the refusals below can come only from the vocabulary.
  // One word more than the vocabulary had leaves it without a row.
  files::replace(weights, intact);
  files::replace(folder / "vocab.txt", text::join(vocabulary, "\n") + "\nbeyond");
  expect_refusal("too few rows");
  files::replace(folder / "vocab.txt", "[CLS]\n[SEP]\n");
  expect_refusal("no [UNK]");
  std::filesystem::remove(folder / "vocab.txt");
  expect_refusal("vocab.txt is missing");
}

TEST(StandIn, MatchesByWording) {
  const auto similarity = [](std::string_view left, std::string_view right) {
    return cosine(embedding_model().encode(left), embedding_model().encode(right));
  };
  EXPECT_NEAR(similarity("Care for my Mother!", "care for my mother"), 1.0, 1e-6);
  EXPECT_GT(similarity("Caring for my mother", "Care for my mother"), 0.7);
  EXPECT_LT(similarity("Learn the violin", "Care for my mother"), 0.3);
  EXPECT_GT(similarity("照顾母亲", "照顾母亲和父亲"), 0.3);
  // Text without any word must give exactly 0.0, where a plain cosine would divide zero by zero.
  EXPECT_EQ(similarity("...", "care"), 0.0);
}

TEST(RecentVectors, ForgetsTheTextUnusedLongest) {
  RecentVectors recent(2);
  recent.keep("a", {1});
  recent.keep("b", {2});
  // Looking a text up counts as using it. With room for two, c therefore pushes out b, although a
  // was kept earlier.
  recent.find("a");
  recent.keep("c", {3});
  EXPECT_EQ(recent.find("a"), Embedding{1});
  EXPECT_EQ(recent.find("b"), std::nullopt);
  EXPECT_EQ(recent.find("c"), Embedding{3});
}

}  // namespace
}  // namespace orrivane
