#pragma once
// JSON helpers of the mini-app tests: a value from its text, and a text
// quoted as a JSON string for the stand-in server's scripts.

#include <string>
#include <string_view>

#include "quorvel/core/json.hpp"

namespace app_synthesizer_test {

inline quorvel::core::json::Value j(std::string_view text) {
  return quorvel::core::json::parse(text).value();
}

inline std::string json_text(std::string_view text) {
  std::string out;
  quorvel::core::json::append_quoted(out, text);
  return out;
}

}  // namespace app_synthesizer_test
