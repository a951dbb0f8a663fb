#pragma once
// The strict record reader. A record is read from a JSON text (TextSource,
// with line and column in its errors) or from a value that was parsed before
// (ValueSource); the record code is written once against either source.
//
// Both sources keep the first failure and stop: every read_* answers false
// once something failed, and error_text() gives the message.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quorvel/core/function_ref.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::core::json {

// The shape of a record: its name, its keys in declaration order and which of
// them are required.
struct StructShape {
  std::string_view name;
  std::span<const std::string_view> keys;
  std::uint64_t required_mask;  // bit i: keys[i] is required

  bool required(std::size_t i) const { return (required_mask >> i) & 1U; }
};

// Expectation words of the integer kinds.
inline constexpr std::string_view kU8 = "u8";
inline constexpr std::string_view kU16 = "u16";
inline constexpr std::string_view kU32 = "u32";
inline constexpr std::string_view kU64 = "u64";

// The record-level messages.
std::string unknown_variant_message(std::string_view given, std::span<const std::string_view> variants);
// How a value is named in "invalid type: {}, expected {}".
std::string describe_value(const Value& value);

using FieldReader = FunctionRef<bool(std::size_t)>;
using ElementReader = FunctionRef<bool()>;

class TextSource {
public:
  // `depth` is the nesting allowance: every bracket or brace opened takes one
  // level, and reading fails with "recursion limit exceeded" when none is left.
  explicit TextSource(std::string_view text, int depth = 128, RepeatedKeys repeated = RepeatedKeys::LastWins);

  // `expected` names the kind in an invalid-type error ("a string", "path string").
  bool read_string(std::string& out, std::string_view expected = "a string");
  bool read_optional_string(std::optional<std::string>& out);
  bool read_bool(bool& out);
  bool read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view type_word);
  bool read_value(Value& out);
  bool read_list(ElementReader element);
  // Consumes a null when one stands next; `is_null` tells.
  bool read_null(bool& is_null);
  bool read_struct(const StructShape& shape, FieldReader field);
  bool read_unit_enum(std::span<const std::string_view> variants, std::size_t& index);
  // Only whitespace may follow the value.
  bool finish();
  // Whether the whole text is the pretty writer's own (json::is_pretty_text).
  bool whole_text_is_pretty();

  bool failed() const { return failed_; }
  // The message with " at line L column C".
  std::string error_text() const;

  // Used by the reader's own helpers.
  struct Impl;

private:
  friend struct Impl;
  std::string_view text_;
  std::size_t pos_ = 0;
  int remaining_depth_;
  RepeatedKeys repeated_;
  bool failed_ = false;
  std::string message_;
  std::size_t line_ = 0;  // 0 while the failure has no place yet
  std::size_t column_ = 0;
};

class ValueSource {
public:
  explicit ValueSource(const Value& value) : current_(&value) {}

  bool read_string(std::string& out, std::string_view expected = "a string");
  bool read_optional_string(std::optional<std::string>& out);
  bool read_bool(bool& out);
  bool read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view type_word);
  bool read_value(Value& out);
  bool read_list(ElementReader element);
  bool read_null(bool& is_null);
  bool read_struct(const StructShape& shape, FieldReader field);
  bool read_unit_enum(std::span<const std::string_view> variants, std::size_t& index);
  bool finish() { return !failed_; }

  // The value the next read takes; readers of particular forms (the tagged
  // scope of a change request) look at it directly.
  const Value& current() const { return *current_; }
  // Reads `value` in place of the current one.
  bool with(const Value& value, ElementReader read);
  bool fail(std::string message);

  bool failed() const { return failed_; }
  const std::string& error_text() const { return message_; }

private:
  const Value* current_;
  bool failed_ = false;
  std::string message_;
};

// Convenience: the unsigned kinds into their own widths.
template <class Source, class T>
bool read_uint(Source& src, T& out, std::string_view word) {
  std::uint64_t v = 0;
  if (!src.read_unsigned(v, static_cast<std::uint64_t>(static_cast<T>(~T{0})), word)) return false;
  out = static_cast<T>(v);
  return true;
}

}  // namespace quorvel::core::json
