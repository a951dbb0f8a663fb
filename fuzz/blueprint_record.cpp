// A tool's blueprint as blueprint.json holds it and as callers send it. A text
// the record reader takes is also taken, as the same record, from its parsed
// value; a record that was read is written into a text that reads back as the
// same record and is written again byte for byte the same.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"

namespace core = quorvel::core;
namespace json = quorvel::core::json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto read = core::app_blueprint_from_slice(text);
  const auto value = json::parse(text);
  if (value) {
    // The value form is how the bridge and the commands hand blueprints over.
    const auto from_value = core::app_blueprint_from_value(*value);
    if (read) {
      FUZZ_CHECK(from_value.has_value(), text);
      FUZZ_CHECK(core::records_equal(*read, *from_value), text);
    }
  }
  if (!read) {
    FUZZ_CHECK(!read.error().message().empty(), text);
    return 0;
  }
  const auto written = core::app_blueprint_to_json_pretty(*read);
  FUZZ_CHECK(written.has_value(), text);
  const auto again = core::app_blueprint_from_json(*written);
  FUZZ_CHECK(again.has_value(), *written + "\n" + (again ? std::string() : again.error().message()));
  FUZZ_CHECK(core::records_equal(*read, *again), *written);
  const auto rewritten = core::app_blueprint_to_json_pretty(*again);
  FUZZ_CHECK(rewritten.has_value() && *rewritten == *written, *written);
  // The value form reads back as the same record too.
  const auto as_value = core::app_blueprint_from_value(core::app_blueprint_to_value(*read));
  FUZZ_CHECK(as_value.has_value() && core::records_equal(*read, *as_value), *written);
  return 0;
}
