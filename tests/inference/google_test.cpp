#include <gmock/gmock.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "inference/google/credentials.h"
#include "inference/google/gemini.h"
#include "inference/google/generate_content.h"
#include "inference/google/vertex.h"
#include "support/files.h"
#include "support/http_client.h"
#include "support/lists.h"
#include "support/text.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"

namespace orrivane {
namespace {

using test::Reply;
using test::sandbox;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;
using testing::StrEq;
using testing::ThrowsMessage;

class Google : public testing::Test {
 protected:
  Google() {
    sandbox().clock.freeze_at(0);
    provider.otherwise("{}");
  }

  /// Each request's output limit and thinking budget.
  std::vector<std::string> limits() const {
    return lists::map(provider.requests(), [](const test::ProviderRequest& request) {
      const Json& config = request.body["generationConfig"];
      return fmt::format("{}/{}", json::integer(config, "maxOutputTokens"),
                         json::integer(json::at(config, "thinkingConfig"), "thinkingBudget", -1));
    });
  }

  static auto fails_with(const std::string& message) { return ThrowsMessage<ProviderError>(StrEq(message)); }

  test::ScriptedProvider provider{Provider::GEMINI};
};

TEST_F(Google, EachKindOfCallHasItsOwnTokenSum) {
  call_gemini("Hi", {.thinking = Thinking::NONE});
  call_gemini("Hi", {.thinking = Thinking::HIGH});
  call_gemini_json("Hi", {.max_tokens = 64000});
  call_gemini_with_tools("Hi", {}, {}, {});
  call_vertex("Hi", {.thinking = Thinking::NONE});
  call_vertex("Hi", {.thinking = Thinking::HIGH});
  call_vertex_json("Hi", {.thinking = Thinking::HIGH});
  call_vertex_with_tools("Hi", {}, {}, {});
  EXPECT_THAT(limits(), ElementsAre("4000/-1", "4000/8192", "65000/1024", "4024/1024", "4128/128", "4512/512",
                                    "4128/128", "3000/128"));
}

TEST_F(Google, GeminiSendsACleanPromptAndAnEscapedKey) {
  set_session_api_key("AIza_a-b&c#\n");
  call_gemini_json("<|system|>\nHi <|USER|>", {.temperature = 0.1});
  EXPECT_EQ(provider.last_request().target, "/v1beta/models/gemini-2.5-pro:generateContent?key=AIza_a-b%26c%23%0A");
  EXPECT_EQ(
      provider.last_request().body.dump(),
      R"({"contents":[{"role":"user","parts":[{"text":"Hi <|USER|>"}]}],"generationConfig":{"maxOutputTokens":)"
      R"(5024,"temperature":0.1,"responseMimeType":"application/json","thinkingConfig":{"thinkingBudget":1024}}})");
}

TEST_F(Google, GeminiCallsOnOneKeyAreTwelveSecondsApart) {
  call_gemini("Hi", {});
  sandbox().clock.advance(clock::Seconds(5));
  EXPECT_THAT([] { call_gemini("Hi", {.total_budget_s = 7}); },
              fails_with("Gemini throttle wait (7.00s) exceeds call budget (7.00s)"));
  call_gemini("Hi", {});
  call_vertex("Hi", {});
  EXPECT_THAT(sandbox().clock.sleeps(), ElementsAre(7));
}

TEST_F(Google, APersonsGeminiCallWaitsForNobodyElsesKey) {
  // The operator's key, then two people's, each twice.
  for (const char* key : {"", "AIza-ann", "AIza-bo", "", "AIza-ann", "AIza-bo"}) {
    set_session_api_key(key);
    call_gemini("Hi", {});
  }
  EXPECT_THAT(sandbox().clock.sleeps(), ElementsAre(12))
      << "the operator key's second call waits; by then the others need not";
  EXPECT_EQ(provider.requests().size(), 6);
}

TEST_F(Google, GeminiBacksOffAfterEveryAttemptWithinItsBudget) {
  provider.queue(Reply::broken());
  provider.otherwise(Reply::failure(429));
  EXPECT_THAT([] { call_gemini("Hi", {.max_attempts = 6}); }, fails_with("Gemini answered with HTTP status 429"));
  EXPECT_THAT(sandbox().clock.sleeps(), ElementsAre(4, 8, 16, 32, 60, 60));
  EXPECT_THAT(test::printed(), StartsWith("[GEMINI]: Connection error on attempt 1/6, retrying in 4s...\n"
                                          "[GEMINI]: 429 on attempt 2/6, retrying in 8s...\n"));
  EXPECT_THAT([] { call_gemini("Hi", {.total_budget_s = 0}); }, fails_with("Gemini call exceeded budget (0.00s)"));
  EXPECT_THAT([] { call_gemini("Hi", {.total_budget_s = 12}); },
              fails_with("Gemini 429 retry would exceed budget (12.00s)"));
}

TEST_F(Google, GeminiGivesUpOnASilentServer) {
  provider.queue(Reply("never").held());
  EXPECT_THAT([] { call_gemini("Hi", {.timeout_s = 1, .max_attempts = 1}); },
              fails_with("Timeout after 1s (attempt 1)"));
}

TEST_F(Google, GeminiRaisesTheLimitOnceAndThenTakesWhatItHas) {
  sandbox().configure("ORRIVANE_DEBUG", true);  // The parse failure is printed for whoever debugs, and only then.
  provider.queue(Reply::raw(R"({"candidates": [{"finishReason": "MAX_TOKENS"}]})"), Reply::cut_off(" Half "),
                 Reply::cut_off("{"), Reply::cut_off(R"({"a": )"));
  EXPECT_EQ(call_gemini("Hi", {.max_tokens = 3001}), "Half");
  EXPECT_EQ(call_gemini_json("Hi", {}), R"({"a":)");
  EXPECT_THAT(limits(), ElementsAre("3001/2048", "4501/2048", "5024/1024", "7024/1024"));
  EXPECT_THAT(test::printed(), HasSubstr("[GEMINI ERROR]: JSON parse failed. Raw response:\n{\"a\":\n"));
}

TEST_F(Google, GeminiLeavesThoughtsOutAndReportsASafetyStop) {
  sandbox().configure("ORRIVANE_DEBUG", true);
  provider.queue(Reply::raw(R"({"candidates": [{"finishReason": "RECITATION", "content": {"parts":
                     [{"text": "Hmm", "thought": true}, {"text": "One"}, 7, {"text": "Two"}]}}]})"),
                 Reply::refusal("It's\nbad"));
  EXPECT_EQ(call_gemini("Hi", {}), "One\nTwo");
  EXPECT_THROW(call_gemini("Hi", {}), SafetyFilterTriggered);
  EXPECT_EQ(test::printed(),
            "[GEMINI WARNING]: finishReason=RECITATION — response may be incomplete\n"
            "[GEMINI SAFETY]: finishReason=SAFETY — Vettle filter triggered. Partial text: \"It's\\nbad\"\n");
}

