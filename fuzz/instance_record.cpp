// instance.json, which a later start of the program reads to find the
// running one. A record that reads is written into a text that reads back as
// the same record; the text of a record always reads.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "quorvel/shell/instance.hpp"

namespace shell = quorvel::shell;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto record = shell::parse_instance_record(text);
  if (!record) return 0;
  const std::string written = shell::instance_record_text(*record);
  const auto again = shell::parse_instance_record(written);
  FUZZ_CHECK(again.has_value() && *again == *record, written);
  FUZZ_CHECK(shell::instance_record_text(*again) == written, written);
  return 0;
}
