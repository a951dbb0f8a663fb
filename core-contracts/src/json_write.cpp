// The writer, the string escaping and strict equality.

#include <array>
#include <charconv>
#include <cstring>

#include "quorvel/core/json.hpp"
#include "quorvel/core/unicode.hpp"
#include "json_scan.hpp"

namespace quorvel::core::json {
namespace {

const char kHex[] = "0123456789abcdef";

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
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  const std::size_t mark = out.size();
  out.push_back('"');
  std::size_t i = 0;
  while (i < n) {
    std::size_t start = i;
    i = detail::plain_run_end(s, i, n);
    if (i > start) out.append(text.data() + start, i - start);
    if (i >= n) break;
    const unsigned char c = s[i];
    if (c >= 0x80) {
      const std::size_t len = unicode::sequence_length(text, i);
      if (len == 0) {
        out.resize(mark);
        return false;
      }
      out.append(text.data() + i, len);
      i += len;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default: {
        const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(esc, 6);
      }
    }
    ++i;
  }
  out.push_back('"');
  return true;
}

Writer::Writer(std::string& out, Style style) : out_(out), pretty_(style == Style::Pretty) {}

void Writer::newline_indent(std::size_t depth) {
  out_.push_back('\n');
  out_.append(depth * 2, ' ');
}

void Writer::before_value() {
  if (levels_.empty()) return;
  Level& top = levels_.back();
  if (!top.array) return;  // key() already placed an object member
  if (!top.empty) out_.push_back(',');
  if (pretty_) newline_indent(levels_.size());
  top.empty = false;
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
  if (!top.empty) out_.push_back(',');
  if (pretty_) newline_indent(levels_.size());
  top.empty = false;
  if (!append_quoted(out_, name)) {
    fail("invalid UTF-8 in a key");
    return;
  }
  out_ += pretty_ ? ": " : ":";
}

void Writer::string(std::string_view text) {
  if (failed()) return;
  before_value();
  if (!append_quoted(out_, text)) fail("invalid UTF-8 in a text");
}

void Writer::boolean(bool value) {
  if (failed()) return;
  before_value();
  out_ += value ? "true" : "false";
}

void Writer::null() {
  if (failed()) return;
  before_value();
  out_ += "null";
}

void Writer::number(std::uint64_t value) {
  if (failed()) return;
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, r.ptr);
}

void Writer::number(std::int64_t value) {
  if (failed()) return;
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, r.ptr);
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
    case Value::value_t::boolean: boolean(v.get<bool>()); break;
    case Value::value_t::number_integer: number(v.get<std::int64_t>()); break;
    case Value::value_t::number_unsigned: number(v.get<std::uint64_t>()); break;
    case Value::value_t::number_float: number(v.get<double>()); break;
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

Result<std::string> to_text(const Value& value, Style style) {
  std::string out;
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
