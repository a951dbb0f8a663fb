// The text reader. Its messages and the places they point at are part of the
// contract (commands and the bridge show them), so each step below keeps to
// one rule: a syntax error points at the character it is about, a record-level
// error (wrong type, missing field, ...) points at the last character read
// when the enclosing value was finished.

#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "quorvel/core/error.hpp"
#include "quorvel/core/json_read.hpp"
#include "quorvel/core/unicode.hpp"
#include "json_scan.hpp"

namespace quorvel::core::json {

std::string unknown_variant_message(std::string_view given, std::span<const std::string_view> variants) {
  std::string out = "unknown variant `";
  out += unicode::clip_input(given);
  out += "`, expected ";
  if (variants.empty()) return out.substr(0, out.size() - std::strlen(", expected ")) + ", there are no variants";
  if (variants.size() == 1) {
    out += "`" + std::string(variants[0]) + "`";
  } else if (variants.size() == 2) {
    out += "`" + std::string(variants[0]) + "` or `" + std::string(variants[1]) + "`";
  } else {
    out += "one of ";
    for (std::size_t i = 0; i < variants.size(); ++i) {
      if (i) out += ", ";
      out += "`" + std::string(variants[i]) + "`";
    }
  }
  return out;
}

std::string describe_value(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null: return "null";
    case Value::value_t::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Value::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case Value::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case Value::value_t::number_float: return "floating point `" + display_double(v.get<double>()) + "`";
    case Value::value_t::string: return "string " + debug_quote(unicode::clip_input(v.get_ref<const std::string&>()));
    case Value::value_t::array: return "sequence";
    case Value::value_t::object: return "map";
    default: return "value";
  }
}

namespace {

enum class NumKind { U64, I64, F64 };
struct Number {
  NumKind kind = NumKind::U64;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
};

std::string describe_number(const Number& n) {
  switch (n.kind) {
    case NumKind::U64: return "integer `" + std::to_string(n.u) + "`";
    case NumKind::I64: return "integer `" + std::to_string(n.i) + "`";
    case NumKind::F64: return "floating point `" + display_double(n.f) + "`";
  }
  return {};
}

constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Integers below this (15 digits) are exact doubles, and so are the powers
// of ten up to it.
constexpr std::uint64_t kExactBelow = 1'000'000'000'000'000ull;
constexpr int kMostFractionDigits = 15;

// The elements of the arrays being read, innermost last. Each array is
// gathered here and then moved into a vector of its exact size, so reading
// a long array neither regrows nor reallocates it: each regrowth moved
// every element read so far, and each large request or release makes glibc
// merge its small free blocks. Kept from one read to the next on its
// thread, up to a bound (16,384 elements, 256 KB).
std::vector<Value>& element_stack() {
  thread_local std::vector<Value> stack;
  return stack;
}
constexpr std::size_t kMostKeptElements = 1 << 14;

// Puts a value read as an array's element on the stack (one type for every
// array, so that reading nested arrays makes no new kind of reader).
struct PushElement {
  std::vector<Value>& stack;
  template <class Made>
  Value& operator()(Made made) const {
    return stack.emplace_back(made);
  }
};

// One array's elements on the stack: taken off it at once, or dropped when
// reading throws.
class ElementsFrom {
 public:
  ElementsFrom() : stack_(element_stack()), base_(stack_.size()) {}
  ElementsFrom(const ElementsFrom&) = delete;
  ElementsFrom& operator=(const ElementsFrom&) = delete;
  ~ElementsFrom() { drop(); }

  std::vector<Value>& stack() { return stack_; }
  Value::array_t take() {
    Value::array_t items(std::make_move_iterator(stack_.begin() + static_cast<std::ptrdiff_t>(base_)),
                         std::make_move_iterator(stack_.end()));
    drop();
    return items;
  }

 private:
  // Once only: what is pushed after the array was taken is the next one's.
  void drop() {
    if (dropped_) return;
    dropped_ = true;
    stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(base_), stack_.end());
    if (base_ == 0 && stack_.capacity() > kMostKeptElements) std::vector<Value>().swap(stack_);
  }

  std::vector<Value>& stack_;
  std::size_t base_;
  bool dropped_ = false;
};

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

struct TextSource::Impl {
  TextSource& s;

