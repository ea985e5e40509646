/*
 * Supplies the bearer token for Google Cloud. A token set by the operator is returned as it is;
 * otherwise the credentials file is read and exchanged over HTTP, either by signing an assertion
 * with a service account's key or by sending an authorised user's refresh token. The result is
 * cached with a renewal time, and both are read and written under one lock.
 */
#include "inference/google/credentials.h"

#include <memory>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include "inference/base/call.h"
#include "support/config.h"
#include "support/files.h"
#include "support/http_client.h"
#include "support/text.h"

namespace orrivane::google {
namespace {

// A token stops being used this long before it expires, so that one handed out just now still
// lasts through the request it is for.
constexpr std::chrono::minutes RENEWAL_MARGIN{5};

const unsigned char* bytes_of(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }
unsigned char* room_in(std::string& text) { return reinterpret_cast<unsigned char*>(text.data()); }

std::string base64url(std::string_view bytes) {
  // Every three bytes, or part of three, become four characters, and EVP_EncodeBlock also writes a
  // closing NUL. Two bytes therefore need 5 places, which the resize cuts to 4.
  std::string encoded((bytes.size() + 2) / 3 * 4 + 1, '\0');
  encoded.resize(EVP_EncodeBlock(room_in(encoded), bytes_of(bytes), static_cast<int>(bytes.size())));
  std::ranges::replace(encoded, '+', '-');
  std::ranges::replace(encoded, '/', '_');
  // JSON Web Tokens use the URL alphabet without padding.
  return text::strip_right(encoded, "=");
}

std::string sign_rs256(std::string_view message, const std::string& pem) {
  // The BIO reads the caller's text in place without copying it, so `pem` must outlive it.
  const std::unique_ptr<BIO, decltype(&BIO_free)> source(BIO_new_mem_buf(pem.c_str(), -1), BIO_free);
  char no_passphrase[] = "";  // Without one, OpenSSL would ask on the terminal.
  const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      PEM_read_bio_PrivateKey(source.get(), nullptr, nullptr, no_passphrase), EVP_PKEY_free);
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);

  // This is the largest size a signature can have; EVP_DigestSign then stores the true one, to
  // which the text is cut below. The key may be null here, and the check after this reports it.
  std::size_t size = key ? EVP_PKEY_get_size(key.get()) : 0;
  std::string signature(size, '\0');
  if (!key || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
      EVP_DigestSign(context.get(), room_in(signature), &size, bytes_of(message), message.size()) != 1) {
    throw ProviderError("The private key in Google's credentials file can't be used");
  }
  signature.resize(size);
  return signature;
}

// Serves both as the audience claim and as the address of the request, which have to agree for the
// assertion to be accepted.
std::string token_address(const Json& account) {
  return json::text(account, "token_uri", "https://oauth2.googleapis.com/token");
}

std::string signed_assertion(const Json& account) {
  // Whole seconds, as the claims are written as integers. With a time of 1000, the assertion
  // expires at 4600.
  const auto now = static_cast<std::int64_t>(clock::unix_seconds());
  const Json claims = {
      {"iss", json::text(account, "client_email")},
      {"scope", "https://www.googleapis.com/auth/cloud-platform"},
      {"aud", token_address(account)},
      {"iat", now},
      {"exp", now + 3600},
  };
  const std::string message = base64url(R"({"alg":"RS256","typ":"JWT"})") + '.' + base64url(json::compact(claims));
  // The signature covers the encoded header and claims with the dot between them, so that text
  // must be sent exactly as it was signed.
  return message + '.' + base64url(sign_rs256(message, json::text(account, "private_key")));
}

/// The form that is exchanged for a token.
std::string grant(const Json& account) {
  const std::string type = json::text(account, "type");
  if (type == "service_account") {
    // The grant type is already percent-encoded, and the assertion holds only letters, digits,
    // "-", "_" and dots, so neither needs escaping.
    return "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Ajwt-bearer&assertion=" + signed_assertion(account);
  }
  if (type != "authorized_user") {
    throw ProviderError("Google's credentials file holds neither a service account nor an authorised user");
  }
  std::string form = "grant_type=refresh_token";
  for (const std::string_view field : {"client_id", "client_secret", "refresh_token"}) {
    // These values may hold characters such as "+" or "/", which a form would otherwise misread.
    form += fmt::format("&{}={}", field, http_client::percent_encode(json::text(account, field)));
  }
  return form;
}

Path credentials_file() {
  return paths::expand_home(text::or_else(environment("GOOGLE_APPLICATION_CREDENTIALS").value_or(""),
                                          "~/.config/gcloud/application_default_credentials.json"));
}

Json default_account() {
  const std::optional<std::string> content = files::read(credentials_file());
  if (!content) {
    throw ProviderError(
        "Vertex AI credentials not found. Set VERTEX_ACCESS_TOKEN, point GOOGLE_APPLICATION_CREDENTIALS at a service "
        "account's key file, or run `gcloud auth application-default login`. To use another provider, set "
        "DEPLOYER_PROVIDER in orrivane_config.");
  }
  // Content that isn't JSON becomes null, which grant then turns down for want of a known type.
  return json::parse(*content).value_or(Json());
}

}  // namespace

bool holds_vertex_credentials() {
  return !orrivane_config().overridable("VERTEX_ACCESS_TOKEN").empty() ||
         std::filesystem::is_regular_file(credentials_file());
}

std::string Credentials::access_token() {
  // Read anew on each call and kept out of the cache, so a changed setting takes effect at once.
  if (std::string given = orrivane_config().overridable("VERTEX_ACCESS_TOKEN"); !given.empty()) return given;

  const std::lock_guard held(mutex_);  // One thread renews, and the others take its token.
  if (!token_.empty() && clock::now() < renew_at_) return token_;

  const Json account = default_account();
  const http_client::Response response = http_client::post({
      .url = token_address(account),
      .body = grant(account),
      .content_type = "application/x-www-form-urlencoded",
      .total_timeout = std::chrono::seconds(30),
  });
  const Json answer = json::parse(response.body).value_or(Json());
  // A failed renewal empties the cached token, so the next caller tries again rather than using
  // the old one.
  token_ = response.ok() ? json::text(answer, "access_token") : "";
  if (token_.empty()) {
    throw ProviderError(fmt::format("Google gave no access token for the credentials file (HTTP status {}: {})",
                                    response.status, text::first(json::text(answer, "error", "no reason"), 40)));
  }
  // A lifetime of 3600 seconds lets the token be reused for 3300. One of 200 puts the renewal time
  // in the past, so the token serves this call and the next call renews it.
  const std::chrono::seconds lifetime(std::clamp<std::int64_t>(json::integer(answer, "expires_in"), 0, 86400));
  renew_at_ = clock::now() + lifetime - RENEWAL_MARGIN;
  return token_;
}

}  // namespace orrivane::google
