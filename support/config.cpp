/*
 * Loads the operator's settings from a TOML file and serves typed look-ups on them. The first
 * request finds the path, reads the file or writes a starting one, parses it into a map and checks
 * the kinds of the known keys before the result is kept. Later requests copy the kept Config under
 * the same mutex, and the copies share one read-only map. Environment variables choose the path,
 * can override settings and pick the provider of a newly written file.
 */
#include "support/config.h"

#include <array>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "support/console.h"
#include "support/crypto.h"
#include "support/files.h"
#include "support/prompts.h"

namespace orrivane {
namespace {

std::mutex current_mutex;
std::optional<Config> current;

// Treats a variable that is set but empty like one that is unset.
std::string non_empty_environment(std::string_view name) { return environment(name).value_or(""); }

// Every setting that the programs read, by its kind. Most are read only when a request needs them, so a value of the
// wrong kind is refused when the file is read, not by every request that comes to it.
constexpr auto TEXTS = std::to_array<std::string_view>({
    "KUZU_DB_INDIVIDUAL",
    "KUZU_DB_ORG",
    "KUZU_DB_TEST",
    "DEPLOYER_PROVIDER",
    "BACKEND",
    "GEMINI_API_KEY",
    "CLAUDE_API",
    "OPENAI_API_KEY",
    "OPENAI_API",
    "OPEN_AI_API",
    "DEEPSEEK_API_KEY",
    "DEEPSEEK_API",
    "CLAUDE_MODEL",
    "OPENAI_MODEL",
    "DEEPSEEK_MODEL",
    "VERTEX_PROJECT",
    "VERTEX_LOCATION",
    "VERTEX_ACCESS_TOKEN",
    "GEMINI_BASE_URL",
    "VERTEX_BASE_URL",
    "ANTHROPIC_BASE_URL",
    "OPENAI_BASE_URL",
    "DEEPSEEK_BASE_URL",
    "TAVILY_API_KEY",
    "TAVILY_BASE_URL",
    "OPERATOR_TOKEN",
    "ORRIVANE_STORAGE_KEY",
    "INDIVIDUAL_NAME",
    "WRITING_ASSISTANT_NAME",
    "WRITING_ASSISTANT_URL",
    "EMBEDDING_MODEL_DIR",
});
constexpr auto INTEGERS = std::to_array<std::string_view>({
    "E1_MAX_EXCHANGES",
    "GRAPH_MEMORY_LIMIT_MB",
    "DEMO_CALL_CAP_PER_KEY",
    "DEMO_CALL_CAP_PER_DAY",
});
constexpr auto FLAGS = std::to_array<std::string_view>({
    "SINGLE_USER_MODE",
    "OPERATOR_MODE",
    "ORRIVANE_DEBUG",
    "PHYSICS_ECHO",
});

// The getters are called only for the ConfigError that they throw on a wrong kind. A missing key
// passes, and a key in none of the three lists isn't checked here.
void require_kinds(const Config& config) {
  for (const std::string_view key : TEXTS) config.text(key);
  for (const std::string_view key : INTEGERS) config.integer(key);
  for (const std::string_view key : FLAGS) config.flag(key);
}

Config load() try {
  const Path path = orrivane_config_path();
  std::optional<std::string> source = files::read(path);
  // A path that the operator chose is not filled with a new file; a mistyped one would otherwise
  // start with fresh settings unnoticed.
  if (!source && !non_empty_environment("ORRIVANE_CONFIG").empty()) {
    throw ConfigError(fmt::format("ORRIVANE_CONFIG names {}, which does not exist", path.string()));
  }
  if (!source) {
    // Without a key at hand the provider is left unset, so that a key given at a later start still chooses it.
    const std::optional<std::string> provider = provider_in_environment();
    const std::string choice =
        provider ? fmt::format("DEPLOYER_PROVIDER = \"{}\"", *provider) : "# DEPLOYER_PROVIDER = \"vertex\"";
    // The storage key is drawn anew here, so the text must reach the disk before it is used; the
    // next start then reads the same key.
    source = prompts::first_config.fill({{"provider_choice", choice}, {"storage_key", crypto::random_hex(64)}});
    files::replace(path, *source + '\n');
    console::line("[CONFIG]: Wrote {}", path.string());
  }
  Config config = Config::parse(*source, path.string());
  require_kinds(config);
  return config;
} catch (const std::system_error& error) {
  // File failures become ConfigError too; a ConfigError thrown above isn't a system_error and
  // passes unchanged.
  throw ConfigError(error.what());
}

}  // namespace

Config Config::parse(std::string_view toml, std::string_view origin) try {
  Values values;
  for (const auto& [key, node] : toml::parse(toml)) {
    // The entry is made before its kind is known, so a float, date, array or table stays as
    // monostate: the key counts as present, and each getter refuses it.
    Value& value = values[std::string(key.str())];
    if (node.is_string()) value = node.as_string()->get();
    if (node.is_integer()) value = node.as_integer()->get();
    if (node.is_boolean()) value = node.as_boolean()->get();
  }
  return Config(std::move(values));
} catch (const toml::parse_error& error) {
  // The parser's own description can quote the line, and the line can hold a key.
  const toml::source_position place = error.source().begin;
  throw ConfigError(fmt::format("{} is not valid TOML at line {}, column {}", origin, place.line, place.column));
}

template <class Kind>
std::optional<Kind> Config::get(std::string_view key, std::string_view kind) const {
  const auto entry = values_->find(key);
  if (entry == values_->end()) return std::nullopt;
  if (const Kind* value = std::get_if<Kind>(&entry->second)) return *value;
  throw ConfigError(fmt::format("{} in orrivane_config must be {}", key, kind));
}

std::optional<std::string> Config::text(std::string_view key) const { return get<std::string>(key, "a quoted text"); }

std::optional<std::int64_t> Config::integer(std::string_view key) const {
  return get<std::int64_t>(key, "a whole number");
}

std::optional<bool> Config::flag(std::string_view key) const { return get<bool>(key, "true or false"); }

std::string Config::overridable(std::string_view key, std::string_view fallback) const {
  std::string value = non_empty_environment(key);
  // The setting is looked up only when the environment gives nothing, so a value of the wrong kind
  // throws only then.
  if (value.empty()) value = text(key).value_or("");
  return value.empty() ? std::string(fallback) : value;
}

Path orrivane_config_path() {
  const std::string chosen = non_empty_environment("ORRIVANE_CONFIG");
  return chosen.empty() ? paths::home() / ".config/orrivane/orrivane_config.toml" : paths::expand_home(chosen);
}

Config orrivane_config() {
  // Held through the load, so that two first callers can't both write a starting file with
  // different storage keys. When the load throws, nothing is kept and the next call tries again.
  const std::lock_guard held(current_mutex);
  if (!current) current = load();
  return *current;
}

void forget_orrivane_config() {
  const std::lock_guard held(current_mutex);
  // Config objects handed out earlier keep their share of the old map.
  current.reset();
}

std::optional<std::string> environment(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (!value) return std::nullopt;
  return value;
}

std::optional<std::string> provider_in_environment() {
  constexpr std::array<std::pair<std::string_view, std::string_view>, 4> KEYS{{
      {"GEMINI_API_KEY", "gemini"},
      {"ANTHROPIC_API_KEY", "claude"},
      {"OPENAI_API_KEY", "openai"},
      {"DEEPSEEK_API_KEY", "deepseek"},
  }};
  // The order decides when several keys are set: with both OPENAI_API_KEY and GEMINI_API_KEY the
  // answer is "gemini".
  for (const auto& [variable, provider] : KEYS) {
    if (!non_empty_environment(variable).empty()) return std::string(provider);
  }
  return std::nullopt;
}

}  // namespace orrivane
