// The working-out sheet: the answer schemas, merging an answer's figures
// into the sheet (values only when the words give them, warnings only when
// asked for), the number tests, and the sheet placed on a tool.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder_phrases_support.hpp"
#include "quorvel/builder/phrases/workings_answers.hpp"
#include "quorvel/builder/phrases/workings_on_tool.hpp"
#include "quorvel/core/json.hpp"

namespace workings_test {
namespace {

namespace builder = quorvel::builder;
namespace core = quorvel::core;
using Value = core::json::Value;
using builder::GivenFigure;
using builder::ResultFigure;
using phrases_test::compact;
using phrases_test::parse;

// Both schemas are compared as whole compact text, so any added key, changed length or moved entry
// fails here. Object keys come out in byte order, while the "required" array keeps the order it
// was built in.
TEST(WorkingsSchema, ItemsInByteOrderWithTheChangeFlag) {
  const auto [given, result] = builder::workings_schema(false);
  EXPECT_EQ(compact(given), R"({"additionalProperties":false,"properties":{"name":{"maxLength":40,"type":"string"},)"
                            R"("unit":{"maxLength":8,"type":"string"},"value":{"maxLength":12,"type":"string"}},)"
                            R"("required":["name","unit","value"],"type":"object"})");
  // The two orders differ in this schema: among the properties "warn_limit" stands before
  // "warn_when" because "l" sorts before "w", but "required" lists "warn_when" first.
  EXPECT_EQ(compact(result), R"({"additionalProperties":false,"properties":{"name":{"maxLength":40,"type":"string"},)"
                             R"("unit":{"maxLength":8,"type":"string"},"warn_limit":{"maxLength":40,"type":"string"},)"
                             R"("warn_when":{"enum":["never","over","under"],"type":"string"}},)"
                             R"("required":["name","unit","warn_when","warn_limit"],"type":"object"})");
  // With the flag set, the result schema gains the boolean "sum_changes", required between "unit"
  // and "warn_when". The given half is unpacked only because the pair has two members.
  const auto [unused, changed] = builder::workings_schema(true);
  EXPECT_EQ(compact(changed["properties"]["sum_changes"]), R"({"type":"boolean"})");
  EXPECT_EQ(compact(changed["required"]), R"(["name","unit","sum_changes","warn_when","warn_limit"])");
}

// One phrase can give several numbers, since each reading is tried on its own: "15%" gives both 15
// and 0.15, and "add 10% more" gives 1.1, which is 1 + 0.10. The false rows matter as much as the
// true ones, because a number accepted too freely would put a figure on the sheet that the person
// did not give.
TEST(WordsMentionNumber, WaysTheWordsGiveANumber) {
  // The comma rows pin how separators are told apart: "1,5" is 1.5 and not 15, "$1,200" is 1200,
  // and "1.250,50" is 1250.5. Part of a number does not count, so 12 is refused for "$1,200".
  // Three months are accepted both as 90 and as 92 days.
  const struct {
    double x;
    std::string_view request;
    bool mentioned;
  } cases[] = {
      {45, "I charge $45 an hour", true},
      {45, "work out my pay", false},
      {1200, "rent is $1,200 a month", true},
      {1.5, "I work 1,5 hours a day", true},
      {15, "I work 1,5 hours a day", false},
      {1250.5, "the rent is 1.250,50", true},
      {81.9, "I weighed 81,9kg.", true},
      {0.125, "a tip of 12,5%", true},
      {20000, "a target of 20k", true},
      {12.5, "lunch was \u20ac12,50", true},
      {12, "rent is $1,200 a month", false},
      {1200, "rent is $1200.", true},
      {0.15, "add 15% tip", true},
      {15, "add 15% tip", true},
      {14, "every two weeks", true},
      {14, "every fortnight", true},
      {0.15, "fifteen percent", true},
      {0.85, "15% off", false},
      {-20, "take 20 off", true},  // the size counts, not the sign
      {1.1, "add 10% more", true},
      {7, "twice a week", true},  // "week" stands for 7
      {12.5, "12.50 each", true},
      {3, "the 3rd", true},
      {0.05, "five per cent", true},
      {0.95, "five per cent off", true},
      {0.05, "five", false},  // no "percent": only the plain table reading, and five is 5
      {90, "every three months", true},
      {92, "every three months", true},
      {11, "eleven", true},
      {12, "twelve", true},
  };
  // The rows share one expectation, so the number and the phrase are streamed into the message;
  // without them a failure would not tell which row broke.
  for (const auto& c : cases)
    EXPECT_EQ(builder::words_mention_number(c.x, c.request), c.mentioned) << c.x << " / " << c.request;
  // The percent reading goes through the first eleven entries, "two" to
  // "twelve": twelve per cent is 0.12.
  EXPECT_TRUE(builder::words_mention_number(0.12, "twelve per cent"));
  // "half" is outside the entries "two" to "twelve", so 0.5 / 100 = 0.005 is not taken as given by
  // these words.
  EXPECT_FALSE(builder::words_mention_number(0.005, "half per cent"));
}

TEST(MentionsWarnLimitAndGst, Phrases) {
  // The phrase asks to be told when a figure passes a limit. parse_workings_plan keeps a proposed
  // warning for words like these and drops it for "split the bill", as the warning test further
  // down shows.
  EXPECT_TRUE(builder::mentions_warn_limit("tell me if I go over budget"));
  // Capitals and punctuation between the words make no difference: "Too.much" counts as "too
  // much".
  EXPECT_TRUE(builder::mentions_warn_limit("Too.much"));
  EXPECT_FALSE(builder::mentions_warn_limit("split the bill"));
  // 11 is accepted only together with the word GST, as the same price without it is refused on the
  // next line, whereas 3600 passes whatever the words are.
  EXPECT_TRUE(builder::mentions_gst(11, "price including GST"));
  EXPECT_FALSE(builder::mentions_gst(11, "price"));
  EXPECT_TRUE(builder::mentions_gst(3600, "anything"));
  // 0.85 is what remains after 15% off, 1 - 0.15. words_mention_number refuses this same pair in
  // its table, so the two functions cannot stand in for each other.
  EXPECT_TRUE(builder::mentions_gst(0.85, "15% off"));
  EXPECT_FALSE(builder::mentions_gst(0.5, "split it"));
  EXPECT_TRUE(builder::mentions_gst(0, "0 left"));
}

// The two lists that parse_workings_plan takes by reference and changes in place. A test that
// leaves them empty starts a new sheet; one that fills them first checks what a later answer may
// alter.
struct Sheet {
  std::vector<GivenFigure> given;
  std::vector<ResultFigure> results;
};

// Five entries go in and three figures come out: the one with an empty name and the bare 7 are
// passed over without failing the rest. Names are trimmed and lose the part in brackets, and the
// key is made from the cleaned name, so " Hours (this week) " becomes "Hours" with key "hours".
TEST(ParseWorkingsPlan, ANewSheetTakesValuesTheWordsGive) {
  Sheet sheet;
  const auto keys =
      builder::parse_workings_plan(parse(R"({"given": [{"name": "Hourly rate", "unit": "$", "value": "$45"},
                          {"name": " Hours (this week) ", "unit": "None", "value": "38"},
                          {"name": "Distance", "unit": "kilometres", "value": ""},
                          {"name": "", "unit": "", "value": "1"}, 7],
                "results": [{"name": "Pay", "unit": "$", "warn_when": "never", "warn_limit": ""}]})"),
                                   sheet.given, sheet.results, "I charge $45 an hour", true);
  // An ASSERT, because the lines below index into the list and would read past its end if fewer
  // figures had come out.
  ASSERT_EQ(sheet.given.size(), 3u);
  EXPECT_EQ(sheet.given[0], (GivenFigure{"hourly_rate", "Hourly rate", "$", 45.0}));
  EXPECT_EQ(sheet.given[1], (GivenFigure{"hours", "Hours", "", std::nullopt}));  // 38 is not in the words
  // The unit "None" above and the ten-letter "kilometres", longer than the 8 characters the schema
  // allows, both end as an empty unit; the long one is not cut to fit.
  EXPECT_EQ(sheet.given[2], (GivenFigure{"distance", "Distance", "", std::nullopt}));
  // The touched keys follow the order of the answer and include figures whose value was refused or
  // empty, so a key here does not mean that a value was set.
  EXPECT_EQ(keys.touched_given_keys, (std::vector<std::string>{"hourly_rate", "hours", "distance"}));
  ASSERT_EQ(sheet.results.size(), 1u);
  // A new result starts with an empty sum, since the answer names the result but carries no
  // formula for it.
  EXPECT_EQ(sheet.results[0], (ResultFigure{"pay", "Pay", "$", "", std::nullopt}));
  EXPECT_EQ(keys.named_result_keys, std::vector<std::string>{"pay"});
}

