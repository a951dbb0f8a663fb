// The strict reader against small records of its own, so that its rules are
// pinned down apart from any one record of the application.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quorvel/core/json.hpp"
#include "quorvel/core/json_read.hpp"

namespace json = quorvel::core::json;
using json::StructShape;
using json::TextSource;
using json::Value;
using json::ValueSource;

namespace {

// Both id and title have to come from the text. A text may leave out show_as, and "tab" then
// stands, because read_page writes that field only when the reader hands it index 2.
struct Page {
  std::string id;
  std::string title;
  std::string show_as = "tab";
};
// The order here is a contract: a key's position is the index read_page receives and also its
// place in the array form. In ["p1","Main","popup"] the third element therefore lands in show_as.
// Moving a key means changing the switch in read_page and the mask below as well.
constexpr std::string_view kPageKeys[] = {"id", "title", "show_as"};
// Bit i of the mask marks key i as required. 0b011 demands id and title, so ["p1","Main"] is
// accepted while ["p1"] fails as too short. The shape's name appears in messages such as "expected
// struct ToolPage".
constexpr StructShape kPage{"ToolPage", kPageKeys, 0b011};

// The two widths differ on purpose of the checks below: 256 is refused for col, while 300 is
// accepted for row and 65536 is not.
struct Rect {
  std::uint8_t col = 0;
  std::uint16_t row = 0;
};
constexpr std::string_view kRectKeys[] = {"col", "row"};
constexpr StructShape kRect{"WidgetGridRect", kRectKeys, 0b11};

// The enumerators must stay in the order of kModes, because read_holder casts an index into that
// table straight to a Mode.
enum class Mode { Draft, Committed };
constexpr std::string_view kModes[] = {"Draft", "Committed"};
// Three names bring out the "expected one of ..." wording of the message. A table of two, such as
// kModes, gives "expected `Draft` or `Committed`" instead.
constexpr std::string_view kTiers[] = {"Flash", "Project", "Archived"};

// Gathers the kinds of member a record can have, so one record reaches the different read calls of
// a source. The starting values are what remains when a text names nothing but page.
struct Holder {
  Page page;
  std::vector<std::string> tags;
  Value props;
  Rect grid;
  bool flag = false;
  std::optional<std::string> note;
  Mode mode = Mode::Draft;
  std::uint64_t index = 0;
};
constexpr std::string_view kHolderKeys[] = {"page", "tags", "props", "grid", "flag", "note", "mode", "index"};
// Only bit 0 is set, so page is the single required key. The tests can then write
// {"page":["p","t"]} and add just the member they are about.
constexpr StructShape kHolder{"Holder", kHolderKeys, 0b1};

// Templated on the source so that the same code runs over raw text and over an already parsed
// value; the tests then compare the errors of the two.
template <class Src>
bool read_page(Src& src, Page& p) {
  // The reader matches keys or array places against the shape and calls back with the index. A
  // false return means the source already holds the error, so the callback passes it on and adds
  // nothing.
  return src.read_struct(kPage, [&](std::size_t i) {
    switch (i) {
      case 0: return src.read_string(p.id);
      case 1: return src.read_string(p.title);
      default: return src.read_string(p.show_as);
    }
  });
}

template <class Src>
bool read_rect(Src& src, Rect& r) {
  return src.read_struct(kRect, [&](std::size_t i) {
    // The last argument names the type in the message, and the limit follows the field: col given
    // 256 yields "invalid value: integer `256`, expected u8". A value with a fraction part, even
    // 1.0, is refused as a wrong type and not as a value out of range.
    return i == 0 ? json::read_uint(src, r.col, json::kU8) : json::read_uint(src, r.row, json::kU16);
  });
}

template <class Src>
bool read_holder(Src& src, Holder& h) {
  // The indexes follow kHolderKeys. For text the members are met in the order written, for a
  // parsed value in ascending key order, so which of two errors is reported depends on the source.
  return src.read_struct(kHolder, [&](std::size_t i) {
    switch (i) {
      case 0: return read_page(src, h.page);
      case 1:
        // The callback reads one element and appends it. With ["a",2] the first element is already
        // in tags when the second fails, so after an error the holder may be partly filled and is
        // not to be used.
        return src.read_list([&] {
          std::string t;
          if (!src.read_string(t)) return false;
          h.tags.push_back(std::move(t));
          return true;
        });
      case 2: return src.read_value(h.props);
      case 3: return read_rect(src, h.grid);
      case 4: return src.read_bool(h.flag);
      // Here null is a valid value and leaves the read successful, unlike read_string, which
      // refuses null. Anything else that is not a string still fails with "expected a string".
      case 5: return src.read_optional_string(h.note);
      case 6: {
        std::size_t m = 0;
        // Accepts the bare name or an object with that name as its one key and null as the value:
        // "Committed" and {"Committed":null} both give m = 1. Names are matched by exact case, so
        // "draft" is unknown.
        if (!src.read_unit_enum(kModes, m)) return false;
        // The cast relies on m being a position in kModes, which the successful read above
        // guarantees.
        h.mode = static_cast<Mode>(m);
        return true;
      }
      // The field is already 64 bits wide, so the maximum is passed directly. 18446744073709551615
      // fits; one more no longer reads as an integer and is reported as a floating point number of
      // the wrong type.
      default: return src.read_unsigned(h.index, UINT64_MAX, json::kU64);
    }
  });
}

// Folds success and failure into one string, so a table row needs just one expected text. Success
// is "ok", which no expected error equals.
std::string text_error(std::string_view text) {
  TextSource src(text);
  Holder h;
  // The call to finish comes after the record, since a complete record may still be followed by
  // stray characters. It is skipped when the read failed, which leaves the first error in place.
  if (read_holder(src, h) && src.finish()) return "ok";
  return src.error_text();
}

// The same steps as text_error, with the smaller record at the top level, so that columns in the
// expected errors stay short and easy to count.
std::string page_error(std::string_view text) {
  TextSource src(text);
  Page p;
  if (read_page(src, p) && src.finish()) return "ok";
  return src.error_text();
}

// Parses first and then reads the record from the value. The parse has already consumed the whole
// text, so no finish step follows, and the errors of this second stage carry no line or column.
std::string value_error(std::string_view text) {
  auto v = json::parse(text);
  // The prefix keeps a syntax error of the table's own text apart from an error of the record
  // reader.
  if (!v) return "parse: " + v.error().message();
  ValueSource src(*v);
  Holder h;
  if (read_holder(src, h)) return "ok";
  return src.error_text();
}

// Writes depth openings and then depth closings, so nested(2, "[", "]") is [[]]. With
// one-character openings the k-th level begins at column k, which the depth test relies on.
std::string nested(int depth, const char* open, const char* close) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += open;
  for (int i = 0; i < depth; ++i) s += close;
  return s;
}

}  // namespace

