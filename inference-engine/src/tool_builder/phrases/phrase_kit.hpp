#pragma once
// Small steps only the request-phrase rules take, beside the builder's kit:
// the blanked and squeezed forms of a request, runs of its words, phrase
// search and replacement, a column's key and numbers written into settings.
// Private to the phrase rules.

#include <string.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "quorvel/core/json.hpp"
#include "quorvel/library/key_text.hpp"
#include "tool_builder/words/word_kit.hpp"

namespace quorvel::builder::phrase_kit {

using Value = core::json::Value;

// Every byte of `marks` (ASCII) becomes a blank; with `curly_apostrophe` the
// right single quotation mark (U+2019) does too.
inline std::string blank_out(std::string_view text, std::string_view marks, bool curly_apostrophe = false) {
  // One table look-up per byte: the marks are ASCII, and no byte of a longer
  // character equals one.
  std::array<bool, 256> is_mark{};
  for (char mark : marks) is_mark[static_cast<unsigned char>(mark)] = true;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if (curly_apostrophe && byte == 0xE2 && text.substr(i, 3) == "\u2019") {
      out += ' ';
      i += 2;
    } else {
      out += is_mark[byte] ? ' ' : text[i];
    }
  }
  return out;
}

// The words joined by single blanks, with one blank before and after.
inline std::string squeezed_padded(std::string_view text) {
  std::string out = " ";
  for (std::string_view word : kit::white_words(text)) {
    out += word;
    out += ' ';
  }
  if (out.size() == 1) out += ' ';
  return out;
}

inline std::string joined(std::span<const std::string_view> words, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to && i < words.size(); ++i) {
    if (!out.empty()) out += ' ';
    out += words[i];
  }
  return out;
}

// Where the phrase first stands in the text (npos when nowhere), by memmem.
inline std::size_t find_phrase(std::string_view text, std::string_view phrase) {
  if (phrase.size() > text.size()) return std::string_view::npos;
  const void* at = ::memmem(text.data(), text.size(), phrase.data(), phrase.size());
  return at ? static_cast<std::size_t>(static_cast<const char*>(at) - text.data()) : std::string_view::npos;
}

// The text with every `from`, left to right, made `to`.
inline std::string replaced_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
    out.append(text.substr(start, at - start));
    out += to;
    start = at + from.size();
  }
  out.append(text.substr(start));
  return out;
}

// snake_key of a column's text "name".
inline std::string column_key(const Value& column) {
  return library::snake_key(kit::text_of(column, "name"));
}

// A number for a setting or a trace line: a whole value as a JSON integer,
// any other as a floating-point number.
inline Value number_value(double value) {
  if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < 9.0e15)
    return Value(static_cast<std::int64_t>(value));
  return Value(value);
}

}  // namespace quorvel::builder::phrase_kit
