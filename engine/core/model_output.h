#pragma once

#include <string>
#include <string_view>

#include "support/json.h"

/// Models answer in loose text: JSON inside prose or a fence, the wrong quotes, leaked role markers. These make what
/// they can of it, and never throw.
namespace orrivane {

/// The text before the first chat-template marker or "###", stripped. A text without one is returned as it is.
std::string strip_llm_artifacts(std::string_view text);

/// The first short span in brackets if it parses, else the widest span of the kind that opens first, else null. A
/// text that holds a second record after a flat one, or a second list after a flat one, gives null.
Json _atomic_extract_and_parse(std::string_view text);

/// The standard reader of a reply of `call_llm`: a record, a list, or null for a failed call or an unreadable answer.
/// An object that was cut off can yield one of its inner lists, so check the kind.
Json safe_atomic_parse(const Json& raw_text);

/// Rewrites near-JSON towards JSON; the result may still not parse. Valid JSON is left alone, and text with nothing
/// usable gives "{}".
std::string orrivane_json_healer(std::string_view raw_text);
/// The same, after removing code fences.
std::string heal_json_with_markdown(std::string_view raw_text);
/// Heals and parses. What stays unreadable is reported and gives an empty record.
Json safe_json_parse(std::string_view raw_text);

/// Whether a reply to a call for prose (a question, a narrative, the guide's answer) holds any: one that is, whole, a
/// JSON record or list, in a code fence or not and whatever it holds, or that holds nothing but markup and blanks, is
/// none, and is unread rather than shown as the model's words.
bool holds_prose(std::string_view reply);

}  // namespace orrivane
