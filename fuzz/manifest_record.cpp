// A tool's manifest.json. A text the reader takes is written into a text that
// reads back as the same record and is written again byte for byte the same.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/records.hpp"

namespace core = quorvel::core;
namespace json = quorvel::core::json;

namespace {

// Equality field by field, with the schema compared as JSON by json_equal. A new field of the
// record must be added here too, or a writer that drops it could still pass: both written texts
// would lack it alike.
bool same(const core::MiniAppMetadata& a, const core::MiniAppMetadata& b) {
  return a.app_id == b.app_id && a.title == b.title && a.description == b.description && a.lifespan == b.lifespan &&
         a.created_at == b.created_at && a.updated_at == b.updated_at && a.storage_dir == b.storage_dir &&
         json::json_equal(a.state_schema, b.state_schema);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto read = core::mini_app_metadata_from_slice(text);
  // Refusing a text is a normal outcome as long as the error says something; the return keeps the
  // empty result from being dereferenced below.
  if (!read) {
    FUZZ_CHECK(!read.error().message().empty(), text);
    return 0;
  }
  // Each form starts from the first record read, so neither pass depends on the other's text.
  for (const bool pretty : {false, true}) {
    const auto written =
        pretty ? core::mini_app_metadata_to_json_pretty(*read) : core::mini_app_metadata_to_json(*read);
    FUZZ_CHECK(written.has_value(), text);
    const auto again = core::mini_app_metadata_from_slice(*written);
    FUZZ_CHECK(again.has_value(), *written + "\n" + (again ? std::string() : again.error().message()));
    FUZZ_CHECK(same(*read, *again), *written);
    const auto rewritten =
        pretty ? core::mini_app_metadata_to_json_pretty(*again) : core::mini_app_metadata_to_json(*again);
    // Comparing bytes also catches differences that same() cannot see, such as fields written in
    // another order.
    FUZZ_CHECK(rewritten.has_value() && *rewritten == *written, *written);
  }
  // Only success is checked for the value form; its content is not compared with the record.
  const auto as_value = core::mini_app_metadata_to_value(*read);
  FUZZ_CHECK(as_value.has_value(), text);
  return 0;
}
