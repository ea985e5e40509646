#pragma once

#include <string>

#include "engine/core/prompts.h"

/// Texts that many steps put into their prompts unchanged. None begins or ends with white space.
namespace orrivane {

/// How to pitch a reply to the person.
inline const std::string CCL_REGISTER = prompts::ccl_register.fill();
/// The frame of a rights analysis.
inline const std::string KANTIAN_REGISTER = prompts::kantian_register.fill();
/// A gloss for each of the sixteen ends, on one line.
inline const std::string PILLAR_GUIDE = prompts::pillar_guide.fill();
/// What the dialogue is for, and why precision matters.
inline const std::string SYSTEM_ORIENTATION_BLOCK = prompts::system_orientation_block.fill();

/// For the person, when a provider's safety filter refuses a prompt.
inline const std::string VETTLE_MESSAGE = prompts::vettle_message.fill();

}  // namespace orrivane
