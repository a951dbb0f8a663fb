/*
 * Checks the JSON number, string, layout and equality code in two ways: against tables of exact
 * texts, and by making two independent routes to one result agree. Numbers go from value to text
 * and back, with std::to_chars and std::from_chars as the outside reference for digits and
 * rounding. Layout tests parse a text, write it with to_text, and hold compact_from_pretty and
 * is_pretty_text to that output. The random tests use fixed seeds, so a failing value comes up
 * again on the next run. An ASSERT guards a result before it is dereferenced, while an EXPECT lets
 * the remaining cases run.
 */
#include <bit>
#include <charconv>
#include <clocale>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quorvel/core/json.hpp"

namespace json = quorvel::core::json;
using json::Value;

// The table fixes where plain notation gives way to an exponent: 1e15 is still written out and
// 1e16 is not, 0.00001 is plain and 0.000001 becomes 1e-6. A whole number in plain form keeps
// ".0", which marks it as a double rather than an integer. NaN and infinity have no JSON number
// form, so they come out as null.
TEST(JsonNumbers, FloatForms) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {45000.0, "45000.0"},
      {1e21, "1e21"},
      {1e-7, "1e-7"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {0.1, "0.1"},
      {1.5, "1.5"},
      {-2.25, "-2.25"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {123456789012345680000.0, "1.2345678901234568e20"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {5e-324, "5e-324"},
      {0.30000000000000004, "0.30000000000000004"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::format_double(c.value), c.text) << c.text;
    if (std::isfinite(c.value)) {
      // Every form reads back as the same number.
      auto back = json::parse_double(c.text);
      ASSERT_TRUE(back.has_value()) << c.text;
      EXPECT_EQ(*back, c.value) << c.text;
      // The comparison above treats -0.0 and 0.0 as equal, so only the sign bit shows that a
      // negative zero survived.
      EXPECT_EQ(std::signbit(*back), std::signbit(c.value)) << c.text;
    }
  }
}

// The significant digits of a number's text, without sign, point, leading
// or trailing zeros and exponent.
std::string significant_digits(std::string_view text) {
  std::string digits;
  for (char c : text) {
    // Digits after the exponent mark give the scale, not the value's digits, so collection stops
    // here.
    if (c == 'e' || c == 'E') break;
    if (c >= '0' && c <= '9') digits += c;
  }
  // "45000.0" has collected "450000" by now and ends as "45", the same as "4.5e+04" from the
  // general conversion. Zero has no nonzero digit and would end up empty, so it returns "0" for
  // every spelling.
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return "0";
  digits.erase(0, first);
  digits.erase(digits.find_last_not_of('0') + 1);
  return digits;
}

// Decimal-looking values (a short integer over a power of ten, the rows'
// amounts) take a quicker way to their digits than others: every way gives
// the shortest digits that read back, as the general conversion does.
TEST(JsonNumbers, EveryDoubleWritesItsShortestDigitsAndReadsBack) {
  std::mt19937_64 random(20261219);
  std::vector<double> values;
  // Each round adds three kinds of value: an integer below 10^15 over a power of ten from 10^0 to
  // 10^15, a raw 64-bit pattern, and an amount in hundredths that may gain a half or a whole
  // hundredth, such as 12.34 + 0.005.
  for (int i = 0; i < 60000; ++i) {
    const int k = static_cast<int>(random() % 16);
    // The remainder is taken before the shift, so m stays below 10^15, and the random shift of 0
    // to 49 bits spreads it over short and long integers.
    const std::uint64_t m = random() % 1'000'000'000'000'000ull >> (random() % 50);
    values.push_back(static_cast<double>(m) / std::pow(10.0, k));
    values.push_back(std::bit_cast<double>(random()));
    values.push_back(static_cast<double>(random() % 100000) / 100.0 + 0.005 * static_cast<double>(random() % 3));
  }
  for (double v : {0.1, 0.2, 0.3, 1e-15, 9.999999999999999e14, 999999999999999.9, 1e15 - 1, 5e-324}) values.push_back(v);
  int checked = 0;
  for (double v : values) {
    // Raw bit patterns can be NaN or infinite, and those have no digits to compare.
    if (!std::isfinite(v)) continue;
    const std::string text = json::format_double(v);
    char buf[64];
    // Without a precision argument, to_chars gives the shortest digits that read back. The layouts
    // differ, so only the significant digits are compared.
    const auto general = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    ASSERT_EQ(significant_digits(text), significant_digits(std::string_view(buf, general.ptr))) << text;
    const auto back = json::parse(text);
    ASSERT_TRUE(back.has_value()) << text;
    // Comparing bits rather than values also catches a lost sign on zero.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(back->get<double>()), std::bit_cast<std::uint64_t>(v)) << text;
    ++checked;
  }
  // Of the 180,008 values, about one raw pattern in 2,048 is not finite, so roughly 30 are
  // skipped. The bound makes the test fail if the loop skips far more than that.
  EXPECT_GT(checked, 150000);
}

// Decimals of up to 15 digits are read a quicker way than longer ones: both
// give the double nearest to the text.
TEST(JsonNumbers, EveryDecimalReadsAsTheNearestDouble) {
  std::mt19937_64 random(19122026);
  for (int i = 0; i < 100000; ++i) {
    // Lengths of 1 to 18 digits put cases on both sides of the 15-digit limit.
    const int digits = 1 + static_cast<int>(random() % 18);
    std::string text = random() % 2 ? "-" : "";
    std::string number = std::to_string(random() % 9 + 1);
    for (int d = 1; d < digits; ++d) number += static_cast<char>('0' + random() % 10);
    // The point falls after at least one digit. When it would land at the very end, ".0" is added
    // instead, so the text always has a fraction and is read as a double, not an integer.
    const std::size_t point = 1 + random() % number.size();
    if (point < number.size()) number.insert(point, ".");
    else number += ".0";
    // About a quarter of the cases become small fractions: "123.45" keeps its whole part and, with
    // three zeros drawn, turns into "0.000123".
    if (random() % 4 == 0) number = "0." + std::string(random() % 6, '0') + number.substr(0, number.find('.'));
    text += number;
    double expected = 0;
    // from_chars rounds to the nearest double and ignores the locale, which makes it the reference
    // for the parser.
    std::from_chars(text.data(), text.data() + text.size(), expected);
    const auto read = json::parse(text);
    ASSERT_TRUE(read.has_value()) << text;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(read->get<double>()), std::bit_cast<std::uint64_t>(expected)) << text;
  }
}

