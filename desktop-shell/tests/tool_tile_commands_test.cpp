// The Tools page's tiles through the dispatcher: one call answers the tiles
// of the tools asked for, in their order, each with its icon, parts, rows,
// total and flagged rows, and a tool that cannot be read only simplifies
// its own tile.

#include "quorvel/commands/tool_tile_commands.hpp"

#include <filesystem>
#include <fstream>
#include <functional>

#include "quorvel/bridge/routes.hpp"
#include "quorvel/core/input_limits.hpp"
#include "quorvel/core/time.hpp"

#include "shell_support.hpp"

namespace shell_test {
namespace {

namespace commands = quorvel::commands;
namespace fs = std::filesystem;

// Tests that go through the load_tool_tiles command on real tool folders. The usual path is
// make_tool, then give_parts for known rules, then tiles, whose answer is a list with one object
// for each id asked for. The plain TEST cases further down skip the folders and call the figure
// functions directly.
class ToolTileCommandsTest : public ShellFixture {
 protected:
  // Gives a tool a look, an icon and a table of expenses whose rules flag
  // unpaid and large rows.
  void give_parts(const std::string& id) {
    // Loaded, changed and saved back, so whatever make_tool wrote and the lines below do not set
    // stays in the blueprint.
    auto blueprint = state->factory->load_blueprint(id).value();
    blueprint.icon = core::ToolIcon{"wallet", "#123456", ""};
    blueprint.theme.accent_color = "#AD4B10";
    core::WidgetNode grid;
    grid.id = "w-costs";
    grid.widget_type = "data.grid";
    grid.binding_key = "expenses";
    // The rules stand in the order that matters: a row that meets several is tallied under the
    // first. The third meets every positive amount but has the tone good, which is left out of the
    // tally; the fourth looks at age, which worked_out names as a days_between column, so it must
    // flag nothing even where a row holds an age.
    grid.props = j(R"({"row_rules":[
      {"column":"paid","when":"not_ticked","tone":"bad","label":"Unpaid"},
      {"column":"amount","when":"above","value":100,"tone":"warn","label":"Large"},
      {"column":"amount","when":"above","value":0,"tone":"good","label":"Fine"},
      {"column":"age","when":"filled","tone":"bad","label":"Moving"}],
      "worked_out":{"age":{"op":"days_between"}}})");
    core::WidgetNode note;
    note.id = "w-note";
    note.widget_type = "text.heading";
    // The list is replaced, not added to, so part_count is 2 whatever parts the tool was made
    // with, and the grid is widgets[0], which a later test relies on to change its rules.
    blueprint.widgets = {grid, note};
    ASSERT_TRUE(core::block_on(state->factory->save_blueprint(id, blueprint)).has_value());
  }

  json::Value tiles(const json::Value& ids) { return ok_value("load_tool_tiles", json::Value{{"appIds", ids}}.dump()); }
};

// The fallback without any parts: tile_rows picks the rows out of the data, and tile_total adds
// one figure from each of them. An empty total means that no row had a figure, which is a
// different answer from a total of 0.
TEST(ToolTileRowsTest, RowsAndTheirTotal) {
  struct Case {
    const char* name;
    const char* data;
    std::size_t rows;
    std::optional<double> total;
  };
  // In the second case the empty items is passed over, expenses gives 5 + 7.5 = 12.5 and the 100
  // under activities is left out. In the third, jobs and people are joined to 2 rows, while the
  // __per_w1 list and the list of plain texts add none. In the fourth, amount 0 gives way to cost
  // 4 and the text "9" to value 1, so 5. The bare 7 beside the vendor still counts as a row,
  // though it has no figure.
  const Case cases[] = {
      {"not an object", R"([{"amount":5}])", 0, std::nullopt},
      {"the first usual list that holds rows",
       R"({"items":[],"expenses":[{"amount":5},{"amount":7.5}],"activities":[{"cost":100}]})", 2, 12.5},
      {"other lists joined when the usual ones are empty",
       R"({"expenses":[],"jobs":[{"cost":3}],"people":[{"name":"A"}],"__per_w1":[{"amount":9}],"tags":["a"]})", 2,
       3.0},
      {"zero and text figures fall through to the next key",
       R"({"expenses":[{"amount":0,"cost":4},{"amount":"9","value":1}]})", 2, 5.0},
      {"rows without figures have no total", R"({"records":[{"vendor":"x"},7]})", 2, std::nullopt},
      {"negative figures count", R"({"stops":[{"value":-2.25},{"value":1}]})", 2, -1.25},
  };
  for (const Case& c : cases) {
    const json::Value data = j(c.data);
    const auto rows = commands::tile_rows(data);
    EXPECT_EQ(rows.size(), c.rows) << c.name;
    EXPECT_EQ(commands::tile_total(rows), c.total) << c.name;
  }
}

// The parts of a tool, written as a JSON list of {type, key, props, formula}.
std::vector<core::WidgetNode> parts_of(std::string_view text) {
  std::vector<core::WidgetNode> parts;
  for (const json::Value& entry : j(text)) {
    core::WidgetNode part;
    // Ids follow the position in the list: w0, w1 and so on. A test whose parts refer to one
    // another by id has to set the id itself afterwards.
    part.id = "w" + std::to_string(parts.size());
    part.widget_type = entry["type"].get<std::string>();
    part.binding_key = entry.value("key", "");
    part.props = entry.value("props", json::Value::object());
    // A part keeps its default formula when the text names none; type, unlike the other keys, has
    // no fallback and must be in each entry.
    if (entry.contains("formula")) part.formula = entry["formula"].get<std::string>();
    parts.push_back(std::move(part));
  }
  return parts;
}

