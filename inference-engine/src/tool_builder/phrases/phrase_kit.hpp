#pragma once
// Small steps the request-phrase rules share: the padded and blanked forms of
// a request, white-space words, text replacements, members of JSON objects
// read without failing, and numbers written into settings. Private to the
// phrase rules.

#include <string.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/library/key_text.hpp"

namespace quorvel::builder::phrase_kit {

using Value = core::json::Value;

// " " + the text lower-cased (full mapping) + " ".
inline std::string padded_lower(std::string_view text) {
  return " " + core::unicode::to_lower(text) + " ";
}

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

// The words between runs of Unicode white space.
inline std::vector<std::string_view> white_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  std::size_t start = std::string_view::npos;
  while (pos < text.size()) {
    const std::size_t here = pos;
    const unsigned char byte = static_cast<unsigned char>(text[pos]);
    bool blank = false;
    if (byte < 0x80) {
      blank = byte == ' ' || (byte >= 0x09 && byte <= 0x0D);
      ++pos;
    } else {
      blank = core::unicode::is_white_space(core::unicode::decode_at(text, pos));
      if (pos == here) ++pos;
    }
    if (blank && start != std::string_view::npos) {
      words.push_back(text.substr(start, here - start));
      start = std::string_view::npos;
    } else if (!blank && start == std::string_view::npos) {
      start = here;
    }
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

// The words joined by single blanks, with one blank before and after.
inline std::string squeezed_padded(std::string_view text) {
  std::string out = " ";
  for (std::string_view word : white_words(text)) {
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

inline bool holds(std::string_view text, std::string_view phrase) {
  return text.find(phrase) != std::string_view::npos;
}

// Where the phrase first stands in the text (npos when nowhere), by memmem.
inline std::size_t find_phrase(std::string_view text, std::string_view phrase) {
  if (phrase.size() > text.size()) return std::string_view::npos;
  const void* at = ::memmem(text.data(), text.size(), phrase.data(), phrase.size());
  return at ? static_cast<std::size_t>(static_cast<const char*>(at) - text.data()) : std::string_view::npos;
}

// Every `from` in the text, left to right, made `to`, in place.
inline void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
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

// The word with its trailing run of "s" cut ("ideas" reads "idea").
inline std::string cut_s(std::string_view word) {
  while (word.ends_with('s')) word.remove_suffix(1);
  return std::string(word);
}

template <class List>
bool is_one_of(std::string_view word, const List& list) {
  return std::find(std::begin(list), std::end(list), word) != std::end(list);
}

inline const Value& member(const Value& object, std::string_view key) {
  static const Value kNull;
  if (!object.is_object()) return kNull;
  const auto it = object.find(key);
  return it == object.end() ? kNull : *it;
}

inline std::string_view text_member(const Value& object, std::string_view key) {
  const Value& value = member(object, key);
  return value.is_string() ? std::string_view(value.get_ref<const std::string&>()) : std::string_view();
}

// snake_key of a column's text "name".
inline std::string column_key(const Value& column) {
  return library::snake_key(text_member(column, "name"));
}

// The texts of the array under the key (other elements skipped).
inline std::vector<std::string> texts_member(const Value& object, std::string_view key) {
  std::vector<std::string> out;
  const Value& array = member(object, key);
  if (!array.is_array()) return out;
  for (const Value& element : array)
    if (element.is_string()) out.push_back(element.get<std::string>());
  return out;
}

// A number for a setting or a trace line: a whole value as a JSON integer,
// any other as a floating-point number.
inline Value number_value(double value) {
  if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < 9.0e15)
    return Value(static_cast<std::int64_t>(value));
  return Value(value);
}

// The part's props, made an empty object first when they are not one.
inline Value& props_object(core::WidgetNode& part) {
  if (!part.props.is_object()) part.props = Value::object();
  return part.props;
}

}  // namespace quorvel::builder::phrase_kit
