#pragma once
// Small steps the rule recipes share: members of JSON objects read without
// failing, the texts of a spec array, pieces of a snake-key name, padded
// lower-case texts and white-space words. Private to the recipes.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/json.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::builder::recipe {

using Value = core::json::Value;

// The member under `key` when `value` is an object that has it, else null.
inline const Value& member(const Value& value, std::string_view key) {
  static const Value null_value;
  if (!value.is_object()) return null_value;
  const auto it = value.find(key);
  return it == value.end() ? null_value : *it;
}

// The member's text when it is a JSON text, else the empty text.
inline std::string_view text_of(const Value& value, std::string_view key) {
  const Value& m = member(value, key);
  return m.is_string() ? std::string_view(m.get_ref<const std::string&>()) : std::string_view();
}

// The text elements of the array under `key` (views into `value`); a missing
// or non-array entry gives none.
inline std::vector<std::string_view> texts_of(const Value& value, std::string_view key) {
  std::vector<std::string_view> out;
  const Value& m = member(value, key);
  if (!m.is_array()) return out;
  for (const Value& item : m)
    if (item.is_string()) out.push_back(item.get_ref<const std::string&>());
  return out;
}

// Owned copies of texts_of.
inline std::vector<std::string> owned_texts_of(const Value& value, std::string_view key) {
  std::vector<std::string> out;
  for (std::string_view text : texts_of(value, key)) out.emplace_back(text);
  return out;
}

// Whether the array under `key` holds the text.
inline bool array_holds(const Value& value, std::string_view key, std::string_view text) {
  const Value& m = member(value, key);
  if (!m.is_array()) return false;
  for (const Value& item : m)
    if (item.is_string() && item.get_ref<const std::string&>() == text) return true;
  return false;
}

template <class List>
bool listed(const List& list, std::string_view text) {
  for (const auto& item : list)
    if (std::string_view(item) == text) return true;
  return false;
}

inline bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

template <class Words>
bool contains_any(std::string_view text, const Words& words) {
  for (std::string_view w : words)
    if (contains(text, w)) return true;
  return false;
}

template <class Words>
bool equals_any(std::string_view text, const Words& words) {
  for (std::string_view w : words)
    if (text == w) return true;
  return false;
}

template <class Words>
bool starts_with_any(std::string_view text, const Words& words) {
  for (std::string_view w : words)
    if (text.starts_with(w)) return true;
  return false;
}

// Every "s" at the end removed ("boss" gives "bo").
inline std::string_view cut_s(std::string_view text) {
  while (!text.empty() && text.back() == 's') text.remove_suffix(1);
  return text;
}

// The texts between `sep` characters, empty ones included.
inline std::vector<std::string_view> split_at(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(sep, start);
    if (end == std::string_view::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// The pieces of a snake-key name (the texts between "_").
inline std::vector<std::string_view> pieces(std::string_view name) {
  return split_at(name, '_');
}

// Whether one piece of the name equals one of the words.
template <class Words>
bool piece_equals_any(std::string_view name, const Words& words) {
  for (std::string_view piece : pieces(name))
    if (equals_any(piece, words)) return true;
  return false;
}

inline std::string replaced(std::string_view text, char from, char to) {
  std::string out(text);
  std::replace(out.begin(), out.end(), from, to);
  return out;
}

// The name with every "_" a blank.
inline std::string spaced(std::string_view name) {
  return replaced(name, '_', ' ');
}

// " " + text + " ".
inline std::string padded(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back(' ');
  out.append(text);
  out.push_back(' ');
  return out;
}

// The maximal runs of characters without the White_Space property.
inline std::vector<std::string_view> white_words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  std::size_t start = std::string_view::npos;
  while (pos < text.size()) {
    const std::size_t at = pos;
    const char32_t c = core::unicode::decode_at(text, pos);
    if (core::unicode::is_white_space(c)) {
      if (start != std::string_view::npos) out.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) out.push_back(text.substr(start));
  return out;
}

// The text without every occurrence of the given ASCII characters.
inline std::string without_chars(std::string_view text, std::string_view chars) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (chars.find(c) == std::string_view::npos) out.push_back(c);
  return out;
}

// An unsigned 32-bit whole number: an optional "+", then ASCII digits only,
// no overflow.
inline std::optional<std::uint32_t> whole_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A signed 64-bit whole number: an optional "+" or "-", then ASCII digits
// only, no overflow; a lone sign is none.
inline std::optional<std::int64_t> whole_i64(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '+' || negative)) text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  constexpr std::uint64_t kMax = 9223372036854775807ULL;
  if (negative) {
    if (magnitude > kMax + 1) return std::nullopt;
    return magnitude == kMax + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > kMax) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

}  // namespace quorvel::builder::recipe