// A figure's value is read as the person wrote it, and counts when their
// words give it so: "1,5" is 1.5 and "$1,200" 1200.
TEST(ParseWorkingsPlan, AValueIsReadAsThePersonWroteIt) {
  // The value text is cleaned of currency and percent signs and read with the same comma rules as
  // the request, then kept only if the request gives that number.
  Sheet sheet;
  builder::parse_workings_plan(parse(R"({"given": [{"name": "Hours", "unit": "h", "value": "1,5"},
                          {"name": "Rent", "unit": "$", "value": "$1,200"},
                          {"name": "Tip", "unit": "%", "value": "12,5%"}], "results": []})"),
                               sheet.given, sheet.results, "I work 1,5 hours, pay $1,200 rent and tip 12,5%", true);
  ASSERT_EQ(sheet.given.size(), 3u);
  EXPECT_EQ(sheet.given[0].value, 1.5);
  EXPECT_EQ(sheet.given[1].value, 1200.0);
  // "12,5%" stays 12.5 and does not become 0.125: the percent sign lives in the unit, although the
  // words would allow either number.
  EXPECT_EQ(sheet.given[2].value, 12.5);
}

// A given figure and a result may not share a key. On a new sheet the result keeps the plain name
// and the given figure moves aside under a longer one, from which its key is made again.
TEST(ParseWorkingsPlan, AResultNamedLikeAGivenFigure) {
  Sheet sheet;
  builder::parse_workings_plan(parse(R"({"given": [{"name": "Weight", "unit": "kg", "value": ""}],
                "results": [{"name": "Weight", "unit": "kg", "warn_when": "never", "warn_limit": ""}]})"),
                               sheet.given, sheet.results, "", true);
  ASSERT_EQ(sheet.given.size(), 1u);
  EXPECT_EQ(sheet.given[0].key, "weight_to_aim_for");
  EXPECT_EQ(sheet.given[0].name, "Weight to aim for");
  ASSERT_EQ(sheet.results.size(), 1u);
  EXPECT_EQ(sheet.results[0].key, "weight");

  // Here the longer name is already taken by another given figure, so there is nothing to rename
  // to. Both given figures stay as they are and the result is the one left out.
  Sheet both;
  builder::parse_workings_plan(parse(R"({"given": [{"name": "Weight", "unit": "kg", "value": ""},
                          {"name": "Weight to aim for", "unit": "kg", "value": ""}],
                "results": [{"name": "Weight", "unit": "kg", "warn_when": "never", "warn_limit": ""}]})"),
                               both.given, both.results, "", true);
  EXPECT_EQ(both.given.size(), 2u);
  EXPECT_TRUE(both.results.empty());
}

