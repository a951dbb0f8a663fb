// The writer, the string escaping and strict equality.

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "quorvel/core/json.hpp"
#include "quorvel/core/unicode.hpp"
#include "json_scan.hpp"

namespace quorvel::core::json {
namespace {

const char kHex[] = "0123456789abcdef";

// A line break and the blanks of up to 64 levels of indentation, so that a
// pretty line begins with one copy.
constexpr std::size_t kMostIndent = 128;
constexpr std::array<char, 1 + kMostIndent> line_breaks() {
  std::array<char, 1 + kMostIndent> out{};
  out[0] = '\n';
  for (std::size_t i = 1; i < out.size(); ++i) out[i] = ' ';
  return out;
}
constexpr std::array<char, 1 + kMostIndent> kLineBreak = line_breaks();

// Has `write` put at most `most` bytes at the end of `out` from a pointer
// to the first free byte, answering where it stopped (null: nothing is
// kept), and keeps them; answers whether it wrote. The room is made once,
// so the bytes go in without a check of the string's size each.
template <class Write>
bool put(std::string& out, std::size_t most, Write write) {
  const std::size_t size = out.size();
  bool wrote = true;
  out.resize_and_overwrite(size + most, [&](char* buffer, std::size_t) {
    char* const end = write(buffer + size);
    if (end == nullptr) {
      wrote = false;
      return size;
    }
    return static_cast<std::size_t>(end - buffer);
  });
  return wrote;
}

// The longest a text's JSON string form can be: every byte escaped in six.
constexpr std::size_t most_quoted(std::size_t bytes) {
  return 6 * bytes + 2;
}
// Texts longer than this have their string form's length counted first, so
// that a long text does not ask for six times its room.
constexpr std::size_t kCountFrom = 4096;

// How many bytes an escape of `c`, a byte that is not plain and not part of
// a multi-byte sequence, takes.
constexpr std::size_t escape_bytes(unsigned char c) {
  switch (c) {
    case '"':
    case '\\':
    case '\b':
    case '\t':
    case '\n':
    case '\f':
    case '\r': return 2;
    default: return 6;
  }
}

char* write_escape(char* to, unsigned char c) {
  to[0] = '\\';
  switch (c) {
    case '"': to[1] = '"'; return to + 2;
    case '\\': to[1] = '\\'; return to + 2;
    case '\b': to[1] = 'b'; return to + 2;
    case '\t': to[1] = 't'; return to + 2;
    case '\n': to[1] = 'n'; return to + 2;
    case '\f': to[1] = 'f'; return to + 2;
    case '\r': to[1] = 'r'; return to + 2;
    default:
      to[1] = 'u';
      to[2] = '0';
      to[3] = '0';
      to[4] = kHex[c >> 4];
      to[5] = kHex[c & 0xF];
      return to + 6;
  }
}

// The length of the string form of a text that is valid UTF-8 up to where
// it is not; the caller checks validity as it writes.
std::size_t quoted_length(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t length = 2 + n;
  std::size_t i = 0;
  while ((i = detail::plain_run_end(s, i, n)) < n) {
    if (s[i] < 0x80) length += escape_bytes(s[i]) - 1;
    ++i;
  }
  return length;
}

// Writes the string form of `text` at `to`, which has room for it; null
// when the text is not valid UTF-8.
char* write_quoted(char* to, std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  *to++ = '"';
  std::size_t i = 0;
  while (i < n) {
    const std::size_t start = i;
    i = detail::plain_run_end(s, i, n);
    if (i > start) {
      std::memcpy(to, text.data() + start, i - start);
      to += i - start;
    }
    if (i >= n) break;
    const unsigned char c = s[i];
    if (c >= 0x80) {
      const std::size_t len = unicode::sequence_length(text, i);
      if (len == 0) return nullptr;
      std::memcpy(to, text.data() + i, len);
      to += len;
      i += len;
      continue;
    }
    to = write_escape(to, c);
    ++i;
  }
  *to++ = '"';
  return to;
}

std::size_t room_for_quoted(std::string_view text) {
  return text.size() < kCountFrom ? most_quoted(text.size()) : quoted_length(text);
}

// A comma when the value is not the first of its level, then, pretty, the
// line break and indentation of `depth` levels.
char* write_separator(char* to, bool comma, bool pretty, std::size_t depth) {
  if (comma) *to++ = ',';
  if (!pretty) return to;
  const std::size_t blanks = 2 * depth;
  if (blanks < kMostIndent) {
    std::memcpy(to, kLineBreak.data(), 1 + blanks);
    return to + 1 + blanks;
  }
  *to++ = '\n';
  std::memset(to, ' ', blanks);
  return to + blanks;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    const std::size_t len = unicode::sequence_length(text, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

bool append_quoted(std::string& out, std::string_view text) {
  return put(out, room_for_quoted(text), [text](char* to) { return write_quoted(to, text); });
}

Writer::Writer(std::string& out, Style style) : out_(out), pretty_(style == Style::Pretty) {}

void Writer::newline_indent(std::size_t depth) {
  put(out_, 1 + 2 * depth, [this, depth](char* to) { return write_separator(to, false, pretty_, depth); });
}

void Writer::before_value() {
  if (levels_.empty()) return;
  Level& top = levels_.back();
  if (!top.array) return;  // key() already placed an object member
  const bool comma = !top.empty;
  top.empty = false;
  if (!comma && !pretty_) return;
  put(out_, 2 + 2 * levels_.size(),
      [this, comma](char* to) { return write_separator(to, comma, pretty_, levels_.size()); });
}

void Writer::begin_object() {
  if (failed()) return;
  before_value();
  out_.push_back('{');
  levels_.push_back({false, true});
}

void Writer::end_object() {
  if (failed()) return;
  const bool empty = levels_.back().empty;
  levels_.pop_back();
  if (pretty_ && !empty) newline_indent(levels_.size());
  out_.push_back('}');
}

void Writer::begin_array() {
  if (failed()) return;
  before_value();
  out_.push_back('[');
  levels_.push_back({true, true});
}

void Writer::end_array() {
  if (failed()) return;
  const bool empty = levels_.back().empty;
  levels_.pop_back();
  if (pretty_ && !empty) newline_indent(levels_.size());
  out_.push_back(']');
}

void Writer::key(std::string_view name) {
  if (failed()) return;
  Level& top = levels_.back();
  const bool comma = !top.empty;
  top.empty = false;
  const std::size_t depth = levels_.size();
  // The separator, the key and its colon in one piece.
  const bool wrote = put(out_, 2 + 2 * depth + room_for_quoted(name) + 2, [&](char* to) -> char* {
    to = write_separator(to, comma, pretty_, depth);
    to = write_quoted(to, name);
    if (to == nullptr) return nullptr;
    *to++ = ':';
    if (pretty_) *to++ = ' ';
    return to;
  });
  if (!wrote) fail("invalid UTF-8 in a key");
}

void Writer::string(std::string_view text) {
  if (failed()) return;
  before_value();
  if (!append_quoted(out_, text)) fail("invalid UTF-8 in a text");
}

void Writer::boolean(bool value) {
  if (failed()) return;
  before_value();
  out_.append(value ? std::string_view("true") : std::string_view("false"));
}

void Writer::null() {
  if (failed()) return;
  before_value();
  out_.append(std::string_view("null"));
}

void Writer::number(std::uint64_t value) {
  if (failed()) return;
  before_value();
  put(out_, 20, [value](char* to) { return std::to_chars(to, to + 20, value).ptr; });
}

void Writer::number(std::int64_t value) {
  if (failed()) return;
  before_value();
  put(out_, 20, [value](char* to) { return std::to_chars(to, to + 20, value).ptr; });
}

void Writer::number(double value) {
  if (failed()) return;
  before_value();
  append_double(out_, value);
}

void Writer::number(float value) {
  if (failed()) return;
  before_value();
  append_float(out_, value);
}

void Writer::value(const Value& v) {
  if (failed()) return;
  switch (v.type()) {
    case Value::value_t::null: null(); break;
    case Value::value_t::boolean: boolean(v.get_ref<const Value::boolean_t&>()); break;
    case Value::value_t::number_integer: number(std::int64_t{v.get_ref<const Value::number_integer_t&>()}); break;
    case Value::value_t::number_unsigned: number(std::uint64_t{v.get_ref<const Value::number_unsigned_t&>()}); break;
    case Value::value_t::number_float: number(double{v.get_ref<const Value::number_float_t&>()}); break;
    case Value::value_t::string: string(v.get_ref<const std::string&>()); break;
    case Value::value_t::array:
      begin_array();
      for (const auto& e : v.get_ref<const Value::array_t&>()) value(e);
      end_array();
      break;
    case Value::value_t::object:
      begin_object();
      for (const auto& [k, e] : v.get_ref<const Value::object_t&>()) {
        key(k);
        value(e);
      }
      end_object();
      break;
    case Value::value_t::binary:
    case Value::value_t::discarded: fail("a value that has no JSON form"); break;
  }
}

void Writer::fail(std::string message) {
  if (error_.empty()) error_ = std::move(message);
}

namespace {

std::size_t digits_of(std::uint64_t n) {
  std::size_t digits = 1;
  for (; n >= 10; n /= 10) ++digits;
  return digits;
}

// About how long a value's text is (escapes left out, a fraction taken at
// its longest), so that a big value's text is written into room made once
// instead of being copied into more room again and again as it grows (a
// copy that also touches every page anew).
std::size_t text_size_estimate(const Value& v, bool pretty, std::size_t depth) {
  switch (v.type()) {
    case Value::value_t::null: return 4;
    case Value::value_t::boolean: return 5;
    case Value::value_t::number_integer: {
      const std::int64_t n = v.get_ref<const Value::number_integer_t&>();
      return n < 0 ? 1 + digits_of(0 - static_cast<std::uint64_t>(n)) : digits_of(static_cast<std::uint64_t>(n));
    }
    case Value::value_t::number_unsigned: return digits_of(v.get_ref<const Value::number_unsigned_t&>());
    case Value::value_t::number_float: return 24;
    case Value::value_t::string: return v.get_ref<const std::string&>().size() + 2;
    case Value::value_t::array: {
      const std::size_t line = pretty ? 2 + 2 * (depth + 1) : 1;
      std::size_t size = 2 + (pretty ? 1 + 2 * depth : 0);
      for (const auto& e : v.get_ref<const Value::array_t&>()) size += line + text_size_estimate(e, pretty, depth + 1);
      return size;
    }
    case Value::value_t::object: {
      const std::size_t line = pretty ? 5 + 2 * (depth + 1) : 4;
      std::size_t size = 2 + (pretty ? 1 + 2 * depth : 0);
      for (const auto& [k, e] : v.get_ref<const Value::object_t&>())
        size += line + k.size() + text_size_estimate(e, pretty, depth + 1);
      return size;
    }
    case Value::value_t::binary:
    case Value::value_t::discarded: return 0;
  }
  return 0;
}

}  // namespace

Result<std::string> to_text(const Value& value, Style style) {
  std::string out;
  out.reserve(text_size_estimate(value, style == Style::Pretty, 0));
  Writer w(out, style);
  w.value(value);
  if (w.failed()) return std::unexpected(CoreError::validation(w.error()));
  return out;
}

namespace {

// What compact_from_pretty does with a byte: between tokens, blanks go and a
// quote begins a string; in a string, a quote ends it and a backslash takes
// the byte after it along.
enum ByteRole : unsigned char { kKeep, kBlank, kQuote, kEscape };

constexpr std::array<ByteRole, 256> byte_roles() {
  std::array<ByteRole, 256> roles{};
  roles[' '] = roles['\n'] = roles['\t'] = roles['\r'] = kBlank;
  roles['"'] = kQuote;
  roles['\\'] = kEscape;
  return roles;
}
constexpr std::array<ByteRole, 256> kByteRoles = byte_roles();

}  // namespace

std::string compact_from_pretty(std::string_view pretty) {
  std::string out;
  out.resize_and_overwrite(pretty.size(), [pretty](char* const buffer, std::size_t) {
    char* to = buffer;
    const char* at = pretty.data();
    const char* const end = at + pretty.size();
    const auto role = [](char c) { return kByteRoles[static_cast<unsigned char>(c)]; };
    while (at < end) {
      const char c = *at++;
      const ByteRole r = role(c);
      if (r == kBlank) continue;
      *to++ = c;
      if (r != kQuote) continue;
      // A string goes over whole: its blanks are its own, and an escaped
      // quote does not end it.
      while (at < end) {
        const char d = *at++;
        *to++ = d;
        const ByteRole s = role(d);
        if (s == kKeep || s == kBlank) continue;
        if (s == kQuote) break;
        if (at < end) *to++ = *at++;
      }
    }
    return static_cast<std::size_t>(to - buffer);
  });
  return out;
}

bool json_equal(const Value& a, const Value& b) {
  using T = Value::value_t;
  const auto ta = a.type();
  const auto tb = b.type();
  const bool ia = ta == T::number_integer || ta == T::number_unsigned;
  const bool ib = tb == T::number_integer || tb == T::number_unsigned;
  if (ia && ib) {
    if (ta == tb) return ta == T::number_integer ? a.get<std::int64_t>() == b.get<std::int64_t>()
                                                 : a.get<std::uint64_t>() == b.get<std::uint64_t>();
    const std::int64_t s = ta == T::number_integer ? a.get<std::int64_t>() : b.get<std::int64_t>();
    const std::uint64_t u = ta == T::number_unsigned ? a.get<std::uint64_t>() : b.get<std::uint64_t>();
    return s >= 0 && static_cast<std::uint64_t>(s) == u;
  }
  if (ta != tb) return false;
  switch (ta) {
    case T::null: return true;
    case T::boolean: return a.get<bool>() == b.get<bool>();
    case T::number_float: return a.get<double>() == b.get<double>();
    case T::string: return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
    case T::array: {
      const auto& x = a.get_ref<const Value::array_t&>();
      const auto& y = b.get_ref<const Value::array_t&>();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (!json_equal(x[i], y[i])) return false;
      }
      return true;
    }
    case T::object: {
      const auto& x = a.get_ref<const Value::object_t&>();
      const auto& y = b.get_ref<const Value::object_t&>();
      if (x.size() != y.size()) return false;
      for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
        if (i->first != j->first || !json_equal(i->second, j->second)) return false;
      }
      return true;
    }
    default: return false;
  }
}

}  // namespace quorvel::core::json