// Pins both the wording and the place of each error. The column is that of the last character the
// reader had taken in, or of the one it rejected: in {"id":5 the 5 is column 7, while for
// {"id":[1] the bracket at column 7 is not yet consumed and the error says 6.
TEST(JsonTextReader, RecordErrorsAndPositions) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {R"({"id":"p1","title":"Main"})", "ok"},
      {R"({"id":"p1","title":"Main"}x)", "trailing characters at line 1 column 27"},
      {"{\"id\":\"p1\",\"title\":\"Main\"}\n  \r\t", "ok"},
      {R"({"id":"p1"})", "missing field `title` at line 1 column 11"},
      {R"({})", "missing field `id` at line 1 column 2"},
      {R"({"id":"a","id":"b","title":"t"})", "duplicate field `id` at line 1 column 14"},
      {R"({"id":5,"title":"t"})", "invalid type: integer `5`, expected a string at line 1 column 7"},
      {R"({"id":null,"title":"t"})", "invalid type: null, expected a string at line 1 column 10"},
      {R"({"id":[1],"title":"t"})", "invalid type: sequence, expected a string at line 1 column 6"},
      {R"({"id":"p","title":"t","show_as":-1.5})",
       "invalid type: floating point `-1.5`, expected a string at line 1 column 36"},
      {R"({"id":"p","title":"t","show_as":"a\"b"})", "ok"},
      {R"(["p1"])", "invalid length 1, expected struct ToolPage with 3 elements at line 1 column 6"},
      {R"([])", "invalid length 0, expected struct ToolPage with 3 elements at line 1 column 2"},
      {R"(["p1","Main"])", "ok"},
      {R"(["a","b","c","d"])", "trailing characters at line 1 column 14"},
      {R"(["a","b",])", "trailing comma at line 1 column 10"},
      {R"(["a" "b"])", "expected `,` or `]` at line 1 column 6"},
      {"\"p\"", "invalid type: string \"p\", expected struct ToolPage at line 1 column 3"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{\"id\":\"p1\"", "EOF while parsing an object at line 1 column 10"},
      {"{\"id\" \"p1\"}", "expected `:` at line 1 column 7"},
      {"{\"id\":\"p1\",}", "trailing comma at line 1 column 12"},
      {"{\"id\":\"p1\" \"title\":\"t\"}", "expected `,` or `}` at line 1 column 12"},
      {"{id:1}", "key must be a string at line 1 column 2"},
      {"{\n  \"id\": 5\n}", "invalid type: integer `5`, expected a string at line 2 column 9"},
      {"\xef\xbb\xbf{}", "expected value at line 1 column 1"},
      {R"({"id":"a\u00e9\ud83d\ude00","title":"t"})", "ok"},
      {R"({"id":"a\x","title":"t"})", "invalid escape at line 1 column 10"},
      {"{\"id\":\"a\x01\",\"title\":\"t\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 9"},
      {"{\"id\":\"a\xff\",\"title\":\"t\"}", "invalid unicode code point at line 1 column 9"},
      {R"({"id":"p1","title":"t","other":{"deep":[1,2,{"x":nul}]}})", "expected ident at line 1 column 53"},
      // Unknown keys are skipped whatever they hold, and may repeat.
      {R"({"x":[1,{"y":null}],"id":"p1","x":true,"title":"t"})", "ok"},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the streamed text tells which row it
  // was.
  for (const auto& c : cases) EXPECT_EQ(page_error(c.text), c.error) << c.text;
}