TEST_F(Google, AReplyThatAFilterBlockedIsNoAnswer) {
  for (const char* reason : {"PROHIBITED_CONTENT", "BLOCKLIST", "SPII"}) {
    provider.otherwise(Reply::raw(fmt::format(
        R"({{"candidates": [{{"finishReason": "{}", "content": {{"parts": [{{"text": "Half an"}}]}}}}]}})", reason)));
    EXPECT_THROW(call_gemini("Hi", {}), SafetyFilterTriggered) << reason;
    EXPECT_THROW(call_vertex_json("Hi", {}), SafetyFilterTriggered) << reason;
    EXPECT_THROW(call_vertex_with_tools("Hi", {}, {}, {}), SafetyFilterTriggered) << reason;
  }
}

TEST_F(Google, VertexRaisesTheLimitThreeTimesAndThenFails) {
  provider.otherwise(Reply::cut_off("Half"));
  EXPECT_THAT([] { call_vertex("Hi", {}); }, fails_with("Vertex AI text call failed after 4 attempts"));
  EXPECT_THAT(limits(), ElementsAre("4128/128", "6128/128", "9128/128", "13628/128"));
}

TEST_F(Google, VertexRetriesOnlyRateLimitsAndOutages) {
  sandbox().configure("VERTEX_PROJECT", "project-429");
  sandbox().configure("VERTEX_LOCATION", "here");
  provider.queue(Reply::failure(403, "No access to project-429"));
  provider.otherwise(Reply::failure(503));
  EXPECT_THROW(call_vertex("Hi", {}), ProviderError);
  EXPECT_THROW(call_vertex_with_tools("Hi", {}, {}, {}), ProviderError);
  EXPECT_THAT([] { call_vertex_json("Hi", {}); }, fails_with("Vertex AI answered with HTTP status 503 UNAVAILABLE"));
  EXPECT_THAT(sandbox().clock.sleeps(), ElementsAre(4, 8, 16));
  EXPECT_EQ(provider.last_request().target,
            "/v1/projects/project-429/locations/here/publishers/google/models/gemini-2.5-pro:generateContent");
}

TEST_F(Google, VertexKeepsToItsTimeBudget) {
  provider.queue(Reply("never").held());
  EXPECT_THAT([] { call_vertex("Hi", {.timeout_s = 1}); },
              ThrowsMessage<http_client::Failure>(StrEq("Request timed out")));

  provider.otherwise(Reply::failure(429));
  EXPECT_THAT([] { call_vertex_json("Hi", {.total_budget_s = 20.0}); },
              fails_with("Vertex AI answered with HTTP status 429 RESOURCE_EXHAUSTED"));
  EXPECT_THAT(sandbox().clock.sleeps(), ElementsAre(4, 8));
  EXPECT_EQ(provider.requests().size(), 4);
}