// The last argument is false here, which makes the answer a change to a filled sheet. Figures
// already present are updated where they stand, and new ones are added after them.
TEST(ParseWorkingsPlan, AChangeKeepsWhatWasThere) {
  Sheet sheet;
  // The starting state is chosen to clash with the answer: it has a given "rent" and a result
  // "savings", and the answer proposes each name on the opposite side as well.
  sheet.given = {GivenFigure{"rent", "Rent", "$", 900.0}};
  sheet.results = {ResultFigure{"savings", "Savings", "$", "=pay-rent", std::nullopt}};
  const auto keys = builder::parse_workings_plan(parse(R"({"given": [{"name": "Savings", "unit": "$", "value": ""},
                          {"name": "Rent", "unit": "$", "value": "950"},
                          {"name": "Bonus", "unit": "$", "value": ""}],
                "results": [{"name": "Rent", "unit": "$", "warn_when": "never", "warn_limit": ""},
                            {"name": "Bonus", "unit": "$", "warn_when": "never", "warn_limit": ""},
                            {"name": "Savings", "unit": "$", "warn_when": "over", "warn_limit": "Rent"}]})"),
                                                 sheet.given, sheet.results,
                                                 "rent is going up to 950, tell me if savings go over rent", false);
  // "Savings" with no value while a result has that key becomes "Savings now".
  ASSERT_EQ(sheet.given.size(), 2u);
  // 900 becomes 950 because the request says 950. The figure keeps its place at the front even
  // though the answer lists "Savings" before it.
  EXPECT_EQ(sheet.given[0], (GivenFigure{"rent", "Rent", "$", 950.0}));
  EXPECT_EQ(sheet.given[1].key, "savings_now");
  // The result named like the earlier given figure "Rent" is dropped; the one
  // named like "Bonus", which this answer added, takes its place.
  EXPECT_EQ(keys.named_result_keys, (std::vector<std::string>{"bonus", "savings"}));
  // "bonus" is missing from the touched keys, as that given figure was removed again when the
  // result of the same name took over.
  EXPECT_EQ(keys.touched_given_keys, (std::vector<std::string>{"savings_now", "rent"}));
  ASSERT_EQ(sheet.results.size(), 2u);
  // The formula written earlier survives an answer that names the result again; only the warning
  // on it is new.
  EXPECT_EQ(sheet.results[0].sum, "=pay-rent");
  // The answer gives the limit as the display name "Rent", but the warning stores the key "rent",
  // so it does not depend on how the name is written.
  EXPECT_EQ(sheet.results[0].warn, (builder::FigureWarning{"over", "rent"}));
}

