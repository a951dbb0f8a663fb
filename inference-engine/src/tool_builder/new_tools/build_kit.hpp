#pragma once
// Small text and JSON helpers shared by the new-tool stages (private to them).

#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/json.hpp"

namespace quorvel::builder::build_kit {

// The words of a text split at Unicode white space.
std::vector<std::string_view> white_words(std::string_view text);
// Equal when ASCII letters are compared without regard to case.
bool ascii_case_equal(std::string_view a, std::string_view b);
// The text up to its first line feed (a carriage return before it dropped),
// trimmed.
std::string_view first_line_trimmed(std::string_view text);
// The member, or null when the value is no object or lacks it.
const core::json::Value* member(const core::json::Value& object, std::string_view key);
// The member when it is an array, else null.
const core::json::Value* array_member(const core::json::Value& object, std::string_view key);
// The text entries of an array member, in order.
std::vector<std::string> text_entries(const core::json::Value& object, std::string_view key);
// The member's text, or the empty text.
std::string text_member(const core::json::Value& object, std::string_view key);
// A JSON array of texts.
core::json::Value texts_array(const std::vector<std::string>& texts);

}  // namespace quorvel::builder::build_kit
