#include "quorvel/core/unicode.hpp"

#include <algorithm>
#include <algorithm>
#include <climits>

#include <unicode/uchar.h>
#include <unicode/ustring.h>

namespace quorvel::core::unicode {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Decodes a well-formed sequence at `pos` (as Unicode's table of well-formed
// byte sequences defines it: no overlong forms, no surrogates, nothing above
// U+10FFFF). Answers the byte length, 0 when the bytes there are not one.
std::size_t well_formed_length(std::string_view text, std::size_t pos, char32_t& out) {
  const std::size_t left = text.size() - pos;
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const unsigned char b0 = b(0);
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (left < 2 || !is_continuation(b(1))) return 0;
    out = (char32_t(b0 & 0x1F) << 6) | (b(1) & 0x3F);
    return 2;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (left < 3) return 0;
    const unsigned char b1 = b(1);
    const unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80;  // E0 80..9F would be overlong
    const unsigned char hi = b0 == 0xED ? 0x9F : 0xBF;  // ED A0..BF would be a surrogate
    if (b1 < lo || b1 > hi || !is_continuation(b(2))) return 0;
    out = (char32_t(b0 & 0x0F) << 12) | (char32_t(b1 & 0x3F) << 6) | (b(2) & 0x3F);
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (left < 4) return 0;
    const unsigned char b1 = b(1);
    const unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80;  // F0 80..8F would be overlong
    const unsigned char hi = b0 == 0xF4 ? 0x8F : 0xBF;  // F4 90.. would pass U+10FFFF
    if (b1 < lo || b1 > hi || !is_continuation(b(2)) || !is_continuation(b(3))) return 0;
    out = (char32_t(b0 & 0x07) << 18) | (char32_t(b1 & 0x3F) << 12) | (char32_t(b(2) & 0x3F) << 6) |
          (b(3) & 0x3F);
    return 4;
  }
  return 0;
}

// Where characters begin: every byte that is not a continuation byte starts a
// character (a well-formed sequence holds exactly one such byte, at its
// start, and a malformed byte is a character of its own). A continuation byte
// starts one unless a well-formed sequence that began at most three bytes
// earlier covers it.
bool is_boundary(std::string_view text, std::size_t pos) {
  if (pos == 0 || pos >= text.size()) return true;
  if (!is_continuation(static_cast<unsigned char>(text[pos]))) return true;
  const std::size_t stop = pos >= 3 ? pos - 3 : 0;
  for (std::size_t lead = pos; lead-- > stop;) {
    if (!is_continuation(static_cast<unsigned char>(text[lead]))) {
      char32_t c;
      const std::size_t len = well_formed_length(text, lead, c);
      return len == 0 || lead + len <= pos;
    }
  }
  return true;
}

// The start of the character that ends at `end` (> 0).
std::size_t previous_start(std::string_view text, std::size_t end) {
  const std::size_t stop = end >= 4 ? end - 4 : 0;
  for (std::size_t lead = end; lead-- > stop;) {
    if (!is_continuation(static_cast<unsigned char>(text[lead]))) {
      char32_t c;
      const std::size_t len = well_formed_length(text, lead, c);
      return len != 0 && lead + len == end ? lead : end - 1;
    }
  }
  return end - 1;
}

std::u16string to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = decode_at(text, pos);
    if (c < 0x10000) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      out.push_back(static_cast<char16_t>(0xD7C0 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
    }
  }
  return out;
}

void append_utf16(std::string& out, const char16_t* s, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    append_utf8(out, c);  // a lone surrogate cannot come out of valid input; it would become U+FFFD
  }
}

enum class Case { Lower, Upper };

// One call into ICU's full case mapping for at most INT32_MAX / 4 units, so
// that the result (at most three times longer) still fits ICU's lengths.
bool map_chunk(Case which, const char16_t* src, std::size_t n, std::u16string& dest) {
  const auto src_len = static_cast<int32_t>(n);
  dest.resize(n + n / 2 + 16);
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    // The empty locale name selects the root locale: the mapping must not
    // change with the user's language (no Turkish dotless i, for example).
    const int32_t len =
        which == Case::Lower
            ? u_strToLower(reinterpret_cast<UChar*>(dest.data()), static_cast<int32_t>(dest.size()),
                           reinterpret_cast<const UChar*>(src), src_len, "", &status)
            : u_strToUpper(reinterpret_cast<UChar*>(dest.data()), static_cast<int32_t>(dest.size()),
                           reinterpret_cast<const UChar*>(src), src_len, "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      dest.resize(static_cast<std::size_t>(len));
      continue;
    }
    if (U_FAILURE(status)) return false;
    dest.resize(static_cast<std::size_t>(len));
    return true;
  }
  return false;
}

