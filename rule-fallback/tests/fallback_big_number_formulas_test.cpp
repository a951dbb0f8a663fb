// A part's big-number formula, title and display settings fitted to words.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/fallback/big_number_formulas.hpp"

namespace {

using quorvel::core::WidgetNode;
using quorvel::fallback::metric_formulas_by_keyword;
using Json = quorvel::core::json::Value;

// The part that the tests start from. "OLD()" is a marker: where it is still there after the call,
// the formula was left alone. The list is expenses unless the test or the words choose another,
// and "Metric" is a title that a rule may replace.
WidgetNode metric_part(std::string title = "Metric", std::string type = "viz.metric") {
  WidgetNode w;
  w.id = "w1";
  w.widget_type = std::move(type);
  w.title = std::move(title);
  w.binding_key = "expenses";
  w.formula = "OLD()";
  return w;
}

// A request and what it should leave on a fresh part. The title is compared in each row, also
// where no formula is expected, so "Metric" there means that nothing renamed the part.
struct FormulaCase {
  std::string_view text;
  std::optional<std::string_view> formula;  // none: unchanged
  std::string_view title;
};

TEST(BigNumberFormulas, FormulaTable) {
  // "average tax per stage" holds words of two rules and the GST rule wins, being earlier in the
  // order. "total items" counts while "total cost" adds up, so the word after total matters. With
  // 10% GST included, a total of 110 has 110 / 11 = 10 in it.
  const std::vector<FormulaCase> cases = {
      // The rules in order, each through every one of its words.
      {"gst", "ROUND(SUM(expenses.amount) / 11, 2)", "Included GST (1/11th)"},
      {"a 1/11 share", "ROUND(SUM(expenses.amount) / 11, 2)", "Included GST (1/11th)"},
      {"tax", "ROUND(SUM(expenses.amount) / 11, 2)", "Included GST (1/11th)"},
      {"average", "AVG(expenses.amount)", "Average Item Cost"},
      {"avg", "AVG(expenses.amount)", "Average Item Cost"},
      {"the mean", "AVG(expenses.amount)", "Average Item Cost"},
      {"count", "COUNT(expenses)", "Total Record Count"},
      {"how many", "COUNT(expenses)", "Total Record Count"},
      {"total items", "COUNT(expenses)", "Total Record Count"},
      {"max", "MAX(expenses.amount)", "Highest Single Item"},
      {"highest", "MAX(expenses.amount)", "Highest Single Item"},
      {"largest", "MAX(expenses.amount)", "Highest Single Item"},
      {"min", "MIN(expenses.amount)", "Lowest Single Item"},
      {"lowest", "MIN(expenses.amount)", "Lowest Single Item"},
      {"cheapest", "MIN(expenses.amount)", "Lowest Single Item"},
      {"sum", "SUM(expenses.amount)", "Metric"},
      {"show the total spend", "SUM(expenses.amount)", "Metric"},
      {"total cost", "SUM(expenses.amount)", "Metric"},
      {"nothing to see", std::nullopt, "Metric"},
      {"", std::nullopt, "Metric"},
      // Order decides; the activities list by its words.
      {"average tax per stage", "ROUND(SUM(activities.cost) / 11, 2)", "Included GST (1/11th)"},
      {"trip average", "AVG(activities.cost)", "Average Item Cost"},
      {"itinerary count", "COUNT(activities)", "Total Record Count"},
      {"activity max", "MAX(activities.cost)", "Highest Single Item"},
      // The longer forms a rule lists.
      {"maximum", "MAX(expenses.amount)", "Highest Single Item"},
      {"the minimum and summary", "MIN(expenses.amount)", "Lowest Single Item"},
      {"taxes paid", "ROUND(SUM(expenses.amount) / 11, 2)", "Included GST (1/11th)"},
      {"rows counted", "COUNT(expenses)", "Total Record Count"},
      {"the sums", "SUM(expenses.amount)", "Metric"},
  };
  for (const auto& c : cases) {
    WidgetNode w = metric_part();
    metric_formulas_by_keyword(w, c.text);
    EXPECT_EQ(w.formula, c.formula ? std::optional<std::string>(std::string(*c.formula)) : std::optional<std::string>("OLD()"))
        << c.text;
    EXPECT_EQ(w.title, c.title) << c.text;
  }
}

// A number column of the tool's table that the words name is the column the
// figure works out, over the table's list; words that name none keep the
// usual column.
TEST(BigNumberFormulas, TheColumnTheWordsName) {
  // time and side are columns but not in the number list. The list is feeds while the part stays
  // bound to expenses, so the expected formulas show which of the two was used.
  const quorvel::fallback::ShownTable feeds{"feeds", {"time", "ml", "side", "fee"}, {"ml", "fee"}, {}, {}, {}};
  // "how many feeds had ml" names a column and still counts rows. "all the fees" has no word such
  // as total, yet the plural finds fee and adds it up. "the total spent" names no column and
  // leaves the marker; "the average" falls back to the amount of the part's own list.
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"the total ml she drank", "SUM(feeds.ml)"},
      {"Show the total of ml", "SUM(feeds.ml)"},
      {"the average ml", "AVG(feeds.ml)"},
      {"the highest ml in a feed", "MAX(feeds.ml)"},
      {"how many feeds had ml", "COUNT(feeds)"},
      {"all the fees", "SUM(feeds.fee)"},
      {"the total spent", "OLD()"},
      {"the average", "AVG(expenses.amount)"},
  };
  for (const auto& [text, formula] : cases) {
    WidgetNode w = metric_part("Total spent (AUD)");
    metric_formulas_by_keyword(w, text, feeds);
    EXPECT_EQ(w.formula, std::string(formula)) << text;
  }
  WidgetNode w = metric_part();
  metric_formulas_by_keyword(w, "the total ml she drank", feeds);
  EXPECT_EQ(w.props.value("unit", ""), "mL");

  // A big number of money that now works out a figure of another column is
  // named for it and keeps a currency only for money: hours are no dollars.
  const quorvel::fallback::ShownTable work{"expenses", {"date", "client", "hours", "amount"}, {"hours", "amount"}, {},
                                           {}, {}};
  // One change asked of a money total, with the formula, title and unit it should end with;
  // "plain" is the unit of a figure that is not money.
  struct Retitled {
    std::string_view words;
    std::string_view formula;
    std::string_view title;
    std::string_view unit;
  };
  for (const Retitled& c : {Retitled{"show the total hours instead", "SUM(expenses.hours)", "Total hours", "plain"},
                            Retitled{"the average hours", "AVG(expenses.hours)", "Average hours", "plain"},
                            Retitled{"the highest amount", "MAX(expenses.amount)", "Highest amount", "AUD"}}) {
    WidgetNode spent = metric_part("Total spent (AUD)");
    spent.formula = "SUM(expenses.amount)";
    spent.props = Json{{"prefix", "$"}, {"unit", "AUD"}};
    metric_formulas_by_keyword(spent, c.words, work);
    EXPECT_EQ(spent.formula, std::string(c.formula)) << c.words;
    EXPECT_EQ(spent.title, c.title) << c.words;
    EXPECT_EQ(spent.props.value("unit", ""), c.unit) << c.words;
    // Prefix and unit go together: the two hours rows lose the $ and the amount row keeps it.
    // Otherwise 7 hours would read as $7.
    EXPECT_EQ(spent.props.contains("prefix"), c.unit == "AUD") << c.words;
  }
  // The same figure again, or a name kept, keeps the title.
  WidgetNode same = metric_part("Spent on fuel");
  // The part already has the formula that the words ask for, so there is no change for a new title
  // to describe.
  same.formula = "SUM(expenses.amount)";
  metric_formulas_by_keyword(same, "the total amount", work);
  EXPECT_EQ(same.title, "Spent on fuel");
  WidgetNode kept = metric_part("Spent on fuel");
  // The lock covers the title alone: the unit still becomes plain, as it must for a figure of
  // hours.
  kept.title_locked = true;
  metric_formulas_by_keyword(kept, "the total hours", work);
  EXPECT_EQ(kept.title, "Spent on fuel");
  EXPECT_EQ(kept.props.value("unit", ""), "plain");

  // The table's columns: declared, else its rows' keys (numbers among them
  // by their cells), else those an empty table of costs shows.
  WidgetNode grid = metric_part("Feeds", "data.grid");
  grid.binding_key = "feeds";
  // With empty props the grid declares no columns, so they must come from the rows.
  grid.props = Json::object();
  // "120" is text but reads as a number, while "06:00" does not. The id is expected to be left out
  // of the columns, and ml to come before time although the row writes time first.
  const Json data = Json{{"feeds", Json::array({Json{{"id", "r1"}, {"time", "06:00"}, {"ml", "120"}}})}};
  const quorvel::fallback::ShownTable read = quorvel::fallback::shown_table({grid}, data);
  EXPECT_EQ(read.list, "feeds");
  EXPECT_EQ(read.columns, (std::vector<std::string>{"ml", "time"}));
  EXPECT_EQ(read.numbers, (std::vector<std::string>{"ml"}));
  grid.binding_key = "expenses";
  const quorvel::fallback::ShownTable empty = quorvel::fallback::shown_table({grid}, Json::object());
  EXPECT_EQ(empty.columns, (std::vector<std::string>{"date", "vendor", "category", "amount", "notes"}));
  EXPECT_EQ(empty.numbers, (std::vector<std::string>{"amount"}));
}