// A float widened to double first would show digits it never had: 0.1f would print as
// 0.10000000149011612. The float form therefore needs its own shortest digits.
TEST(JsonNumbers, ThirtyTwoBitValuesKeepTheirOwnShortestDigits) {
  struct Case {
    float value;
    const char* text;
  };
  const Case cases[] = {
      {0.1f, "0.1"},         {0.3f, "0.3"},   {1.0f, "1.0"},    {-0.0f, "-0.0"},
      {16777216.0f, "16777216.0"}, {3.4028235e38f, "3.4028235e38"}, {1e-7f, "1e-7"},
      {std::numeric_limits<float>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::format_float(c.value), c.text) << c.text;
    if (std::isfinite(c.value)) {
      auto back = json::parse_double(c.text);
      ASSERT_TRUE(back.has_value()) << c.text;
      // The text is read as a double and narrowed, which must land on the original float again.
      EXPECT_EQ(static_cast<float>(*back), c.value) << c.text;
    }
  }
  // The writer's number() has to keep the float form too, and not widen its argument on the way.
  std::string out;
  json::Writer w(out);
  w.number(0.1f);
  EXPECT_EQ(out, "0.1");
}

// The display form never turns to an exponent in these cases: 1e21 is spelled out with 21 zeros
// and ".0", where format_double gives "1e21". Negative zero keeps its sign.
TEST(JsonNumbers, DisplayFormInMessages) {
  EXPECT_EQ(json::display_double(1.0), "1.0");
  EXPECT_EQ(json::display_double(1.5), "1.5");
  EXPECT_EQ(json::display_double(1e21), "1000000000000000000000.0");
  EXPECT_EQ(json::display_double(1e-7), "0.0000001");
  EXPECT_EQ(json::display_double(-0.0), "-0.0");
}