  int peek() const { return s.pos_ < s.text_.size() ? static_cast<unsigned char>(s.text_[s.pos_]) : -1; }
  void eat() { ++s.pos_; }
  // Called between any two tokens, most often with nothing to pass over.
  [[gnu::always_inline]] int ws() {
    const std::size_t n = s.text_.size();
    const auto* b = reinterpret_cast<const unsigned char*>(s.text_.data());
    // Most often a token follows at once, or after the one space a pretty
    // text puts after each colon.
    if (s.pos_ < n && b[s.pos_] > ' ') return b[s.pos_];
    if (s.pos_ + 1 < n && b[s.pos_] == ' ' && b[s.pos_ + 1] > ' ') return b[++s.pos_];
    s.pos_ = detail::blank_run_end(b, s.pos_, n);
    return peek();
  }

  void place(std::size_t index) {
    const std::string_view before = s.text_.substr(0, index);
    const std::size_t nl = before.rfind('\n');
    const std::size_t start = nl == std::string_view::npos ? 0 : nl + 1;
    std::size_t line = 1;
    for (std::size_t i = 0; i < start; ++i) {
      if (before[i] == '\n') ++line;
    }
    s.line_ = line;
    s.column_ = index - start;
  }

  // A failure at the last character read.
  bool error(std::string_view message) {
    if (s.failed_) return false;
    s.failed_ = true;
    s.message_ = message;
    place(s.pos_);
    return false;
  }
  // A failure at the next character.
  bool peek_error(std::string_view message) {
    if (s.failed_) return false;
    s.failed_ = true;
    s.message_ = message;
    place(std::min(s.text_.size(), s.pos_ + 1));
    return false;
  }
  // A record-level failure; it gets its place when the enclosing value ends.
  bool custom(std::string message) {
    if (s.failed_) return false;
    s.failed_ = true;
    s.message_ = std::move(message);
    s.line_ = 0;
    return false;
  }
  bool fix_position() {
    if (s.failed_ && s.line_ == 0) place(s.pos_);
    return !s.failed_;
  }

  bool enter() {
    if (--s.remaining_depth_ == 0) return peek_error("recursion limit exceeded");
    eat();
    return true;
  }
  void leave() { ++s.remaining_depth_; }

  bool ident(std::string_view rest) {
    for (char expected : rest) {
      if (peek() < 0) return error("EOF while parsing a value");
      const int c = peek();
      eat();
      if (c != static_cast<unsigned char>(expected)) return error("expected ident");
    }
    return true;
  }

  // After the opening quote; appends the decoded text to `out`.
  bool string_body(std::string& out) {
    const std::string_view t = s.text_;
    const std::size_t n = t.size();
    const auto* b = reinterpret_cast<const unsigned char*>(t.data());
    for (;;) {
      const std::size_t start = s.pos_;
      std::size_t i = start;
      while (true) {
        i = detail::plain_run_end(b, i, n);
        if (i >= n || b[i] < 0x80) break;
        const std::size_t len = unicode::sequence_length(t, i);
        if (len == 0) {
          s.pos_ = i + 1;
          return error("invalid unicode code point");
        }
        i += len;
      }
      out.append(t.data() + start, i - start);
      s.pos_ = i;
      if (i >= n) return error("EOF while parsing a string");
      const unsigned char c = b[i];
      if (c == '"') {
        eat();
        return true;
      }
      if (c < 0x20) {
        eat();
        return error("control character (\\u0000-\\u001F) found while parsing a string");
      }
      eat();  // the backslash
      if (!escape(out)) return false;
    }
  }

  // After the opening quote: the text as it stands in the source when it
  // holds no escape (most keys), else decoded into `scratch`.
  bool string_view_body(std::string_view& out, std::string& scratch) {
    const std::string_view t = s.text_;
    const std::size_t start = s.pos_;
    const std::size_t end = detail::plain_run_end(reinterpret_cast<const unsigned char*>(t.data()), start, t.size());
    if (end < t.size() && t[end] == '"') {
      out = std::string_view(t.data() + start, end - start);
      s.pos_ = end + 1;
      return true;
    }
    scratch.clear();
    if (!string_body(scratch)) return false;
    out = scratch;
    return true;
  }

  bool hex4(std::uint32_t& v) {
    if (s.text_.size() - s.pos_ < 4) {
      s.pos_ = s.text_.size();
      return error("EOF while parsing a string");
    }
    v = 0;
    for (int k = 0; k < 4; ++k) {
      const int h = hex_value(static_cast<unsigned char>(s.text_[s.pos_]));
      eat();
      if (h < 0) return error("invalid escape");
      v = v * 16 + static_cast<std::uint32_t>(h);
    }
    return true;
  }