// A column of dates is never a number column, however its dates are
// written, so no figure adds dates up; ticks are told by their cells, and
// columns added while the table had no rows are its columns too.
TEST(BigNumberFormulas, TheKindsOfTheTablesColumns) {
  WidgetNode grid = metric_part("Readings", "data.grid");
  // The data key __columns_w_grid ends in this id, which ties the added columns to this grid, so
  // the two must change together.
  grid.id = "w_grid";
  grid.props = Json::object();
  // The columns mix their cells on purpose: systolic has 128 and the text "135", seen has a date
  // and a blank, done has true and false, amount has a blank and 12. garage has no cell in either
  // row.
  const Json data = *quorvel::core::json::parse(R"({"__columns_w_grid": ["systolic", "garage"], "expenses": [
      {"id": "a", "date": "2026-03-01", "seen": "01/03/2026", "systolic": 128, "done": true, "amount": ""},
      {"id": "b", "date": "2026-03-02", "seen": "", "systolic": "135", "done": false, "amount": 12}]})");
  const quorvel::fallback::ShownTable read = quorvel::fallback::shown_table({grid}, data);
  // A blank cell does not decide the kind: amount is a number column by its 12, and seen below is
  // a date column by its one date.
  EXPECT_EQ(read.numbers, (std::vector<std::string>{"systolic", "amount"}));
  EXPECT_EQ(read.dates, (std::vector<std::string>{"date", "seen"}));
  EXPECT_EQ(read.ticks, (std::vector<std::string>{"done"}));
  EXPECT_TRUE(std::find(read.columns.begin(), read.columns.end(), "garage") != read.columns.end());
  WidgetNode chart = metric_part("Line chart", "viz.line");
  // The words name two columns, systolic and date, and say neither total nor sum; the number
  // column is the one added up.
  metric_formulas_by_keyword(chart, "systolic over time by date", read);
  EXPECT_EQ(chart.formula, "SUM(expenses.systolic)") << "the date named is never summed";
}