TEST(JsonNumbers, IntegersAndParsing) {
  std::string out;
  json::Writer w(out);
  w.begin_array();
  // These are the two ends of the 64-bit integer range; passing either through a double would
  // change its digits or its form. The array also shows that the writer places the commas itself.
  w.number(std::numeric_limits<std::uint64_t>::max());
  w.number(std::numeric_limits<std::int64_t>::min());
  w.number(std::uint64_t{0});
  w.end_array();
  EXPECT_EQ(out, "[18446744073709551615,-9223372036854775808,0]");

  EXPECT_EQ(json::parse_uint64("18446744073709551615"), std::numeric_limits<std::uint64_t>::max());
  // One above the largest unsigned value is refused rather than wrapped round to 0.
  EXPECT_FALSE(json::parse_uint64("18446744073709551616"));
  EXPECT_FALSE(json::parse_uint64("-1"));
  EXPECT_FALSE(json::parse_uint64("+1"));
  EXPECT_EQ(json::parse_int64("-42"), -42);
  // Each text breaks the JSON number grammar or has characters around the number, so a parser that
  // stopped at the first usable prefix would wrongly take "1,5" as 1 or "01" as 0.
  for (const char* bad : {"", "1.", ".5", "01", "1e", "inf", "nan", "0x10", "1,5", " 1"}) {
    EXPECT_FALSE(json::parse_double(bad)) << bad;
  }
}

