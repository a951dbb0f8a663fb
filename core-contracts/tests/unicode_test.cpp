#include "quorvel/core/unicode.hpp"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/uloc.h>

#include "quorvel/core/compiler_warnings.hpp"

namespace u = quorvel::core::unicode;

namespace {

// Shows bytes as hex so that a failing case names the exact bytes.
std::string hex(std::string_view s) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 0x0F]);
  }
  return out;
}

}  // namespace

TEST(Unicode, FullCaseMapping) {
  struct Case {
    const char* text;
    const char* lower;
    const char* upper;
  };
  const Case cases[] = {
      {"", "", ""},
      {"Hello, World 42", "hello, world 42", "HELLO, WORLD 42"},
      // One character becomes two or three.
      {"stra\u00DFe", "stra\u00DFe", "STRASSE"},
      {"\uFB01x", "\uFB01x", "FIX"},
      {"\u0149", "\u0149", "\u02BCN"},
      // Capital I with dot lower-cases to i plus a combining dot above.
      {"\u0130", "i\u0307", "\u0130"},
      // Root locale: plain I and i keep the dot rules of every language but Turkish.
      {"Ii", "ii", "II"},
      // Sigma at the end of a word is final, elsewhere not; a lone sigma is not final.
      {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2", "\u039F\u0394\u039F\u03A3"},
      {"\u039F\u0394\u039F\u03A3 \u039F\u0394\u039F\u03A3.", "\u03BF\u03B4\u03BF\u03C2 \u03BF\u03B4\u03BF\u03C2.",
       "\u039F\u0394\u039F\u03A3 \u039F\u0394\u039F\u03A3."},
      {"\u03A3\u039F", "\u03C3\u03BF", "\u03A3\u039F"},
      {"\u03A3", "\u03C3", "\u03A3"},
      // Outside the basic plane (Deseret).
      {"\U00010400", "\U00010428", "\U00010400"},
      {"\U0001F600", "\U0001F600", "\U0001F600"},
      // Malformed bytes become U+FFFD, one per byte, and the rest still maps.
      {"A\xFF" "b", "a\uFFFD" "b", "A\uFFFD" "B"},
      {"\xE2\x82", "\uFFFD\uFFFD", "\uFFFD\uFFFD"},
      {"\xC0\xAF", "\uFFFD\uFFFD", "\uFFFD\uFFFD"},
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD", "\uFFFD\uFFFD\uFFFD"},
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD", "\uFFFD\uFFFD\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(u::to_lower(c.text), c.lower) << hex(c.text);
    EXPECT_EQ(u::to_upper(c.text), c.upper) << hex(c.text);
  }
}

// A text of ASCII only is mapped without ICU; beside a non-ASCII character the
// same letters go through ICU, and both ways must agree for every byte.
TEST(Unicode, AsciiTextsMapAndTestAsIcuDoes) {
  for (int b = 0; b < 0x80; ++b) {
    const std::string ascii(1, static_cast<char>(b));
    const std::string mixed = ascii + "\u00e9";
    EXPECT_EQ(u::to_lower(ascii) + "\u00e9", u::to_lower(mixed)) << b;
    EXPECT_EQ(u::to_upper(ascii) + "\u00c9", u::to_upper(mixed)) << b;
    const char32_t c = static_cast<char32_t>(b);
    EXPECT_EQ(u::is_white_space(c), u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0) << b;
    EXPECT_EQ(u::is_alphabetic(c), u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) != 0) << b;
    EXPECT_EQ(u::is_numeric(c), u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE) << b;
  }
}

TEST(Unicode, EmbeddedNulIsKept) {
  const std::string text("A\0b", 3);
  EXPECT_EQ(u::to_lower(text), std::string("a\0b", 3));
  EXPECT_EQ(u::to_upper(text), std::string("A\0B", 3));
}

TEST(Unicode, CaseMappingIgnoresTheDefaultLocale) {
  const std::string old = uloc_getDefault();
  UErrorCode status = U_ZERO_ERROR;
  uloc_setDefault("tr_TR", &status);
  ASSERT_TRUE(U_SUCCESS(status));
  // Turkish rules would give a dotted capital I and a dotless small i.
  const std::string upper = u::to_upper("i");
  const std::string lower = u::to_lower("I");
  status = U_ZERO_ERROR;
  uloc_setDefault(old.c_str(), &status);
  EXPECT_EQ(upper, "I");
  EXPECT_EQ(lower, "i");
}