// With parts given, tile_figures takes the rows from the lists that the parts show and the total
// from the column that the tool itself treats as money. The cases go from the plain table to
// columns that look like money but must not be added up, and end with checklists beside tables.
TEST(ToolTileFiguresTest, RowsOfEveryListAndTheToolsMoneyColumn) {
  struct Case {
    const char* name;
    const char* parts;
    const char* data;
    std::uint64_t rows;
    std::optional<double> total;
  };
  // The raw strings here carry the delimiter j because a formula such as "SUM(subs.monthly_cost)"
  // holds a bracket followed by a quote, which would end a raw string without one.
  constexpr const char* kGigs =
      R"j([{"type":"data.grid","key":"expenses","props":{"columns":["date","venue","fee"],"money_columns":["fee"]}}])j";
  // Traced: in the first case expenses has 2 rows and rows_page_2 has 3, so 5, although expenses
  // is shown twice; tap_counts is in no table and adds none. The fees give 450 + 600.50 + 380 =
  // 1430.5, the text figure included and the row without a fee still counted. The big number picks
  // monthly_cost, 15.99 + 69.48 = 85.47, over setup, which comes first in the table. The balances
  // are 3300 and -1920.5, so 1379.5, and the loan falls back to lent, 800 + 0.
  const Case cases[] = {
      {"the rows of every list a table shows, the usual names or not",
       R"j([{"type":"data.grid","key":"expenses","props":{}},{"type":"data.grid","key":"rows_page_2","props":{}},
           {"type":"data.grid","key":"expenses","props":{}},{"type":"data.grid","key":"nothing_yet","props":{}}])j",
       R"j({"expenses":[{"amount":2},{"amount":3}],"rows_page_2":[{"kind":"wet"},{"kind":"dry"},{"kind":"wet"}],
           "tap_counts":[{"name":"x","count":1}]})j",
       5, 5.0},
      {"a money column of any name", kGigs,
       R"j({"expenses":[{"fee":450},{"fee":"600.50"},{"fee":380},{"venue":"x"}]})j", 4, 1430.5},
      {"the column a big number adds up",
       R"j([{"type":"data.grid","key":"subs","props":{"columns":["name","setup","monthly_cost"],"money_columns":["setup","monthly_cost"]}},
           {"type":"viz.metric","key":"subs","formula":"SUM(subs.monthly_cost)"}])j",
       R"j({"subs":[{"setup":5,"monthly_cost":15.99},{"setup":0,"monthly_cost":69.48}]})j", 2, 85.47},
      {"the worked-out balance a table of totals adds up, worked out from rows saved without it",
       R"j([{"type":"data.grid","key":"lines","props":{"columns":["income","expenses","balance"],
            "money_columns":["income","expenses","balance"],"worked_out":[{"key":"balance","op":"subtract","of":["income","expenses"]}]}},
           {"type":"data.pivot","key":"lines","props":{"fields":{"value":"balance","span":"month"}}}])j",
       R"j({"lines":[{"income":3300,"expenses":0},{"income":0,"expenses":1920.5}]})j", 2, 1379.5},
      {"a running balance a chart draws is no total: the first money column that adds up is",
       R"j([{"type":"data.grid","key":"loan","props":{"columns":["lent","paid_back","balance"],
            "money_columns":["lent","paid_back","balance"],"worked_out":[{"key":"balance","op":"running_balance","of":["lent","paid_back"]}]}},
           {"type":"viz.line","key":"loan","props":{"fields":{"value":"balance"}}}])j",
       R"j({"loan":[{"lent":800,"paid_back":0},{"lent":0,"paid_back":150}]})j", 2, 800.0},
      {"a price of one beside how many there are is no total",
       R"j([{"type":"data.grid","key":"stock","props":{"columns":["item","quantity","price"],"money_columns":["price"]}}])j",
       R"j({"stock":[{"quantity":12,"price":8.5},{"quantity":3,"price":6.2}]})j", 2, std::nullopt},
      {"nor are the prices of things compared side by side",
       R"j([{"type":"data.grid","key":"laptops","props":{"columns":["model","price"],"money_columns":["price"]}},
           {"type":"data.comparator","key":"laptops","props":{}}])j",
       R"j({"laptops":[{"price":1599},{"price":1299}]})j", 2, std::nullopt},
      {"a table without money columns adds up the usual figure names of its rows",
       R"j([{"type":"data.grid","key":"jobs","props":{"columns":["job","cost"]}}])j",
       R"j({"jobs":[{"cost":4},{"cost":0,"value":2}]})j", 2, 6.0},
      {"no table: the usual lists", "[]", R"j({"expenses":[{"amount":5},{"amount":7.5}]})j", 2, 12.5},
      // A checklist's items of a list of its own are not added to the
      // table's rows; they count while the table holds none.
      {"a checklist's own list beside the table's",
       R"j([{"type":"data.grid","key":"activities","props":{}},{"type":"data.checklist","key":"packing","props":{}},
           {"type":"viz.progress","key":"packing","props":{"target_field":"done"}}])j",
       R"j({"activities":[{"title":"Belem"}],"packing":[{"item":"Hat"},{"item":"Passport"},{"item":"Sandals"}],
           "expenses":[]})j",
       1, std::nullopt},
      {"a checklist's own list beside an empty table",
       R"j([{"type":"data.grid","key":"activities","props":{}},{"type":"data.checklist","key":"packing","props":{}}])j",
       R"j({"activities":[],"packing":[{"item":"Hat"},{"item":"Passport"},{"item":"Sandals"}]})j", 3, std::nullopt},
      {"a checklist of the table's own list",
       R"j([{"type":"data.grid","key":"expenses","props":{}},{"type":"data.checklist","key":"expenses","props":{}}])j",
       R"j({"expenses":[{"vendor":"BP"},{"vendor":"Shell"}]})j", 2, std::nullopt},

  };
  for (const Case& c : cases) {
    // The day matters just to rules and columns that work with dates. These cases have none, so
    // today's date gives the same result on any day.
    const commands::TileFigures figures = commands::tile_figures(parts_of(c.parts), j(c.data), core::local_today());
    EXPECT_EQ(figures.row_count, c.rows) << c.name;
    // An exact comparison without tolerance: an empty total must be empty, not 0, and a sum must
    // come out as the very double written in the case.
    EXPECT_EQ(figures.total, c.total) << c.name;
  }
}

