/*
 * Checks how blueprint records are read from JSON and written back, as compact text, as pretty
 * text and as parsed values. Tables of cases name a record, an input and the exact outcome, and
 * two dispatchers pass each case to the text reader or the value reader of that record. Text
 * errors end with a line and column, value errors have none, so the two tables stay apart. A
 * stored full blueprint serves as the common source for the round trips, and a minimal one is
 * extended by single members for the error cases. Expected texts are compared whole, so a change
 * of wording, member order or column shows here.
 */
#include "quorvel/core/blueprint.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "quorvel/core/json.hpp"
#include "quorvel/testing/support.hpp"

namespace quorvel::core {
namespace {

// Holds just the four members that have no default. It is 61 characters long, and expected columns
// in the text cases count on that: a stray character after it is reported at column 62.
constexpr std::string_view kMinimal = R"({"app_id":"a","title":"t","description":"d","updated_at":"u"})";

// A missing file is recorded with EXPECT, because ASSERT cannot be used in a function that returns
// a value. The caller then gets an empty text and fails when reading it.
std::string fixture(const char* name) {
  std::string text = quorvel::testing::read_file(std::filesystem::path(QUORVEL_CORE_TEST_DATA) / name);
  EXPECT_FALSE(text.empty()) << name;
  // The pretty form ends without a line break; an editor may have added one.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Text that is not JSON is recorded as a failure and gives a default value, so the calling test
// runs on to its own check.
json::Value parsed(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value.has_value()) << text << ": " << (value ? "" : value.error().message());
  return value ? *value : json::Value();
}

// Reduces a result to one string, so that success and each kind of failure fit the same column of
// a table. It also checks the error kind for every failing case, which the tables therefore do not
// list.
template <class T>
std::string outcome(const Result<T>& result) {
  if (result) return "ok";
  // A text of the wrong shape is the caller's mistake, whatever the record.
  EXPECT_EQ(result.error().kind(), CoreError::Kind::Validation) << result.error().message();
  return result.error().message();
}

// One entry point per record, so that one table covers every reader.
std::string read_text_as(std::string_view record, std::string_view text) {
  if (record == "AppBlueprint") return outcome(app_blueprint_from_json(text));
  if (record == "WidgetNode") return outcome(widget_node_from_json(text));
  if (record == "WidgetGridRect") return outcome(grid_rect_from_json(text));
  if (record == "RegionAnnotation") return outcome(region_annotation_from_json(text));
  if (record == "DeterministicFormula") return outcome(deterministic_formula_from_json(text));
  if (record == "AppTheme") return outcome(app_theme_from_json(text));
  if (record == "ToolIcon") return outcome(tool_icon_from_json(text));
  if (record == "ToolPage") return outcome(tool_page_from_json(text));
  // The empty string returned after this equals no expected outcome, so a misspelt record name
  // fails its case as well.
  ADD_FAILURE() << "no text reader for " << record;
  return {};
}

// Takes the same record names as read_text_as; a new record needs a branch in both to be usable in
// both tables.
std::string read_value_as(std::string_view record, const json::Value& value) {
  if (record == "AppBlueprint") return outcome(app_blueprint_from_value(value));
  if (record == "WidgetNode") return outcome(widget_node_from_value(value));
  if (record == "WidgetGridRect") return outcome(grid_rect_from_value(value));
  if (record == "RegionAnnotation") return outcome(region_annotation_from_value(value));
  if (record == "DeterministicFormula") return outcome(deterministic_formula_from_value(value));
  if (record == "AppTheme") return outcome(app_theme_from_value(value));
  if (record == "ToolIcon") return outcome(tool_icon_from_value(value));
  if (record == "ToolPage") return outcome(tool_page_from_value(value));
  ADD_FAILURE() << "no value reader for " << record;
  return {};
}

// The input is an owned string because many cases build theirs with with_minimal while the table
// is set up.
struct ReadCase {
  std::string_view record;
  std::string input;
  std::string expected;  // "ok" or the whole error text
};

// Puts further members before the closing brace of kMinimal. They are given without a leading
// comma and must not be empty. The comma takes column 61, so the members start at column 62: in
// "mode":"draft" the key ends at 67, the colon is 68 and the value ends at 75, the column its
// error names.
std::string with_minimal(std::string_view members) {
  std::string text(kMinimal);
  text.pop_back();
  return text + "," + std::string(members) + "}";
}

// ---- defaults and the exact written forms ----------------------------------------------

TEST(BlueprintDefaults, DefaultLookAndShowAs) {
  const AppTheme theme = default_app_theme();
  EXPECT_EQ(theme.id, "clean-daylight");
  EXPECT_EQ(theme.name, "Clean Daylight");
  EXPECT_EQ(theme.canvas_bg, "#F8FAFC");
  EXPECT_EQ(theme.card_bg, "#FFFFFF");
  EXPECT_EQ(theme.text_color, "#0F172A");
  EXPECT_EQ(theme.muted_color, "#64748B");
  EXPECT_EQ(theme.accent_color, "#2563EB");
  EXPECT_EQ(theme.border_color, "#E2E8F0");
  EXPECT_EQ(theme.font_family, "Inter, system-ui, sans-serif");
  EXPECT_EQ(theme.border_radius, "10px");
  // The null style is what keeps the member out of the written theme.
  EXPECT_TRUE(theme.style.is_null());
  EXPECT_EQ(default_show_as(), "tab");
}

TEST(BlueprintForms, MinimalBlueprintTakesEveryDefaultAndWritesAllSeventeenMembers) {
  // The members stand in the record's own order, not in alphabetical order, and the theme has ten
  // of them because its style is null. The null state_schema and icon are written all the same.
  const std::string expected =
      R"({"app_id":"a","title":"t","description":"d","mode":"Draft",)"
      R"("theme":{"id":"clean-daylight","name":"Clean Daylight","canvas_bg":"#F8FAFC","card_bg":"#FFFFFF",)"
      R"("text_color":"#0F172A","muted_color":"#64748B","accent_color":"#2563EB","border_color":"#E2E8F0",)"
      R"("font_family":"Inter, system-ui, sans-serif","border_radius":"10px"},)"
      R"("global_prompt":"","widgets":[],"regions":[],"connector_pipes":[],"deterministic_formulas":[],)"
      R"("state_schema":null,"pages":[],"icon":null,"notify_flagged":false,"shared_on_network":false,)"
      R"("share_code":"","updated_at":"u"})";

  // Both readers fill in defaults, and they have to agree to the last character of the text
  // written afterwards.
  for (const bool from_text : {true, false}) {
    SCOPED_TRACE(from_text ? "text" : "value");
    auto bp = from_text ? app_blueprint_from_json(kMinimal) : app_blueprint_from_value(parsed(kMinimal));
    ASSERT_TRUE(bp) << bp.error().message();
    EXPECT_EQ(bp->mode, BlueprintMode::Draft);
    EXPECT_TRUE(records_equal(bp->theme, default_app_theme()));
    EXPECT_EQ(bp->global_prompt, "");
    EXPECT_EQ(bp->share_code, "");
    EXPECT_TRUE(bp->widgets.empty() && bp->regions.empty() && bp->connector_pipes.empty() &&
                bp->deterministic_formulas.empty() && bp->pages.empty());
    EXPECT_TRUE(bp->state_schema.is_null());
    EXPECT_FALSE(bp->icon.has_value());
    EXPECT_FALSE(bp->notify_flagged);
    EXPECT_FALSE(bp->shared_on_network);

    auto text = app_blueprint_to_json(*bp);
    ASSERT_TRUE(text) << text.error().message();
    EXPECT_EQ(*text, expected);
  }
}

TEST(BlueprintForms, PrettyToolPageIsFiveLines) {
  // Two spaces of indent, a space after each colon and no line break at the end.
  auto text = tool_page_to_json_pretty(ToolPage{"p1", "Main", "tab"});
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(*text, "{\n  \"id\": \"p1\",\n  \"title\": \"Main\",\n  \"show_as\": \"tab\"\n}");
}

TEST(BlueprintForms, FullBlueprintPrettyFormIsTheStoredFile) {
  const std::string stored = fixture("full_blueprint.json");
  auto bp = app_blueprint_from_slice(stored);
  ASSERT_TRUE(bp) << bp.error().message();
  auto pretty = app_blueprint_to_json_pretty(*bp);
  ASSERT_TRUE(pretty) << pretty.error().message();
  // Byte for byte, apart from one line break at the end that fixture takes off. A change to the
  // pretty writer needs the stored file changed with it.
  EXPECT_EQ(*pretty, stored);
}

TEST(BlueprintForms, ReaderTakesAnyKeyOrderArrayFormsUnknownKeysAndCrLf) {
  // The same blueprint with its keys reversed, nested records in array form,
  // defaulted tails left out, unknown (and repeated unknown, and very deep
  // unknown) members, tabs and CR LF line ends.
  auto expected = app_blueprint_from_slice(fixture("full_blueprint.json"));
  auto mixed = app_blueprint_from_slice(fixture("blueprint_mixed_forms.json"));
  ASSERT_TRUE(expected) << expected.error().message();
  ASSERT_TRUE(mixed) << mixed.error().message();
  // The records are compared and not the texts, since the two files differ in form on purpose.
  EXPECT_TRUE(records_equal(*expected, *mixed));
}

// A part's settings in the stored file that name a key twice: the file is
// refused (the save after a read would keep one of the two), while a text
// from elsewhere keeps the last.
TEST(BlueprintForms, AStoredFileNamingAKeyTwiceIsRefused) {
  std::string stored = fixture("full_blueprint.json");
  // Also fixes the layout of the stored file: the brace has to end the line of the key for the
  // insertion below to fit.
  const std::string props = "\"props\": {\n";
  const auto at = stored.find(props);
  ASSERT_NE(at, std::string::npos);
  // Goes in front of the first part's existing settings, so the "columns" key already there
  // becomes the second of two.
  stored.insert(at + props.size(), "        \"columns\": [\"vendor\"],\n");
  auto refused = app_blueprint_from_slice(stored);
  ASSERT_FALSE(refused.has_value());
  // Only the start is compared, as the line and column depend on the stored file.
  EXPECT_TRUE(refused.error().message().starts_with("duplicate key `columns` at line ")) << refused.error().message();
  // The very same text is accepted by this reader, so the refusal belongs to the slice reader
  // alone.
  EXPECT_TRUE(app_blueprint_from_json(stored).has_value());
}

TEST(BlueprintForms, RoundTripsThroughEveryForm) {
  auto bp = app_blueprint_from_slice(fixture("full_blueprint.json"));
  ASSERT_TRUE(bp) << bp.error().message();

  auto compact = app_blueprint_to_json(*bp);
  ASSERT_TRUE(compact) << compact.error().message();
  // A line break inside a text is written as an escape, so a raw one could come only from layout.
  // The check for a colon and a space relies on the stored texts containing no such pair.
  EXPECT_EQ(compact->find('\n'), std::string::npos);
  EXPECT_EQ(compact->find(": "), std::string::npos);
  auto again = app_blueprint_from_json(*compact);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_TRUE(records_equal(*bp, *again));

  // The value is the same JSON as the compact text, and reads back.
  const json::Value value = app_blueprint_to_value(*bp);
  // The two are equal as JSON although the compact text keeps the record's order and the value
  // does not.
  EXPECT_TRUE(json::json_equal(value, parsed(*compact)));
  auto from_value = app_blueprint_from_value(value);
  ASSERT_TRUE(from_value) << from_value.error().message();
  EXPECT_TRUE(records_equal(*bp, *from_value));

  // Written from the value, the members come in ascending key order.
  auto sorted = json::to_text(value);
  ASSERT_TRUE(sorted) << sorted.error().message();
  // In the record's order "title" would come second; in key order it is "connector_pipes".
  // Searching backwards from position 0 makes this a test of the beginning.
  EXPECT_EQ(sorted->rfind(R"({"app_id":"budget-1","connector_pipes":[)", 0), 0U) << *sorted;
}

TEST(BlueprintForms, RecordsEqualSeesJsonKinds) {
  auto bp = app_blueprint_from_json(with_minimal(R"("state_schema":{"n":5})"));
  auto other = app_blueprint_from_json(with_minimal(R"("state_schema":{"n":5.0})"));
  ASSERT_TRUE(bp && other);
  // 5 and 5.0 are equal as numbers but different kinds of JSON, and a free-form member has to keep
  // its kind.
  EXPECT_FALSE(records_equal(*bp, *other));
  EXPECT_TRUE(records_equal(*bp, *bp));
}

// Every nested record survives its compact, pretty and value forms.
template <class T, class ToJson, class ToPretty, class FromJson, class FromValue>
void expect_round_trip(const T& record, ToJson to_json, ToPretty to_pretty, FromJson from_json, FromValue from_value) {
  auto equal = [](const T& a, const T& b) {
    // Uses records_equal where the record has one and == otherwise. The branch not taken is not
    // instantiated for that type, so a record needs only one of the two.
    if constexpr (requires(const T& x) { records_equal(x, x); }) {
      return records_equal(a, b);
    } else {
      return a == b;
    }
  };
  auto compact = to_json(record);
  // An ASSERT in a helper returns from the helper only; the test goes on with its next record.
  ASSERT_TRUE(compact) << compact.error().message();
  auto pretty = to_pretty(record);
  ASSERT_TRUE(pretty) << pretty.error().message();
  for (const std::string* text : {&*compact, &*pretty}) {
    auto back = from_json(*text);
    ASSERT_TRUE(back) << *text << ": " << back.error().message();
    EXPECT_TRUE(equal(record, *back)) << *text;
  }
  // The value reader gets the compact text after parsing, so all three forms are held against the
  // same record.
  auto back = from_value(parsed(*compact));
  ASSERT_TRUE(back) << *compact << ": " << back.error().message();
  EXPECT_TRUE(equal(record, *back)) << *compact;
}

TEST(BlueprintForms, NestedRecordsRoundTrip) {
  auto bp = app_blueprint_from_slice(fixture("full_blueprint.json"));
  ASSERT_TRUE(bp) << bp.error().message();
  // Stops at once if the stored file has changed, before the loop could pass with fewer parts than
  // intended.
  ASSERT_EQ(bp->widgets.size(), 2U);
  for (const auto& widget : bp->widgets) {
    expect_round_trip(widget, widget_node_to_json, widget_node_to_json_pretty, widget_node_from_json,
                      widget_node_from_value);
    expect_round_trip(widget.grid, grid_rect_to_json, grid_rect_to_json_pretty, grid_rect_from_json,
                      grid_rect_from_value);
  }
  // at() throws on an empty list, which the test framework reports as a failure, where an index
  // would be undefined.
  expect_round_trip(bp->regions.at(0), region_annotation_to_json, region_annotation_to_json_pretty,
                    region_annotation_from_json, region_annotation_from_value);
  expect_round_trip(bp->deterministic_formulas.at(0), deterministic_formula_to_json,
                    deterministic_formula_to_json_pretty, deterministic_formula_from_json,
                    deterministic_formula_from_value);
  expect_round_trip(bp->theme, app_theme_to_json, app_theme_to_json_pretty, app_theme_from_json, app_theme_from_value);
  // Adds a theme whose style is null, so the form without that member makes the trip too.
  expect_round_trip(default_app_theme(), app_theme_to_json, app_theme_to_json_pretty, app_theme_from_json,
                    app_theme_from_value);
  // Relies on the stored blueprint having an icon.
  expect_round_trip(*bp->icon, tool_icon_to_json, tool_icon_to_json_pretty, tool_icon_from_json, tool_icon_from_value);
  for (const auto& page : bp->pages) {
    expect_round_trip(page, tool_page_to_json, tool_page_to_json_pretty, tool_page_from_json, tool_page_from_value);
  }
}

TEST(BlueprintForms, PropsAndStyleObjectsAreWrittenInKeyOrder) {
  auto widget = widget_node_from_json(
      R"({"id":"w","widget_type":"viz.metric","title":"T","binding_key":"k",)"
      R"("grid":{"col":1,"row":1,"col_span":1,"row_span":1},"props":{"b":1,"a":{"z":true,"y":[2,1]}}})");
  ASSERT_TRUE(widget) << widget.error().message();
  auto text = widget_node_to_json(*widget);
  ASSERT_TRUE(text) << text.error().message();
  // Keys are sorted at each depth of the props: "a" before "b", and inside it "y" before "z". The
  // array [2,1] keeps its order, and the members of the widget itself stay in the record's order.
  EXPECT_EQ(*text, R"({"id":"w","widget_type":"viz.metric","title":"T","title_locked":false,"binding_key":"k",)"
                   R"("grid":{"col":1,"row":1,"col_span":1,"row_span":1},"props":{"a":{"y":[2,1],"z":true},"b":1},)"
                   R"("note":null,"connector_pipes":[],"formula":null})");
}

TEST(BlueprintForms, NoteAndFormulaKeepNullApartFromEmpty) {
  // Left open at the end: each case adds its members, with a leading comma where there are any,
  // and then the brace. The grid is in array form to keep the text short.
  const std::string base = R"({"id":"w","widget_type":"x","title":"T","binding_key":"k","grid":[1,1,1,1])";
  struct Case {
    std::string members;
    std::string written_tail;
  };
  // An absent member and an explicit null are both written as null, while an empty text stays an
  // empty text. A writer that treated empty as absent would fail the last case.
  const Case cases[] = {
      {"", R"("props":null,"note":null,"connector_pipes":[],"formula":null})"},
      {R"(,"note":null,"formula":null)", R"("props":null,"note":null,"connector_pipes":[],"formula":null})"},
      {R"(,"note":"","formula":"")", R"("props":null,"note":"","connector_pipes":[],"formula":""})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.members);
    auto widget = widget_node_from_json(base + c.members + "}");
    ASSERT_TRUE(widget) << widget.error().message();
    auto text = widget_node_to_json(*widget);
    ASSERT_TRUE(text) << text.error().message();
    EXPECT_TRUE(text->ends_with(c.written_tail)) << *text;
  }
}

TEST(BlueprintForms, ThemeStyleIsLeftOutOnlyWhenNull) {
  // Ten of the theme's eleven members, again without the closing brace, so that style is the only
  // thing that varies.
  const std::string ten = R"({"id":"i","name":"n","canvas_bg":"a","card_bg":"b","text_color":"c","muted_color":"d",)"
                          R"("accent_color":"e","border_color":"f","font_family":"g","border_radius":"h")";
  struct Case {
    std::string style_member;
    std::string written_tail;
  };
  // Absent and null are the same and leave no member behind. An empty object or an empty array is
  // a value and is written, so the test must be for null and not for emptiness.
  const Case cases[] = {
      {"", R"("border_radius":"h"})"},
      {R"(,"style":null)", R"("border_radius":"h"})"},
      {R"(,"style":{})", R"("border_radius":"h","style":{}})"},
      {R"(,"style":{"b":1,"a":2})", R"("border_radius":"h","style":{"a":2,"b":1}})"},
      {R"(,"style":[])", R"("border_radius":"h","style":[]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style_member);
    auto theme = app_theme_from_json(ten + c.style_member + "}");
    ASSERT_TRUE(theme) << theme.error().message();
    auto compact = app_theme_to_json(*theme);
    ASSERT_TRUE(compact) << compact.error().message();
    EXPECT_TRUE(compact->ends_with(c.written_tail)) << *compact;

    // The same rule inside a blueprint's value.
    AppBlueprint bp;
    // The rest of the blueprint may stay as constructed, since only the theme member of the value
    // is looked at.
    bp.theme = *theme;
    const json::Value value = app_blueprint_to_value(bp);
    // The expectation comes from the theme that was read, so the nested writer is held to the same
    // rule without a further column in the table.
    EXPECT_EQ(value.at("theme").contains("style"), !theme->style.is_null());
  }

  // Pretty: an empty style object stays inline on its key's line.
  AppTheme theme = default_app_theme();
  // An empty object is not null, so the member has to appear, here with its braces together on one
  // line.
  theme.style = json::Value::object();
  auto pretty = app_theme_to_json_pretty(theme);
  ASSERT_TRUE(pretty) << pretty.error().message();
  EXPECT_TRUE(pretty->ends_with("  \"border_radius\": \"10px\",\n  \"style\": {}\n}")) << *pretty;
}

TEST(BlueprintForms, TextsAreEscapedOnlyWhereJsonNeedsIt) {
  AppBlueprint bp;
  // Mixes what must be escaped (quotes, backslash, control characters) with what must not (the
  // slash and the two bytes of é). The space after the second byte also ends the hex escape, which
  // would otherwise take in a following hex digit.
  bp.title = "line\nbreak\ttab \"quoted\" caf\xC3\xA9 a/b back\\slash \x01\x1f\b\f\r";
  auto text = app_blueprint_to_json(bp);
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_NE(text->find(R"("title":"line\nbreak\ttab \"quoted\" café a/b back\\slash \u0001\u001f\b\f\r",)"),
            std::string::npos)
      << *text;
  auto back = app_blueprint_from_json(*text);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->title, bp.title);
}

TEST(BlueprintForms, InvalidUtf8TextFailsTheWriterInsteadOfThrowing) {
  AppBlueprint bp;
  // The byte 0xFF occurs nowhere in valid UTF-8, so the text cannot be written as JSON; the
  // failure has to come back in the result.
  bp.title = "bad \xff";
  EXPECT_FALSE(app_blueprint_to_json(bp).has_value());
  EXPECT_FALSE(app_blueprint_to_json_pretty(bp).has_value());
}

// ---- readers: text, with positions ---------------------------------------------------------

TEST(BlueprintReaders, TextCases) {
  // The lengths in array errors count the elements that defaults can stand in for. ["a","t","d"]
  // fills three, defaults carry the blueprint up to 16, and the last element, updated_at, has
  // none: "invalid length 16", at the closing bracket in column 13. ["w","t","T"] stops at 4 in
  // the same way, as title_locked has a default and binding_key does not. Null is not the same as
  // absent: a null theme is an error although a missing one is filled in, while a null icon is
  // accepted.
  const ReadCase cases[] = {
      // missing fields point just after the record's closing brace
      {"AppBlueprint", "{}", "missing field `app_id` at line 1 column 2"},
      {"AppBlueprint", R"({"app_id":"a","title":"t","description":"d"})",
       "missing field `updated_at` at line 1 column 44"},
      {"AppBlueprint", "{\n  \"title\": \"t\",\n  \"description\": \"d\"\n}",
       "missing field `app_id` at line 4 column 1"},
      {"AppBlueprint", R"({"app_id":"a","title":"t","title":"u"})", "duplicate field `title` at line 1 column 33"},
      {"AppBlueprint", std::string(kMinimal) + " \r\n\t\n", "ok"},
      {"AppBlueprint", std::string(kMinimal) + "x", "trailing characters at line 1 column 62"},
      {"AppBlueprint", std::string(kMinimal) + "\n{}", "trailing characters at line 2 column 1"},
      {"AppBlueprint", "\xEF\xBB\xBF" + std::string(kMinimal), "expected value at line 1 column 1"},
      {"AppBlueprint", "", "EOF while parsing a value at line 1 column 0"},
      {"AppBlueprint", "  \n ", "EOF while parsing a value at line 2 column 1"},
      {"AppBlueprint", "5", "invalid type: integer `5`, expected struct AppBlueprint at line 1 column 1"},
      {"AppBlueprint", R"(["a","t","d"])",
       "invalid length 16, expected struct AppBlueprint with 17 elements at line 1 column 13"},
      {"AppBlueprint", with_minimal(R"("mode":"draft")"),
       "unknown variant `draft`, expected `Draft` or `Committed` at line 1 column 75"},
      {"AppBlueprint", with_minimal(R"("mode":{"Committed":null})"), "ok"},
      {"AppBlueprint", with_minimal(R"("theme":null)"),
       "invalid type: null, expected struct AppTheme at line 1 column 73"},
      {"AppBlueprint", with_minimal(R"("icon":null)"), "ok"},
      {"AppBlueprint", with_minimal(R"("icon":{})"), "ok"},
      {"AppBlueprint", with_minimal(R"("notify_flagged":1)"),
       "invalid type: integer `1`, expected a boolean at line 1 column 79"},
      // ToolPage: the text reader's own syntax messages
      {"ToolPage", R"({"id":"p1","title":"Main","id":"p2"})", "duplicate field `id` at line 1 column 30"},
      {"ToolPage", R"(["p1"])", "invalid length 1, expected struct ToolPage with 3 elements at line 1 column 6"},
      {"ToolPage", R"(["p1","Main"])", "ok"},
      {"ToolPage", R"(["a","b","c","d"])", "trailing characters at line 1 column 14"},
      {"ToolPage", R"({"id":"p1","title":"Main","show_as":null})",
       "invalid type: null, expected a string at line 1 column 40"},
      {"ToolPage", R"({"id":"p1",})", "trailing comma at line 1 column 12"},
      {"ToolPage", R"(["p1","Main",])", "trailing comma at line 1 column 14"},
      {"ToolPage", R"({"id" "p1"})", "expected `:` at line 1 column 7"},
      {"ToolPage", R"({"id":"p1" "title":"x"})", "expected `,` or `}` at line 1 column 12"},
      {"ToolPage", R"({5:1})", "key must be a string at line 1 column 2"},
      {"ToolPage", R"(["p1","Main")", "EOF while parsing a list at line 1 column 12"},
      {"ToolPage", R"(["p1" "Main"])", "expected `,` or `]` at line 1 column 7"},
      {"ToolPage", R"({"id":nul})", "expected ident at line 1 column 10"},
      {"ToolPage", R"({"id":"p1)", "EOF while parsing a string at line 1 column 9"},
      {"ToolPage", R"({"id":"p1")", "EOF while parsing an object at line 1 column 10"},
      // members are met in document order
      {"WidgetNode", R"({"title":5,"grid":5})", "invalid type: integer `5`, expected a string at line 1 column 10"},
      {"WidgetNode", R"(["w","t","T"])",
       "invalid length 4, expected struct WidgetNode with 10 elements at line 1 column 13"},
      {"WidgetGridRect", "{\n  \"col\": 256,\n  \"row\": 1,\n  \"col_span\": 1,\n  \"row_span\": 1\n}",
       "invalid value: integer `256`, expected u8 at line 2 column 12"},
      {"WidgetGridRect", R"({"col":1.5,"row":1,"col_span":1,"row_span":1})",
       "invalid type: floating point `1.5`, expected u8 at line 1 column 10"},
      {"WidgetGridRect", "[1,300,1,1]", "ok"},
      {"WidgetGridRect", "[1,65536,1,1]", "invalid value: integer `65536`, expected u16 at line 1 column 8"},
      // unknown keys are skipped whatever they hold, and may repeat
      {"ToolIcon", R"({"colour":{"a":[1,{"b":null}]},"colour":2})", "ok"},
      {"ToolIcon", "[]", "ok"},
      {"ToolIcon", R"({"glyph":null})", "invalid type: null, expected a string at line 1 column 13"},
      {"ToolIcon", R"({"colour":[1,}})", "expected value at line 1 column 14"},
  };
  for (const auto& c : cases) {
    // Messages such as "ok" or a missing field recur across the table, so the record and input are
    // what identify a failing case.
    SCOPED_TRACE(std::string(c.record) + " " + c.input);
    EXPECT_EQ(read_text_as(c.record, c.input), c.expected);
  }
}

TEST(BlueprintReaders, NestingLimitCountsTheRecordAndHeldValuesButNotSkippedOnes) {
  // Gives the minimal blueprint one more member holding that many arrays inside one another, so
  // depth 2 yields [[]].
  auto nested = [](std::string_view key, int depth) {
    std::string text(kMinimal);
    text.pop_back();
    text += ",\"" + std::string(key) + "\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
    return text;
  };
  // The blueprint's own brace is the first of 127 levels.
  EXPECT_EQ(outcome(app_blueprint_from_json(nested("state_schema", 126))), "ok");
  // With the blueprint's brace, 127 arrays reach level 128, one too many. The first 60 characters,
  // a comma, the quoted key and a colon take 76 columns, so the 127th bracket stands at column
  // 203, where the error points.
  EXPECT_EQ(outcome(app_blueprint_from_json(nested("state_schema", 127))),
            "recursion limit exceeded at line 1 column 203");
  // A member the record does not know is passed over without being held, and its depth does not
  // count against the limit.
  EXPECT_EQ(outcome(app_blueprint_from_json(nested("not_a_member", 1000))), "ok");
}

// ---- readers: parsed values, no positions ---------------------------------------------------

TEST(BlueprintReaders, ValueCases) {
  // Shared by the widget cases, where a valid grid lets the error come from the member under test.
  const std::string grid = R"("grid":{"col":1,"row":1,"col_span":1,"row_span":1})";
  // A parsed array has a known length, so too many elements are reported as such: four for a
  // ToolPage give "invalid length 4, expected fewer elements in array", where the text reader
  // speaks of trailing characters. Wrong types come before missing members: {"title":5} lacks
  // app_id too, yet the title is reported. A grid's col, col_span and row_span end at 255, while
  // row takes 300; 1.0 is refused although it is whole, because its kind is floating point.
  const ReadCase cases[] = {
      {"AppBlueprint", "{}", "missing field `app_id`"},
      {"AppBlueprint", R"({"app_id":"a","title":"t","description":"d"})", "missing field `updated_at`"},
      {"AppBlueprint", R"({"appId":"a","title":"t","description":"d","updated_at":"u"})", "missing field `app_id`"},
      // errors come in key order and before missing fields
      {"AppBlueprint", R"({"title":5})", "invalid type: integer `5`, expected a string"},
      {"AppBlueprint", R"("a")", R"(invalid type: string "a", expected struct AppBlueprint)"},
      {"AppBlueprint", R"(["a","t","d"])", "invalid length 16, expected struct AppBlueprint with 17 elements"},
      {"AppBlueprint", with_minimal(R"("theme":null)"), "invalid type: null, expected struct AppTheme"},
      {"AppBlueprint",
       with_minimal(R"("theme":{"id":"i","name":"n","canvas_bg":"a","card_bg":"b","text_color":"c",)"
                    R"("muted_color":"d","accent_color":"e","border_color":"f","font_family":"g"})"),
       "missing field `border_radius`"},
      {"AppBlueprint", with_minimal(R"("global_prompt":null)"), "invalid type: null, expected a string"},
      {"AppBlueprint", with_minimal(R"("share_code":null)"), "invalid type: null, expected a string"},
      {"AppBlueprint", with_minimal(R"("notify_flagged":"true")"),
       R"(invalid type: string "true", expected a boolean)"},
      {"AppBlueprint", with_minimal(R"("widgets":null)"), "invalid type: null, expected a sequence"},
      {"AppBlueprint", with_minimal(R"("widgets":[{"id":"w"}])"), "missing field `widget_type`"},
      {"AppBlueprint", with_minimal(R"("state_schema":[1,"x",null])"), "ok"},
      {"AppBlueprint", with_minimal(R"("state_schema":7.5)"), "ok"},
      {"AppBlueprint", with_minimal(R"("icon":null)"), "ok"},
      {"AppBlueprint", with_minimal(R"("icon":"wallet")"),
       R"(invalid type: string "wallet", expected struct ToolIcon)"},
      {"AppBlueprint", with_minimal(R"("mode":"draft")"), "unknown variant `draft`, expected `Draft` or `Committed`"},
      {"AppBlueprint", with_minimal(R"("mode":{})"), "invalid value: map, expected map with a single key"},
      {"AppBlueprint", with_minimal(R"("mode":{"Draft":1})"), "invalid type: integer `1`, expected unit"},
      {"AppBlueprint", with_minimal(R"("mode":5)"), "invalid type: integer `5`, expected string or map"},
      {"WidgetNode", R"({"id":"w","widget_type":"x","title":"T",)" + grid + "}", "missing field `binding_key`"},
      {"WidgetNode", R"({"grid":5,"title":5})", "invalid type: integer `5`, expected struct WidgetGridRect"},
      {"WidgetNode", R"(["w","t","T"])", "invalid length 4, expected struct WidgetNode with 10 elements"},
      {"WidgetNode", R"(["w","t","T",false,"k",[1,1,1,1]])", "ok"},
      {"WidgetNode", R"({"id":"w","widget_type":"x","title":"T","binding_key":"k","title_locked":null,)" + grid + "}",
       "invalid type: null, expected a boolean"},
      {"WidgetNode",
       R"({"id":"w","widget_type":"x","title":"T","binding_key":"k","connector_pipes":[{}],)" + grid + "}",
       "missing field `step_index`"},
      {"WidgetGridRect", R"({"col":256,"row":1,"col_span":1,"row_span":1})",
       "invalid value: integer `256`, expected u8"},
      {"WidgetGridRect", R"({"col":-1,"row":1,"col_span":1,"row_span":1})", "invalid value: integer `-1`, expected u8"},
      {"WidgetGridRect", R"({"col":1.0,"row":1,"col_span":1,"row_span":1})",
       "invalid type: floating point `1.0`, expected u8"},
      {"WidgetGridRect", R"({"col":1.5,"row":1,"col_span":1,"row_span":1})",
       "invalid type: floating point `1.5`, expected u8"},
      {"WidgetGridRect", R"({"col":"1","row":1,"col_span":1,"row_span":1})",
       R"(invalid type: string "1", expected u8)"},
      {"WidgetGridRect", R"({"col":0,"row":300,"col_span":0,"row_span":255})", "ok"},
      {"WidgetGridRect", "[1,300,1,1]", "ok"},
      {"WidgetGridRect", "[300,1,1,1]", "invalid value: integer `300`, expected u8"},
      {"WidgetGridRect", "[1,1,1,256]", "invalid value: integer `256`, expected u8"},
      {"WidgetGridRect", "[1,1,1]", "invalid length 3, expected struct WidgetGridRect with 4 elements"},
      {"RegionAnnotation", R"({"id":"r","title":"t","note":null,"widget_ids":[],"bounds":[1,1,1,1]})",
       "invalid type: null, expected a string"},
      {"RegionAnnotation", R"({"id":"r","title":"t","note":"","widget_ids":null,"bounds":[1,1,1,1]})",
       "invalid type: null, expected a sequence"},
      {"RegionAnnotation", R"({"id":"r","title":"t","note":"","widget_ids":["a",2],"bounds":[1,1,1,1]})",
       "invalid type: integer `2`, expected a string"},
      {"RegionAnnotation", R"({"id":"r","title":"t","note":"","widget_ids":[]})", "missing field `bounds`"},
      {"RegionAnnotation", R"(["r","t","n",[]])", "invalid length 4, expected struct RegionAnnotation with 5 elements"},
      {"DeterministicFormula", R"({"id":"f","target_state_key":"k","expression":"1"})", "missing field `description`"},
      {"DeterministicFormula", R"(["f","k","1"])",
       "invalid length 3, expected struct DeterministicFormula with 4 elements"},
      {"DeterministicFormula", R"(true)", "invalid type: boolean `true`, expected struct DeterministicFormula"},
      {"AppTheme", R"(["i","n","a","b","c","d","e","f","g","h"])", "ok"},
      {"AppTheme", R"(["i","n","a","b","c","d","e","f","g"])",
       "invalid length 9, expected struct AppTheme with 11 elements"},
      {"AppTheme", R"(["i","n","a","b","c","d","e","f","g","h",{},1])",
       "invalid length 12, expected fewer elements in array"},
      {"ToolPage", R"({"id":"p1","title":"Main"})", "ok"},
      {"ToolPage", R"({"id":"p1","title":"Main","show_as":null})", "invalid type: null, expected a string"},
      {"ToolPage", R"({"id":"p1","title":"Main","show_as":"drawer"})", "ok"},
      {"ToolPage", R"(["p1"])", "invalid length 1, expected struct ToolPage with 3 elements"},
      {"ToolPage", R"(["p1","Main","tab","x"])", "invalid length 4, expected fewer elements in array"},
      {"ToolPage", R"("p1")", R"(invalid type: string "p1", expected struct ToolPage)"},
      {"ToolIcon", "{}", "ok"},
      {"ToolIcon", "[]", "ok"},
      {"ToolIcon", R"({"glyph":null})", "invalid type: null, expected a string"},
      {"ToolIcon", R"(["a","b","c","d"])", "invalid length 4, expected fewer elements in array"},
      {"ToolIcon", "null", "invalid type: null, expected struct ToolIcon"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.record) + " " + c.input);
    // parsed adds a failure of its own if an input is not valid JSON, so syntax errors belong in
    // the text table.
    EXPECT_EQ(read_value_as(c.record, parsed(c.input)), c.expected);
  }
}

TEST(BlueprintReaders, DefaultsFillOnlyAbsentMembers) {
  auto page = tool_page_from_value(parsed(R"(["p1","Main"])"));
  ASSERT_TRUE(page) << page.error().message();
  // The outer parentheses are needed: the macro would otherwise take the commas inside the braces
  // as separators between its arguments.
  EXPECT_EQ(*page, (ToolPage{"p1", "Main", "tab"}));
  auto page_text = tool_page_to_json(*page);
  ASSERT_TRUE(page_text);
  EXPECT_EQ(*page_text, R"({"id":"p1","title":"Main","show_as":"tab"})");

  auto icon = tool_icon_from_value(parsed(R"(["wallet"])"));
  ASSERT_TRUE(icon) << icon.error().message();
  // One element is enough, since all three members of an icon have defaults; the two left out
  // become empty texts.
  EXPECT_EQ(*icon, (ToolIcon{"wallet", "", ""}));

  // An unknown member is dropped: written again without it.
  auto coloured = tool_icon_from_json(R"({"colour":"red","glyph":"g"})");
  ASSERT_TRUE(coloured) << coloured.error().message();
  auto icon_text = tool_icon_to_json(*coloured);
  ASSERT_TRUE(icon_text);
  // "colour" is not a near match for "color": its value is lost, and "color" is written with its
  // empty default.
  EXPECT_EQ(*icon_text, R"({"glyph":"g","color":"","image":""})");

  auto bp = app_blueprint_from_value(parsed(with_minimal(R"("icon":{})")));
  ASSERT_TRUE(bp) << bp.error().message();
  // An empty object is an icon that is present with three empty texts. Only null or a missing
  // member leaves the optional without a value.
  ASSERT_TRUE(bp->icon.has_value());
  auto bp_text = app_blueprint_to_json(*bp);
  ASSERT_TRUE(bp_text);
  EXPECT_NE(bp_text->find(R"("icon":{"glyph":"","color":"","image":""})"), std::string::npos) << *bp_text;

  // Ten elements of eleven: style stands last and may be left out, which leaves it null.
  auto theme = app_theme_from_value(parsed(R"(["i","n","a","b","c","d","e","f","g","h"])"));
  ASSERT_TRUE(theme) << theme.error().message();
  EXPECT_EQ(theme->border_radius, "h");
  EXPECT_TRUE(theme->style.is_null());

  // Six elements of ten; props, note, connector_pipes and formula follow the grid and take their
  // defaults. The 300 sits in the row, the one grid member that is wider than u8.
  auto widget = widget_node_from_value(parsed(R"(["w","t","T",false,"k",[1,300,2,3]])"));
  ASSERT_TRUE(widget) << widget.error().message();
  EXPECT_EQ(widget->grid, (WidgetGridRect{1, 300, 2, 3}));
  EXPECT_TRUE(widget->props.is_null());
  // Both optionals must have no value at all; an empty text would count as present and fail here.
  EXPECT_FALSE(widget->note || widget->formula);
}

}  // namespace
}  // namespace quorvel::core