// One answer is merged into two empty sheets under different requests, so any difference between
// the sheets comes from the words alone.
TEST(ParseWorkingsPlan, WarningsOnlyWhenAskedForAndTheLimitIsAGivenFigure) {
  const Value answer = parse(R"({"given": [{"name": "Budget", "unit": "$", "value": ""}],
      "results": [{"name": "Spent", "unit": "$", "warn_when": "over", "warn_limit": "Budget"},
                  {"name": "Left", "unit": "$", "warn_when": "under", "warn_limit": "Monthly limit"},
                  {"name": "Spent", "unit": "$", "warn_when": "under", "warn_limit": "Budget"}]})");
  Sheet asked;
  builder::parse_workings_plan(answer, asked.given, asked.results, "tell me if I go over budget", true);
  ASSERT_EQ(asked.results.size(), 2u);  // a name repeated in one answer is added once
  // "Spent" comes twice, first with "over" and then with "under". The first one wins, and the
  // repeat does not overwrite its warning.
  EXPECT_EQ(asked.results[0].warn, (builder::FigureWarning{"over", "budget"}));
  // "Monthly limit" matches no given figure, so the warning is dropped even though the words ask
  // for one. The result "Left" itself stays.
  EXPECT_EQ(asked.results[1].warn, std::nullopt);
  Sheet not_asked;
  builder::parse_workings_plan(answer, not_asked.given, not_asked.results, "split the bill", true);
  EXPECT_EQ(not_asked.results[0].warn, std::nullopt);
}

// Sixteen of each are offered, all under different names, so the shorter lists come from the
// limits and not from the rule about repeated names. What does not fit is left out without an
// error.
TEST(ParseWorkingsPlan, TheListsHaveRoomFor14GivenFiguresAnd12Results) {
  Value answer = Value::object();
  answer["given"] = Value::array();
  answer["results"] = Value::array();
  for (int i = 0; i < 16; ++i) {
    answer["given"].push_back(Value{{"name", "g" + std::to_string(i)}, {"unit", ""}, {"value", ""}});
    answer["results"].push_back(
        Value{{"name", "r" + std::to_string(i)}, {"unit", ""}, {"warn_when", "never"}, {"warn_limit", ""}});
  }
  Sheet sheet;
  builder::parse_workings_plan(answer, sheet.given, sheet.results, "", true);
  EXPECT_EQ(sheet.given.size(), 14u);
  EXPECT_EQ(sheet.results.size(), 12u);
}

// The phrases are passed in lower case with a space at each end. Typing something in is not
// enough, as "type in my weight" shows; the words must also ask for something worked out, which
// "calculator" does by itself.
TEST(AsksToTypeAndWorkOut, Requests) {
  EXPECT_TRUE(builder::asks_to_type_and_work_out(" i type in the price and it works out the tax "));
  EXPECT_TRUE(builder::asks_to_type_and_work_out(" a tip calculator "));
  EXPECT_FALSE(builder::asks_to_type_and_work_out(" type in my weight "));
}

