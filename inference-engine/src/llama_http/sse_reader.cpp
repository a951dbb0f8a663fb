// Reading the event stream of a streamed chat answer. This runs for every
// byte the model writes, so nothing here builds a JSON tree: each event is
// checked as one JSON text and only its two delta strings are kept.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "quorvel/core/json.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/engine/chat_stream.hpp"

namespace quorvel::engine {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

enum class Sequence { Whole, Invalid, Cut };

// Looks at the UTF-8 sequence that starts at p[0], of which `avail` bytes are
// there. Whole: `len` is its length. Invalid: `len` is the length of its
// maximal invalid subpart (what one U+FFFD replaces). Cut: the bytes there
// are a valid start that the end cut off.
Sequence classify(const unsigned char* p, std::size_t avail, std::size_t& len) {
  const unsigned char lead = p[0];
  std::size_t need = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead < 0x80) {
    len = 1;
    return Sequence::Whole;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 2;
  } else if (lead == 0xE0) {
    need = 3;
    low = 0xA0;  // no overlong forms
  } else if (lead == 0xED) {
    need = 3;
    high = 0x9F;  // no surrogates
  } else if (lead >= 0xE1 && lead <= 0xEF) {
    need = 3;
  } else if (lead == 0xF0) {
    need = 4;
    low = 0x90;
  } else if (lead == 0xF4) {
    need = 4;
    high = 0x8F;  // nothing past U+10FFFF
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    need = 4;
  } else {
    len = 1;
    return Sequence::Invalid;
  }
  for (std::size_t k = 1; k < need; ++k) {
    if (k >= avail) {
      len = avail;
      return Sequence::Cut;
    }
    const unsigned char lo = k == 1 ? low : 0x80;
    const unsigned char hi = k == 1 ? high : 0xBF;
    if (p[k] < lo || p[k] > hi) {
      len = k;
      return Sequence::Invalid;
    }
  }
  len = need;
  return Sequence::Whole;
}