TEST(JsonNumbers, LocaleWithDecimalCommaChangesNothing) {
  const char* old = std::setlocale(LC_ALL, nullptr);
  // The name is copied because a later setlocale call may overwrite the string that the pointer
  // refers to.
  const std::string saved = old ? old : "C";
  // A failed setlocale leaves the current locale as it was, so skipping here has nothing to
  // restore.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
  EXPECT_EQ(json::format_double(1234.5), "1234.5");
  EXPECT_EQ(json::parse_double("1234.5"), 1234.5);
  auto v = json::parse("[0.25,1e3]");
  ASSERT_TRUE(v);
  // 1e3 was read as a double because of its exponent, so it is written back as 1000.0 and not as
  // 1000.
  EXPECT_EQ(*json::to_text(*v), "[0.25,1000.0]");
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(JsonWriter, Escaping) {
  std::string out;
  ASSERT_TRUE(json::append_quoted(out, "a\"b\\c/d\n\t\r\b\f\x01\x1f\x7f é €"));
  EXPECT_EQ(out, "\"a\\\"b\\\\c/d\\n\\t\\r\\b\\f\\u0001\\u001f\x7f é €\"");

  // Invalid UTF-8 is refused, never written.
  for (const char* bad : {"\xff", "a\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82"}) {
    std::string o = "keep";
    EXPECT_FALSE(json::append_quoted(o, bad)) << bad;
    EXPECT_EQ(o, "keep");
    EXPECT_FALSE(json::is_valid_utf8(bad));
  }
  EXPECT_TRUE(json::is_valid_utf8("\xf0\x9f\x98\x80 \xef\xbf\xbd"));

  std::string text;
  json::Writer w(text);
  w.begin_object();
  w.key("t");
  w.string("ok");
  w.key("u");
  // The failure is recorded in the writer rather than stopping it: the calls that follow are still
  // allowed, and failed() still reports the bad text at the end. Callers can check once after the
  // last call.
  w.string("\xff");
  w.key("v");
  w.null();
  w.end_object();
  EXPECT_TRUE(w.failed());
  EXPECT_EQ(w.error(), "invalid UTF-8 in a text");
}

// A long text has its room counted before it is written, a short one gets
// the most it could need; deep levels indent past the writer's ready-made
// blanks. Each is written as the short, shallow forms are.
TEST(JsonWriter, LongTextsAndDeepLevelsAsShortOnes) {
  const std::string piece = "a\"b\\c\n\x01\x1f \xc3\xa9\xe2\x82\xac plain words/";
  std::string quoted;
  ASSERT_TRUE(json::append_quoted(quoted, piece));
  // With the outer quotes cut off, the escaped piece can be repeated to build the expected text,
  // since escaping treats each character on its own.
  const std::string inner = quoted.substr(1, quoted.size() - 2);
  for (const std::size_t times : {1, 151, 152, 2000}) {  // 27 bytes a piece: 4,077 and 4,104
    std::string text, expected = "\"";
    for (std::size_t i = 0; i < times; ++i) {
      text += piece;
      expected += inner;
    }
    std::string out = "[";
    ASSERT_TRUE(json::append_quoted(out, text)) << times;
    EXPECT_EQ(out, "[" + expected + "\"") << times;
    std::string bad = "keep";
    // The broken character comes last, so a long text must be refused even after thousands of good
    // bytes, again with nothing appended.
    EXPECT_FALSE(json::append_quoted(bad, text + "\xe2\x82")) << times;
    EXPECT_EQ(bad, "keep");
  }

  json::Value deep = "x";
  std::string expected = "\"x\"";
  // The nesting is built from the inside out. At level 80 the "x" gets 160 blanks and its closing
  // bracket 158; at level 1 the last wrap uses 2 and 0. Inner lines already carry their full
  // indent, so wrapping never has to shift them.
  for (int level = 80; level > 0; --level) {
    deep = json::Value::array({deep});
    expected = "[\n" + std::string(2 * level, ' ') + expected + "\n" + std::string(2 * (level - 1), ' ') + "]";
  }
  EXPECT_EQ(json::to_text(deep, json::Style::Pretty).value(), expected);
}

TEST(JsonWriter, CompactAndPrettyLayout) {
  auto v = json::parse(R"({"b":[1,{"x":[]},{}],"a":{"k":"v"},"e":{},"n":null})");
  ASSERT_TRUE(v) << v.error().message();
  // Keys come out sorted whatever order they were read in, and empty arrays and objects stay on
  // one line even in the pretty style.
  EXPECT_EQ(*json::to_text(*v), R"({"a":{"k":"v"},"b":[1,{"x":[]},{}],"e":{},"n":null})");
  EXPECT_EQ(*json::to_text(*v, json::Style::Pretty),
            "{\n"
            "  \"a\": {\n"
            "    \"k\": \"v\"\n"
            "  },\n"
            "  \"b\": [\n"
            "    1,\n"
            "    {\n"
            "      \"x\": []\n"
            "    },\n"
            "    {}\n"
            "  ],\n"
            "  \"e\": {},\n"
            "  \"n\": null\n"
            "}");
  EXPECT_EQ(*json::to_text(Value::array(), json::Style::Pretty), "[]");
}

// The stored text of a value, laid out compactly, is what the compact writer
// writes for it, whatever blanks, quotes and backslashes its texts hold.
TEST(JsonWriter, CompactFromPrettyIsTheCompactLayout) {
  // The hard cases are texts that end in a backslash: in "a\\" the final quote closes the string,
  // while in "\\\"" the middle one does not. Losing track there would strip blanks inside a text
  // or keep those of the layout.
  const char* const values[] = {
      R"({})",
      R"([])",
      R"(null)",
      R"("a b")",
      R"(-0.0)",
      R"({"a":[],"b":{},"c":[[],[{}]],"d":[1,2.5,-3,18446744073709551615,1e21,true,false,null]})",
      (R"({"with blanks":"  two  spaces ","tab":"a\tb","lines":"one\ntwo\r\n","quote":"say \"hi\" ",)"
       R"("slash":"a\\","slash quote":"\\\"","only slash":"\\","ctrl":"\u0001\u001f","é €":"è\\ \" x"})"),
      R"({"deep":{"a":{"b":{"c":[{"d":" e "}]}}}," key with blanks ":{"  ":"  "}})",
  };
  for (const char* text : values) {
    auto v = json::parse(text);
    ASSERT_TRUE(v) << text << ": " << v.error().message();
    const std::string pretty = json::to_text(*v, json::Style::Pretty).value();
    EXPECT_EQ(json::compact_from_pretty(pretty), json::to_text(*v).value()) << pretty;
  }
  // Rows as a tool keeps them, many of them.
  Value rows = Value::array();
  // Each note holds 0 to 6 blanks, which must survive while the blanks of the layout around them
  // are dropped.
  for (int i = 0; i < 2000; ++i)
    rows.push_back(Value{{"id", "row " + std::to_string(i)}, {"n", i * 0.5}, {"note", std::string(i % 7, ' ')}});
  const Value data{{"rows", rows}};
  EXPECT_EQ(json::compact_from_pretty(json::to_text(data, json::Style::Pretty).value()), json::to_text(data).value());
}

