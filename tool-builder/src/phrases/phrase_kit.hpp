#pragma once
// Small steps only the request-phrase rules take, beside the builder's kit:
// the squeezed form of a request, runs of its words, phrase search, a
// column's key and numbers written into settings.
// Private to the phrase rules.

#include <string.h>

#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "quorvel/core/json.hpp"
#include "quorvel/library/key_text.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder::phrase_kit {

using Value = core::json::Value;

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