// A tool with a big number shows on its tile the figure the big number
// shows: under its title, with the rows it keeps to and in its unit.
TEST(ToolTileFiguresTest, TheBigNumberTheToolShows) {
  struct Case {
    const char* name;
    // A std::string here, where the other tables hold const char*, because most cases are joined
    // at run time from a shared table part and the parts of their own.
    std::string parts;
    const char* data;
    std::optional<double> total;
    const char* label;
    const char* unit;
  };
  // One part without the list's brackets: each case that uses it puts "[" before it and goes on
  // with a comma, its own parts and "]".
  constexpr const char* kInvoices =
      R"j({"type":"data.grid","key":"invoices","props":{"columns":["client","amount","paid"],"money_columns":["amount"],
           "tick_columns":["paid"]}})j";
  // The text "no" in paid counts as not ticked, just like false. So the unpaid rows are the second
  // and third, 850.5 + 2100 = 2950.5 and a count of 2, while all three amounts make 4150.5.
  constexpr const char* kInvoiceRows =
      R"j({"invoices":[{"amount":1200,"paid":true},{"amount":850.5,"paid":false},{"amount":2100,"paid":"no"}]})j";
  constexpr const char* kLoan =
      R"j({"type":"data.grid","key":"loan","props":{"columns":["lent","paid_back","balance"],
           "money_columns":["lent","paid_back","balance"],
           "worked_out":[{"key":"balance","op":"running_balance","of":["lent","paid_back"]}]}})j";
  // The balance runs 800, 650, 1150, 950, 750, 650. The last value, 650, is what is still owed;
  // adding up the six balances would give 4950. The rows are stored without a balance, so it has
  // to be worked out before the formula can read it.
  constexpr const char* kLoanRows =
      R"j({"loan":[{"lent":800,"paid_back":0},{"lent":0,"paid_back":150},{"lent":500,"paid_back":0},
           {"lent":0,"paid_back":200},{"lent":0,"paid_back":200},{"lent":0,"paid_back":100}]})j";
  constexpr const char* kCosts =
      R"j({"type":"data.grid","key":"costs","props":{"columns":["item","paid_by","amount","among"],"money_columns":["amount"]}})j";
  // The settle-up, traced: the first five costs make 504, so 168 for each of three people. Sam
  // paid 234 and is owed 66; Priya and Tom paid 135 each and owe 33. Tom's 10, shared by Tom and
  // Priya alone, moves 5 between them: Priya owes 38 and Tom 28, still 66 in all. The "$0" row
  // changes nothing and the 99 without a payer is left out. Where the big number cannot be used,
  // the label goes back to "Total"; with invoices empty, the 2 under records is not picked up
  // instead.
  const Case cases[] = {
      {"the rows its where keeps",
       (std::string("[") + kInvoices +
        R"j(,{"type":"viz.metric","key":"invoices","title":"Unpaid total","formula":"SUM(invoices.amount)",
             "props":{"where":{"column":"paid","when":"not_ticked","value":""}}}])j"),
       kInvoiceRows, 2950.5, "Unpaid total", "AUD"},
      {"a count is a plain number",
       (std::string("[") + kInvoices +
        R"j(,{"type":"viz.metric","key":"invoices","title":"Unpaid","formula":"COUNT(invoices)",
             "props":{"where":{"column":"paid","when":"not_ticked","value":""}}}])j"),
       kInvoiceRows, 2.0, "Unpaid", "plain"},
      {"a running balance added up is its last value, worked out from rows saved without it",
       (std::string("[") + kLoan +
        R"j(,{"type":"viz.metric","key":"loan","title":"Still owes","formula":"SUM(loan.balance)"}])j"),
       kLoanRows, 650.0, "Still owes", "AUD"},
      {"what a settle-up moves between people",
       (std::string("[") + kCosts +
        R"j(,{"type":"data.settle","id":"settle","key":"costs","props":{"payer_column":"paid_by","amount_column":"amount",
             "among_column":"among"}},
           {"type":"viz.metric","key":"costs","title":"Still owed","formula":"SUM(costs.amount)","props":{"settled_by":"settle"}}])j"),
       R"j({"costs":[{"paid_by":"Sam","amount":114},{"paid_by":"Priya","amount":120},{"paid_by":"Tom","amount":135},
           {"paid_by":"Sam","amount":120},{"paid_by":"Priya","amount":15},{"paid_by":"Sam","amount":"$0"},
           {"paid_by":"Tom","amount":10,"among":"Tom and Priya"},{"amount":99}]})j",
       66.0, "Still owed", "AUD"},
      {"a big number's own unit",
       R"j([{"type":"data.grid","key":"w","props":{"columns":["date","weight"],"number_columns":["weight"]}},
           {"type":"viz.metric","key":"w","title":"Average weight","formula":"AVG(w.weight)","props":{"unit":"kg"}}])j",
       R"j({"w":[{"weight":82.6},{"weight":82.3}]})j", 82.45, "Average weight", "kg"},
      // A big number that names the winning row, or one over a list with no
      // rows yet: the tool's money column, as without one.
      {"a highest that names its row",
       (std::string("[") + kInvoices +
        R"j(,{"type":"viz.metric","key":"invoices","title":"Biggest client","formula":"MAX(invoices.amount)",
             "props":{"names_row":"client"}}])j"),
       kInvoiceRows, 4150.5, "Total", "AUD"},
      {"no rows yet",
       (std::string("[") + kInvoices +
        R"j(,{"type":"viz.metric","key":"invoices","title":"Unpaid total","formula":"SUM(invoices.amount)"}])j"),
       R"j({"invoices":[],"records":[{"value":2}]})j", std::nullopt, "Total", "AUD"},
  };
  for (const Case& c : cases) {
    std::vector<core::WidgetNode> parts = parts_of(c.parts);
    // parts_of reads neither title nor id, so the same text is parsed again and the two are filled
    // in by position; both lists have the same order.
    const json::Value written = j(c.parts);
    for (std::size_t i = 0; i < parts.size(); ++i) {
      parts[i].title = written[i].value("title", "");
      // The settle case needs this: its big number says settled_by "settle", and under the id w1
      // that parts_of gave the settle part, the two would not meet.
      if (written[i].contains("id")) parts[i].id = written[i]["id"].get<std::string>();
    }
    const commands::TileFigures figures = commands::tile_figures(parts, j(c.data), core::local_today());
    EXPECT_EQ(figures.total, c.total) << c.name;
    EXPECT_EQ(figures.total_label, c.label) << c.name;
    EXPECT_EQ(figures.total_unit, c.unit) << c.name;
  }
}