  bool escape(std::string& out) {
    if (peek() < 0) return error("EOF while parsing a string");
    const int c = peek();
    eat();
    switch (c) {
      case '"': out.push_back('"'); return true;
      case '\\': out.push_back('\\'); return true;
      case '/': out.push_back('/'); return true;
      case 'b': out.push_back('\b'); return true;
      case 'f': out.push_back('\f'); return true;
      case 'n': out.push_back('\n'); return true;
      case 'r': out.push_back('\r'); return true;
      case 't': out.push_back('\t'); return true;
      case 'u': {
        std::uint32_t v = 0;
        if (!hex4(v)) return false;
        if (v >= 0xDC00 && v <= 0xDFFF) return error("lone leading surrogate in hex escape");
        if (v >= 0xD800 && v <= 0xDBFF) {
          if (peek() != '\\') {
            if (peek() < 0) return error("EOF while parsing a string");
            eat();
            return error("unexpected end of hex escape");
          }
          eat();
          if (peek() != 'u') {
            if (peek() < 0) return error("EOF while parsing a string");
            eat();
            return error("unexpected end of hex escape");
          }
          eat();
          std::uint32_t lo = 0;
          if (!hex4(lo)) return false;
          if (lo < 0xDC00 || lo > 0xDFFF) return error("lone leading surrogate in hex escape");
          v = 0x10000 + ((v - 0xD800) << 10) + (lo - 0xDC00);
        }
        unicode::append_utf8(out, static_cast<char32_t>(v));
        return true;
      }
      default: return error("invalid escape");
    }
  }

  // After an optional minus sign has been eaten.
  bool number(bool negative, Number& out) {
    const std::size_t start = negative ? s.pos_ - 1 : s.pos_;
    const int first = peek();
    if (first < 0) return error("EOF while parsing a value");
    eat();
    bool is_float = false;
    bool overflow = false;
    std::uint64_t acc = 0;
    if (first == '0') {
      if (is_digit(peek())) return peek_error("invalid number");
    } else if (first >= '1' && first <= '9') {
      acc = static_cast<std::uint64_t>(first - '0');
      const char* t = s.text_.data();
      const std::size_t n = s.text_.size();
      std::size_t i = s.pos_;
      for (; i < n && is_digit(t[i]); ++i) {
        const auto d = static_cast<std::uint64_t>(t[i] - '0');
        // Past 2^64 the digits still go on (and wrap) but the integer is lost.
        overflow |= __builtin_mul_overflow(acc, 10u, &acc);
        overflow |= __builtin_add_overflow(acc, d, &acc);
      }
      s.pos_ = i;
    } else {
      return error("invalid number");
    }
    // The fraction's digits join the integer's while all fit in 15 digits:
    // such a number without an exponent is their integer over a power of
    // ten, both exact doubles, and one division rounds it correctly.
    int fraction_digits = 0;
    bool exact = !overflow && acc < kExactBelow;
    if (peek() == '.') {
      eat();
      if (!is_digit(peek())) return peek() < 0 ? peek_error("EOF while parsing a value") : peek_error("invalid number");
      const char* t = s.text_.data();
      const std::size_t n = s.text_.size();
      std::size_t i = s.pos_;
      for (; i < n && is_digit(t[i]); ++i) {
        if (exact) {
          acc = acc * 10 + static_cast<std::uint64_t>(t[i] - '0');
          ++fraction_digits;
          // Leading zeros of the fraction add digits, not size.
          exact = acc < kExactBelow && fraction_digits <= kMostFractionDigits;
        }
      }
      s.pos_ = i;
      is_float = true;
    }
    if (peek() == 'e' || peek() == 'E') {
      eat();
      if (peek() == '+' || peek() == '-') eat();
      if (!is_digit(peek())) return peek() < 0 ? peek_error("EOF while parsing a value") : peek_error("invalid number");
      while (is_digit(peek())) eat();
      is_float = true;
      exact = false;
    }
    if (is_float && exact) {
      static constexpr double kTens[kMostFractionDigits + 1] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8,
                                                                 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
      const double v = static_cast<double>(acc) / kTens[fraction_digits];
      out.kind = NumKind::F64;
      out.f = negative ? -v : v;
      return true;
    }
    if (!is_float && !overflow) {
      if (!negative) {
        out.kind = NumKind::U64;
        out.u = acc;
      } else if (acc == 0) {
        out.kind = NumKind::F64;  // -0 has no integer form
        out.f = -0.0;
      } else if (acc <= static_cast<std::uint64_t>(INT64_MAX) + 1) {
        out.kind = NumKind::I64;
        out.i = static_cast<std::int64_t>(0 - acc);
      } else {
        out.kind = NumKind::F64;
        out.f = -static_cast<double>(acc);
      }
      return true;
    }
    double v = 0;
    const char* b = s.text_.data() + start;
    const char* e = s.text_.data() + s.pos_;
    auto r = std::from_chars(b, e, v);
    if (r.ec == std::errc::result_out_of_range) {
      // Underflow reads as zero; overflow has no double.
      bool tiny = false;
      for (const char* p = b; p < e; ++p) {
        if (*p == 'e' || *p == 'E') {
          tiny = p[1] == '-';
          break;
        }
      }
      if (!tiny) return error("number out of range");
      v = negative ? -0.0 : 0.0;
    } else if (r.ec != std::errc{} || !std::isfinite(v)) {
      return error("number out of range");
    }
    out.kind = NumKind::F64;
    out.f = v;
    return true;
  }