// A shared value is moved out by its last holder and copied by any other.
// A stored text the writer wrote is known as such without reading it into
// a value; any other layout, order, escape or number form is not, and every
// text found to be one is what the writer writes for it.
TEST(JsonWriter, ThePrettyWritersOwnTextIsKnownWithoutAValue) {
  struct Case {
    const char* text;
    // True only if the text is, byte for byte, what the pretty writer gives for the value it
    // holds.
    bool pretty;
  };
  // Valid JSON is not enough to be accepted. 100 and 100.0 both pass, as an integer and as a
  // double, but 1.50 and 1E2 are not forms the writer produces. 18446744073709551616 is one past
  // the unsigned range, so only its double form, 1.8446744073709552e19, is accepted.
  const Case cases[] = {
      {"{\n  \"a\": 1,\n  \"b\": [\n    true,\n    null,\n    \"x\"\n  ],\n  \"c\": {},\n  \"d\": []\n}", true},
      {"{\n  \"amount\": 12.5,\n  \"big\": 45000.0,\n  \"n\": -3,\n  \"tiny\": 1e-7\n}", true},
      {"[\n  \"\\\"\\\\\\b\\t\\n\\f\\r\\u0001\\u001f/\u00e9\x7f\"\n]", true},
      {"\"plain\"", true},
      {"0", true},
      {"{\n  \"a\": 1\n}\n", false},                       // a final line end
      {" 0", false},                                           // a blank before
      {"{\n  \"b\": 1,\n  \"a\": 2\n}", false},           // keys out of order
      {"{\n  \"a\": 1,\n  \"a\": 2\n}", false},           // a key twice
      {"{\n   \"a\": 1\n}", false},                         // three spaces
      {"{\n\t\"a\": 1\n}", false},                         // a tab
      {"{\n  \"a\":1\n}", false},                           // no blank after the colon
      {"{\"a\": 1}", false},                                 // on one line
      {"[\n  1 ,\n  2\n]", false},
      {"{ }", false},
      {"\"\\/\"", false},                                   // an escape the writer does not use
      {"\"\\u00e9\"", false},
      {"\"\\u000A\"", false},
      {"\"\\u000a\"", false},                               // \n has its short form
      {"\"\\u001F\"", false},                               // upper-case hex
      {"\"\xff\"", false},                                   // not UTF-8
      {"1E2", false}, {"100", true}, {"100.0", true}, {"1.50", false}, {"-0", false}, {"-0.0", true},
      {"0.000001", false}, {"1e-6", true}, {"18446744073709551616", false}, {"1.8446744073709552e19", true},
      {"tru", false}, {"{\n  \"a\": 1", false}, {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json::is_pretty_text(c.text), c.pretty) << c.text;
    // Some refused texts do not parse at all, so only the accepted ones go through the round trip.
    if (!c.pretty) continue;
    const auto value = json::parse(c.text);
    ASSERT_TRUE(value.has_value()) << c.text;
    EXPECT_EQ(*json::to_text(*value, json::Style::Pretty), c.text);
  }
  // As deep as reading allows, and no deeper.
  const auto nested = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
  for (int depth : {126, 127, 128}) {
    const auto value = json::parse(nested(depth));
    const std::string text = value ? *json::to_text(*value, json::Style::Pretty) : nested(depth);
    // The expected answer is whether parse accepted the depth, so the two limits are held together
    // without naming a number.
    EXPECT_EQ(json::is_pretty_text(text), value.has_value()) << depth;
  }
  // What the writer writes for rows of every kind.
  Value rows = Value::array();
  // The rows mix negative and positive doubles and integers, booleans, nulls, escaped text and
  // empty containers. The nested keys are given as z then a, so the writer has to sort them.
  for (int i = 0; i < 300; ++i) {
    rows.push_back(Value{{"id", "row-" + std::to_string(i)},
                         {"amount", i * 0.37 - 20},
                         {"count", i - 150},
                         {"done", i % 2 == 0},
                         {"note", i % 3 ? Value(nullptr) : Value("say \"hi\"\n\u00e9 \x01")},
                         {"nested", {{"z", Value::array()}, {"a", Value::object()}}}});
  }
  EXPECT_TRUE(json::is_pretty_text(*json::to_text(Value{{"rows", rows}}, json::Style::Pretty)));
  EXPECT_FALSE(json::is_pretty_text(*json::to_text(Value{{"rows", rows}}, json::Style::Compact)));
}