TEST(JsonTextReader, MemberKinds) {
  struct Case {
    std::string text;
    std::string error;
  };
  // The prefix {"page":["p","t"] takes 17 columns and the comma is the 18th, so the next key
  // starts at column 19. For "grid":{"col":256 that puts the last digit at column 35. A minus
  // before zero makes a floating point number, since an integer cannot hold -0.
  const Case cases[] = {
      {R"({"page":["p","t"]})", "ok"},
      {R"({"page":["p","t"],"grid":{"col":256,"row":1}})",
       "invalid value: integer `256`, expected u8 at line 1 column 35"},
      {R"({"page":["p","t"],"grid":{"col":-1,"row":1}})",
       "invalid value: integer `-1`, expected u8 at line 1 column 34"},
      {R"({"page":["p","t"],"grid":{"col":1.0,"row":1}})",
       "invalid type: floating point `1.0`, expected u8 at line 1 column 35"},
      {R"({"page":["p","t"],"grid":{"col":"1","row":1}})",
       "invalid type: string \"1\", expected u8 at line 1 column 35"},
      {R"({"page":["p","t"],"grid":{"col":0,"row":300}})", "ok"},
      {R"({"page":["p","t"],"grid":{"col":0,"row":65536}})",
       "invalid value: integer `65536`, expected u16 at line 1 column 45"},
      {R"({"page":["p","t"],"index":18446744073709551615})", "ok"},
      {R"({"page":["p","t"],"index":18446744073709551616})",
       "invalid type: floating point `18446744073709552000.0`, expected u64 at line 1 column 46"},
      {R"({"page":["p","t"],"index":-0})", "invalid type: floating point `-0.0`, expected u64 at line 1 column 28"},
      {R"({"page":["p","t"],"index":01})", "invalid number at line 1 column 28"},
      {R"({"page":["p","t"],"flag":1})", "invalid type: integer `1`, expected a boolean at line 1 column 26"},
      {R"({"page":["p","t"],"flag":"true"})",
       "invalid type: string \"true\", expected a boolean at line 1 column 31"},
      {R"({"page":["p","t"],"tags":null})", "invalid type: null, expected a sequence at line 1 column 29"},
      {R"({"page":["p","t"],"tags":["a",2]})", "invalid type: integer `2`, expected a string at line 1 column 31"},
      {R"({"page":["p","t"],"note":null,"props":{"b":1,"a":[true]}})", "ok"},
      {R"({"page":["p","t"],"note":7})", "invalid type: integer `7`, expected a string at line 1 column 26"},
      {R"({"page":["p","t"],"mode":"Committed"})", "ok"},
      {R"({"page":["p","t"],"mode":{"Committed":null}})", "ok"},
      {R"({"page":["p","t"],"mode":"draft"})",
       "unknown variant `draft`, expected `Draft` or `Committed` at line 1 column 32"},
      {R"({"page":["p","t"],"mode":{"Draft":5}})", "invalid type: integer `5`, expected unit at line 1 column 35"},
      {R"({"page":["p","t"],"mode":{}})", "expected value at line 1 column 27"},
      {R"({"page":["p","t"],"mode":{"Draft":null,"x":null}})", "expected value at line 1 column 38"},
      {R"({"page":["p","t"],"mode":5})", "expected value at line 1 column 26"},
      // The first error of a member wins over the record's own checks.
      {R"({"page":{"id":1}})", "invalid type: integer `1`, expected a string at line 1 column 15"},
      {R"({"page":{"id":"p"}})", "missing field `title` at line 1 column 18"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_error(c.text), c.error) << c.text;
}

TEST(JsonTextReader, DepthLimitAtItsEdge) {
  // The record takes one level; its props may hold 126 more.
  const std::string ok = "{\"page\":[\"p\",\"t\"],\"props\":" + nested(126, "[", "]") + "}";
  // One level for the record and 126 for props make 127, the deepest nesting accepted. The array
  // of page has closed by then and no longer counts, so the limit is on open levels and not on a
  // running total.
  EXPECT_EQ(text_error(ok), "ok");
  const std::string deep = "{\"page\":[\"p\",\"t\"],\"props\":" + nested(127, "[", "]") + "}";
  // The 127th bracket of props is the 128th level.
  EXPECT_EQ(text_error(deep), "recursion limit exceeded at line 1 column " + std::to_string(26 + 127));

  // With no record around it, a free value may use the whole 127 levels itself.
  EXPECT_TRUE(json::parse(nested(127, "[", "]")));
  auto too_deep = json::parse(nested(128, "[", "]"));
  ASSERT_FALSE(too_deep);
  // The error comes at the opening bracket that goes too deep, the 128th character, before any
  // closing bracket is read.
  EXPECT_EQ(too_deep.error().message(), "recursion limit exceeded at line 1 column 128");
  EXPECT_EQ(too_deep.error().kind(), quorvel::core::CoreError::Kind::Validation);
  EXPECT_FALSE(json::parse(nested(128, "{\"a\":", "}")));
  // Skipped members do not count.
  const std::string skipped = "{\"page\":[\"p\",\"t\"],\"zz\":" + nested(500, "[", "]") + "}";
  EXPECT_EQ(text_error(skipped), "ok");
}

TEST(JsonTextReader, ReadsValues) {
  TextSource src(R"({"page":["p1","Main","popup"],"tags":["a","b"],"props":{"b":1,"a":-2,"c":1.5,"a":3},
                   "grid":[3,300],"flag":true,"note":"n","mode":"Committed","index":7})");
  Holder h;
  // ASSERT stops the test here on failure, because the checks below would otherwise look at a
  // partly filled holder. The text spans two lines, so it also covers white space between members.
  ASSERT_TRUE(read_holder(src, h) && src.finish()) << src.error_text();
  EXPECT_EQ(h.page.show_as, "popup");
  EXPECT_EQ(h.tags, (std::vector<std::string>{"a", "b"}));
  // The last of two members with one key is kept; keys come out sorted.
  EXPECT_EQ(*json::to_text(h.props), R"({"a":3,"b":1,"c":1.5})");
  // The grid was given as an array, so 3 and 300 reached col and row by place alone. The value 300
  // would not fit col, which shows the two were not swapped.
  EXPECT_EQ(h.grid.col, 3);
  EXPECT_EQ(h.grid.row, 300);
  EXPECT_TRUE(h.flag);
  EXPECT_EQ(h.note, "n");
  EXPECT_EQ(h.mode, Mode::Committed);
  EXPECT_EQ(h.index, 7U);
}