// A rule's word inside a longer word asks for nothing: the figure is the one
// the words name, or none.
TEST(BigNumberFormulas, AWordInsideALongerWordPicksNoFormula) {
  // minutes and admin hold "min", country and discount hold "count", taxi holds "tax", summary
  // holds "sum". "the lowest taxi fare" is the sharper case: tax comes before lowest in the order,
  // so a match inside taxi would give the GST formula instead of MIN.
  const std::vector<FormulaCase> cases = {
      {"minutes practised", std::nullopt, "Metric"},
      {"the admin fees", std::nullopt, "Metric"},
      {"spent per country", std::nullopt, "Metric"},
      {"the account balance", std::nullopt, "Metric"},
      {"the discount given", std::nullopt, "Metric"},
      {"taxi fares", std::nullopt, "Metric"},
      {"a summary of spending", std::nullopt, "Metric"},
      {"the meaning of it", std::nullopt, "Metric"},
      {"by means of a card", std::nullopt, "Metric"},
      {"the lowest taxi fare", "MIN(expenses.amount)", "Lowest Single Item"},
      {"the highest amount per country", "MAX(expenses.amount)", "Highest Single Item"},
      {"average minutes", "AVG(expenses.amount)", "Average Item Cost"},
      {"summer holiday total cost", "SUM(expenses.amount)", "Metric"},
      {"maxima and minima", std::nullopt, "Metric"},
      // A trip's word inside a longer word keeps the figure on the expenses.
      {"average percentage", "AVG(expenses.amount)", "Average Item Cost"},
      {"the lowest led strip", "MIN(expenses.amount)", "Lowest Single Item"},
      {"highest cost per stage", "MAX(activities.cost)", "Highest Single Item"},
      {"the most costly trips, max", "MAX(activities.cost)", "Highest Single Item"},
      // A date is never the GST's share of a total.
      {"spent since 1/11/2024", std::nullopt, "Metric"},
      {"the paint from 1/11/24", std::nullopt, "Metric"},
      {"the highest since 1/11/2024", "MAX(expenses.amount)", "Highest Single Item"},
  };
  for (const auto& c : cases) {
    WidgetNode w = metric_part();
    metric_formulas_by_keyword(w, c.text);
    const std::string want(c.formula.value_or("OLD()"));
    EXPECT_EQ(w.formula, want) << c.text;
    EXPECT_EQ(w.title, c.title) << c.text;
  }
}