// A total of money that counts rows in another currency says which, as the
// tool's own page says it under the figure.
TEST(ToolTileFiguresTest, RowsInAnotherCurrencyTheTotalCounts) {
  // Holds the count of rows in another currency apart from the list of those currencies: several
  // rows may share one.
  struct Case {
    const char* name;
    const char* parts;
    std::uint64_t others;
    std::vector<std::string> currencies;
  };
  // Five rows for all three cases: the first names no currency and is taken to be in the table's
  // own, and "gbp" is in small letters because the answer must show it as GBP.
  constexpr const char* kRows =
      R"j({"costs":[{"amount":120},{"amount":1250.5,"currency":"EUR"},{"amount":23.4,"currency":"gbp"},
           {"amount":30,"currency":"AUD","status":"Quote"},{"amount":80,"currency":"EUR","status":"Quote"}]})j";
  // In the first case the where drops both quotes, which leaves 120, the EUR row and the gbp row:
  // 2 others, in row order. In the last, the table itself counts in EUR, so its two EUR rows and
  // the one without a currency are its own, and the gbp and AUD rows are the 2 others. The count
  // in between looks at the same rows but is no sum of money, so nothing is reported.
  const Case cases[] = {
      {"a big number of money, the rows its where keeps",
       R"j([{"type":"data.grid","key":"costs","props":{"columns":["item","amount"],"money_columns":["amount"]}},
           {"type":"viz.metric","key":"costs","title":"Total spent (AUD)","formula":"SUM(costs.amount)",
            "props":{"unit":"AUD","where":{"column":"status","when":"not_equals","value":"Quote"}}}])j",
       2, {"EUR", "GBP"}},
      {"a count is no money",
       R"j([{"type":"data.grid","key":"costs","props":{"columns":["item","amount"],"money_columns":["amount"]}},
           {"type":"viz.metric","key":"costs","title":"Costs","formula":"COUNT(costs)"}])j",
       0, {}},
      {"the money column of a table that counts euros",
       R"j([{"type":"data.grid","key":"costs","props":{"columns":["item","amount"],"money_columns":["amount"],
            "currency":"EUR"}}])j",
       2, {"GBP", "AUD"}},
  };
  for (const Case& c : cases) {
    const commands::TileFigures figures = commands::tile_figures(parts_of(c.parts), j(kRows), core::local_today());
    // Each case must have a total first; otherwise an answer of no other rows could just mean that
    // no figure was worked out.
    ASSERT_TRUE(figures.total) << c.name;
    EXPECT_EQ(figures.total_other_rows, c.others) << c.name;
    EXPECT_EQ(figures.total_other_currencies, c.currencies) << c.name;
  }
}

