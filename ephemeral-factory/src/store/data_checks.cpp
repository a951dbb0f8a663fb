#include "store/data_checks.hpp"

#include "quorvel/core/input_limits.hpp"

namespace quorvel::factory::store {

std::string megabytes(std::uintmax_t bytes) {
  const std::uintmax_t tenths = (bytes * 10 + (std::uintmax_t{1} << 20) - 1) >> 20;
  std::string out = std::to_string(tenths / 10);
  if (tenths % 10 != 0) out += "." + std::to_string(tenths % 10);
  return out + " MB";
}

std::string too_big_file_reason(std::uintmax_t bytes) {
  return "it takes " + megabytes(bytes) + ", and Quorvel reads at most " + megabytes(core::kToolDataFileBytes) +
         " of a tool's data file";
}

std::optional<std::string> data_text_problem(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return "it is empty";
  const char c = text[first];
  std::string held;
  if (c == '[') {
    held = "a list";
  } else if (c == '"') {
    held = "a text";
  } else if (c == '-' || (c >= '0' && c <= '9')) {
    held = "a number";
  } else if (c == 't' || c == 'f') {
    held = "true or false";
  } else if (c == 'n') {
    held = "null";
  }
  if (!held.empty()) return "it holds " + held + ", and a tool's data is one JSON object of its lists and values";
  // Anything else that does not open an object is for the parser to name.
  if (c != '{') return std::nullopt;
  // Blanks and line breaks are all a layout adds: without them the text is
  // as long as its data.
  if (text.size() > core::kToolDataBytes) {
    const std::size_t compact = core::json::compact_from_pretty(text).size();
    if (compact > core::kToolDataBytes)
      return "it holds " + megabytes(compact) + " of data, and a tool's data may take at most " +
             megabytes(core::kToolDataBytes);
  }
  return std::nullopt;
}

std::optional<core::json::Value> data_value_of(std::string_view text, std::string& why) {
  if (auto problem = data_text_problem(text)) {
    why = std::move(*problem);
    return std::nullopt;
  }
  // What begins as an object and parses is one. A key named twice in one
  // object is two values where one would show, and a save of what shows
  // would lose the other: such a file is no data to read or save over.
  auto value = core::json::parse(text, core::json::RepeatedKeys::Refused);
  if (!value) {
    why = value.error().message();
    return std::nullopt;
  }
  return std::move(*value);
}

core::CoreError unreadable_data(std::string_view reason) {
  return core::CoreError::storage("The tool's data file (data.json) cannot be read: " + std::string(reason) +
                                  ". It is left as it is; a save in its place keeps it aside first.")
      .marked(core::CoreError::Mark::Worded);
}

}  // namespace quorvel::factory::store
