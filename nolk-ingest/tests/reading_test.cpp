// The reading record: what a reader's answer may hold, what refuses it, and
// the two written forms.

#include "quorvel/ingest/reading.hpp"

#include <gtest/gtest.h>

#include "quorvel/testing/support.hpp"

namespace quorvel::ingest {
namespace {

namespace json = core::json;

// Checks how a JSON answer becomes a Reading and how a Reading is written out again.
// reading_from_value gives a full record or one error; reading_to_json writes the fields in the
// record's own order, while reading_to_value gives a free value with sorted keys. Whole strings
// are compared, so a changed default, field order or error wording fails here. The last test fills
// in notices alone and checks what reading_was_cut and left_out_notices conclude from them.
json::Value parse(std::string_view text) {
  return json::parse(text).value();
}

// The error is touched only when the expectation fails, because gtest evaluates a streamed message
// only then. The empty string returned for a refused reading makes the caller's comparison fail
// too, without dereferencing a missing value.
std::string written(const core::Result<Reading>& reading) {
  EXPECT_TRUE(reading.has_value()) << reading.error().message();
  if (!reading) return "";
  return reading_to_json(*reading).value();
}

// The twelve fields stand in the same order as the places of the array form, so this string also
// serves as the key to the array cases below.
constexpr std::string_view kDefaultReading =
    R"({"status":"","text":"","kind":"","family":"","label":"","mime":"","meta":{},"notices":[],"stats":null,)"
    R"("parts":[],"uses":[],"readers":""})";

TEST(Reading, WhatReadsAndHowItIsWrittenBack) {
  struct Case {
    std::string_view given;
    std::string_view written;
  };
  // The size 18446744073709551615 is 2^64 - 1, the largest a u64 holds. It comes back digit for
  // digit, so sizes pass through neither a double nor a signed number.
  const Case cases[] = {
      {"{}", kDefaultReading},
      // Null is every field's default; keys the record does not have are
      // dropped at both levels.
      {R"({"status":null,"text":null,"meta":null,"notices":null,"parts":null,"uses":null,"stats":null,"x":1})",
       kDefaultReading},
      {R"({"status":"ok","text":"Total 42","parts":[{"address":"a#1","extra":true},{"name":"n","size":null}]})",
       R"({"status":"ok","text":"Total 42","kind":"","family":"","label":"","mime":"","meta":{},"notices":[],)"
       R"("stats":null,"parts":[{"address":"a#1","name":"","size":0},{"address":"","name":"n","size":0}],)"
       R"("uses":[],"readers":""})"},
      // The array form takes the fields in order; missing ones default.
      {R"(["ok","text"])",
       R"({"status":"ok","text":"text","kind":"","family":"","label":"","mime":"","meta":{},"notices":[],)"
       R"("stats":null,"parts":[],"uses":[],"readers":""})"},
      {R"(["ok","t","pdf","document","PDF","application/pdf",{"z":1,"a":[true]},["n"],[1,"two"],)"
       R"([["p#1","inside.txt",18446744073709551615]],["u"],"r"])",
       R"({"status":"ok","text":"t","kind":"pdf","family":"document","label":"PDF","mime":"application/pdf",)"
       R"("meta":{"a":[true],"z":1},"notices":["n"],"stats":[1,"two"],)"
       R"("parts":[{"address":"p#1","name":"inside.txt","size":18446744073709551615}],"uses":["u"],"readers":"r"})"},
      // Statistics are carried whatever they are.
      {R"({"stats":"many"})",
       R"({"status":"","text":"","kind":"","family":"","label":"","mime":"","meta":{},"notices":[],)"
       R"("stats":"many","parts":[],"uses":[],"readers":""})"},
  };
  for (const Case& c : cases) EXPECT_EQ(written(reading_from_value(parse(c.given))), c.written) << c.given;
}

TEST(Reading, AWrongTypeAnywhereRefusesTheWholeReading) {
  struct Case {
    std::string_view given;
    std::string_view error;
  };
  // Null is a default only as the value of a field; as an element of a list it is refused. A size
  // of 1e3 is refused although it is a whole number, because that spelling parses as floating
  // point. Of the two lists of thirteen, the first fails on the type of its first element, and
  // only the second, whose first twelve places are all valid, gets as far as the length check.
  const Case cases[] = {
      {R"("ok")", "invalid type: string \"ok\", expected struct Reading"},
      {R"({"text":5})", "invalid type: integer `5`, expected a string"},
      {R"({"meta":[]})", "invalid type: sequence, expected a map"},
      {R"({"notices":[null]})", "invalid type: null, expected a string"},
      {R"({"notices":["a",3]})", "invalid type: integer `3`, expected a string"},
      {R"({"uses":"u"})", "invalid type: string \"u\", expected a sequence"},
      {R"({"parts":[null]})", "invalid type: null, expected struct ReadingPart"},
      {R"({"parts":[7]})", "invalid type: integer `7`, expected struct ReadingPart"},
      {R"({"parts":[{"size":-1}]})", "invalid value: integer `-1`, expected u64"},
      {R"({"parts":[{"size":2.5}]})", "invalid type: floating point `2.5`, expected u64"},
      {R"({"parts":[{"size":1e3}]})", "invalid type: floating point `1000.0`, expected u64"},
      {R"([1,2,3,4,5,6,7,8,9,10,11,12,13])", "invalid type: integer `1`, expected a string"},
      {R"(["","","","","","",{},[],null,[],[],"",""])", "invalid length 13, expected fewer elements in array"},
      {R"({"parts":[["a","b","7","extra"]]})", "invalid type: string \"7\", expected u64"},
  };
  for (const Case& c : cases) {
    const auto read = reading_from_value(parse(c.given));
    ASSERT_FALSE(read.has_value()) << c.given;
    // The full wording matters beyond this test: the pool's tests expect the same messages behind
    // "its reading did not parse: ".
    EXPECT_EQ(read.error().message(), c.error) << c.given;
  }
}

TEST(Reading, MetaIsWrittenInKeyOrderWhateverOrderItCameIn) {
  // The two inputs differ in key order at both levels, in meta itself and in the zone object
  // inside it.
  const auto a = reading_from_value(parse(R"({"meta":{"pages":2,"author":"B","zone":{"y":1,"x":2}}})"));
  const auto b = reading_from_value(parse(R"({"meta":{"zone":{"x":2,"y":1},"author":"B","pages":2}})"));
  EXPECT_EQ(written(a), written(b));
  EXPECT_NE(written(a).find(R"("meta":{"author":"B","pages":2,"zone":{"x":2,"y":1}})"), std::string::npos);
  // The value form holds the same, its keys sorted as every free value's.
  EXPECT_EQ(json::to_text(reading_to_value(*a)).value(),
            R"({"family":"","kind":"","label":"","meta":{"author":"B","pages":2,"zone":{"x":2,"y":1}},"mime":"",)"
            R"("notices":[],"parts":[],"readers":"","stats":null,"status":"","text":"","uses":[]})");
}

TEST(Reading, TextThatIsNotUtf8CannotBeWritten) {
  Reading reading;
  // The byte E9 opens a three-byte UTF-8 sequence that never follows. Writing reports a failure
  // and does not put a replacement character in the text.
  reading.text = "caf\xe9";
  EXPECT_FALSE(reading_to_json(reading).has_value());
}

// What the notices say of a reading, on the table the page is tested
// against too: cut short, and which files of it were left out.
TEST(Reading, ItsNoticesSayWhetherItIsAllOfTheFile) {
  const json::Value table =
      json::parse(quorvel::testing::read_file(quorvel::testing::source_path("testing/data/reading-notices.json")))
          .value();
  // A table that came back empty would let the loop below pass without checking anything.
  ASSERT_GT(table["cases"].size(), 5u);
  for (const json::Value& c : table["cases"]) {
    // Everything but the notices keeps its default, so both answers can rest on the notices alone.
    Reading reading;
    for (const json::Value& notice : c["notices"]) reading.notices.push_back(notice.get<std::string>());
    std::vector<std::string> left_out;
    for (const json::Value& notice : c["left_out"]) left_out.push_back(notice.get<std::string>());
    EXPECT_EQ(reading_was_cut(reading), c["cut"].get<bool>()) << json::to_text(c).value();
    EXPECT_EQ(left_out_notices(reading), left_out) << json::to_text(c).value();
  }
}

}  // namespace
}  // namespace quorvel::ingest