TEST(ToolTileFiguresTest, FlagsOfAWorkedOutDateTheMomentRowsAreSaved) {
  // Rows that came by a save, never drawn by the page: their next watering
  // is worked out from the last one and the interval.
  const auto parts = parts_of(R"j([{"type":"data.grid","key":"plants","props":{"columns":["name","last","every","next"],
      "worked_out":[{"key":"next","op":"date_plus_days","of":["last","every"]}],
      "row_rules":[{"column":"next","when":"older_than","value":"-1","tone":"warn","label":"Due today"}]}}])j");
  // Last plus interval gives the 14th, 14th, 12th, 15th and 20th. The fifth row also holds a
  // stored next on the 14th, which must not be believed: it would make four flagged rows instead
  // of three.
  const json::Value data = j(R"j({"plants":[{"last":"2025-03-11","every":3},{"last":"2025-03-01","every":13},
      {"last":"2025-03-05","every":7},{"last":"2025-03-13","every":2},{"last":"2025-03-10","every":10,"next":"2025-03-14"}]})j");
  // A fixed day, so the count does not depend on when the test runs. On the 14th, older_than -1
  // takes in dates up to and including that day: the 12th and the two 14ths are flagged, the 15th
  // is not.
  const auto today = std::chrono::year_month_day{std::chrono::year{2025}, std::chrono::month{3}, std::chrono::day{14}};
  const commands::TileFigures figures = commands::tile_figures(parts, data, today);
  ASSERT_EQ(figures.flagged.size(), 1u);
  EXPECT_EQ(figures.flagged[0], (quorvel::factory::FlagTally{"warn", "Due today", 3}));
}

