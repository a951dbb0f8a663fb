#pragma once
// The small text and JSON steps every layer of the tool builder shares:
// pieces of a snake-key name, the trailing s run, padded lower-case texts,
// white-space words, lists of names, members of JSON objects read without
// failing and whole numbers read strictly. It lives in the lowest layer so
// each layer above takes it from here instead of keeping its own copy;
// private to the tool builder.

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/word_tests.hpp"
#include "quorvel/core/ascii.hpp"
#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/compiler_warnings.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::builder::kit {

using builder::contains_any_phrase;

using Value = core::json::Value;

// ---- words and names -----------------------------------------------------------------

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

inline std::string replaced(std::string_view text, char from, char to) {
  std::string out(text);
  std::replace(out.begin(), out.end(), from, to);
  return out;
}

// The name with every "_" as a space ("days_left" reads "days left").
inline std::string spaced(std::string_view name) {
  return replaced(name, '_', ' ');
}

// The text without every occurrence of the given ASCII characters.
inline std::string without_chars(std::string_view text, std::string_view chars) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (chars.find(c) == std::string_view::npos) out.push_back(c);
  return out;
}

// Every `from` in the text, left to right, made `to`, in place (a
// replacement is not searched again).
QUORVEL_GCC_STRING_COPY_WARNINGS_OFF
inline void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}
QUORVEL_GCC_STRING_COPY_WARNINGS_ON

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

// Equal when ASCII letters are compared without regard to case (other
// bytes as they are).
inline bool ascii_case_equal(std::string_view a, std::string_view b) {
  return core::ascii_iequal(a, b);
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

// Whether one of the words (each one or more "_"-pieces, such as "as_of")
// stands in the snake-key name as whole pieces: "drew" in "who_drew", not
// in "withdrew".
template <class Words>
bool holds_word_run(std::string_view name, const Words& words) {
  const std::string padded = "_" + std::string(name) + "_";
  for (std::string_view word : words)
    if (padded.find("_" + std::string(word) + "_") != std::string::npos) return true;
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

// The maximal runs of characters without the White_Space property. ASCII
// bytes are told apart without decoding: of them only the blank and tab to
// carriage return are white space.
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

// The first `limit` white-space words that `keep` takes, in order.
template <class Keep>
std::vector<std::string_view> white_words_where(std::string_view text, std::size_t limit, Keep keep) {
  std::vector<std::string_view> out;
  for (std::string_view word : white_words(text)) {
    if (out.size() >= limit) break;
    if (keep(word)) out.push_back(word);
  }
  return out;
}

// True when `text` is one of the list's items.
template <class List>
bool listed(const List& list, std::string_view text) {
  for (const auto& item : list)
    if (std::string_view(item) == text) return true;
  return false;
}

// The names joined, `by` between each two (empty for none).
inline std::string joined(std::span<const std::string> names, std::string_view by = ", ") {
  std::string out;
  for (const std::string& name : names) {
    if (!out.empty()) out += by;
    out += name;
  }
  return out;
}

// ---- JSON members ----------------------------------------------------------------------

// The member under `key` when `value` is an object that has it (a member
// that holds null included), else null.
inline const Value* find_member(const Value& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

inline bool has_member(const Value& value, std::string_view key) {
  return value.is_object() && value.find(key) != value.end();
}

// The member's text when it is a string, else empty.
inline std::string_view text_of(const Value& value, std::string_view key) {
  const Value& m = json_member(value, key);
  return m.is_string() ? std::string_view(m.get_ref<const std::string&>()) : std::string_view();
}

// The text as a JSON string, or null without one.
inline Value text_or_null(const std::optional<std::string>& text) {
  return text ? Value(*text) : Value();
}

// True when `value` is a JSON string equal to `text`.
inline bool is_text(const Value& value, std::string_view text) {
  return value.is_string() && value.get_ref<const std::string&>() == text;
}

// True when the member under `key` is a JSON string equal to `text`.
inline bool is_text(const Value& value, std::string_view key, std::string_view text) {
  return is_text(json_member(value, key), text);
}

// The string items of the array under `key` (views into `value`); a missing
// or non-array entry gives none.
inline std::vector<std::string_view> texts_of(const Value& value, std::string_view key) {
  std::vector<std::string_view> out;
  const Value& m = json_member(value, key);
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

// True when `array` is an array with `text` among its texts.
inline bool holds_text(const Value& array, std::string_view text) {
  return array.is_array() && std::any_of(array.begin(), array.end(), [&](const Value& element) {
           return element.is_string() && element.get_ref<const std::string&>() == text;
         });
}

// Whether the array under `key` holds the text.
inline bool array_holds(const Value& value, std::string_view key, std::string_view text) {
  return holds_text(json_member(value, key), text);
}

// The texts as a JSON array.
inline Value texts_array(std::span<const std::string> texts) {
  Value out = Value::array();
  for (const std::string& text : texts) out.push_back(text);
  return out;
}

// The part's props, made an empty object first when they are not one.
inline Value& props_object(core::WidgetNode& part) {
  if (!part.props.is_object()) part.props = Value::object();
  return part.props;
}

// Compact JSON text with sorted keys; the empty text when it has no JSON form.
inline std::string compact(const Value& value) {
  return core::json::to_text(value).value_or(std::string());
}

// ---- whole numbers ---------------------------------------------------------------------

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

}  // namespace quorvel::builder::kit