  // ---- the pretty writer's own text

  // Whether the string after the opening quote is as the writer writes it
  // (its escapes only where the writer puts them), up to its closing quote;
  // `decoded` gets its text when asked for.
  bool written_string(std::string* decoded) {
    const std::string_view t = s.text_;
    const auto* b = reinterpret_cast<const unsigned char*>(t.data());
    const std::size_t n = t.size();
    std::size_t i = s.pos_;
    for (;;) {
      const std::size_t start = i;
      i = detail::plain_run_end(b, i, n);
      if (decoded != nullptr) decoded->append(t.data() + start, i - start);
      if (i >= n) return false;
      const unsigned char c = b[i];
      if (c == '"') {
        s.pos_ = i + 1;
        return true;
      }
      if (c >= 0x80) {
        const std::size_t len = unicode::sequence_length(t, i);
        if (len == 0) return false;
        if (decoded != nullptr) decoded->append(t.data() + i, len);
        i += len;
        continue;
      }
      if (c != '\\' || i + 1 >= n) return false;  // a raw control character
      char byte = 0;
      switch (b[i + 1]) {
        case '"': byte = '"'; break;
        case '\\': byte = '\\'; break;
        case 'b': byte = '\b'; break;
        case 't': byte = '\t'; break;
        case 'n': byte = '\n'; break;
        case 'f': byte = '\f'; break;
        case 'r': byte = '\r'; break;
        case 'u': {
          // Only a control character without a short form, in lower case.
          if (i + 6 > n || b[i + 2] != '0' || b[i + 3] != '0' || (b[i + 4] != '0' && b[i + 4] != '1')) return false;
          const unsigned char low = b[i + 5];
          const int digit = (low >= '0' && low <= '9') ? low - '0' : (low >= 'a' && low <= 'f') ? low - 'a' + 10 : -1;
          if (digit < 0) return false;
          byte = static_cast<char>((b[i + 4] - '0') * 16 + digit);
          if (byte == '\b' || byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r') return false;
          if (decoded != nullptr) decoded->push_back(byte);
          i += 6;
          continue;
        }
        default: return false;
      }
      if (decoded != nullptr) decoded->push_back(byte);
      i += 2;
    }
  }

  bool text_follows(std::string_view expected) {
    if (s.text_.substr(s.pos_, expected.size()) != expected) return false;
    s.pos_ += expected.size();
    return true;
  }

  // A line's end and the indentation of `depth`.
  bool line_at(int depth) {
    const std::string_view t = s.text_;
    const std::size_t width = static_cast<std::size_t>(depth) * 2;
    if (s.pos_ + 1 + width > t.size() || t[s.pos_] != '\n') return false;
    for (std::size_t k = 0; k < width; ++k)
      if (t[s.pos_ + 1 + k] != ' ') return false;
    s.pos_ += 1 + width;
    return true;
  }

  // Whether the value at the current place is written exactly as the pretty
  // writer writes the value it reads as, at `depth` levels of nesting.
  bool written_value(int depth) {
    const int c = peek();
    // A container that reading refuses as too deep.
    if ((c == '[' || c == '{') && depth + 1 >= s.remaining_depth_) return false;
    switch (c) {
      case 'n': return text_follows("null");
      case 't': return text_follows("true");
      case 'f': return text_follows("false");
      case '"': eat(); return written_string(nullptr);
      case '[': {
        eat();
        if (peek() == ']') {
          eat();
          return true;
        }
        for (bool first = true;; first = false) {
          if (!first && !text_follows(",")) break;
          if (!line_at(depth + 1) || !written_value(depth + 1)) return false;
        }
        return line_at(depth) && text_follows("]");
      }
      case '{': {
        eat();
        if (peek() == '}') {
          eat();
          return true;
        }
        // Keys in ascending order of their bytes, each once.
        std::string previous, key;
        for (bool first = true;; first = false) {
          if (!first && !text_follows(",")) break;
          if (!line_at(depth + 1) || peek() != '"') return false;
          eat();
          key.clear();
          if (!written_string(&key) || (!first && !(previous < key))) return false;
          if (!text_follows(": ") || !written_value(depth + 1)) return false;
          previous.swap(key);
        }
        return line_at(depth) && text_follows("}");
      }
      default: {
        if (c != '-' && !is_digit(c)) return false;
        const std::size_t start = s.pos_;
        const bool negative = c == '-';
        if (negative) eat();
        Number n;
        if (!number(negative, n)) return false;
        const std::string_view token = s.text_.substr(start, s.pos_ - start);
        char buf[32];
        switch (n.kind) {
          case NumKind::U64: {
            const auto r = std::to_chars(buf, buf + sizeof buf, n.u);
            return token == std::string_view(buf, static_cast<std::size_t>(r.ptr - buf));
          }
          case NumKind::I64: {
            const auto r = std::to_chars(buf, buf + sizeof buf, n.i);
            return token == std::string_view(buf, static_cast<std::size_t>(r.ptr - buf));
          }
          case NumKind::F64: {
            std::string written;
            append_double(written, n.f);
            return token == written;
          }
        }
        return false;
      }
    }
  }

  // Reads the value that stands next only to name it in an invalid-type error.
  bool invalid_type(std::string_view expected) {
    const int c = peek();
    std::string found;
    switch (c) {
      case 'n':
        eat();
        if (!ident("ull")) return false;
        found = "null";
        break;
      case 't':
        eat();
        if (!ident("rue")) return false;
        found = "boolean `true`";
        break;
      case 'f':
        eat();
        if (!ident("alse")) return false;
        found = "boolean `false`";
        break;
      case '-': {
        eat();
        Number n;
        if (!number(true, n)) return false;
        found = describe_number(n);
        break;
      }
      case '"': {
        eat();
        std::string text;
        if (!string_body(text)) return false;
        found = "string " + debug_quote(unicode::clip_input(text));
        break;
      }
      case '[': found = "sequence"; break;
      case '{': found = "map"; break;
      default:
        if (is_digit(c)) {
          Number n;
          if (!number(false, n)) return false;
          found = describe_number(n);
          break;
        }
        return peek_error("expected value");
    }
    custom("invalid type: " + found + ", expected " + std::string(expected));
    return fix_position();
  }

  // Array elements: is there another one? Handles the commas.
  bool has_next(bool& first, bool& more) {
    const int c = ws();
    if (c < 0) return peek_error("EOF while parsing a list");
    if (c == ']') {
      more = false;
      return true;
    }
    if (first) {
      first = false;
      more = true;
      return true;
    }
    if (c != ',') return peek_error("expected `,` or `]`");
    eat();
    const int d = ws();
    if (d == ']') return peek_error("trailing comma");
    if (d < 0) return peek_error("EOF while parsing a value");
    more = true;
    return true;
  }

  // Object members: the next key, or none at the closing brace.
  bool next_key(bool& first, std::string_view& key, std::string& scratch, bool& more) {
    int c = ws();
    if (c < 0) return peek_error("EOF while parsing an object");
    if (c == '}') {
      more = false;
      return true;
    }
    if (c == ',' && !first) {
      eat();
      c = ws();
    } else if (first) {
      first = false;
    } else {
      return peek_error("expected `,` or `}`");
    }
    if (c == '"') {
      eat();
      if (!string_view_body(key, scratch)) return false;
      more = true;
      return true;
    }
    if (c == '}') return peek_error("trailing comma");
    if (c < 0) return peek_error("EOF while parsing a value");
    return peek_error("key must be a string");
  }

  bool colon() {
    const int c = ws();
    if (c == ':') {
      eat();
      return true;
    }
    if (c < 0) return peek_error("EOF while parsing an object");
    return peek_error("expected `:`");
  }

  // The closing checks run even after a failure, since what they consume
  // decides where a record-level failure points.
  void end_seq() {
    const int c = ws();
    if (c == ']') {
      eat();
    } else if (c == ',') {
      eat();
      if (ws() == ']') {
        peek_error("trailing comma");
      } else {
        peek_error("trailing characters");
      }
    } else if (c < 0) {
      peek_error("EOF while parsing a list");
    } else {
      peek_error("trailing characters");
    }
  }

  void end_map() {
    const int c = ws();
    if (c == '}') {
      eat();
    } else if (c == ',') {
      peek_error("trailing comma");
    } else if (c < 0) {
      peek_error("EOF while parsing an object");
    } else {
      peek_error("trailing characters");
    }
  }

  // Skips one well-formed value without building it; its depth is free.
  bool ignore_value() {
    std::vector<bool> stack;  // true: inside an array
    std::string scratch;
    for (;;) {
      int c = ws();
      if (c < 0) return peek_error("EOF while parsing a value");
      bool opened = false;
      switch (c) {
        case 'n': eat(); if (!ident("ull")) return false; break;
        case 't': eat(); if (!ident("rue")) return false; break;
        case 'f': eat(); if (!ident("alse")) return false; break;
        case '-': {
          eat();
          Number n;
          if (!number(true, n)) return false;
          break;
        }
        case '"':
          eat();
          scratch.clear();
          if (!string_body(scratch)) return false;
          break;
        case '[': {
          eat();
          if (ws() == ']') {
            eat();
            break;
          }
          stack.push_back(true);
          opened = true;
          break;
        }
        case '{': {
          eat();
          const int d = ws();
          if (d == '}') {
            eat();
            break;
          }
          if (d != '"') return d < 0 ? peek_error("EOF while parsing an object") : peek_error("key must be a string");
          eat();
          scratch.clear();
          if (!string_body(scratch) || !colon()) return false;
          stack.push_back(false);
          opened = true;
          break;
        }
        default:
          if (is_digit(c)) {
            Number n;
            if (!number(false, n)) return false;
            break;
          }
          return peek_error("expected value");
      }
      if (opened) continue;
      // A value ended: close containers or move to their next element.
      for (;;) {
        if (stack.empty()) return true;
        const int d = ws();
        if (stack.back()) {
          if (d == ',') {
            eat();
            if (ws() == ']') return peek_error("trailing comma");
            break;
          }
          if (d == ']') {
            eat();
            stack.pop_back();
            continue;
          }
          return d < 0 ? peek_error("EOF while parsing a list") : peek_error("expected `,` or `]`");
        }
        if (d == ',') {
          eat();
          const int e = ws();
          if (e == '}') return peek_error("trailing comma");
          if (e != '"') return e < 0 ? peek_error("EOF while parsing a value") : peek_error("key must be a string");
          eat();
          scratch.clear();
          if (!string_body(scratch) || !colon()) return false;
          break;
        }
        if (d == '}') {
          eat();
          stack.pop_back();
          continue;
        }
        return d < 0 ? peek_error("EOF while parsing an object") : peek_error("expected `,` or `}`");
      }
    }
  }

  // After the opening quote: the end of the string's leading bytes that are
  // plain or whole UTF-8 sequences; the string ends there when its byte is
  // the closing quote. Nothing is consumed.
  std::size_t plain_string_end() const {
    const std::string_view t = s.text_;
    const auto* b = reinterpret_cast<const unsigned char*>(t.data());
    const std::size_t n = t.size();
    std::size_t i = s.pos_;
    for (;;) {
      i = detail::plain_run_end(b, i, n);
      if (i >= n || b[i] < 0x80) return i;
      const std::size_t len = unicode::sequence_length(t, i);
      if (len == 0) return i;
      i += len;
    }
  }

  // Reads the value that stands next into the place `put` makes for it:
  // put(v) constructs the value from v where it belongs and gives it back.
  // Each value is made once, in its place and of its kind.
  template <class Put>
  bool value_into(Put&& put) {
    const int c = ws();
    if (c < 0) return peek_error("EOF while parsing a value");
    switch (c) {
      case 'n': eat(); if (!ident("ull")) return false; put(Value::value_t::null); return true;
      case 't': {
        eat();
        if (!ident("rue")) return false;
        *put(Value::value_t::boolean).template get_ptr<bool*>() = true;
        return true;
      }
      case 'f': eat(); if (!ident("alse")) return false; put(Value::value_t::boolean); return true;
      case '"': {
        eat();
        const std::size_t start = s.pos_;
        const std::size_t end = plain_string_end();
        if (end < s.text_.size() && s.text_[end] == '"') {
          put(std::string_view(s.text_.data() + start, end - start));
          s.pos_ = end + 1;
          return true;
        }
        // An escape, or a fault that reading the rest reports.
        auto& text = put(Value::value_t::string).template get_ref<std::string&>();
        text.assign(s.text_.data() + start, end - start);
        s.pos_ = end;
        return string_body(text);
      }
      case '[': {
        if (!enter()) return false;
        return elements(put);
      }
      case '{': {
        if (!enter()) return false;
        return members(put(Value::value_t::object).template get_ref<Value::object_t&>());
      }
      default: {
        Number n;
        if (c == '-') {
          eat();
          if (!number(true, n)) return false;
        } else if (is_digit(c)) {
          if (!number(false, n)) return false;
        } else {
          return peek_error("expected value");
        }
        switch (n.kind) {
          case NumKind::U64: *put(Value::value_t::number_unsigned).template get_ptr<std::uint64_t*>() = n.u; break;
          case NumKind::I64: *put(Value::value_t::number_integer).template get_ptr<std::int64_t*>() = n.i; break;
          case NumKind::F64: *put(Value::value_t::number_float).template get_ptr<double*>() = n.f; break;
        }
        return true;
      }
    }
  }

  // After the opening bracket. The array is put in its place once all its
  // elements are read (after a failure too, with those read so far).
  template <class Put>
  bool elements(Put& put) {
    ElementsFrom from;
    std::vector<Value>& stack = from.stack();
    bool first = true;
    for (;;) {
      bool more = false;
      if (!has_next(first, more) || !more) break;
      if (!value_into(PushElement{stack})) break;
    }
    end_seq();
    leave();
    Value::array_t items = from.take();
    put(Value::value_t::array).template get_ref<Value::array_t&>().swap(items);
    return fix_position();
  }

  // After the opening brace.
  bool members(Value::object_t& obj) {
    bool first = true;
    std::string_view key;
    std::string scratch;
    for (;;) {
      bool more = false;
      if (!next_key(first, key, scratch, more) || !more) break;
      if (!colon()) break;
      if (s.repeated_ == RepeatedKeys::Refused && obj.find(key) != obj.end()) {
        custom("duplicate key `" + std::string(key) + "`");
        break;
      }
      // Stored texts list keys in order: a key after the last goes at the
      // end after one comparison. A repeated key's value replaces the
      // earlier one.
      const auto put = [&obj, &key](auto made) -> Value& {
        const std::size_t before = obj.size();
        const auto at = obj.emplace_hint(obj.end(), key, made);
        if (obj.size() == before) at->second = Value(made);
        return at->second;
      };
      if (!value_into(put)) break;
    }
    end_map();
    leave();
    return fix_position();
  }

  bool any(Value& out) {
    return value_into([&out](auto made) -> Value& {
      out = Value(made);
      return out;
    });
  }
};

TextSource::TextSource(std::string_view text, int depth, RepeatedKeys repeated)
    : text_(text), remaining_depth_(depth), repeated_(repeated) {}

std::string TextSource::error_text() const {
  if (line_ == 0) return message_;
  return message_ + " at line " + std::to_string(line_) + " column " + std::to_string(column_);
}

bool TextSource::read_string(std::string& out, std::string_view expected) {
  if (failed_) return false;
  Impl r{*this};
  const int c = r.ws();
  if (c < 0) return r.peek_error("EOF while parsing a value");
  if (c != '"') return r.invalid_type(expected);
  r.eat();
  out.clear();
  return r.string_body(out);
}

bool TextSource::read_optional_string(std::optional<std::string>& out) {
  if (failed_) return false;
  Impl r{*this};
  if (r.ws() == 'n') {
    r.eat();
    if (!r.ident("ull")) return false;
    out.reset();
    return true;
  }
  std::string text;
  if (!read_string(text)) return false;
  out = std::move(text);
  return true;
}

bool TextSource::read_bool(bool& out) {
  if (failed_) return false;
  Impl r{*this};
  const int c = r.ws();
  if (c < 0) return r.peek_error("EOF while parsing a value");
  if (c == 't') {
    r.eat();
    out = true;
    return r.ident("rue");
  }
  if (c == 'f') {
    r.eat();
    out = false;
    return r.ident("alse");
  }
  return r.invalid_type("a boolean");
}

bool TextSource::read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view type_word) {
  if (failed_) return false;
  Impl r{*this};
  const int c = r.ws();
  if (c < 0) return r.peek_error("EOF while parsing a value");
  Number n;
  if (c == '-') {
    r.eat();
    if (!r.number(true, n)) return false;
  } else if (is_digit(c)) {
    if (!r.number(false, n)) return false;
  } else {
    return r.invalid_type(type_word);
  }
  if (n.kind == NumKind::U64 && n.u <= max) {
    out = n.u;
    return true;
  }
  if (n.kind == NumKind::F64) {
    r.custom("invalid type: " + describe_number(n) + ", expected " + std::string(type_word));
  } else {
    r.custom("invalid value: " + describe_number(n) + ", expected " + std::string(type_word));
  }
  return r.fix_position();
}