// The words are the same in each row, so only the stored title and the lock differ. A title such
// as Spending stays, and the formula is replaced in each case, locked or not.
TEST(BigNumberFormulas, TitleReplacedOnlyWhenGenericAndUnlocked) {
  struct Case {
    std::string title;
    bool locked;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"Metric", false, "Average Item Cost"},
      {"My Formula 2", false, "Average Item Cost"},
      {"Metric", true, "Metric"},
      {"Spending", false, "Spending"},
      {"metric", false, "metric"},  // the test on the stored title is case-sensitive
  };
  for (const auto& c : cases) {
    WidgetNode w = metric_part(c.title);
    w.title_locked = c.locked;
    metric_formulas_by_keyword(w, "average");
    EXPECT_EQ(w.title, c.want) << c.title;
    EXPECT_EQ(w.formula, "AVG(expenses.amount)") << c.title;
  }
}

// "how many" names no list, so the part's own binding decides between expenses and activities.
TEST(BigNumberFormulas, ActivitiesBindingChoosesTheList) {
  WidgetNode w = metric_part();
  w.binding_key = "activities";
  metric_formulas_by_keyword(w, "how many");
  EXPECT_EQ(w.formula, "COUNT(activities)");
}

TEST(BigNumberFormulas, Units) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> unit;
  };
  // The single letters l and w are units only next to a figure: "5l" and "100w" count, "l" and "w"
  // alone do not. Where the words name both a weight and a currency, the currency wins: "20kg of
  // flour in pounds" gives GBP.
  const std::vector<Case> cases = {
      {"a 5l tank", "L"},
      {"l", std::nullopt},
      {"in litres", "L"},
      {"liters", "L"},
      {"dollars", "AUD"},
      {"aud", "AUD"},
      {"usd", "USD"},
      {"eur or euros", "EUR"},
      {"20kg of flour in pounds", "GBP"},
      {"ah", "Ah"},
      {"amp-hours", "Ah"},
      {"w", std::nullopt},
      {"a 100w bulb", "W"},
      {"watts", "W"},
      {"12.5kg", "kg"},
      {"kilos", "kg"},
      {"mm", "mm"},
      {"3mm", "mm"},
      {"250ml", "mL"},
      {"millilitres", "mL"},
      {"a.5l", "L"},             // "." ends a word, so "5l" stands alone
      {"audit", std::nullopt},   // whole words only
      {"5", std::nullopt},
      {"x-l", std::nullopt},     // "-" joins words
      {"caf\xC3\xA9l", std::nullopt},  // a letter outside ASCII belongs to the word
  };
  for (const auto& c : cases) {
    WidgetNode w = metric_part();
    metric_formulas_by_keyword(w, c.text);
    if (c.unit) {
      EXPECT_EQ(w.props.value("unit", ""), *c.unit) << c.text;
    } else {
      EXPECT_FALSE(w.props.contains("unit")) << c.text << " " << w.props.dump();
    }
  }
}

