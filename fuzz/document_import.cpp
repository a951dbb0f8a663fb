// The rule-based document import, which never fails: any text gives an array
// of row objects, and the rows of a UTF-8 text can be written as JSON.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/fallback/document_import.hpp"

namespace fallback = quorvel::fallback;
namespace json = quorvel::core::json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const json::Value rows = fallback::import_document_by_rule(text);
  FUZZ_CHECK(rows.is_array(), text);
  for (const json::Value& row : rows) FUZZ_CHECK(row.is_object() && row.contains("id"), text);
  if (json::is_valid_utf8(text)) FUZZ_CHECK(json::to_text(rows).has_value(), text);
  return 0;
}