// Runs the record readers over parsed values, where some faults are worded differently than in
// text: a fourth element of page is a length error here and "trailing characters" there, and a
// mode of 3 names the kinds expected.
TEST(JsonValueReader, ErrorsWithoutPositions) {
  struct Case {
    std::string text;
    std::string error;
  };
  // The whole array is at hand, so its real length can be named: four elements give "invalid
  // length 4". An object for mode must have exactly one key, and both the empty one and the one
  // with two keys get the same message.
  const Case cases[] = {
      {R"({"page":["p","t"]})", "ok"},
      {R"({})", "missing field `page`"},
      {R"([])", "invalid length 0, expected struct Holder with 8 elements"},
      {R"({"page":["p"]})", "invalid length 1, expected struct ToolPage with 3 elements"},
      {R"({"page":["a","b","c","d"]})", "invalid length 4, expected fewer elements in array"},
      {R"({"page":{"id":"p"}})", "missing field `title`"},
      {R"("x")", "invalid type: string \"x\", expected struct Holder"},
      // Members are met in ascending key order: grid's error comes before page's.
      {R"({"page":{"id":5},"grid":{"col":256,"row":0}})", "invalid value: integer `256`, expected u8"},
      {R"({"page":["p","t"],"grid":{"col":1.5,"row":0}})", "invalid type: floating point `1.5`, expected u8"},
      {R"({"page":["p","t"],"index":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"page":["p","t"],"mode":"draft"})", "unknown variant `draft`, expected `Draft` or `Committed`"},
      {R"({"page":["p","t"],"mode":{}})", "invalid value: map, expected map with a single key"},
      {R"({"page":["p","t"],"mode":{"Draft":null,"Committed":null}})", "invalid value: map, expected map with a single key"},
      {R"({"page":["p","t"],"mode":{"Committed":0}})", "invalid type: integer `0`, expected unit"},
      {R"({"page":["p","t"],"mode":3})", "invalid type: integer `3`, expected string or map"},
      {R"({"page":["p","t"],"mode":{"Committed":null}})", "ok"},
      {R"({"page":["p","t"],"flag":null})", "invalid type: null, expected a boolean"},
      {R"({"page":["p","t"],"tags":{}})", "invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases) EXPECT_EQ(value_error(c.text), c.error) << c.text;

  // Called directly because the tiers belong to no record here; this is the one check of the
  // wording for more than two names.
  EXPECT_EQ(json::unknown_variant_message("flash", kTiers),
            "unknown variant `flash`, expected one of `Flash`, `Project`, `Archived`");
}

TEST(JsonParse, FreeValues) {
  struct Case {
    std::string text;
    std::string result;  // the compact text written back, or the error
  };
  const Case cases[] = {
      {"  {\"b\":[1,-2,3.5,1e400e],\"a\":null} ", "number out of range at line 1 column 22"},
      {"{\"b\":[1,-2,3.5,1E2,-0],\"a\":null}", R"({"a":null,"b":[1,-2,3.5,100.0,-0.0]})"},
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "1.8446744073709552e19"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"1e400", "number out of range at line 1 column 5"},
      {"1e-400", "0.0"},
      {"1E-400", "0.0"},
      {"-1E-400", "-0.0"},
      {"1E+400", "number out of range at line 1 column 6"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1,\"a\":2}", R"({"a":2})"},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\u00\"", "EOF while parsing a string at line 1 column 6"},
      {"\"\\u00zz\"", "invalid escape at line 1 column 6"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"\"\\/\\b\\f\\n\\r\\t\"", "\"/\\b\\f\\n\\r\\t\""},
      // Keys out of order and repeated, the later value kept whatever its kind.
      {R"({"b":1,"d":{"x":1},"a":2,"d":[3],"c":4,"b":{"y":5}})", R"({"a":2,"b":{"y":5},"c":4,"d":[3]})"},
      // Long texts: what ends a plain run at every place of a 16-byte block.
      {"\"0123456789abcdef0123456789\\n\\\"\u00e9x\"", "\"0123456789abcdef0123456789\\n\\\"\u00e9x\""},
      {"\"0123456789abcdef\u00e9\"", "\"0123456789abcdef\u00e9\""},
      {"\"0123456789abcde\u00e9\"", "\"0123456789abcde\u00e9\""},
      {"\"0123456789abcdef0123\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 22"},
      {"\"0123456789abcdef01234\xff\"", "invalid unicode code point at line 1 column 23"},
      {"\"0123456789abcdef0123456789", "EOF while parsing a string at line 1 column 27"},
      // A plain start, then an escape or a fault.
      {"\"\\nx\"", "\"\\nx\""},
      {"\"\u00e9\\t\"", "\"\u00e9\\t\""},
      {"\"ab\u00e9\xff\"", "invalid unicode code point at line 1 column 6"},
      {"\"ab\u00e9", "EOF while parsing a string at line 1 column 5"},
      {"[\"ab\u00e9\",\"", "EOF while parsing a string at line 1 column 9"},
      // Decimals with up to 15 digits, and past them.
      {"[0.1,0.07,12.5,-0.0,-1.25,0.000001,123456789012345.6,0.30000000000000004,99999999999999.9]",
       "[0.1,0.07,12.5,-0.0,-1.25,1e-6,123456789012345.6,0.30000000000000004,99999999999999.9]"},
      {"[1.0000000000000002,2.2250738585072014e-308,4.9e-324,1.7976931348623157e308]",
       "[1.0000000000000002,2.2250738585072014e-308,5e-324,1.7976931348623157e308]"},
  };
  for (const auto& c : cases) {
    auto v = json::parse(c.text);
    // Parsed text is written back in compact form with sorted keys, so one string comparison
    // covers structure, values and number formatting. On failure the error message takes its
    // place.
    const std::string got = v ? *json::to_text(*v) : v.error().message();
    EXPECT_EQ(got, c.result) << c.text;
  }
}

