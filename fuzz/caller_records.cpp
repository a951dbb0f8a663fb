// The smaller records that callers hand over: a change request with its scope
// and attached files, a program step, a lifespan and a blueprint mode. Every
// reader takes the same input, so one seed serves all of them. Where a record
// has a writer, what was read reads back the same; where it is read from a
// text and from a value, both readings agree.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/records.hpp"

namespace core = quorvel::core;
namespace json = quorvel::core::json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const auto step = core::plan_step_from_json(text);
  if (step) {
    const auto written = core::plan_step_to_json(*step);
    FUZZ_CHECK(written.has_value(), text);
    const auto again = core::plan_step_from_json(*written);
    FUZZ_CHECK(again.has_value() && *again == *step, *written);
    const auto from_written_value = core::plan_step_from_value(core::plan_step_to_value(*step));
    FUZZ_CHECK(from_written_value.has_value() && *from_written_value == *step, *written);
  }
  const auto mode = core::blueprint_mode_from_json(text);
  (void)core::lifespan_from_json(text);

  const auto value = json::parse(text);
  if (!value) return 0;
  if (step) {
    const auto from_value = core::plan_step_from_value(*value);
    FUZZ_CHECK(from_value.has_value() && *from_value == *step, text);
  }
  const auto mode_from_value = core::blueprint_mode_from_value(*value);
  if (mode) FUZZ_CHECK(mode_from_value.has_value() && *mode_from_value == *mode, text);

  const auto request = core::compile_patch_request_from_value(*value);
  if (!request) FUZZ_CHECK(!request.error().message().empty(), text);
  (void)core::patch_scope_from_value(*value);
  (void)core::blueprint_attached_file_from_value(*value);
  if (value->is_array() && !value->empty()) {
    (void)core::patch_scope_from_value(value->front());
    (void)core::blueprint_attached_file_from_value(value->front());
  }
  return 0;
}
