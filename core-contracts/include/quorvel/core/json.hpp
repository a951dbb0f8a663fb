#pragma once
// The JSON kit every component uses: the writer (compact and pretty), the
// number forms, strict equality, and reading free JSON values from text.
//
// Stored files, IPC answers, events and bridge answers are byte-exact
// contracts, so nothing here goes through the library's own dump or parse,
// and nothing goes through the C locale.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "quorvel/core/error.hpp"

namespace quorvel::core::json {

// A free JSON value. Its objects keep their members sorted by key in ascending
// byte order (std::map with std::less<std::string>), one member per key.
using Value = nlohmann::json;

// A value that every copy shares and none changes: a tool's whole data goes
// into an event, to each of its listeners and into an answer without being
// copied. It reads as a plain value wherever one is taken by const
// reference.
class SharedValue {
public:
  SharedValue() : value_(std::make_shared<Value>()) {}
  SharedValue(Value value) : value_(std::make_shared<Value>(std::move(value))) {}

  const Value& get() const { return *value_; }
  operator const Value&() const { return *value_; }
  const Value* operator->() const { return value_.get(); }

  // The value: moved out when no other copy shares it, else copied. This
  // object is left null either way.
  Value take() && {
    std::shared_ptr<Value> held = std::exchange(value_, std::make_shared<Value>());
    if (held.use_count() == 1) return std::move(*held);
    return *held;
  }

private:
  // Never null; made here, so not const itself, and changed only by take()
  // once nothing else shares it.
  std::shared_ptr<Value> value_;
};

// ---- number forms -------------------------------------------------------

// The shortest text that reads back as the same double: "45000.0", "0.1",
// "1e21", "1e-7", "-0.0". Non-finite values have no JSON form: "null".
std::string format_double(double value);
void append_double(std::string& out, double value);
// A 32-bit value in the same layout, with the shortest digits that read back
// as the same 32-bit value: 0.1f gives "0.1".
std::string format_float(float value);
void append_float(std::string& out, float value);
// The same digits laid out without an exponent and with ".0" for a whole
// number, the way error messages show a floating point value: "1.5", "1.0",
// "1000000000000000000000.0".
std::string display_double(double value);
// Locale-free reading of a whole JSON number text; none when it is not one or
// is out of range.
std::optional<double> parse_double(std::string_view text);
std::optional<std::int64_t> parse_int64(std::string_view text);
std::optional<std::uint64_t> parse_uint64(std::string_view text);

// ---- text ---------------------------------------------------------------

bool is_valid_utf8(std::string_view text);
// Appends the JSON string form of `text` (quotes included). Only " \ and the
// control characters are escaped; "/" and non-ASCII stay raw. Answers false,
// writing nothing, when the text is not valid UTF-8.
bool append_quoted(std::string& out, std::string_view text);

// ---- writer -------------------------------------------------------------

enum class Style { Compact, Pretty };

// Streams JSON into a text. Compact writes no blanks; pretty indents by two
// blanks, writes "key": value, keeps empty [] and {} inline and ends without a
// line break. The first failure (a text that is not UTF-8, a value that has
// no JSON form) is kept and everything after it is ignored.
class Writer {
public:
  explicit Writer(std::string& out, Style style = Style::Compact);

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name);

  void string(std::string_view text);
  void boolean(bool value);
  void null();
  void number(std::uint64_t value);
  void number(std::int64_t value);
  void number(std::uint32_t value) { number(static_cast<std::uint64_t>(value)); }
  void number(std::uint16_t value) { number(static_cast<std::uint64_t>(value)); }
  void number(std::uint8_t value) { number(static_cast<std::uint64_t>(value)); }
  void number(int value) { number(static_cast<std::int64_t>(value)); }
  void number(double value);
  void number(float value);
  void value(const Value& value);
  void optional_string(const std::optional<std::string>& text) {
    if (text) string(*text); else null();
  }

  void fail(std::string message);
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

private:
  struct Level {
    bool array;
    bool empty;
  };
  void before_value();
  void newline_indent(std::size_t depth);

  std::string& out_;
  bool pretty_;
  std::vector<Level> levels_;
  std::string error_;
};

// A free value as JSON text (keys in ascending byte order). A value the
// writer cannot write (a text that is not UTF-8, a value that has no JSON
// form) is a validation error with the writer's text.
Result<std::string> to_text(const Value& value, Style style = Style::Compact);

// The compact text of a text the writer wrote pretty: the blanks and line
// breaks between tokens taken out and nothing else, which is byte for byte
// what the compact writer gives for the same value (the two layouts differ
// in nothing else). A big value's stored text gives its answer this way
// without being written a second time. Not a check: any other text only
// loses its blanks between tokens.
std::string compact_from_pretty(std::string_view pretty);
// Whether the text is byte for byte what the pretty writer writes for the
// value it reads as: then compact_from_pretty gives that value's compact
// text, found without reading the value.
bool is_pretty_text(std::string_view text);

// ---- equality -----------------------------------------------------------

// Strict equality: kinds matter (5 is not 5.0), integers compare by value
// whatever their signedness, objects by their members.
bool json_equal(const Value& a, const Value& b);

// ---- reading free values --------------------------------------------------

// What a reader does with an object that names one key twice.
enum class RepeatedKeys {
  // The last member is kept (what a peer's text may need).
  LastWins,
  // The text is refused: "duplicate key `<key>`" at the second one. For the
  // person's stored files, where the member kept would hide the other and
  // the next save would drop it from the disk.
  Refused,
};

// Reads one whole JSON text into a value: whitespace may surround it, nesting
// is limited to 127 levels, objects keep the last of two members with one key
// unless `repeated` refuses them.
// A text that is not JSON is a validation error whose text ends in
// " at line L column C"; every record reader answers its errors the same way.
Result<Value> parse(std::string_view text, RepeatedKeys repeated = RepeatedKeys::LastWins);

}  // namespace quorvel::core::json
