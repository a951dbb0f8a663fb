// Small text and JSON helpers only the new-tool stages take.

#include "build_kit.hpp"

#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::builder::build_kit {

namespace json = core::json;

std::string_view first_line_trimmed(std::string_view text) {
  // Without a line feed find gives npos, and substr then takes the whole text.
  std::string_view line = text.substr(0, text.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return core::unicode::trim(line);
}

// Hands out the address of the member itself, so it holds only while the object stays alive and
// unchanged.
const json::Value* array_member(const json::Value& object, std::string_view key) {
  const json::Value& value = json_member(object, key);
  return value.is_array() ? &value : nullptr;
}

}  // namespace quorvel::builder::build_kit