TEST(Unicode, Trim) {
  struct Case {
    std::string text;
    std::string start;
    std::string end;
  };
  const Case cases[] = {
      {"", "", ""},
      {"abc", "abc", "abc"},
      {" \t\r\n\v\fa b\t ", "a b\t ", " \t\r\n\v\fa b"},
      // No-break space, next line, line separator, ideographic space, em space.
      {"\u00A0\u0085\u2028a\u3000\u2003", "a\u3000\u2003", "\u00A0\u0085\u2028a"},
      // A zero-width space and a byte-order mark are not white space.
      {"\u200Ba\u200B", "\u200Ba\u200B", "\u200Ba\u200B"},
      {"\uFEFFa ", "\uFEFFa ", "\uFEFFa"},
      {" \u3000 ", "", ""},
      // A stray A0 byte is not a no-break space; malformed bytes stop the trim.
      {"\xA0" "a\xA0", "\xA0" "a\xA0", "\xA0" "a\xA0"},
      {" \xFF ", "\xFF ", " \xFF"},
      {" \xC2", "\xC2", " \xC2"},
      {"\xC2 ", "\xC2 ", "\xC2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(u::trim_start(c.text), c.start) << hex(c.text);
    EXPECT_EQ(u::trim_end(c.text), c.end) << hex(c.text);
    EXPECT_EQ(u::trim(c.text), u::trim_end(u::trim_start(c.text))) << hex(c.text);
  }
  EXPECT_EQ(u::trim("\u00A0 x y \u2028"), "x y");
}

TEST(Unicode, Properties) {
  struct Case {
    char32_t c;
    bool white_space;
    bool alphabetic;
    bool numeric;
  };
  const Case cases[] = {
      {U'a', false, true, false},
      {U'Z', false, true, false},
      {U'7', false, false, true},
      {U'_', false, false, false},
      {U' ', true, false, false},
      {0x00A0, true, false, false},  // no-break space
      {0x0085, true, false, false},  // next line
      {0x2028, true, false, false},  // line separator
      {0x3000, true, false, false},  // ideographic space
      {0x200B, false, false, false},  // zero-width space
      {0xFEFF, false, false, false},
      {0x00E9, false, true, false},   // é
      {0x0301, false, false, false},  // combining acute accent
      {0x0663, false, false, true},   // Arabic-Indic digit three
      {0x00BD, false, false, true},   // vulgar fraction one half
      {0x00B2, false, false, true},   // superscript two
      {0x2167, false, true, true},    // Roman numeral eight: a letter number
      {0x4E09, false, true, true},    // CJK "three" carries a numeric value
      {0x4E2D, false, true, false},   // CJK "middle"
      {0x1F600, false, false, false},  // emoji
      {0xD800, false, false, false},   // a surrogate is no character
      {0x110000, false, false, false},
      {0xFFFFFFFF, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(u::is_white_space(c.c), c.white_space) << std::hex << static_cast<unsigned>(c.c);
    EXPECT_EQ(u::is_alphabetic(c.c), c.alphabetic) << std::hex << static_cast<unsigned>(c.c);
    EXPECT_EQ(u::is_numeric(c.c), c.numeric) << std::hex << static_cast<unsigned>(c.c);
  }
}

TEST(Unicode, CountAndClipByCharacters) {
  // a, é (2 bytes), 😀 (4 bytes), e + combining acute (1 + 2 bytes), b
  const std::string text = "a\u00E9\U0001F600e\u0301b";
  EXPECT_EQ(u::char_count(""), 0u);
  EXPECT_EQ(u::char_count(text), 6u);
  EXPECT_EQ(u::char_count("\xE2\x82" "a"), 3u);  // each malformed byte counts once

  struct Case {
    std::size_t n;
    const char* first;
    const char* last;
  };
  const Case cases[] = {
      {0, "", ""},
      {1, "a", "b"},
      {2, "a\u00E9", "\u0301b"},
      {3, "a\u00E9\U0001F600", "e\u0301b"},
      // A combining mark is a character of its own.
      {4, "a\u00E9\U0001F600e", "\U0001F600e\u0301b"},
      {6, "a\u00E9\U0001F600e\u0301b", "a\u00E9\U0001F600e\u0301b"},
      {100, "a\u00E9\U0001F600e\u0301b", "a\u00E9\U0001F600e\u0301b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(u::clip_chars(text, c.n), c.first) << c.n;
    EXPECT_EQ(u::last_chars(text, c.n), c.last) << c.n;
  }
  // Counting back, a malformed byte is one character, as it is counting forward.
  EXPECT_EQ(u::last_chars("\xE2\x82", 1), "\x82");
  EXPECT_EQ(u::last_chars("a\xC3\xA9\xA9", 1), "\xA9");
  EXPECT_EQ(u::last_chars("a\xC3\xA9\xA9", 2), "\xC3\xA9\xA9");
  EXPECT_EQ(u::last_chars("\xF0\x9F\x98\x80\x80", 2), "\xF0\x9F\x98\x80\x80");
  EXPECT_EQ(u::clip_chars("\xF0\x9F\x98", 1), "\xF0");
}

TEST(Unicode, ClipByBytesNeverSplitsACharacter) {
  struct Case {
    std::string text;
    std::size_t max;
    std::string expected;
  };
  const Case cases[] = {
      {"a\u00E9", 0, ""},
      {"a\u00E9", 1, "a"},
      {"a\u00E9", 2, "a"},
      {"a\u00E9", 3, "a\u00E9"},
      {"a\u00E9", 99, "a\u00E9"},
      {"\U0001F600", 1, ""},
      {"\U0001F600", 3, ""},
      {"\U0001F600", 4, "\U0001F600"},
      {"a\U0001F600b", 4, "a"},
      {"a\U0001F600b", 5, "a\U0001F600"},
      // The combining mark is cut off whole, leaving the bare letter.
      {"e\u0301", 2, "e"},
      {"e\u0301", 3, "e\u0301"},
      // Malformed bytes are one character each, so a cut may fall between them.
      {"\xE2\x82" "A", 1, "\xE2"},
      {"a\x80\x80", 2, "a\x80"},
      {"\xF0\x9F\x98", 2, "\xF0\x9F"},
      {"\xC3\xA9\xA9", 2, "\xC3\xA9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(u::clip_bytes(c.text, c.max), c.expected) << hex(c.text) << " / " << c.max;
  }
}

QUORVEL_GCC_STRING_COPY_WARNINGS_OFF
TEST(Unicode, QuotedInputIsClippedAtACharacter) {
  const std::string hundred(100, 'a');
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"", ""},
      {"app-x", "app-x"},
      {hundred, hundred},
      {hundred + "b", hundred + "\u2026"},
      {std::string(99, 'a') + "\xC3\xA9", std::string(99, 'a') + "\u2026"},
      {std::string(10u << 20, 'z'), std::string(100, 'z') + "\u2026"},
  };
  for (const Case& c : cases) EXPECT_EQ(u::clip_input(c.text), c.expected) << c.text.size();
}
QUORVEL_GCC_STRING_COPY_WARNINGS_ON

TEST(Unicode, DecodeAndEncode) {
  for (char32_t c : {U'\0', U'A', char32_t{0x7F}, char32_t{0x80}, char32_t{0x7FF}, char32_t{0x800}, char32_t{0xD7FF},
                     char32_t{0xE000}, char32_t{0xFFFD}, char32_t{0xFFFF}, char32_t{0x10000}, char32_t{0x10FFFF}}) {
    std::string bytes;
    u::append_utf8(bytes, c);
    std::size_t pos = 0;
    EXPECT_EQ(u::decode_at(bytes, pos), c) << std::hex << static_cast<unsigned>(c);
    EXPECT_EQ(pos, bytes.size());
  }
  for (char32_t c : {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}, char32_t{0xFFFFFFFF}}) {
    std::string bytes;
    u::append_utf8(bytes, c);
    EXPECT_EQ(bytes, "\uFFFD") << std::hex << static_cast<unsigned>(c);
  }
}

TEST(Unicode, DecodeMalformedBytesOneAtATime) {
  struct Case {
    std::string bytes;
    std::vector<char32_t> chars;
  };
  const Case cases[] = {
      {"\x80", {0xFFFD}},
      {"\xC2", {0xFFFD}},                      // cut short at the end
      {"\xC2" "A", {0xFFFD, U'A'}},            // cut short by a non-continuation byte
      {"\xC1\xBF", {0xFFFD, 0xFFFD}},          // overlong two-byte form
      {"\xE0\x9F\xBF", {0xFFFD, 0xFFFD, 0xFFFD}},  // overlong three-byte form
      {"\xED\xBF\xBF", {0xFFFD, 0xFFFD, 0xFFFD}},  // a surrogate
      {"\xF0\x8F\xBF\xBF", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
      {"\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},  // past U+10FFFF
      {"\xF5\x80", {0xFFFD, 0xFFFD}},
      {"\xFE\xFF", {0xFFFD, 0xFFFD}},
      {"\xEF\xBF\xBD", {0xFFFD}},  // a real U+FFFD takes three bytes
      {"\xF4\x8F\xBF\xBF" "a", {0x10FFFF, U'a'}},
  };
  for (const auto& c : cases) {
    std::vector<char32_t> got;
    for (std::size_t pos = 0; pos < c.bytes.size();) got.push_back(u::decode_at(c.bytes, pos));
    EXPECT_EQ(got, c.chars) << hex(c.bytes);
    EXPECT_EQ(u::char_count(c.bytes), c.chars.size()) << hex(c.bytes);
  }
  // Past the end: U+FFFD, and the position stays at the end.
  std::size_t pos = 7;
  EXPECT_EQ(u::decode_at("ab", pos), char32_t{0xFFFD});
  EXPECT_EQ(pos, 2u);
}

// Random bytes, biased towards UTF-8 lead and continuation bytes: nothing
// crashes, and the functions agree with each other about where characters are.
TEST(Unicode, ArbitraryBytesKeepTheInvariants) {
  std::mt19937 rng(20240102);
  const unsigned char alphabet[] = {'a', ' ', 0x80, 0xA0, 0xBF, 0xC2, 0xC3, 0xE0, 0xE2, 0xED, 0xF0, 0xF4, 0xFF, 0x85};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 1);
  std::uniform_int_distribution<std::size_t> length(0, 12);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    for (std::size_t i = length(rng); i > 0; --i) text.push_back(static_cast<char>(alphabet[pick(rng)]));

    std::vector<std::size_t> starts;
    for (std::size_t pos = 0; pos < text.size();) {
      starts.push_back(pos);
      u::decode_at(text, pos);
    }
    const std::size_t count = starts.size();
    ASSERT_EQ(u::char_count(text), count) << hex(text);
    for (std::size_t n = 0; n <= count + 1; ++n) {
      const std::size_t first_end = n < count ? starts[n] : text.size();
      ASSERT_EQ(u::clip_chars(text, n).size(), first_end) << hex(text) << " / " << n;
      const std::size_t last_start = n == 0 ? text.size() : n <= count ? starts[count - n] : 0;
      ASSERT_EQ(u::last_chars(text, n).size(), text.size() - last_start) << hex(text) << " / " << n;
    }
    for (std::size_t max = 0; max <= text.size(); ++max) {
      std::size_t expected = 0;
      for (std::size_t s : starts) {
        if (s <= max) expected = s;
      }
      if (max == text.size()) expected = max;
      ASSERT_EQ(u::clip_bytes(text, max).size(), expected) << hex(text) << " / " << max;
    }
    const std::string_view trimmed = u::trim(text);
    ASSERT_LE(trimmed.size(), text.size());
    // No character these bytes can form expands under case mapping, so each
    // character, malformed bytes included, maps to exactly one.
    ASSERT_EQ(u::char_count(u::to_lower(text)), count) << hex(text);
    ASSERT_EQ(u::char_count(u::to_upper(text)), count) << hex(text);
  }
}

TEST(Unicode, LossyTextReplacesEachBadByte) {
  EXPECT_EQ(quorvel::core::unicode::lossy_utf8("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(quorvel::core::unicode::lossy_utf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  // A cut sequence: each of its bytes stands alone.
  EXPECT_EQ(quorvel::core::unicode::lossy_utf8("\xE2\x82"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(quorvel::core::unicode::lossy_utf8(""), "");
}