std::string map_case(std::string_view text, Case which) {
  // ASCII maps alone in the root locale's full case mapping, letter for
  // letter, so a text of ASCII only skips the UTF-16 round trip.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out(text);
    const char first = which == Case::Lower ? 'A' : 'a';
    for (char& c : out)
      if (c >= first && c <= first + 25) c = static_cast<char>(c ^ 0x20);
    return out;
  }
  const std::u16string units = to_utf16(text);
  std::string out;
  out.reserve(text.size());
  // Texts past ICU's 32-bit lengths are mapped in pieces cut between
  // characters; only a final sigma right at a cut could map differently.
  constexpr std::size_t kChunk = INT32_MAX / 4;
  std::u16string mapped;
  for (std::size_t start = 0; start < units.size();) {
    std::size_t n = std::min(kChunk, units.size() - start);
    if (start + n < units.size() && units[start + n] >= 0xDC00 && units[start + n] <= 0xDFFF) --n;
    if (map_chunk(which, units.data() + start, n, mapped)) {
      append_utf16(out, mapped.data(), mapped.size());
    } else {
      append_utf16(out, units.data() + start, n);  // ICU refused: keep the text as it is
    }
    start += n;
  }
  return out;
}

bool in_range(char32_t c) { return c <= 0x10FFFF; }

}  // namespace

std::string to_lower(std::string_view text) { return map_case(text, Case::Lower); }
std::string to_upper(std::string_view text) { return map_case(text, Case::Upper); }

std::string_view trim_start(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    if (!is_white_space(decode_at(text, next))) break;
    pos = next;
  }
  return text.substr(pos);
}

std::string_view trim_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    const std::size_t start = previous_start(text, end);
    std::size_t pos = start;
    if (!is_white_space(decode_at(text.substr(0, end), pos))) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

// ASCII answers the three property tests without ICU: the White_Space
// characters are TAB to CR and the space, the Alphabetic ones the letters,
// the Numeric ones the digits.
bool is_white_space(char32_t c) {
  if (c < 0x80) return c == U' ' || (c >= U'\t' && c <= U'\r');
  return in_range(c) && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

bool is_alphabetic(char32_t c) {
  if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
  return in_range(c) && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_numeric(char32_t c) {
  if (c < 0x80) return c >= U'0' && c <= U'9';
  return in_range(c) && u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) decode_at(text, pos);
  return count;
}

std::string_view clip_chars(std::string_view text, std::size_t max_chars) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < max_chars && pos < text.size(); ++n) decode_at(text, pos);
  return text.substr(0, pos);
}

std::string_view last_chars(std::string_view text, std::size_t max_chars) {
  std::size_t start = text.size();
  for (std::size_t n = 0; n < max_chars && start > 0; ++n) start = previous_start(text, start);
  return text.substr(start);
}

std::string_view clip_bytes(std::string_view text, std::size_t max_bytes) {
  if (max_bytes >= text.size()) return text;
  std::size_t end = max_bytes;
  while (!is_boundary(text, end)) --end;
  return text.substr(0, end);
}

std::string clip_input(std::string_view text) {
  if (text.size() <= kQuotedInputBytes) return std::string(text);
  std::string out(clip_bytes(text, kQuotedInputBytes));
  out += "\u2026";
  return out;
}

char32_t decode_at(std::string_view text, std::size_t& pos) {
  if (pos >= text.size()) {
    pos = text.size();
    return kReplacement;
  }
  char32_t c;
  const std::size_t len = well_formed_length(text, pos, c);
  if (len == 0) {
    ++pos;
    return kReplacement;
  }
  pos += len;
  return c;
}

std::size_t sequence_length(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return 0;
  char32_t c;
  return well_formed_length(text, pos, c);
}

void append_utf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t len = sequence_length(bytes, i);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(bytes.substr(i, len));
      i += len;
    }
  }
  return out;
}

}  // namespace quorvel::core::unicode
