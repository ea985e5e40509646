/*
 * Checks, tries and stores the provider key that an owner pays with, and reports who pays for that
 * owner's sessions. Saving is a fixed sequence in which each step can end it: the request is
 * cleaned and checked, the owner's name is read, storage is confirmed, and the key must then earn
 * a non-blank reply before it is written. Which provider a key belongs to is worked out from the
 * key's own text, and the model choices follow from that.
 */
#include "api/setup/provider_key.h"

#include <climits>

#include "api/core/who_pays.h"
#include "engine/core/gateway.h"
#include "inference/routing.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr std::string_view CLAUDE_MODEL_DEFAULT = "claude-opus-5";
constexpr std::string_view OPENAI_MODEL_DEFAULT = "gpt-5.6-sol";
constexpr std::string_view DEEPSEEK_MODEL_DEFAULT = "deepseek-v4-pro";

// The pointer to member lets one loop read and write whichever model field belongs to the
// provider: in the OPENAI row, `key.*model` is `key.openai_model`.
struct ModelChoice {
  Provider provider;
  std::string OwnerKey::*model;
  std::string_view by_default;
  std::string_view alternative;
};

// A provider without a row here would pass through accepted_key with its model neither checked nor
// filled in.
constexpr std::array MODEL_CHOICES{
    ModelChoice{Provider::CLAUDE, &OwnerKey::claude_model, CLAUDE_MODEL_DEFAULT, "claude-sonnet-5"},
    ModelChoice{Provider::OPENAI, &OwnerKey::openai_model, OPENAI_MODEL_DEFAULT, "gpt-5.6-terra"},
    ModelChoice{Provider::DEEPSEEK, &OwnerKey::deepseek_model, DEEPSEEK_MODEL_DEFAULT, "deepseek-v4-flash"},
};

Provider provider_of(const OwnerKey& key) { return provider_for_key(key.api_key).value_or(DEFAULT_USER_PROVIDER); }

/// The request's key with the model of its own provider, and no other.
OwnerKey accepted_key(const ApiKeySaveRequest& request) {
  // These values are positional and all strings, so they must follow the order of OwnerKey's
  // members; a swap would still compile.
  const OwnerKey sent{request.api_key, request.claude_model, request.openai_model, request.deepseek_model};
  OwnerKey key{.api_key = text::strip(request.api_key)};
  if (key.api_key.empty()) throw http::Error(400, "API key cannot be empty.");
  for (const auto& [provider, model, by_default, alternative] : MODEL_CHOICES) {
    if (provider != provider_of(key)) continue;
    // For an OpenAI key, a model of spaces strips to nothing and becomes "gpt-5.6-sol",
    // "gpt-5.6-terra" is kept, and other names get the 400. A claude_model sent along with it is
    // never copied into `key`.
    key.*model = text::or_else(text::strip(sent.*model), by_default);
    if (!text::is_one_of(key.*model, {by_default, alternative})) {
      throw http::Error(400, fmt::format("Unrecognised {} model '{}'.", get_provider(provider).label, key.*model));
    }
  }
  return key;
}

}  // namespace

ApiKeyStatusResponse apikey_status(const std::string& owner) {
  // Where the operator pays, nobody needs a key; but one saved still pays for its owner's sessions, so it is named.
  const OwnerKey key = load_owner_key(PersonName::read(text::or_else(owner, "default")));
  const std::optional<Provider> provider = provider_for_key(key.api_key);
  if (!provider) {
    // With no key of the owner's own, operator mode alone decides: has_key is then true while the
    // provider stays empty, and the attempts are those of the deployer's provider.
    return {.has_key = operator_mode(), .model_attempts = operator_mode() ? most_attempts(deployer_provider()) : 0};
  }
  return {.has_key = true,
          .provider = std::string(name_of(*provider)),
          .claude_model = provider == Provider::CLAUDE ? key.claude_model : "",
          .openai_model = provider == Provider::OPENAI ? key.openai_model : "",
          .deepseek_model = provider == Provider::DEEPSEEK ? key.deepseek_model : "",
          .model_attempts = most_attempts(*provider)};
}

Json apikey_save(const ApiKeySaveRequest& request) {
  const OwnerKey key = accepted_key(request);
  // Read before the key is tried, which its owner pays for.
  const PersonName owner = PersonName::read(text::or_else(request.owner, "default"));
  // Tested before the trial call, so that nobody pays to try a key that couldn't be stored
  // afterwards.
  if (!can_save_keys()) {
    throw http::Error(500, "Keys can't be saved until ORRIVANE_STORAGE_KEY is set in orrivane_config.");
  }
  // call_llm is given no key, so the authorization has to come first for the trial to run on this
  // one.
  authorize_with_key(key);
  const Json reply = call_llm("Reply with the single word: OK", {.call_type_override = CallType::LIGHT});
  if (const std::optional<LlmErrorResult> error = llm_error(reply)) {
    // A provider's error may quote the key it was sent, so the key is masked before the text goes
    // into the reply. accepted_key has already ruled out an empty key, so there is always
    // something to search for.
    const std::string reason = text::replace(error->message, key.api_key, "***");
    return {{"ok", false}, {"error", text::or_else(reason, "The key could not be validated.")}};
  }
  // A provider that answered with nothing has not shown that the key works.
  if (text::is_blank(json::plain_text(reply))) {
    return {{"ok", false}, {"error", "The key could not be validated: the provider gave an empty reply."}};
  }
  // Reached only after a non-blank reply; each failure above returns or throws first, leaving
  // whatever was saved before as it was.
  save_owner_key(owner, key);
  return {{"ok", true},
          {"provider", provider_of(key)},
          {"claude_model", key.claude_model},
          {"openai_model", key.openai_model},
          {"deepseek_model", key.deepseek_model}};
}

}  // namespace orrivane
