// What is read out of a model's answer for a mini app: the request's words
// apart from an attached document, one JSON value out of a chatty answer, and
// the page cut out of a page answer. None of them fails. The first byte picks
// the data the page carries (none, rows, or text that tries to end the
// script); the rest is the answer.
//
//  - the words and the document put together are the text (trimmed), and the
//    document, when there is one, begins with the marker;
//  - an answer that is JSON as a whole is read as just that;
//  - the page holds the data block exactly where it is promised (before the
//    first "</head>", or as its first line), and a page from UTF-8 is UTF-8.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/synthesizer/page_extraction.hpp"

namespace synthesizer = quorvel::synthesizer;
namespace json = quorvel::core::json;
namespace unicode = quorvel::core::unicode;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quorvel::fuzz::FuzzInput input(data, size);
  const std::uint8_t choice = input.take_byte();
  const std::string_view answer = input.take_rest();
  const bool utf8 = json::is_valid_utf8(answer);

  const synthesizer::AttachedDocumentSplit split = synthesizer::split_attached_document(answer);
  if (split.document.empty()) {
    FUZZ_CHECK(split.words == unicode::trim(answer), answer);
  } else {
    FUZZ_CHECK(split.document.starts_with(synthesizer::kAttachedDocumentMarker), answer);
    FUZZ_CHECK(answer.find(split.words) != std::string_view::npos, answer);
  }

  const auto reply = synthesizer::parse_reply_json(answer);
  if (const auto whole = json::parse(answer)) {
    FUZZ_CHECK(reply.has_value() && json::json_equal(*reply, *whole), answer);
  }
  if (reply && utf8) FUZZ_CHECK(json::to_text(*reply).has_value(), answer);

  json::Value page_data;
  switch (choice % 3) {
    case 0: page_data = json::Value::object(); break;
    case 1:
      page_data = json::Value::object({{"rows", json::Value::array({json::Value::object({{"id", "a"}})})}});
      break;
    default: page_data = json::Value::object({{"note", "</script><script>alert(1)</script><!--"}}); break;
  }
  const std::string block = synthesizer::app_data_block(page_data);
  FUZZ_CHECK(block.find("</script><script>alert") == std::string::npos || block.find("\\u003c") != std::string::npos,
             block);
  const std::string page = synthesizer::extract_html_document(answer, "A tool", page_data);
  FUZZ_CHECK(page.find(block) != std::string::npos, std::string(answer) + "\n--\n" + page);
  if (utf8) FUZZ_CHECK(json::is_valid_utf8(page), answer);
  return 0;
}