bool is_json_space(char c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Checks that a text is one JSON value, with the rules of the project's JSON
// reader (nesting of at most 127 levels, no number out of range, no lone
// surrogate escapes), and keeps the strings at /choices/0/delta/content,
// /choices/0/delta/reasoning_content and /choices/0/finish_reason. A key given
// twice counts with its last value, as when the text is read into a value.
// The text must be valid UTF-8.
class DeltaScanner {
 public:
  DeltaScanner(std::string_view text, std::string& content, std::string& reasoning, std::string& finish)
      : p_(text.data()), end_(text.data() + text.size()), content_(content), reasoning_(reasoning), finish_(finish) {}

  bool run() {
    skip_space();
    if (!value(Slot::Top, 0)) return false;
    skip_space();
    return p_ == end_;
  }

  bool has_content() const { return has_content_; }
  bool has_reasoning() const { return has_reasoning_; }
  bool has_finish() const { return has_finish_; }
  // The object has a top-level "error" member.
  bool has_error() const { return has_error_; }

 private:
  // Where a value stands on the way to the two delta strings.
  enum class Slot { Elsewhere, Top, Choices, FirstChoice, Delta, Content, Reasoning, Finish };
  static constexpr int kMaxDepth = 127;

  void skip_space() {
    while (p_ < end_ && is_json_space(*p_)) ++p_;
  }

  bool take(char c) {
    skip_space();
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }

  bool value(Slot slot, int depth) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{': return object(slot, depth + 1);
      case '[': return array(slot, depth + 1);
      case '"': {
        std::string* out = slot == Slot::Content     ? &content_
                           : slot == Slot::Reasoning ? &reasoning_
                           : slot == Slot::Finish    ? &finish_
                                                     : nullptr;
        if (out != nullptr) out->clear();
        if (!string(out)) return false;
        if (slot == Slot::Content) has_content_ = true;
        if (slot == Slot::Reasoning) has_reasoning_ = true;
        if (slot == Slot::Finish) has_finish_ = true;
        return true;
      }
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      default: return number();
    }
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0)
      return false;
    p_ += word.size();
    return true;
  }

  Slot member_slot(Slot parent, std::string_view key) {
    switch (parent) {
      case Slot::Top:
        if (key == "error") has_error_ = true;
        if (key == "choices") {
          has_content_ = has_reasoning_ = has_finish_ = false;
          return Slot::Choices;
        }
        break;
      case Slot::Choices:
        // A pointer step "0" into an object names its member "0".
        if (key == "0") {
          has_content_ = has_reasoning_ = has_finish_ = false;
          return Slot::FirstChoice;
        }
        break;
      case Slot::FirstChoice:
        if (key == "delta") {
          has_content_ = has_reasoning_ = false;
          return Slot::Delta;
        }
        if (key == "finish_reason") {
          has_finish_ = false;
          return Slot::Finish;
        }
        break;
      case Slot::Delta:
        if (key == "content") {
          has_content_ = false;
          return Slot::Content;
        }
        if (key == "reasoning_content") {
          has_reasoning_ = false;
          return Slot::Reasoning;
        }
        break;
      default: break;
    }
    return Slot::Elsewhere;
  }

  bool object(Slot slot, int depth) {
    if (depth > kMaxDepth) return false;
    ++p_;  // the brace
    skip_space();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    for (;;) {
      skip_space();
      if (p_ == end_ || *p_ != '"') return false;
      std::string_view key;
      if (!key_text(key)) return false;
      const Slot child = member_slot(slot, key);
      if (!take(':')) return false;
      skip_space();
      if (!value(child, depth)) return false;
      skip_space();
      if (p_ == end_) return false;
      if (*p_ == '}') {
        ++p_;
        return true;
      }
      if (*p_ != ',') return false;
      ++p_;
    }
  }

  bool array(Slot slot, int depth) {
    if (depth > kMaxDepth) return false;
    ++p_;  // the bracket
    skip_space();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      return true;
    }
    for (std::size_t index = 0;; ++index) {
      skip_space();
      const Slot child = slot == Slot::Choices && index == 0 ? Slot::FirstChoice : Slot::Elsewhere;
      if (!value(child, depth)) return false;
      skip_space();
      if (p_ == end_) return false;
      if (*p_ == ']') {
        ++p_;
        return true;
      }
      if (*p_ != ',') return false;
      ++p_;
    }
  }

  // A key as text: the raw bytes when it has no escape, else decoded.
  bool key_text(std::string_view& key) {
    const char* start = p_ + 1;
    const char* q = start;
    while (q < end_ && *q != '"' && *q != '\\' && static_cast<unsigned char>(*q) >= 0x20) ++q;
    if (q < end_ && *q == '"') {
      key = std::string_view(start, static_cast<std::size_t>(q - start));
      p_ = q + 1;
      return true;
    }
    key_.clear();
    if (!string(&key_)) return false;
    key = key_;
    return true;
  }

  // At the opening quote; appends the decoded text to `out` when there is one.
  bool string(std::string* out) {
    ++p_;
    const char* run = p_;
    for (;;) {
      while (p_ < end_ && *p_ != '"' && *p_ != '\\' && static_cast<unsigned char>(*p_) >= 0x20) ++p_;
      if (p_ == end_ || static_cast<unsigned char>(*p_) < 0x20) return false;
      if (out != nullptr) out->append(run, static_cast<std::size_t>(p_ - run));
      if (*p_ == '"') {
        ++p_;
        return true;
      }
      ++p_;  // the backslash
      if (!escape(out)) return false;
      run = p_;
    }
  }

  bool hex4(std::uint32_t& v) {
    if (end_ - p_ < 4) return false;
    v = 0;
    for (int k = 0; k < 4; ++k) {
      const int h = hex_value(*p_++);
      if (h < 0) return false;
      v = v * 16 + static_cast<std::uint32_t>(h);
    }
    return true;
  }

  bool escape(std::string* out) {
    if (p_ == end_) return false;
    const char c = *p_++;
    char plain = 0;
    switch (c) {
      case '"': plain = '"'; break;
      case '\\': plain = '\\'; break;
      case '/': plain = '/'; break;
      case 'b': plain = '\b'; break;
      case 'f': plain = '\f'; break;
      case 'n': plain = '\n'; break;
      case 'r': plain = '\r'; break;
      case 't': plain = '\t'; break;
      case 'u': {
        std::uint32_t v = 0;
        if (!hex4(v)) return false;
        if (v >= 0xDC00 && v <= 0xDFFF) return false;
        if (v >= 0xD800 && v <= 0xDBFF) {
          if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
          p_ += 2;
          std::uint32_t low = 0;
          if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
          v = 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00);
        }
        if (out != nullptr) core::unicode::append_utf8(*out, static_cast<char32_t>(v));
        return true;
      }
      default: return false;
    }
    if (out != nullptr) out->push_back(plain);
    return true;
  }

  bool number() {
    const char* start = p_;
    if (*p_ == '-') ++p_;
    if (p_ == end_) return false;
    bool big_integer = false;
    if (*p_ == '0') {
      ++p_;
      if (p_ < end_ && is_digit(*p_)) return false;
    } else if (*p_ >= '1' && *p_ <= '9') {
      const char* digits = p_;
      while (p_ < end_ && is_digit(*p_)) ++p_;
      // 20 digits may pass 2^64; the check below settles it.
      big_integer = p_ - digits >= 20;
    } else {
      return false;
    }
    bool fraction_or_exponent = false;
    if (p_ < end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_ || !is_digit(*p_)) return false;
      while (p_ < end_ && is_digit(*p_)) ++p_;
      fraction_or_exponent = true;
    }
    bool negative_exponent = false;
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) negative_exponent = *p_++ == '-';
      if (p_ == end_ || !is_digit(*p_)) return false;
      while (p_ < end_ && is_digit(*p_)) ++p_;
      fraction_or_exponent = true;
    }
    if (!fraction_or_exponent && !big_integer) return true;
    // A number that reads as a double must have one: overflow has none,
    // while an underflow reads as zero.
    double v = 0;
    const auto read = std::from_chars(start, p_, v);
    if (read.ec == std::errc::result_out_of_range) return negative_exponent;
    return read.ec == std::errc{} && std::isfinite(v);
  }

  const char* p_;
  const char* end_;
  std::string& content_;
  std::string& reasoning_;
  std::string& finish_;
  std::string key_;
  bool has_content_ = false;
  bool has_reasoning_ = false;
  bool has_finish_ = false;
  bool has_error_ = false;
};

