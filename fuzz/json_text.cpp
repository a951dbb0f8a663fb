// The JSON kit: any text either reads as a value or gives an error text, and
// a value that was read is written (compact and pretty) into a text that reads
// back as the same value and is written again byte for byte the same.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "quorvel/core/json.hpp"

namespace json = quorvel::core::json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto value = json::parse(text);
  if (!value) {
    FUZZ_CHECK(!value.error().message().empty(), text);
    return 0;
  }
  // Only valid UTF-8 is read, so everything read can be written.
  FUZZ_CHECK(json::is_valid_utf8(text), text);
  for (const json::Style style : {json::Style::Compact, json::Style::Pretty}) {
    const auto written = json::to_text(*value, style);
    FUZZ_CHECK(written.has_value(), text);
    const auto again = json::parse(*written);
    FUZZ_CHECK(again.has_value(), *written + "\n" + (again ? std::string() : again.error().message()));
    FUZZ_CHECK(json::json_equal(*value, *again), *written);
    const auto rewritten = json::to_text(*again, style);
    FUZZ_CHECK(rewritten.has_value() && *rewritten == *written, *written);
  }
  return 0;
}