// A stored file that names a key twice holds two values where one shows:
// read for keeping, it is refused at the second key, at any depth, while
// the same key in two objects is no repeat.
TEST(JsonParse, RepeatedKeysAreRefusedWhenAsked) {
  struct Case {
    std::string text;
    std::string result;  // the compact text written back, or the error
  };
  const Case cases[] = {
      {"{\"expenses\": [{\"id\": \"a\"}],\n \"expenses\": []}", "duplicate key `expenses` at line 2 column 13"},
      {R"({"rows":[{"id":"a","amount":1,"amount":2}]})", "duplicate key `amount` at line 1 column 39"},
      {R"({"a":{"x":{"y":1,"y":1}}})", "duplicate key `y` at line 1 column 21"},
      {R"({"b":1,"a":2,"b":1})", "duplicate key `b` at line 1 column 17"},
      {R"({"rows":[{"id":"a"},{"id":"b"}],"id":"c"})", R"({"id":"c","rows":[{"id":"a"},{"id":"b"}]})"},
      {R"({"\u0061":1,"a":2})", "duplicate key `a` at line 1 column 16"},
  };
  for (const auto& c : cases) {
    // Refusal has to be asked for by this argument; the call without it, further down, accepts the
    // same text.
    auto v = json::parse(c.text, json::RepeatedKeys::Refused);
    const std::string got = v ? *json::to_text(*v) : v.error().message();
    EXPECT_EQ(got, c.result) << c.text;
    // Read for a peer, the last member stands.
    EXPECT_TRUE(json::parse(c.text).has_value()) << c.text;
  }
}