// The message of an error value: a text as it stands, an object's "message"
// (or the object itself, compact), anything else as JSON.
std::string error_message(const core::json::Value& error) {
  if (error.is_string()) return error.get<std::string>();
  if (error.is_object()) {
    if (const auto message = error.find("message"); message != error.end() && message->is_string())
      return message->get<std::string>();
  }
  return core::json::to_text(error).value_or(std::string());
}

}  // namespace

// ---------------------------------------------------------------- UTF-8 decoder

void Utf8StreamDecoder::decode(std::string_view bytes, std::string& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  if (held_size_ > 0) {
    // Complete the character the last piece ended in.
    unsigned char joined[4];
    std::memcpy(joined, held_, held_size_);
    const std::size_t taken = std::min<std::size_t>(4 - held_size_, n);
    std::memcpy(joined + held_size_, p, taken);
    std::size_t len = 0;
    const Sequence kind = classify(joined, held_size_ + taken, len);
    if (kind == Sequence::Cut) {
      std::memcpy(held_, joined, held_size_ + taken);
      held_size_ += taken;
      return;
    }
    // The held bytes are a valid start, so whatever ends the sequence lies
    // in this piece: len >= held_size_.
    if (kind == Sequence::Whole) {
      out.append(reinterpret_cast<const char*>(joined), len);
    } else {
      out += kReplacement;
    }
    i = len - held_size_;
    held_size_ = 0;
  }
  std::size_t run = i;  // start of the valid bytes not yet copied
  while (i < n) {
    if (p[i] < 0x80) {
      // Skip ASCII a word at a time.
      while (i + 8 <= n) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        if ((word & 0x8080808080808080ULL) != 0) break;
        i += 8;
      }
      while (i < n && p[i] < 0x80) ++i;
      continue;
    }
    std::size_t len = 0;
    const Sequence kind = classify(p + i, n - i, len);
    if (kind == Sequence::Whole) {
      i += len;
      continue;
    }
    out.append(bytes.data() + run, i - run);
    if (kind == Sequence::Cut) {
      std::memcpy(held_, p + i, len);
      held_size_ = len;
      return;
    }
    out += kReplacement;
    i += len;
    run = i;
  }
  out.append(bytes.data() + run, i - run);
}