// Builds a widget with just the fields these tests look at. The key is the list the part is bound
// to, and an empty key means that it is bound to none.
core::WidgetNode part(std::string id, std::string type, std::string title, std::string key = "",
                      Value props = Value::object()) {
  core::WidgetNode w;
  w.id = std::move(id);
  w.widget_type = std::move(type);
  w.title = std::move(title);
  w.binding_key = std::move(key);
  w.props = std::move(props);
  return w;
}

TEST(DropListsForSheet, TablesAndWhatReadsThemGo) {
  core::AppBlueprint tool;
  // Each part stands for one case. The table and the bar are bound to "expenses" and go; the
  // banner is bound to it too but stays. The heading "Second" goes although it reads no list,
  // while "Top" remains.
  tool.widgets = {part("h1", "text.heading", "Top"),
                  part("g", "data.grid", "Spending", "expenses"),
                  part("b", "viz.bar", "By month", "expenses"),
                  part("m", "viz.metric", "Total", "", Value::object()),
                  part("x", "text.banner", "Banner", "expenses", Value{{"page", "Main"}}),
                  part("h2", "text.heading", "Second")};
  // The metric has no binding key, so its formula is the only thing that ties it to the list. A
  // check of binding keys alone would leave it behind, reading data that is gone.
  tool.widgets[3].formula = "SUM(expenses.amount)";
  tool.state_schema = parse(R"({"expenses": [1], "other": []})");
  tool.pages = {core::ToolPage{"main", "Main", "tab"}};
  const std::vector<std::string> titles = builder::drop_lists_for_sheet(tool);
  // The titles cover the parts that showed the list, in tool order. The dropped heading "Second"
  // is not reported among them.
  EXPECT_EQ(titles, (std::vector<std::string>{"Spending", "By month", "Total"}));
  ASSERT_EQ(tool.widgets.size(), 2u);
  EXPECT_EQ(tool.widgets[0].id, "h1");
  EXPECT_EQ(tool.widgets[1].id, "x");
  // The pages are emptied as well, so the banner must lose its "page" entry or it would name a
  // page that no longer exists.
  EXPECT_EQ(compact(tool.widgets[1].props), "{}");
  EXPECT_EQ(compact(tool.state_schema), R"({"other":[]})");
  EXPECT_TRUE(tool.pages.empty());
}

TEST(SetWorkingsProps, FiguresAndAPartThatGrowsToFit) {
  // The row span grows with the number of figures, from 2 rows for 4 + 1 figures to 6 for 14 + 12.
  // The last row shows that it does not shrink: a part already 5 high keeps its 5 for only two
  // figures.
  const struct {
    std::size_t given;
    std::size_t results;
    std::uint8_t span_before;
    std::uint8_t span_after;
  } cases[] = {{4, 1, 1, 2}, {9, 4, 1, 4}, {14, 12, 1, 6}, {2, 0, 5, 5}};
  for (const auto& c : cases) {
    // The props start as a string on purpose: the call has to cope with a value that is no object
    // before it can write keys into it.
    core::WidgetNode sheet = part("s", "action.workings", "Sheet", "", Value("not an object"));
    sheet.grid.row_span = c.span_before;
    std::vector<GivenFigure> given(c.given, GivenFigure{"k", "K", "", std::nullopt});
    std::vector<ResultFigure> results(c.results, ResultFigure{"r", "R", "", "", std::nullopt});
    builder::set_workings_props(sheet, given, results);
    EXPECT_EQ(sheet.grid.row_span, c.span_after) << c.given << "/" << c.results;
  }
  // "keep" stands for a prop the function does not own; it must still be there afterwards, so the
  // props are added to and not replaced.
  core::WidgetNode sheet = part("s", "action.workings", "Sheet", "", Value{{"keep", 1}});
  builder::set_workings_props(
      sheet, std::vector<GivenFigure>{{"price", "Price", "", 45.0}, {"tip", "Tip", "%", std::nullopt}},
      std::vector<ResultFigure>{{"total", "Total", "$", "", builder::FigureWarning{"over", "price"}},
                                {"each", "Each", "", "", std::nullopt}});
  // Empty things are left out of the given figures: "price" has no unit and "tip" no value. A
  // result differs in that "sum" is written even when empty, while "unit" and "warn" appear only
  // when set.
  EXPECT_EQ(compact(sheet.props),
            R"({"given":[{"key":"price","name":"Price","value":45.0},{"key":"tip","name":"Tip","unit":"%"}],)"
            R"("keep":1,"results":[{"key":"total","name":"Total","sum":"","unit":"$",)"
            R"("warn":{"limit":"price","when":"over"}},{"key":"each","name":"Each","sum":""}]})");
}