TEST(JsonSharedValue, TakeMovesOnlyWhenNothingElseShares) {
  const std::string long_text(100, 'x');
  json::SharedValue first(Value::array({long_text}));
  json::SharedValue second = first;
  // The address of the string object tells a move from a copy: a copied array holds a new string
  // elsewhere, while a moved one hands over the same storage.
  const std::string* held = &first.get()[0].get_ref<const std::string&>();
  // This take must come while first still holds the value, which forces the copy. It also empties
  // second, leaving first as the only holder, so the later take can move.
  Value copied = std::move(second).take();
  EXPECT_NE(&copied[0].get_ref<const std::string&>(), held);
  EXPECT_TRUE(json::json_equal(first.get(), copied));
  EXPECT_TRUE(second.get().is_null());
  Value moved = std::move(first).take();
  EXPECT_EQ(&moved[0].get_ref<const std::string&>(), held);
  EXPECT_TRUE(json::json_equal(moved, copied));
}

TEST(JsonWriter, KeysSortedByBytes) {
  Value v = Value::object();
  v["b"] = 1;
  v["a"] = 2;
  v["B"] = 3;
  v["\xc3\xa9"] = 4;  // é sorts after every ASCII key
  v["aa"] = 5;
  // "B" is 0x42 and comes before "a" at 0x61, and a prefix comes before the longer key. Bytes have
  // to be compared as unsigned: as a signed char, 0xc3 would be negative and sort first.
  EXPECT_EQ(*json::to_text(v), "{\"B\":3,\"a\":2,\"aa\":5,\"b\":1,\"\xc3\xa9\":4}");
}

TEST(JsonEqual, KindsMatter) {
  struct Case {
    Value a;
    Value b;
    bool equal;
  };
  // An integer never equals a double, even inside an array or object. Signed and unsigned integers
  // compare by value and not by bits, so -1 differs from the largest unsigned value although both
  // have the same 64 bits.
  const Case cases[] = {
      {Value(5), Value(5.0), false},
      {Value(5), Value(5U), true},  // signed and unsigned integers of one value
      {Value(-1), Value(static_cast<std::uint64_t>(-1)), false},
      {Value(0.5), Value(0.5), true},
      {Value("5"), Value(5), false},
      {Value(nullptr), Value(false), false},
      {Value::array({1, 2}), Value::array({1, 2}), true},
      {Value::array({1, 2}), Value::array({2, 1}), false},
      {Value::array({1, 2}), Value::array({1.0, 2}), false},
      {Value::object({{"a", 1}}), Value::object({{"a", 1}}), true},
      {Value::object({{"a", 1}}), Value::object({{"a", 1.0}}), false},
      {Value::object({{"a", 1}}), Value::object({{"b", 1}}), false},
      {Value::object(), Value::array(), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::json_equal(c.a, c.b), c.equal) << c.a.dump() << " vs " << c.b.dump();
    // Swapping the sides must not change the answer, which matters where the two values are of
    // different kinds.
    EXPECT_EQ(json::json_equal(c.b, c.a), c.equal);
  }
}