void Utf8StreamDecoder::finish(std::string& out) {
  if (held_size_ > 0) out += kReplacement;
  held_size_ = 0;
}

// ---------------------------------------------------------------- event stream

ChatStreamReader::ChatStreamReader(std::size_t max_pending_bytes) : max_pending_(max_pending_bytes) {}

void ChatStreamReader::feed(std::string_view bytes) {
  if (skipping_line_) {
    const std::size_t line_feed = bytes.find('\n');
    if (line_feed == std::string_view::npos) return;
    skipping_line_ = false;
    bytes.remove_prefix(line_feed + 1);
  }
  decoder_.decode(bytes, buffer_);
  handle_lines();
  if (pending_bytes() > max_pending_) {
    // An unended line this long is no event of a chat answer: drop it and
    // whatever of it is still to come.
    skipping_line_ = buffer_.back() != '\n';
    if (skipping_line_) decoder_.reset();
    buffer_.clear();
    start_ = 0;
    no_line_feed_ = 0;
    return;
  }
  if (start_ > 0) {
    buffer_.erase(0, start_);
    no_line_feed_ = no_line_feed_ > start_ ? no_line_feed_ - start_ : 0;
    start_ = 0;
  }
}

void ChatStreamReader::handle_lines() {
  for (;;) {
    const std::size_t from = std::max(start_, no_line_feed_);
    const std::size_t line_feed = buffer_.find('\n', from);
    if (line_feed == std::string::npos) {
      no_line_feed_ = buffer_.size();
      return;
    }
    const std::string_view line(buffer_.data() + start_, line_feed - start_);
    start_ = line_feed + 1;
    // After the end marker the rest waits for the next piece.
    if (!handle_line(line)) return;
  }
}

void ChatStreamReader::note_error(std::string_view payload, bool whole_is_error) {
  if (error_) return;
  std::string message;
  if (auto value = core::json::parse(payload)) {
    const auto inner = value->is_object() ? value->find("error") : value->end();
    if (inner != value->end())
      message = error_message(*inner);
    else if (whole_is_error)
      message = error_message(*value);
  } else if (whole_is_error) {
    message = std::string(payload);
  }
  message = std::string(core::unicode::trim(message));
  if (message.empty()) message = "no message";
  error_ = std::string(core::unicode::clip_chars(message, kMaxStreamErrorChars));
}

bool ChatStreamReader::handle_line(std::string_view line) {
  constexpr std::string_view kData = "data:";
  constexpr std::string_view kErrorLine = "error:";
  std::string_view text = core::unicode::trim(line);
  if (text.starts_with(kErrorLine)) {
    note_error(core::unicode::trim(text.substr(kErrorLine.size())), true);
    return true;
  }
  if (text.size() < kData.size() || !text.starts_with(kData)) return true;
  while (text.starts_with(kData)) text.remove_prefix(kData.size());
  text = core::unicode::trim(text);
  if (text == "[DONE]") {
    done_ = true;
    return false;
  }
  DeltaScanner scanner(text, piece_content_, piece_reasoning_, piece_finish_);
  if (!scanner.run()) return true;
  if (scanner.has_error()) {
    note_error(text, false);
    return true;
  }
  if (scanner.has_reasoning()) reasoning_ += piece_reasoning_;
  if (scanner.has_content()) answer_ += piece_content_;
  if (scanner.has_finish()) finish_reason_ = piece_finish_;
  return true;
}

}  // namespace quorvel::engine