TEST(AddKeptWorkingsList, AListAndItsTableAfterTheSheet) {
  core::AppBlueprint tool;
  tool.widgets = {part("s", "action.workings", "Sheet", "", Value{{"page", "Costs"}}), part("t", "text.banner", "B")};
  // "name" is second in this list but becomes the first column of the table, and it is the one
  // given figure left out of the number columns.
  const std::vector<GivenFigure> given{{"price", "Price", "", std::nullopt}, {"name", "Name", "", std::nullopt}};
  // The second result repeats the key "price" of a given figure, so it must not add a second
  // column of that key. "total" has the unit "$", which makes it a money column.
  const std::vector<ResultFigure> results{{"total", "Total", "$", "", std::nullopt},
                                          {"price", "P", "", "", std::nullopt}};
  builder::add_kept_workings_list(tool, "s", "Kept", given, results);
  ASSERT_EQ(tool.widgets.size(), 3u);
  const core::WidgetNode& table = tool.widgets[1];
  EXPECT_EQ(table.id, "w_grid_kept_workings");
  EXPECT_EQ(table.binding_key, "kept_workings");
  EXPECT_EQ(table.title, "Kept");
  EXPECT_EQ(compact(table.props), R"({"columns":["name","price","total"],"money_columns":["total"],)"
                                  R"("number_columns":["price","total"],"page":"Costs"})");
  EXPECT_EQ(table.grid, (core::WidgetGridRect{1, 1, 12, 3}));
  // The sheet gets the other half of the link: the list its results are kept in, and the column
  // that holds the name of each kept row.
  EXPECT_EQ(compact(tool.widgets[0].props["keep"]), R"({"list":"kept_workings","name_column":"name"})");
  EXPECT_EQ(compact(tool.state_schema), R"({"kept_workings":[]})");

  // The same call again must not reuse the id or the list, so the new table gets the ending "_2".
  // It goes straight after the sheet, ahead of the first table. The insertion can leave the
  // reference "table" dangling, so the parts are read by index from here on.
  builder::add_kept_workings_list(tool, "s", "Again", given, {});
  EXPECT_EQ(tool.widgets[1].id, "w_grid_kept_workings_2");
  EXPECT_EQ(compact(tool.widgets[1].props),
            R"({"columns":["name","price"],"number_columns":["price"],"page":"Costs"})");

  // No part has the id "s" in this tool. The call then changes nothing, and does not leave behind
  // a state list that no table shows.
  core::AppBlueprint missing;
  missing.widgets = {part("t", "text.banner", "B")};
  builder::add_kept_workings_list(missing, "s", "Kept", given, results);
  EXPECT_EQ(missing.widgets.size(), 1u);
  EXPECT_TRUE(missing.state_schema.is_null());
}

TEST(WorkingsSummaryLine, NamesOfResultsAndTypedInFigures) {
  // "Price" already has the value 10, so only "Tip percent", which the person still has to type
  // in, is named as the source. Names are put in lower case to fit the sentence.
  EXPECT_EQ(builder::workings_summary_line(
                std::vector<GivenFigure>{{"price", "Price", "", 10.0}, {"tip", "Tip percent", "", std::nullopt}},
                std::vector<ResultFigure>{{"total", "Total", "", "", std::nullopt}}),
            "Works out total from tip percent.");
  // When every given figure has a value, none is left to type in, and all of them are named
  // instead, joined with "and".
  EXPECT_EQ(builder::workings_summary_line(std::vector<GivenFigure>{{"a", "A", "", 1.0}, {"b", "B", "", 2.0}},
                                           std::vector<ResultFigure>{}),
            "Works out  from a and b.");
}

}  // namespace
}  // namespace workings_test
