// The reader of a streamed chat answer. The first byte picks one of two
// checks:
//  - even: the rest is a whole stream, given to one reader at once and to
//    another in pieces of the sizes the first byte's bits choose; the pieces
//    must not change what is read (up to the end marker, after which the
//    reader given pieces may read on), and all of it is valid UTF-8;
//  - odd: the rest is one event, written as a "data:" line; what the reader's
//    own scan keeps of it must be what the JSON kit reads at
//    /choices/0/delta/content and /choices/0/delta/reasoning_content, and an
//    "error" member must be taken as the server's error.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/engine/chat_stream.hpp"

namespace engine = quorvel::engine;
namespace json = quorvel::core::json;
namespace unicode = quorvel::core::unicode;

namespace {

std::string described(const engine::ChatStreamReader& r) {
  return "answer [" + r.answer() + "] reasoning [" + r.reasoning() + "] error [" + r.error().value_or("-") + "] done " +
         (r.done() ? "yes" : "no");
}

void check_pieces(std::uint8_t choice, std::string_view stream) {
  engine::ChatStreamReader whole;
  whole.feed(stream);
  engine::ChatStreamReader pieces;
  // A small limit only proves that a long line is dropped without harm.
  engine::ChatStreamReader small(64);
  std::uint32_t state = choice * 2654435761u + 1;
  std::size_t at = 0;
  while (at < stream.size()) {
    state = state * 1103515245u + 12345u;
    const std::size_t n = 1 + (state >> 16) % (choice & 0x80 ? 7 : 97);
    const std::string_view piece = stream.substr(at, n);
    pieces.feed(piece);
    small.feed(piece);
    FUZZ_CHECK(small.pending_bytes() <= 64 + piece.size(), stream);
    at += n;
  }
  for (const auto* r : {&whole, &pieces, &small}) {
    FUZZ_CHECK(json::is_valid_utf8(r->answer()) && json::is_valid_utf8(r->reasoning()), stream);
    FUZZ_CHECK(!r->error() || json::is_valid_utf8(*r->error()), stream);
  }
  const std::string detail =
      std::string(stream) + "\n-- whole: " + described(whole) + "\n-- pieces: " + described(pieces);
  FUZZ_CHECK(whole.done() == pieces.done(), detail);
  if (!whole.done()) {
    FUZZ_CHECK(whole.answer() == pieces.answer() && whole.reasoning() == pieces.reasoning(), detail);
    FUZZ_CHECK(whole.error() == pieces.error(), detail);
  } else {
    FUZZ_CHECK(pieces.answer().starts_with(whole.answer()) && pieces.reasoning().starts_with(whole.reasoning()),
               detail);
    if (whole.error()) FUZZ_CHECK(whole.error() == pieces.error(), detail);
  }
}

// What /choices/0/delta/<key> holds when it is a text.
std::optional<std::string> delta_text(const json::Value& event, std::string_view key) {
  const json::Value* at = &event;
  for (const std::string_view step :
       {std::string_view("choices"), std::string_view("0"), std::string_view("delta"), key}) {
    if (at->is_object()) {
      const auto found = at->find(std::string(step));
      if (found == at->end()) return std::nullopt;
      at = &*found;
    } else if (at->is_array() && step == "0") {
      if (at->empty()) return std::nullopt;
      at = &at->front();
    } else {
      return std::nullopt;
    }
  }
  if (!at->is_string()) return std::nullopt;
  return at->get<std::string>();
}

void check_event(std::string_view payload) {
  if (payload.find_first_of("\r\n") != std::string_view::npos) return;
  // The reader sees the bytes as UTF-8 text, its lines trimmed.
  engine::Utf8StreamDecoder decoder;
  std::string text;
  decoder.decode(payload, text);
  decoder.finish(text);
  std::string_view body = unicode::trim(text);
  if (body.starts_with("error:") || body.starts_with("data:")) return;
  engine::ChatStreamReader reader;
  reader.feed("data: " + std::string(payload) + "\n");
  if (body == "[DONE]") return;
  const std::string detail = std::string(payload) + "\n-- read: " + described(reader);
  FUZZ_CHECK(!reader.done(), detail);
  const auto event = json::parse(body);
  if (!event) {
    FUZZ_CHECK(reader.answer().empty() && reader.reasoning().empty() && !reader.error(), detail);
    return;
  }
  if (event->is_object() && event->contains("error")) {
    FUZZ_CHECK(reader.error().has_value() && reader.answer().empty() && reader.reasoning().empty(), detail);
    return;
  }
  FUZZ_CHECK(!reader.error(), detail);
  FUZZ_CHECK(reader.answer() == delta_text(*event, "content").value_or(""), detail);
  FUZZ_CHECK(reader.reasoning() == delta_text(*event, "reasoning_content").value_or(""), detail);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quorvel::fuzz::FuzzInput input(data, size);
  const std::uint8_t choice = input.take_byte();
  const std::string_view rest = input.take_rest();
  if (choice & 1) {
    check_event(rest);
  } else {
    check_pieces(choice, rest);
  }
  return 0;
}