// Rows of one array mostly share their keys; each object still has exactly
// the members its own text gives, whatever the rows before it had.
TEST(JsonParse, EachObjectOfAnArrayHasItsOwnMembers) {
  // Two rows with equal keys come first, so the row under test follows an established pattern. The
  // text ends in a comma and therefore needs another row after it.
  const std::string two = R"({"a":1,"b":"x"},{"a":2,"b":"y"},)";
  struct Case {
    std::string text;
    std::string result;  // the compact text written back, or the error
  };
  // The opening bracket and the two rows take 33 bytes, so the third row starts at column 34. In
  // {"a":3,"b":x} the x is its twelfth byte, hence column 45. Expected results list keys in sorted
  // order even where a row gives them the other way round.
  const Case cases[] = {
      {"[" + two + R"({"a":3,"b":"z"},{"a":4,"b":"w"}])",
       R"([{"a":1,"b":"x"},{"a":2,"b":"y"},{"a":3,"b":"z"},{"a":4,"b":"w"}])"},
      // Fewer keys, at the end and at the start.
      {"[" + two + R"({"a":3},{"a":4,"b":"w"}])", R"([{"a":1,"b":"x"},{"a":2,"b":"y"},{"a":3},{"a":4,"b":"w"}])"},
      {"[" + two + R"({"b":"z"}])", R"([{"a":1,"b":"x"},{"a":2,"b":"y"},{"b":"z"}])"},
      {"[" + two + R"({}])", R"([{"a":1,"b":"x"},{"a":2,"b":"y"},{}])"},
      // More keys, another key, the keys in another order.
      {"[" + two + R"({"a":3,"b":"z","c":null}])", R"([{"a":1,"b":"x"},{"a":2,"b":"y"},{"a":3,"b":"z","c":null}])"},
      {"[" + two + R"({"a":3,"c":"z"}])", R"([{"a":1,"b":"x"},{"a":2,"b":"y"},{"a":3,"c":"z"}])"},
      {"[" + two + R"({"b":"z","a":3}])", R"([{"a":1,"b":"x"},{"a":2,"b":"y"},{"a":3,"b":"z"}])"},
      {"[" + two + R"({"0":3,"a":1,"b":"z"}])", R"([{"a":1,"b":"x"},{"a":2,"b":"y"},{"0":3,"a":1,"b":"z"}])"},
      // A repeated key: its last value, wherever it repeats.
      {"[" + two + R"({"a":3,"a":5,"b":"z"}])", R"([{"a":1,"b":"x"},{"a":2,"b":"y"},{"a":5,"b":"z"}])"},
      {"[" + two + R"({"a":3,"b":"z","a":[6]}])", R"([{"a":1,"b":"x"},{"a":2,"b":"y"},{"a":[6],"b":"z"}])"},
      {"[" + two + R"({"a":3,"b":"z","b":{"q":1}}])", R"([{"a":1,"b":"x"},{"a":2,"b":"y"},{"a":3,"b":{"q":1}}])"},
      // Every kind of value in a row that follows the others, and rows
      // nested in rows.
      {R"([{"k":[{"m":1},{"m":2},{"m":3}]},{"k":[{"m":4},{"m":5},{"n":6}]},{"k":[{"m":7},{"m":8},{"m":9}]}])",
       R"([{"k":[{"m":1},{"m":2},{"m":3}]},{"k":[{"m":4},{"m":5},{"n":6}]},{"k":[{"m":7},{"m":8},{"m":9}]}])"},
      {"[" + two + R"({"a":"q\"\u00e9\\","b":true},{"a":-1.5,"b":false},{"a":null,"b":[]},{"a":{},"b":-7}])",
       R"([{"a":1,"b":"x"},{"a":2,"b":"y"},{"a":"q\"é\\","b":true},{"a":-1.5,"b":false},{"a":null,"b":[]},{"a":{},"b":-7}])"},
      // After rows of other keys, the rows of the first keys again.
      {"[" + two + R"({"c":1},{"c":2},{"c":3},{"a":3,"b":"z"},{"a":4,"b":"w"},{"a":5,"b":"v"}])",
       R"([{"a":1,"b":"x"},{"a":2,"b":"y"},{"c":1},{"c":2},{"c":3},{"a":3,"b":"z"},{"a":4,"b":"w"},{"a":5,"b":"v"}])"},
      // Faults inside a row that follows the others are where they were.
      {"[" + two + R"({"a":3,"b":x}])", "expected value at line 1 column 45"},
      {"[" + two + R"({"a":3,}])", "trailing comma at line 1 column 41"},
      {"[" + two + R"({"a":3,"b":"z")", "EOF while parsing an object at line 1 column 47"},
  };
  for (const auto& c : cases) {
    auto v = json::parse(c.text);
    const std::string got = v ? *json::to_text(*v) : v.error().message();
    EXPECT_EQ(got, c.result) << c.text;
  }
}