TEST(BigNumberFormulas, DisplaySettings) {
  WidgetNode dated = metric_part();
  // The 1/11 here starts a date, so it must not switch the GST on as the bare 1/11 further down
  // does.
  metric_formulas_by_keyword(dated, "since 1/11/2024");
  EXPECT_FALSE(dated.props.contains("show_gst")) << dated.props.dump();
  WidgetNode w = metric_part();
  metric_formulas_by_keyword(w, "update gst at 10% and sorted");
  EXPECT_TRUE(quorvel::core::json::json_equal(
      w.props, Json{{"date_format", "DD/MM/YYYY"}, {"show_gst", true}, {"sortable", true}}))
      << w.props.dump();

  WidgetNode plain = metric_part();
  metric_formulas_by_keyword(plain, "dd/mm/yyyy 1/11");
  // The "mm" of the date pattern is a word of its own and names millimetres.
  EXPECT_TRUE(quorvel::core::json::json_equal(
      plain.props, Json{{"date_format", "DD/MM/YYYY"}, {"show_gst", true}, {"unit", "mm"}}))
      << plain.props.dump();
}

TEST(BigNumberFormulas, PropsAlwaysLeaveAsAnObject) {
  // Props can be null, a list, text or a number before the call. Words that ask for nothing still
  // turn them into an empty object, so code that sets a key afterwards finds an object there.
  for (const Json& before : {Json(nullptr), Json::object(), Json::array({1}), Json("text"), Json(5)}) {
    WidgetNode w = metric_part();
    w.props = before;
    metric_formulas_by_keyword(w, "nothing here");
    EXPECT_TRUE(w.props.is_object() && w.props.empty()) << before.dump();
  }
  WidgetNode kept = metric_part();
  // An object that is already there keeps its other keys: the new unit overwrites USD, and x,
  // which the words say nothing about, stays.
  kept.props = Json{{"unit", "USD"}, {"x", 1}};
  metric_formulas_by_keyword(kept, "in euros");
  EXPECT_TRUE(quorvel::core::json::json_equal(kept.props, Json{{"unit", "EUR"}, {"x", 1}}));
}

TEST(BigNumberFormulas, Callout) {
  WidgetNode w = metric_part("Note", "text.callout");
  // The capital W tells the two sources apart: the message is the part's note as written, not the
  // text of the request, which begins with a small w.
  w.note = "Warn when over budget";
  metric_formulas_by_keyword(w, "warn when over budget");
  EXPECT_EQ(w.props.value("message", ""), "Warn when over budget");
  EXPECT_EQ(w.props.value("tone", ""), "warning");

  WidgetNode no_note = metric_part("Note", "text.callout");
  // The word exceed is enough for the tone; with no note there is no message key at all, not an
  // empty one.
  metric_formulas_by_keyword(no_note, "we exceed it");
  EXPECT_FALSE(no_note.props.contains("message"));
  EXPECT_EQ(no_note.props.value("tone", ""), "warning");

  // A blank text sets neither.
  WidgetNode blank = metric_part("Note", "text.callout");
  blank.note = "x";
  metric_formulas_by_keyword(blank, " \t ");
  EXPECT_TRUE(blank.props.empty());

  // Other kinds get no message.
  WidgetNode other = metric_part();
  // The type is viz.metric here, so neither the note nor the warning word leaves anything in the
  // props.
  other.note = "alert";
  metric_formulas_by_keyword(other, "alert");
  EXPECT_TRUE(other.props.empty());
}

TEST(BigNumberFormulas, GaugeTarget) {
  struct Case {
    std::string_view text;
    std::optional<double> target;
  };
  // The figure is read past the $ and the thousands comma, so "$12,500.50" is 12500.5. A budget
  // word without a figure, or a figure without a word such as budget or limit, sets no target.
  const std::vector<Case> cases = {
      {"budget of $12,500.50", 12500.5},
      {"budget", std::nullopt},
      {"3 rooms, budget 5000", 5000.0},  // the budget's figure, not the count of rooms
      {"limit 5000", 5000.0},
      {"spend 5000", std::nullopt},
  };
  for (const auto& c : cases) {
    WidgetNode w = metric_part("Gauge", "viz.gauge");
    metric_formulas_by_keyword(w, c.text);
    if (c.target) {
      ASSERT_TRUE(w.props.contains("target")) << c.text;
      EXPECT_TRUE(quorvel::core::json::json_equal(w.props["target"], Json(*c.target))) << c.text;
    } else {
      EXPECT_FALSE(w.props.contains("target")) << c.text;
    }
  }
  WidgetNode not_gauge = metric_part();
  metric_formulas_by_keyword(not_gauge, "budget 10");
  EXPECT_FALSE(not_gauge.props.contains("target"));
}

}  // namespace
