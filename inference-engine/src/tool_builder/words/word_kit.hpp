#pragma once
// Small text and JSON steps the word tests share: pieces of a snake-key
// name, the trailing s run, padded lower-case texts, white-space words and
// members of JSON objects read without failing. Private to the builder's
// word layer.

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "quorvel/builder/recipes/word_tests.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::builder::kit {

using builder::contains_any_phrase;

using Value = core::json::Value;

// Every lower-case "s" at the end removed ("boss" gives "bo").
inline std::string_view cut_s(std::string_view text) {
  while (!text.empty() && text.back() == 's') text.remove_suffix(1);
  return text;
}

// "ies" cut repeatedly, then the s run, then every trailing "y".
inline std::string_view stem_ies_s_y(std::string_view text) {
  while (text.ends_with("ies")) text.remove_suffix(3);
  text = cut_s(text);
  while (!text.empty() && text.back() == 'y') text.remove_suffix(1);
  return text;
}

// "es" cut repeatedly, then the s run.
inline std::string_view cut_es_then_s(std::string_view text) {
  while (text.ends_with("es")) text.remove_suffix(2);
  return cut_s(text);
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

// The pieces of a snake-key name (texts between "_").
inline std::vector<std::string_view> pieces(std::string_view name) {
  return split_at(name, '_');
}

// The name with every "_" as a space.
inline std::string spaced(std::string_view name) {
  std::string out(name);
  std::replace(out.begin(), out.end(), '_', ' ');
  return out;
}

inline std::string replaced(std::string_view text, char from, char to) {
  std::string out(text);
  std::replace(out.begin(), out.end(), from, to);
  return out;
}

inline bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// One of the words stands in the text (plain substrings, in list order).
template <class Words>
bool contains_any(std::string_view text, const Words& words) {
  if constexpr (std::is_convertible_v<const Words&, std::span<const std::string_view>>) {
    return contains_any_phrase(std::span<const std::string_view>(words), text);
  } else {
    for (std::string_view w : words)
      if (contains(text, w)) return true;
    return false;
  }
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

// Whether one piece of the name equals one of the words.
template <class Words>
bool piece_equals_any(std::string_view name, const Words& words) {
  for (std::string_view piece : pieces(name))
    if (equals_any(piece, words)) return true;
  return false;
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

// The text lower-cased (full mapping) and padded with one space at each end.
inline std::string padded_lower(std::string_view text) {
  return padded(core::unicode::to_lower(text));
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

// The member under `key` when `value` is an object that has it, else null.
inline const Value& member(const Value& value, std::string_view key) {
  static const Value null_value;
  if (!value.is_object()) return null_value;
  const auto it = value.find(key);
  return it == value.end() ? null_value : *it;
}

inline bool has_member(const Value& value, std::string_view key) {
  return value.is_object() && value.find(key) != value.end();
}

// The member's text when it is a string, else empty.
inline std::string_view text_of(const Value& value, std::string_view key) {
  const Value& m = member(value, key);
  return m.is_string() ? std::string_view(m.get_ref<const std::string&>()) : std::string_view();
}

inline bool is_text(const Value& value, std::string_view key, std::string_view text) {
  const Value& m = member(value, key);
  return m.is_string() && m.get_ref<const std::string&>() == text;
}

// The string items of the array under `key` (views into `value`).
inline std::vector<std::string_view> texts_of(const Value& value, std::string_view key) {
  std::vector<std::string_view> out;
  const Value& m = member(value, key);
  if (!m.is_array()) return out;
  for (const Value& item : m)
    if (item.is_string()) out.push_back(item.get_ref<const std::string&>());
  return out;
}

template <class List>
bool listed(const List& list, std::string_view text) {
  for (const auto& item : list)
    if (std::string_view(item) == text) return true;
  return false;
}

// Compact JSON text with sorted keys; the empty text when it has no JSON form.
inline std::string compact(const Value& value) {
  return core::json::to_text(value).value_or(std::string());
}

// A props "locked" counts only as the boolean true.
inline bool locked(const Value& props) {
  const Value& m = member(props, "locked");
  return m.is_boolean() && m.get<bool>();
}

}  // namespace quorvel::builder::kit
