#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace orrivane {

/// A text with `{{named}}` slots. The build turns each FOLDER/prompts/NAME.txt, less its final line break, into the
/// constant `prompts::NAME` of "FOLDER/prompts.h".
class Prompt {
 public:
  struct Slot {
    std::string_view name;
    std::string_view value;
  };

  constexpr Prompt(std::string_view name, std::string_view source) : name_(name), source_(source) {}

  /// Fills every slot in one pass, so that nothing inside a value is ever expanded. Throws std::logic_error when the
  /// text has a slot that `slots` lacks. Braces around anything but a lower-case name are ordinary text.
  std::string fill(std::initializer_list<Slot> slots = {}) const;

 private:
  std::string_view name_;
  std::string_view source_;
};

}  // namespace orrivane