TEST_F(ToolTileCommandsTest, OneCallAnswersEveryAskedTileInItsOrder) {
  // The figures expected below: 250 + 40 + 300 + 20 = 610. Rows b and c are unpaid, as "no" is not
  // ticked and "yes" is. Rows a and c are above 100, but c is already tallied as Unpaid, so Large
  // gets 1. Row d holds an age, which would meet the rule on that column if it were applied.
  make_tool("app-costs-000001", j(R"({"expenses":[
    {"id":"a","amount":250,"paid":true},
    {"id":"b","amount":40,"paid":false},
    {"id":"c","amount":300,"paid":"no"},
    {"id":"d","amount":20,"paid":"yes","age":3}]})"));
  give_parts("app-costs-000001");
  make_tool("app-blank-000001");

  // Asked for in the reverse of the order in which they were made, so an answer in the order of
  // making would fail.
  const json::Value answer = tiles(json::Value::array({"app-blank-000001", "app-costs-000001"}));
  ASSERT_TRUE(answer.is_array());
  ASSERT_EQ(answer.size(), 2u);

  // A tool as made: its blueprint's icon and parts, no rows.
  const json::Value made_blueprint = ok_value("load_app_blueprint", R"({"appId":"app-blank-000001"})");
  // Icon, accent colour and number of parts are compared with the blueprint as the page would load
  // it, not with fixed values, so a change in what a new tool starts with does not break this
  // test.
  EXPECT_EQ(answer[0]["app_id"], "app-blank-000001");
  EXPECT_EQ(answer[0]["icon"], made_blueprint["icon"]);
  EXPECT_EQ(answer[0]["accent_color"], made_blueprint["theme"]["accent_color"]);
  EXPECT_EQ(answer[0]["part_count"], made_blueprint["widgets"].size());
  EXPECT_EQ(answer[0]["row_count"], 0);
  // Null, not 0: a tool without rows has no total to show.
  EXPECT_TRUE(answer[0]["total"].is_null());
  EXPECT_EQ(answer[0]["flagged"], json::Value::array());
  EXPECT_FALSE(answer[0]["made"].get<bool>());

  const json::Value& costs = answer[1];
  EXPECT_EQ(costs["icon"], j(R"({"color":"#123456","glyph":"wallet","image":""})"));
  EXPECT_EQ(costs["accent_color"], "#AD4B10");
  EXPECT_EQ(costs["part_count"], 2);
  EXPECT_EQ(costs["row_count"], 4);
  EXPECT_TRUE(json::json_equal(costs["total"], json::Value(610.0)));
  // Unpaid before large; the good rule is not counted and the rule on a
  // worked-out date column is not applied.
  EXPECT_EQ(costs["flagged"], j(R"([{"tone":"bad","label":"Unpaid","count":2},{"tone":"warn","label":"Large","count":1}])"));
  EXPECT_TRUE(costs["blueprint_problem"].is_null());
  EXPECT_TRUE(costs["data_problem"].is_null());

  // The record's own key order, as the page reads it.
  const std::string text = ok("load_tool_tiles", R"({"appIds":["app-costs-000001"]})");
  // The order of the keys can only be seen in the text. The icon compared above is written with
  // color first and still matches, while the text has glyph first. The start is checked up to the
  // first flagged entry and the end from the close of that list.
  EXPECT_TRUE(text.starts_with(
      R"([{"app_id":"app-costs-000001","icon":{"glyph":"wallet","color":"#123456","image":""},"accent_color":"#AD4B10","part_count":2,"made":false,"row_count":4,"total":610.0,"total_label":"Total","total_unit":"AUD","total_others":null,"flagged":[{"tone":"bad","label":"Unpaid","count":2},)"))
      << text;
  EXPECT_TRUE(text.ends_with(R"(],"blueprint_problem":null,"data_problem":null}])")) << text;

  EXPECT_EQ(ok("load_tool_tiles", R"({"appIds":[]})"), "[]");
}

TEST_F(ToolTileCommandsTest, AToolThatCannotBeReadSimplifiesOnlyItsOwnTile) {
  make_tool("app-rows-000001", j(R"({"records":[{"value":2}]})"));
  make_tool("app-broken-000001", j(R"({"records":[{"value":2}]})"));
  {
    // Written straight into the tool's folder, past the store. The braces around this block close
    // the stream, so the bytes are in the file before the tiles are asked for.
    std::ofstream broken(state->factory->folders().project_apps / "app-broken-000001" / "data.json",
                         std::ios::trunc);
    broken << "{ not json";
  }
  // The tool that can be read comes last, so the two failures before it must not end the call or
  // shift the answers.
  const json::Value answer = tiles(json::Value::array({"app-gone-000000", "app-broken-000001", "app-rows-000001"}));
  ASSERT_EQ(answer.size(), 3u);

  EXPECT_EQ(answer[0]["app_id"], "app-gone-000000");
  // A tool that does not exist fails in both reads, and each problem is reported in its own field;
  // the broken one below still has a readable blueprint, and its row_count is 0 beside a
  // data_problem.
  EXPECT_NE(answer[0]["blueprint_problem"].get<std::string>().find("There is no tool "), std::string::npos);
  EXPECT_NE(answer[0]["data_problem"].get<std::string>().find("There is no tool "), std::string::npos);

  EXPECT_TRUE(answer[1]["blueprint_problem"].is_null());
  EXPECT_TRUE(answer[1]["data_problem"].is_string());
  EXPECT_EQ(answer[1]["row_count"], 0);

  EXPECT_EQ(answer[2]["row_count"], 1);
  EXPECT_TRUE(json::json_equal(answer[2]["total"], json::Value(2.0)));
  EXPECT_TRUE(answer[2]["data_problem"].is_null());
}

// Data that is no tool's data (a list, a text, an object that names a key
// twice) is data that cannot be read: its tile says so in the store's
// words, never that the tool has no rows, nor the rows of one of the two.
TEST_F(ToolTileCommandsTest, DataThatIsNotAnObjectIsDataThatCannotBeRead) {
  // Each pair is the file's bytes and how the reason must begin. The column in the last one can be
  // counted: the second "expenses" ends with its closing quote at character 46, and the colon
  // after it is character 47.
  const std::pair<const char*, const char*> cases[] = {
      {R"([{"id":"a","amount":5}])", "it holds "},
      {R"("rows")", "it holds "},
      {R"({"expenses":[{"id":"a","amount":5}],"expenses":[]})", "duplicate key `expenses` at line 1 column 47"},
  };
  for (const auto& [bytes, why] : cases) {
    const std::string id = make_tool("app-list-000001", j(R"({"expenses":[]})"));
    write_file(state->factory->folders().project_apps / id / "data.json", bytes);
    const json::Value tile = tiles(json::Value::array({id}))[0];
    EXPECT_EQ(tile["row_count"], 0);
    // An ASSERT, because the next check reads the value as a text and needs it to be one.
    ASSERT_TRUE(tile["data_problem"].is_string()) << bytes;
    EXPECT_TRUE(tile["data_problem"].get<std::string>().starts_with(
        std::string("The tool's data file (data.json) cannot be read: ") + why))
        << tile["data_problem"];
    // Each turn makes the tool under the same id, so the folder has to go before the next one.
    fs::remove_all(state->factory->folders().project_apps / id);
  }
}

// A tile's figures are worked out once for each revision of the data: each
// change shows at the next call, however it was made, and so does a change
// of the rules that flag rows.
TEST_F(ToolTileCommandsTest, EveryChangeOfTheDataOrTheRulesShowsAtTheNextCall) {
  const std::string id = make_tool("app-costs-000002", j(R"({"expenses":[{"id":"a","amount":5,"paid":false}]})"));
  give_parts(id);
  const auto tile = [&] { return tiles(json::Value::array({id}))[0]; };
  const fs::path file = state->factory->folders().project_apps / id / "data.json";
  const auto write_by_hand = [&](std::string_view text) {
    // Binary mode keeps the bytes exactly as given on each platform, and the stream closes when
    // the lambda returns, so the next tile reads a finished file.
    std::ofstream out(file, std::ios::trunc | std::ios::binary);
    out << text;
  };
  // One change and the tile expected right after it. A total without a value stands for null in
  // the answer.
  struct Step {
    const char* what;
    std::function<void()> change;
    std::uint64_t rows;
    std::optional<double> total;
    const char* flagged;
  };
  // The steps run in order on one tool, each starting from what the one before left, so moving or
  // dropping one changes what the later ones must expect. After the store's save the amounts are 5
  // and 200: 205 in all, the 5 unpaid, the 200 paid but above 100. Once the file is written by
  // hand, one paid row of 7 remains, which meets neither rule.
  const Step steps[] = {
      {"as made", [] {}, 1, 5.0, R"([{"tone":"bad","label":"Unpaid","count":1}])"},
      {"asked again", [] {}, 1, 5.0, R"([{"tone":"bad","label":"Unpaid","count":1}])"},
      {"saved through the store",
       [&] {
         // An ASSERT inside a lambda leaves just the lambda; the step's checks below still run and
         // show the wrong tile too.
         ASSERT_TRUE(core::block_on(state->factory->save_data(
                                        id, j(R"({"expenses":[{"id":"a","amount":5,"paid":false},{"id":"b","amount":200,"paid":true}]})"),
                                        "page"))
                         .has_value());
       },
       2, 205.0, R"([{"tone":"bad","label":"Unpaid","count":1},{"tone":"warn","label":"Large","count":1}])"},
      // Another program, in place, to as many bytes as before.
      {"written by hand", [&] { write_by_hand(R"({"expenses":[{"id":"a","amount":7,"paid":true}]})"); }, 1, 7.0, "[]"},
      {"the same bytes by hand again", [&] { write_by_hand(R"({"expenses":[{"id":"a","amount":7,"paid":true}]})"); }, 1,
       7.0, "[]"},
      {"a rule changed",
       [&] {
         // The data stays the same from here on and only the rule changes: 7 is above 6, so the
         // row is now flagged. Figures kept by the data's revision alone would still show the old
         // empty list.
         auto blueprint = state->factory->load_blueprint(id).value();
         blueprint.widgets[0].props["row_rules"] = j(R"([{"column":"amount","when":"above","value":6,"tone":"warn",
           "label":"Over six"}])");
         ASSERT_TRUE(core::block_on(state->factory->save_blueprint(id, blueprint)).has_value());
       },
       1, 7.0, R"([{"tone":"warn","label":"Over six","count":1}])"},
      // Only the blueprint, by another program: the data stays as it was.
      {"a rule changed by hand",
       [&] {
         auto blueprint = state->factory->load_blueprint(id).value();
         blueprint.widgets[0].props["row_rules"][0]["label"] = "More than six";
         // Written past save_blueprint, so the store is not told of the change and has to notice
         // it from the file.
         std::ofstream out(file.parent_path() / "blueprint.json", std::ios::trunc | std::ios::binary);
         out << core::app_blueprint_to_json_pretty(blueprint).value();
       },
       1, 7.0, R"([{"tone":"warn","label":"More than six","count":1}])"},
      {"unreadable", [&] { write_by_hand("{ not json"); }, 0, std::nullopt, "[]"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    const json::Value answer = tile();
    EXPECT_EQ(answer["row_count"], step.rows);
    if (step.total) {
      EXPECT_TRUE(json::json_equal(answer["total"], json::Value(*step.total))) << answer["total"];
    } else {
      EXPECT_TRUE(answer["total"].is_null());
    }
    EXPECT_EQ(answer["flagged"], j(step.flagged));
    // Works because the unreadable step is the one step that expects no rows: a problem must be
    // reported there and at no other step.
    EXPECT_EQ(answer["data_problem"].is_string(), step.rows == 0);
  }
}

// The tile's read of a data.json damaged while the program was closed does
// not make those bytes pass for data: the next save that names no revision,
// through the page's command or the bridge's data route, still keeps them
// aside and says where.
TEST_F(ToolTileCommandsTest, ASaveAfterTheTileKeepsDamagedDataAside) {
  // The sound text that the damages below are cut or stretched from; the tools are first made with
  // it.
  const std::string rows = R"({"expenses": [{"id": "a", "amount": 5}, {"id": "b", "amount": 7}]})";
  // The length 19 is given because the literal holds NUL bytes: 14 characters up to the bracket,
  // three NULs and the two closing ones. Without it the string would end at the first NUL. The
  // last entry takes off the closing brace and adds a second expenses list before closing again.
  const std::pair<const char*, std::string> damages[] = {
      {"cut off", rows.substr(0, rows.size() / 2)},
      {"empty", ""},
      {"a hole of NUL bytes", std::string("{\"expenses\": [\0\0\0]}", 19)},
      {"garbage after it", rows + " }{"},
      {"its list named twice", rows.substr(0, rows.size() - 1) + R"(, "expenses": []})"},
  };
  // Holds no __revision, which is what makes both saves below the kind that has to look after the
  // bytes already in the file.
  const json::Value next = j(R"({"expenses":[{"id":"c","amount":1}]})");
  // Two ways to the same save, called by index: 0 is the page's command, 1 the bridge's route.
  // Both give back the parsed answer, so the checks below need not know which one ran.
  const std::function<json::Value(const std::string&)> saves[] = {
      [&](const std::string& id) {
        return ok_value("save_mini_app_data", json::Value{{"appId", id}, {"data", next}}.dump());
      },
      [&](const std::string& id) {
        quorvel::bridge::BridgeRequest request;
        request.head =
            quorvel::bridge::RequestHead("POST", "/api/apps/" + id + "/data", {{"content-type", "application/json"}});
        request.body = json::Value{{"data", next}}.dump();
        // The route function is called directly, with no router to take the id out of the path, so
        // the parameter is set by hand.
        request.params["app_id"] = id;
        const auto answer = core::block_on(quorvel::bridge::app_data_save_route(state->bridge, request));
        EXPECT_EQ(answer.status, 200u) << answer.body;
        return j(answer.body);
      },
  };
  // Damaged while the program was closed: nothing of them was read before.
  std::vector<std::pair<std::string, std::string>> tools;
  // Five damages by two ways of saving make ten tools, stored damage first: tool 7, for example,
  // has damage 7 / 2 = 3, the garbage at the end, and save 7 % 2 = 1, the bridge. The loop after
  // the restart relies on this order to find the bytes and the save again.
  for (const auto& [what, bytes] : damages) {
    for (std::size_t route = 0; route < std::size(saves); ++route) {
      const std::string id = make_tool("app-damaged-" + std::to_string(tools.size()), j(rows));
      give_parts(id);
      // The damage comes after give_parts and is the last thing done to the folder.
      write_file(state->factory->folders().project_apps / id / "data.json", bytes);
      tools.emplace_back(id,
                         std::string(what) + (route == 0 ? ", saved by the command" : ", saved through the bridge"));
    }
  }
  restart();
  for (std::size_t t = 0; t < tools.size(); ++t) {
    const auto& [id, what] = tools[t];
    SCOPED_TRACE(what);
    const std::string& bytes = damages[t / 2].second;
    const fs::path folder = state->factory->folders().project_apps / id;
    // This read is the point of the test: the tile has now seen the damaged file, and the save
    // that follows must still not treat it as data.
    ASSERT_TRUE(tiles(json::Value::array({id}))[0]["data_problem"].is_string());

    const json::Value saved = saves[t % 2](id);
    EXPECT_TRUE(saved.contains("__kept_aside")) << saved.dump();
    // The check above does not end the test, so a tool whose answer names no kept file is skipped
    // here and the remaining ones still run.
    if (!saved.contains("__kept_aside")) continue;
    const fs::path kept = saved["__kept_aside"]["file"].get<std::string>();
    EXPECT_EQ(kept.parent_path(), folder);
    // Compared byte for byte, so the NULs, the empty file and the cut-off end must all be kept as
    // they were.
    EXPECT_EQ(read_file(kept), bytes);
    EXPECT_EQ(tiles(json::Value::array({id}))[0]["row_count"], 1);
  }
}

// Once a tile was shown, the next one after a save is worked out from the
// rows that save held: it shows what the file read afresh shows, whichever
// way the save came (a page's save, one merged with a save made elsewhere,
// rows added by the store).
TEST_F(ToolTileCommandsTest, TheTileAfterASaveShowsWhatTheFileHolds) {
  const std::string id = make_tool("app-costs-000003", j(R"({"expenses":[{"id":"a","amount":5,"paid":false}]})"));
  give_parts(id);
  const auto tile = [&] { return tiles(json::Value::array({id}))[0]; };
  // Asks through the page's own load, so the revision is the one a page would hold at that moment.
  const auto revision = [&] { return ok_value("load_mini_app_data", json::Value{{"appId", id}}.dump())["__revision"]; };
  // Puts the given revision into the data under __revision, as the base that the save was made
  // from. Passing an older one on purpose is how the merge below comes about.
  const auto save = [&](const json::Value& base, const char* data) {
    json::Value rows = j(data);
    rows["__revision"] = base;
    return ok_value("save_mini_app_data", json::Value{{"appId", id}, {"data", rows}}.dump());
  };
  struct Case {
    const char* what;
    std::function<void()> change;
    std::uint64_t rows;
  };
  // The cases build on one another: two rows after the first, c added by the merge, d added by the
  // store, so 2, 3 and 4.
  const Case cases[] = {
      {"a page's save",
       [&] {
         save(revision(), R"({"expenses":[{"id":"a","amount":5,"paid":false},{"id":"b","amount":250,"paid":false}]})");
       },
       2},
      {"a save merged with one made elsewhere since",
       [&] {
         // Taken once and used for two saves. The first save moves the data on, so the second
         // names a revision that is no longer the current one and has to be merged.
         const json::Value base = revision();
         save(base, R"({"expenses":[{"id":"a","amount":5,"paid":true},{"id":"b","amount":250,"paid":false}]})");
         const json::Value merged = save(base, R"({"expenses":[{"id":"a","amount":5,"paid":false},
           {"id":"b","amount":250,"paid":false},{"id":"c","amount":120,"paid":false,"age":2}]})");
         ASSERT_TRUE(merged.contains("__merged")) << merged.dump();
       },
       3},
      {"rows added by the store",
       [&] {
         // The function gets the current data and returns what is to be stored. It reads current
         // without a check, so the data must be readable and must hold expenses, which the earlier
         // cases see to.
         auto added = core::block_on(state->factory->change_data(
             id,
             [](core::Result<json::Value> current, quorvel::factory::IntakeRecord&) -> core::Result<json::Value> {
               current->at("expenses").push_back(j(R"({"id":"d","amount":40,"paid":true})"));
               return current;
             },
             "test"));
         ASSERT_TRUE(added.has_value());
       },
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    (void)tile();
    // A tile has just been asked for, so figures from before the change exist and would show below
    // if they were used again.
    c.change();
    // Has to be taken before the restart: this is the answer worked out from the rows the save
    // held, while the one after the restart comes from the file.
    const json::Value after_the_save = tile();
    EXPECT_EQ(after_the_save["row_count"], c.rows);
    restart();
    const json::Value read_afresh = tile();
    // The whole tile is compared, not just the rows, so total, flags and problems must agree as
    // well.
    EXPECT_TRUE(json::json_equal(after_the_save, read_afresh)) << after_the_save.dump() << "\n" << read_afresh.dump();
  }
}

TEST_F(ToolTileCommandsTest, TheIdsMustBeAListOfShortTexts) {
  // A null error means that only the lead is checked, as the rest of that message is not fixed
  // here.
  struct Case {
    const char* args;
    const char* error;
  };
  const Case cases[] = {
      {"{}", "invalid args `appIds` for command `load_tool_tiles`: command load_tool_tiles missing required key appIds"},
      {R"({"appIds":"app-a"})", nullptr},
      {R"({"appIds":["app-a",5]})", nullptr},
  };
  for (const Case& c : cases) {
    const std::string error = fails("load_tool_tiles", c.args);
    if (c.error != nullptr) {
      EXPECT_EQ(error, c.error) << c.args;
    }
    EXPECT_TRUE(error.starts_with("invalid args `appIds` for command `load_tool_tiles`: ")) << error;
  }
  // One byte over the limit. The first id is fine, so this also holds that a single long one
  // refuses the whole call rather than being dropped from the list.
  const std::string long_id(core::kIdBytes + 1, 'i');
  EXPECT_EQ(fails("load_tool_tiles", json::Value{{"appIds", json::Value::array({"app-a", long_id})}}.dump()),
            "invalid args `appIds` for command `load_tool_tiles`: A text of the list may have at most 128 bytes; this "
            "one has 129");
}

}  // namespace
}  // namespace shell_test
