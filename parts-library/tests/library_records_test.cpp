/*
 * Reads library files and options files from text into records, writes records back as JSON, and
 * pins down the exact results. The two readers return either a value or an error whose message
 * ends with a line and column, so the tests check has_value before using the result. Records may
 * be given as objects or as arrays by position, and optional members left out take defaults. The
 * last two tests count table columns by what they hold and write the report of one library file.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <string_view>

#include "quorvel/core/json.hpp"
#include "quorvel/library/records.hpp"

namespace {

using namespace quorvel::library;
namespace json = quorvel::core::json;

std::string parts_doc(std::string_view part) { return std::string(R"({"parts": [)") + std::string(part) + "]}"; }

// Only id, level, name and about are required. In the array form members go by position and a
// missing tail takes its defaults, so four elements suffice where the next test shows three being
// refused.
TEST(LibraryRecords, MinimalPartTakesEveryDefault) {
  for (std::string_view form : {R"({"id": "a.b", "level": "control", "name": "N", "about": "A"})",
                                R"(["a.b", "control", "N", "A"])"}) {
    SCOPED_TRACE(form);
    auto file = read_library_file(parts_doc(form));
    ASSERT_TRUE(file.has_value()) << file.error().message();
    ASSERT_EQ(file->parts.size(), 1U);
    const Part& p = file->parts[0];
    EXPECT_EQ(p.id, "a.b");
    EXPECT_EQ(p.level, "control");
    EXPECT_EQ(p.name, "N");
    EXPECT_EQ(p.about, "A");
    EXPECT_TRUE(p.keywords.empty());
    EXPECT_EQ(p.span, (Span{6, 2}));
    EXPECT_EQ(p.rank, 6);
    EXPECT_EQ(p.reads, "");
    EXPECT_EQ(p.key, "");
    EXPECT_EQ(p.frame, "");
    EXPECT_EQ(p.page_text, "");
    EXPECT_FALSE(p.figure || p.core || p.everyday);
    EXPECT_TRUE(p.parts.empty() && p.pages.empty() && p.options.empty());
  }
}

// Every reading error, with the exact text and position.
TEST(LibraryRecords, ReadingErrorsNameTheFaultAndItsPlace) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  // Columns count from 1. A wrong scalar is reported at its last character: 300 in "span":[12,300]
  // fills columns 75 to 77, hence 77. A missing field is known only once the object closes, so the
  // first case points at the closing brace, column 51. An object or array of the wrong type is
  // reported one column before its opening bracket: in "span":{"w":1} the brace is at 71 and the
  // error at 70. A repeated key is an error at the second key's closing quote, not a silent
  // overwrite.
  const Case cases[] = {
      {R"({"parts":[{"id":"a.b","level":"control","name":"N"}]})", "missing field `about` at line 1 column 51"},
      {R"({"parts":[{"id":"a.b","level":"control","name":"N","about":"A","span":[12,300]}]})",
       "invalid value: integer `300`, expected u8 at line 1 column 77"},
      {R"({"parts":[{"id":"a.b","level":"control","name":"N","about":"A","span":[12]}]})",
       "invalid length 1, expected a tuple of size 2 at line 1 column 74"},
      {R"({"parts":[{"id":"a.b","level":"control","name":"N","about":"A","span":[1,2,3]}]})",
       "trailing characters at line 1 column 76"},
      {R"({"parts":[{"id":"a.b","level":"control","name":"N","about":"A","span":{"w":1}}]})",
       "invalid type: map, expected a tuple of size 2 at line 1 column 70"},
      {R"({"parts":[{"id":"a.b","level":"control","name":"N","about":"A","rank":-1}]})",
       "invalid value: integer `-1`, expected u8 at line 1 column 72"},
      {R"({"parts":[{"id":"a.b","level":"control","name":"N","about":"A","rank":2.5}]})",
       "invalid type: floating point `2.5`, expected u8 at line 1 column 73"},
      {R"({"parts":[{"id":"a.b","level":"control","name":"N","about":"A","key":null}]})",
       "invalid type: null, expected a string at line 1 column 73"},
      {R"({"parts":[{"id":"a.b","level":"control","name":"N","about":"A","core":1}]})",
       "invalid type: integer `1`, expected a boolean at line 1 column 71"},
      {R"({"parts":[["a.b","control","N"]]})", "invalid length 3, expected struct Part with 16 elements at line 1 column 31"},
      {R"({"parts":[["a.b","c","N","A",[],[6,2],6,"","",false,false,false,[],[],[],"",1]]})",
       "trailing characters at line 1 column 77"},
      {R"({"parts":[5]})", "invalid type: integer `5`, expected struct Part at line 1 column 11"},
      {R"({"parts":5})", "invalid type: integer `5`, expected a sequence at line 1 column 10"},
      {R"({"parts":[],"parts":[]})", "duplicate field `parts` at line 1 column 19"},
      {R"({"parts":[]} {})", "trailing characters at line 1 column 14"},
      {R"([[],[],[],{},1])", "trailing characters at line 1 column 14"},
      {R"("x")", "invalid type: string \"x\", expected struct LibraryFile at line 1 column 3"},
      {R"({"pages":[]})", "invalid type: sequence, expected a map at line 1 column 9"},
      {R"({"pages":{"a.html":"x","b.html":7}})", "invalid type: integer `7`, expected a string at line 1 column 33"},
      {R"({"pages":{"a.html":"x","a.html":"y"}})", "duplicate field `a.html` at line 1 column 31"},
      {R"({"parts":[{"kind":"x"}]})", "missing field `id` at line 1 column 22"},
      {R"({"parts":[{"id":"m","level":"module","name":"N","about":"A","parts":[{"title":"t"}]}]})",
       "missing field `kind` at line 1 column 82"},
      {R"({"parts":[{"id":"m","level":"module","name":"N","about":"A","parts":[{"kind":"k","span":[1,"2"]}]}]})",
       "invalid type: string \"2\", expected u8 at line 1 column 94"},
      {R"({"parts":[{"id":"t","level":"template","name":"N","about":"A","pages":[{"show_as":"tab"}]}]})",
       "missing field `title` at line 1 column 88"},
      {R"({"parts":[{"id":"a","level":"control","name":"N","about":"A","options":[{"prop":"x"}]}]})",
       "missing field `takes` at line 1 column 84"},
      {R"({"parts":[{"id":"a","level":"control","name":"N","about":"A","options":[["x","n","s"]]}]})",
       "invalid length 3, expected struct PartOption with 15 elements at line 1 column 85"},
      {R"({"parts":[{"id":"a","level":"control","name":"N","about":"A","options":[{"prop":"x","takes":"t","min":"1"}]}]})",
       "invalid type: string \"1\", expected f64 at line 1 column 105"},
      {R"({"parts":[{"id":"a","level":"control","name":"N","about":"A","options":[{"prop":"x","takes":"t","steps":[1,null]}]}]})",
       "invalid type: null, expected f64 at line 1 column 111"},
      {R"({"parts":[{"id":"a","level":"control","name":"N","about":"A","options":[{"prop":"x","takes":"t","max_items":-2}]}]})",
       "invalid value: integer `-2`, expected u64 at line 1 column 110"},
      {R"({"parts":[{"id":"a","level":"control","name":"N","about":"A","options":[{"prop":"x","takes":"t","max_items":1.5}]}]})",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 111"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto file = read_library_file(c.text);
    ASSERT_FALSE(file.has_value());
    // The whole message is compared, and some messages hold the number of members, 16 for Part and
    // 15 for PartOption, so adding a member to either record changes the expected text above.
    EXPECT_EQ(file.error().message(), c.error);
  }
}

TEST(LibraryRecords, PiecesPagesAndFilesReadTheirDefaults) {
  // Unknown keys are skipped, whatever they nest. A null span reads like an absent one, so the
  // first two pieces come out the same; the third gives kind, title, shows, span and of by
  // position. Entries of columns and connectors are not checked for form here, which is why 5, 1
  // and "x" pass.
  auto file = read_library_file(R"({
    "format": 1, "unknown": {"deep": [1, 2]},
    "parts": [{"id": "m", "level": "module", "name": "N", "about": "A",
               "parts": [{"kind": "viz.metric"}, {"kind": "viz.metric", "span": null},
                         ["data.grid", "T", "total", [12, 3], "paid"]],
               "pages": [{"title": "P", "columns": [{"name": "a", "holds": "text"}, 5]}]}],
    "themes": [{"id": "dusk"}], "connectors": [1, "x"],
    "pages": {"b.html": "<p>b</p>", "a.html": ""}
  })");
  ASSERT_TRUE(file.has_value()) << file.error().message();
  const Part& m = file->parts.at(0);
  ASSERT_EQ(m.parts.size(), 3U);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(m.parts[i].kind, "viz.metric");
    EXPECT_EQ(m.parts[i].title, "");
    EXPECT_EQ(m.parts[i].shows, "none");
    EXPECT_FALSE(m.parts[i].span.has_value());
    EXPECT_EQ(m.parts[i].of, "");
  }
  EXPECT_EQ(m.parts[2].shows, "total");
  EXPECT_EQ(m.parts[2].span, (Span{12, 3}));
  EXPECT_EQ(m.parts[2].of, "paid");
  ASSERT_EQ(m.pages.size(), 1U);
  EXPECT_EQ(m.pages[0].show_as, "");  // not "tab"
  EXPECT_EQ(m.pages[0].columns.size(), 2U);
  EXPECT_EQ(file->themes.size(), 1U);
  EXPECT_EQ(file->connectors.size(), 2U);
  EXPECT_EQ(file->pages.size(), 2U);
  EXPECT_EQ(file->pages.at("b.html"), "<p>b</p>");

  // No member of the file is required. An empty array is the array form with every member left
  // out, and white space inside or around it is ignored.
  for (std::string_view empty : {R"({"format": 1, "parts": []})", "{}", " [ ] \n\t"}) {
    auto f = read_library_file(empty);
    ASSERT_TRUE(f.has_value()) << empty;
    EXPECT_TRUE(f->parts.empty() && f->themes.empty() && f->connectors.empty() && f->pages.empty());
  }
}

TEST(LibraryRecords, MapsWithManyKeysReadEveryKeyAndPlaceErrors) {
  // The text is left open so that either ending below can complete it. It holds 10 opening
  // characters, 1,390 for the entries and 149 commas, 1,549 in all.
  std::string doc = R"({"pages":{)";
  for (int i = 0; i < 150; ++i) doc += (i ? "," : "") + std::string("\"p") + std::to_string(i) + "\":\"t\"";
  auto good = read_library_file(doc + "}}");
  ASSERT_TRUE(good.has_value()) << good.error().message();
  EXPECT_EQ(good->pages.size(), 150U);
  auto bad = read_library_file(doc + ",\"z\":false}}");
  ASSERT_FALSE(bad.has_value());
  // After doc come a comma, "z" with its quotes, a colon and the five letters of false: 1 + 3 + 1
  // + 5 = 10. The error sits on the last letter, at column 1,549 + 10 = 1,559.
  EXPECT_EQ(bad.error().message(), "invalid type: boolean `false`, expected a string at line 1 column " +
                             std::to_string(doc.size() + 10));
}

TEST(LibraryRecords, OptionsFileReadsAndWritesAllFifteenKeys) {
  auto file = read_options_file(R"({"format": 1, "options": {
      "viz.metric": [{"prop": "x", "takes": "text"}],
      "data.grid": [{"prop": "n", "name": "N", "says": "S", "takes": "number", "min": 0.1, "max": 600,
                     "choices": ["a"], "holds": "number", "max_items": 12, "ask": ["count down"],
                     "unit": "minutes", "needs": "by", "steps": [10, 15.5], "after": "day_start",
                     "kept": "__timer_{id}"}]}})");
  ASSERT_TRUE(file.has_value()) << file.error().message();
  ASSERT_EQ(file->options.size(), 2U);
  // Each kind is written from a map of its own, so the expected text does not depend on the order
  // of two kinds. All fifteen keys appear although the input gave two: text and lists come out
  // empty, and numbers that were not set come out as null.
  OptionsMap one{{"viz.metric", file->options.at("viz.metric")}};
  EXPECT_EQ(write_part_options(one),
            R"({"viz.metric":[{"prop":"x","name":"","says":"","takes":"text","min":null,"max":null,"choices":[],)"
            R"("holds":"","max_items":null,"ask":[],"unit":"","needs":"","steps":[],"after":"","kept":""}]})");
  // min, max and steps are floating point, so 600 and 10 come back as 600.0 and 10.0, while
  // max_items is an integer and stays 12.
  OptionsMap full{{"data.grid", file->options.at("data.grid")}};
  EXPECT_EQ(write_part_options(full),
            R"({"data.grid":[{"prop":"n","name":"N","says":"S","takes":"number","min":0.1,"max":600.0,)"
            R"("choices":["a"],"holds":"number","max_items":12,"ask":["count down"],"unit":"minutes",)"
            R"("needs":"by","steps":[10.0,15.5],"after":"day_start","kept":"__timer_{id}"}]})");

  PartOption odd;
  odd.prop = "p";
  odd.takes = "number";
  // JSON has no infinity or NaN, so the writer puts null in their place. In a list the null keeps
  // its position, and the 1.0 after it stays second.
  odd.min = std::numeric_limits<double>::infinity();
  odd.steps = {std::numeric_limits<double>::quiet_NaN(), 1};
  const std::string written = write_part_options({{"a", {odd}}});
  EXPECT_NE(written.find(R"("min":null)"), std::string::npos) << written;
  EXPECT_NE(written.find(R"("steps":[null,1.0])"), std::string::npos) << written;
  EXPECT_EQ(write_part_options({}), "{}");

  auto bad = read_options_file(R"({"options": {"a": {}}})");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), "invalid type: map, expected a sequence at line 1 column 18");
  // The options file has an array form too: 5 is taken as its first member, which has to be a map.
  auto not_record = read_options_file("[5]");
  ASSERT_FALSE(not_record.has_value());
  EXPECT_EQ(not_record.error().message(), "invalid type: integer `5`, expected a map at line 1 column 2");
}

TEST(LibraryRecords, ColumnCountsMatchExactHolds) {
  // Number columns are those whose holds is exactly "number" or "money": the second and fifth
  // entries, so 2. "Money" fails on its capital, and a bare string, a 5 under holds, a missing
  // holds and null are passed over without an error. A column needs no name to be counted.
  auto cols = json::parse(R"([{"name": "a", "holds": "Money"}, {"holds": "money"}, "number", {"holds": "date"},
                              {"holds": "number"}, {"holds": 5}, {"name": "x"}, null])");
  ASSERT_TRUE(cols.has_value());
  std::vector<json::Value> list(cols->begin(), cols->end());
  EXPECT_EQ(count_number_columns(list), 2U);
  EXPECT_EQ(count_date_columns(list), 1U);
}

TEST(LibraryRecords, ReportRecordWritesSixKeysInByteOrder) {
  // replaces is not set here, yet it is written as an empty list. The keys follow byte order and
  // not the order in which the fields are filled, and each part or connection becomes an array of
  // its values, not an object.
  LibraryFileReport r;
  r.file = "a.json";
  r.parts = {{"ext.clock", "control", "Clock"}};
  r.themes = {"Dusk"};
  r.connections = {{"crm", "crm"}};
  r.left_out = {"x"};
  auto text = json::to_text(library_report_record(r));
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, R"({"connections":[["crm","crm"]],"file":"a.json","left_out":["x"],)"
                   R"("parts":[["ext.clock","control","Clock"]],"replaces":[],"themes":["Dusk"]})");
}

}  // namespace