// Each array is gathered apart from the arrays around it and then made at its
// own length: elements of nested arrays, of arrays in rows and of arrays
// after a failed read all stay with their own array.
TEST(JsonParse, ArraysHoldTheirOwnElements) {
  // Writes the numbers from 0 to count - 1, each with a comma, and then last, which must close the
  // array. numbers(3, "x]") is [0,1,2,x], a fault behind three good elements.
  const auto numbers = [](int count, std::string_view last) {
    std::string text = "[";
    for (int i = 0; i < count; ++i) text += std::to_string(i) + ",";
    text += last;
    return text;
  };
  // Longer than what a read keeps for the next one.
  const std::string very_many = numbers(40000, "40000]");
  // Many short arrays inside rows, some of them empty: row 5 is {"a":[5],"b":[[],[5]]}. An element
  // that strayed into a neighbouring array would change the text written back. The final {} takes
  // up the comma left by the loop.
  std::string rows_of_arrays = "[";
  for (int i = 0; i < 20000; ++i)
    rows_of_arrays += "{\"a\":[" + std::to_string(i) + "],\"b\":[[],[" + std::to_string(i) + "]]},";
  rows_of_arrays += "{}]";
  // The text ends in x], so the faulty x stands at its size minus one, which is the column the
  // table expects.
  const std::string error_at_end = numbers(5000, "x]");
  struct Case {
    std::string text;
    std::string result;  // the compact text written back, or the error
  };
  // The long texts are already compact with sorted keys, so they serve as their own expected
  // results.
  const Case cases[] = {
      {"[]", "[]"},
      {"[7]", "[7]"},
      {"[1,\"two\",null,true,{},[]]", "[1,\"two\",null,true,{},[]]"},
      {very_many, very_many},
      {rows_of_arrays, rows_of_arrays},
      {"[[],[[]],[1,[2,[3,[]]],4],[[5],6]]", "[[],[[]],[1,[2,[3,[]]],4],[[5],6]]"},
      {R"({"a":[1,2],"b":[[3],{"c":[4,[5]]}],"d":[]})", R"({"a":[1,2],"b":[[3],{"c":[4,[5]]}],"d":[]})"},
      // A repeated key holding arrays: the last one, whole.
      {R"({"a":[1,2,3],"b":[4],"a":[5,[6]]})", R"({"a":[5,[6]],"b":[4]})"},
      {R"([{"a":[1],"a":[2,3]},{"a":[4]}])", R"([{"a":[2,3]},{"a":[4]}])"},
      // Faults inside arrays, deep in a long one too, where they were.
      {error_at_end, "expected value at line 1 column " + std::to_string(error_at_end.size() - 1)},
      {"[1,[2,[3,]]]", "trailing comma at line 1 column 10"},
      {"[{\"a\":[1,2}]", "expected `,` or `]` at line 1 column 11"},
      {"[[1,2],[3", "EOF while parsing a list at line 1 column 9"},
      // Read after the faults above: nothing of them is left over.
      {"[[8],9]", "[[8],9]"},
  };
  // The order of the rows matters: the last one is read after several failed reads and would show
  // elements left behind by them.
  for (const auto& c : cases) {
    auto v = json::parse(c.text);
    const std::string got = v ? *json::to_text(*v) : v.error().message();
    // Only the start of the text labels a failure, since some of these texts run to many thousands
    // of elements.
    EXPECT_EQ(got, c.result) << c.text.substr(0, 80);
  }
  // A record whose free value is an array, with fields after it.
  TextSource src(R"({"page":{"id":"p","title":"T"},"props":[1,[2],{"x":[3]}],"grid":[1,2],"flag":true})");
  Holder h;
  ASSERT_TRUE(read_holder(src, h) && src.finish()) << src.error_text();
  // That grid and flag were read after props shows that the free value stopped at its own closing
  // bracket and left the source at the next member.
  EXPECT_EQ(*json::to_text(h.props), R"([1,[2],{"x":[3]}])");
}