bool TextSource::read_value(Value& out) {
  if (failed_) return false;
  Impl r{*this};
  return r.any(out);
}

bool TextSource::read_list(ElementReader element) {
  if (failed_) return false;
  Impl r{*this};
  const int c = r.ws();
  if (c < 0) return r.peek_error("EOF while parsing a value");
  if (c != '[') return r.invalid_type("a sequence");
  if (!r.enter()) return false;
  bool first = true;
  for (;;) {
    bool more = false;
    if (!r.has_next(first, more) || !more) break;
    if (!element()) break;
  }
  r.end_seq();
  r.leave();
  return r.fix_position();
}

bool TextSource::read_null(bool& is_null) {
  if (failed_) return false;
  Impl r{*this};
  is_null = false;
  if (r.ws() != 'n') return true;
  r.eat();
  if (!r.ident("ull")) return false;
  is_null = true;
  return true;
}

bool TextSource::read_struct(const StructShape& shape, FieldReader field) {
  if (failed_) return false;
  Impl r{*this};
  const int c = r.ws();
  const std::size_t n = shape.keys.size();
  if (c < 0) return r.peek_error("EOF while parsing a value");
  if (c == '[') {
    if (!r.enter()) return false;
    bool first = true;
    for (std::size_t i = 0; i < n; ++i) {
      bool more = false;
      if (!r.has_next(first, more)) break;
      if (more) {
        if (!field(i)) break;
      } else if (shape.required(i)) {
        r.custom("invalid length " + std::to_string(i) + ", expected struct " + std::string(shape.name) + " with " +
                 std::to_string(n) + " elements");
        break;
      }
    }
    r.end_seq();
    r.leave();
    return r.fix_position();
  }
  if (c == '{') {
    if (!r.enter()) return false;
    std::uint64_t seen = 0;
    bool first = true;
    std::string_view key;
    std::string scratch;
    for (;;) {
      bool more = false;
      if (!r.next_key(first, key, scratch, more) || !more) break;
      std::size_t idx = n;
      for (std::size_t i = 0; i < n; ++i) {
        if (shape.keys[i] == key) {
          idx = i;
          break;
        }
      }
      if (idx < n) {
        if ((seen >> idx) & 1U) {
          r.custom("duplicate field `" + std::string(key) + "`");
          break;
        }
        seen |= std::uint64_t{1} << idx;
        if (!r.colon() || !field(idx)) break;
      } else {
        if (!r.colon() || !r.ignore_value()) break;
      }
    }
    if (!failed_) {
      for (std::size_t i = 0; i < n; ++i) {
        if (shape.required(i) && !((seen >> i) & 1U)) {
          r.custom("missing field `" + std::string(shape.keys[i]) + "`");
          break;
        }
      }
    }
    r.end_map();
    r.leave();
    return r.fix_position();
  }
  return r.invalid_type("struct " + std::string(shape.name));
}

