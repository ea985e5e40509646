#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include "support/paths.h"

namespace orrivane {

/// The configuration can't be used. The message names the file or the setting, and never shows a value.
struct ConfigError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// The operator's settings: flat upper-case keys from a TOML file. Immutable and cheap to copy.
class Config {
 public:
  /// `origin` names the source in errors.
  static Config parse(std::string_view toml, std::string_view origin);

  /// A missing key gives nothing, which differs from an empty text. A value of another kind is a ConfigError.
  std::optional<std::string> text(std::string_view key) const;
  std::optional<std::int64_t> integer(std::string_view key) const;
  std::optional<bool> flag(std::string_view key) const;

  /// For addresses and tokens: the environment variable of that name, else the setting, else `fallback`. Here an
  /// empty value counts as missing.
  std::string overridable(std::string_view key, std::string_view fallback = "") const;

 private:
  using Value = std::variant<std::monostate, std::string, std::int64_t, bool>;
  using Values = std::map<std::string, Value, std::less<>>;

  explicit Config(Values values) : values_(std::make_shared<const Values>(std::move(values))) {}

  template <class Kind>
  std::optional<Kind> get(std::string_view key, std::string_view kind) const;

  std::shared_ptr<const Values> values_;
};

/// `$ORRIVANE_CONFIG`, else "~/.config/orrivane/orrivane_config.toml".
Path orrivane_config_path();

/// The process's configuration, read at the first call; safe from many threads. When `ORRIVANE_CONFIG` is unset and
/// the file is missing, a commented one that works as it stands is written first. Throws ConfigError.
Config orrivane_config();

/// Makes the next `orrivane_config` read the file again.
void forget_orrivane_config();

/// An environment variable; nothing when it is unset.
std::optional<std::string> environment(std::string_view name);

/// The provider ("gemini", "claude", "openai" or "deepseek") whose key the environment holds; nothing without one.
std::optional<std::string> provider_in_environment();

}  // namespace orrivane