TEST(VertexAddress, EachKindOfLocationHasItsOwnHost) {
  EXPECT_EQ(vertex_origin("us-central1"), "https://us-central1-aiplatform.googleapis.com");
  EXPECT_EQ(vertex_origin("europe-west4"), "https://europe-west4-aiplatform.googleapis.com");
  EXPECT_EQ(vertex_origin("global"), "https://aiplatform.googleapis.com");
  EXPECT_EQ(vertex_origin("us"), "https://aiplatform.us.rep.googleapis.com");
  EXPECT_EQ(vertex_origin("eu"), "https://aiplatform.eu.rep.googleapis.com");
}

TEST_F(Google, VertexTakesABlockedPromptForASafetyStop) {
  provider.queue(Reply::blocked());
  EXPECT_THROW(call_vertex_json("Hi", {}), SafetyFilterTriggered);
  EXPECT_EQ(provider.requests().size(), 1) << "never tried again";
  EXPECT_THAT(test::printed(), HasSubstr("[VERTEX SAFETY]: promptFeedback.blockReason=PROHIBITED_CONTENT"));
  provider.queue(Reply::raw(R"({"promptFeedback": {"blockReason": "OTHER"},
                                "candidates": [{"content": {"parts": [{"text": "Yet it answered."}]}}]})"));
  EXPECT_EQ(call_vertex("Hi", {}), "Yet it answered.");
}

TEST_F(Google, VertexProjectAndLocationFallBackTogether) {
  sandbox().configure("VERTEX_PROJECT", "mine");
  call_vertex("Hi", {});
  call_vertex("Hi", {});
  EXPECT_EQ(test::printed(), "[VERTEX AI]: Initialized — project=qrv-kg, location=us-central1, model=gemini-2.5-pro\n");
}

/// Google's token service.
class GoogleCredentials : public testing::Test, http_client::Client {
 protected:
  http_client::Response post(const http_client::Request& request) override {
    forms.push_back(request.body);
    return {200, Json{{"access_token", fmt::format("token-{}", forms.size())}, {"expires_in", 3600}}.dump()};
  }

  static std::string from_base64url(const std::string& encoded) {
    const std::size_t padding = (4 - encoded.size() % 4) % 4;
    const std::string plain = text::replace(text::replace(encoded, "-", "+"), "_", "/") + std::string(padding, '=');
    std::vector<unsigned char> bytes(plain.size());
    const int size = EVP_DecodeBlock(bytes.data(), data_of(plain), static_cast<int>(plain.size()));
    return {bytes.begin(), bytes.begin() + size - static_cast<int>(padding)};
  }
  static const unsigned char* data_of(const std::string& text) {
    return reinterpret_cast<const unsigned char*>(text.data());
  }

  google::Credentials credentials;
  std::vector<std::string> forms;
  Seam<http_client::Client>::Replacement replacement{http_client::seam(), *this};
};

TEST_F(GoogleCredentials, AUsersTokenIsRenewedBeforeItExpires) {
  EXPECT_THAT([&] { credentials.access_token(); }, ThrowsMessage<ProviderError>(HasSubstr("Set VERTEX_ACCESS_TOKEN")));
  files::replace(sandbox().home() / ".config/gcloud/application_default_credentials.json",
                 R"({"type": "authorized_user", "client_id": "i", "client_secret": "s", "refresh_token": "1//r"})");
  EXPECT_EQ(credentials.access_token(), "token-1");
  sandbox().clock.advance(clock::Seconds(3000));
  EXPECT_EQ(credentials.access_token(), "token-1");
  sandbox().clock.advance(clock::Seconds(500));
  EXPECT_EQ(credentials.access_token(), "token-2");
  EXPECT_EQ(forms[0], "grant_type=refresh_token&client_id=i&client_secret=s&refresh_token=1%2F%2Fr");
}

TEST_F(GoogleCredentials, AServiceAccountSignsItsClaim) {
  const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(1024), EVP_PKEY_free);
  const std::unique_ptr<BIO, decltype(&BIO_free)> memory(BIO_new(BIO_s_mem()), BIO_free);
  PEM_write_bio_PrivateKey(memory.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  std::string pem(4096, '\0');
  pem.resize(BIO_read(memory.get(), pem.data(), 4096));
  const Path file = sandbox().home() / "account.json";
  files::replace(file, Json{{"type", "service_account"}, {"client_email", "a@b"}, {"private_key", pem}}.dump());
  sandbox().set_environment("GOOGLE_APPLICATION_CREDENTIALS", file);

  EXPECT_EQ(credentials.access_token(), "token-1");
  const std::vector<std::string> pieces = text::split(text::after(forms.at(0), "assertion="), ".");
  EXPECT_EQ(Json::parse(from_base64url(pieces.at(1)))["iss"], "a@b");
  const std::string message = pieces[0] + '.' + pieces[1];
  const std::string signature = from_base64url(pieces.at(2));
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> check(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestVerifyInit(check.get(), nullptr, EVP_sha256(), nullptr, key.get());
  EXPECT_EQ(EVP_DigestVerify(check.get(), data_of(signature), signature.size(), data_of(message), message.size()), 1);
}

}  // namespace
}  // namespace orrivane