bool TextSource::read_unit_enum(std::span<const std::string_view> variants, std::size_t& index) {
  if (failed_) return false;
  Impl r{*this};
  auto match = [&](const std::string& name) {
    for (std::size_t i = 0; i < variants.size(); ++i) {
      if (variants[i] == name) {
        index = i;
        return true;
      }
    }
    r.custom(unknown_variant_message(name, variants));
    return r.fix_position();
  };
  const int c = r.ws();
  if (c == '"') {
    r.eat();
    std::string name;
    if (!r.string_body(name)) return false;
    return match(name);
  }
  if (c == '{') {
    if (!r.enter()) return false;
    const int d = r.ws();
    if (d != '"') {
      if (d < 0) return r.peek_error("EOF while parsing a value");
      return r.invalid_type("variant identifier");
    }
    r.eat();
    std::string name;
    if (!r.string_body(name) || !match(name) || !r.colon()) return false;
    const int v = r.ws();
    if (v < 0) return r.peek_error("EOF while parsing a value");
    if (v == 'n') {
      r.eat();
      if (!r.ident("ull")) return false;
    } else if (!r.invalid_type("unit")) {
      return false;
    }
    const int e = r.ws();
    if (e == '}') {
      r.eat();
    } else if (e < 0) {
      return r.error("EOF while parsing an object");
    } else {
      return r.error("expected value");
    }
    r.leave();
    return true;
  }
  if (c < 0) return r.peek_error("EOF while parsing a value");
  return r.peek_error("expected value");
}

bool TextSource::finish() {
  if (failed_) return false;
  Impl r{*this};
  if (r.ws() >= 0) return r.peek_error("trailing characters");
  return true;
}

bool TextSource::whole_text_is_pretty() {
  Impl r{*this};
  return r.written_value(0) && pos_ == text_.size() && !failed_;
}

bool is_pretty_text(std::string_view text) {
  TextSource src(text);
  return src.whole_text_is_pretty();
}

Result<Value> parse(std::string_view text, RepeatedKeys repeated) {
  TextSource src(text, 128, repeated);
  Value v;
  if (!src.read_value(v) || !src.finish()) return std::unexpected(CoreError::validation(src.error_text()));
  return v;
}

}  // namespace quorvel::core::json
