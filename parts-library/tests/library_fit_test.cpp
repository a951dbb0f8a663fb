/*
 * Pins down how widget nodes are fitted to the columns of a list: which keys a table shows, which
 * columns a chart draws and groups by, and how a figure's formula is rewritten. Columns reach the
 * fitting in two ways, as descriptions with a name, a kind and perhaps a recipe, or as the key
 * lists already stored in another table's props. Small helpers build the nodes, the call under
 * test changes them in place, and the results are read back as compact JSON text or as single
 * fields. The functions that read a grouping or a rate out of a title are also run on their own,
 * over cases of text and column keys. Tests share no state, so one can be changed without touching
 * the rest.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/library/fit.hpp"

namespace {

using namespace quorvel::library;
using quorvel::core::WidgetNode;
namespace json = quorvel::core::json;
using json::Value;
using Keys = std::vector<std::string>;

// The parse result is unwrapped on the spot, so the text handed in has to be JSON that parses.
Value json_of(std::string_view text) { return json::parse(text).value(); }
// Whole-object checks compare this text, so expected strings must match it exactly: no spaces, and
// object keys in alphabetical order, whatever order they were set in.
std::string compact(const Value& value) { return json::to_text(value).value(); }

// The default binding is the same "expenses" key the tests pass as the list to fit, so a part
// built with defaults belongs to that list. The default props is an empty object, which the
// fitting treats differently from the bare Value() some tests pass.
WidgetNode part(std::string type, std::string binding = "expenses", std::string title = "",
                Value props = Value::object()) {
  WidgetNode node;
  node.widget_type = std::move(type);
  node.binding_key = std::move(binding);
  node.title = std::move(title);
  node.props = std::move(props);
  return node;
}

// A figure carries its column references in the formula, so tests of figures look at the formula
// text and at "unit" rather than at "fields".
WidgetNode figure(std::string formula, Value props = Value::object()) {
  WidgetNode node = part("viz.metric", "expenses", "", std::move(props));
  node.formula = std::move(formula);
  return node;
}

// The keys a table shows after fitting it to the columns.
Value table_after(std::string_view columns, Value props = Value::object()) {
  // The table is bound to the list being fitted, since a part bound to another list would come
  // back unchanged. "amount" is the old value column that formulas may still name; a table has no
  // formula, so it plays no part here.
  std::vector<WidgetNode> parts{part("data.grid", "expenses", "", std::move(props))};
  fit_parts_to_columns(parts, json_of(columns), "expenses", "amount");
  return parts[0].props;
}

// A column is passed over when its name is "ID", empty, missing or not a string, and the table
// needs at least two keys from what is left. In the first case ID drops out and only "item"
// remains, so nothing is written.
TEST(FitParts, ChoosingColumns) {
  const struct {
    const char* columns;
    const char* chosen;  // the table's "columns" afterwards, or null when nothing changes
  } cases[] = {
      // One chosen key is too few.
      {R"([{"name": "ID"}, {"name": "Item"}])", nullptr},
      {R"([{"name": ""}, {"holds": "text"}, {"name": 5}, {"name": "Item"}])", nullptr},
      // Price and price give one key, from the first.
      {R"([{"name": "Price", "holds": "money"}, {"name": "price"}, {"name": "Item"}])", R"(["price","item"])"},
      // A total column goes when the list has plain figures ...
      {R"([{"name": "item"}, {"name": "price", "holds": "number"}, {"name": "total", "holds": "number"}])",
       R"(["item","price"])"},
      // ... stays without them ...
      {R"([{"name": "item"}, {"name": "total", "holds": "number"}])", R"(["item","total"])"},
      // ... and stays when a recipe names it.
      {R"([{"name": "item"}, {"name": "price", "holds": "number"}, {"name": "total", "holds": "number"},
          {"name": "share", "holds": "number", "worked": {"op": "divide", "a": "total", "b": "price"}}])",
       R"(["item","price","total","share"])"},
      // "worked out" without a recipe is passed over.
      {R"([{"name": "item"}, {"name": "when", "holds": "date"}, {"name": "age", "holds": "worked out"}])",
       R"(["item","when"])"},
  };
  for (const auto& c : cases) {
    const Value props = table_after(c.columns);
    // A refused choice must leave the props wholly untouched, so the check is for an empty object
    // and not for an empty "columns" list.
    if (c.chosen == nullptr) {
      EXPECT_EQ(compact(props), "{}") << c.columns;
    } else {
      EXPECT_EQ(compact(props["columns"]), c.chosen) << c.columns;
    }
  }
}

// The limit counts columns as they stand in the list, before any are passed over. ID in second
// place uses up one of the ten, so nine keys come out and c11 does not move up to fill the gap.
TEST(FitParts, OnlyTheFirstTenColumnsAreLookedAt) {
  Value columns = Value::array();
  for (int i = 1; i <= 12; ++i) columns.push_back({{"name", i == 2 ? "ID" : "c" + std::to_string(i)}});
  std::vector<WidgetNode> parts{part("data.grid")};
  fit_parts_to_columns(parts, columns, "expenses", "amount");
  EXPECT_EQ(compact(parts[0].props["columns"]), R"(["c1","c3","c4","c5","c6","c7","c8","c9","c10"])");
}

// Names become lower-case keys with underscores, as "Line total" gives "line_total". A money
// column is listed under both money_columns and number_columns, so code reading number_columns
// sees price and line_total as well as qty.
TEST(FitParts, TablesGetTheSortedKeys) {
  const char* columns = R"([{"name": "Item"}, {"name": "Price", "holds": "money"}, {"name": "Qty", "holds": "number"},
      {"name": "Line total", "holds": "money", "worked": {"op": "multiply", "a": "price", "b": "qty",
                                                           "more": [3, "none"], "steps": []}},
      {"name": "When", "holds": "date"}, {"name": "Done", "holds": "tick"}, {"name": "Snap", "holds": "photo"}])";
  // One unrelated key and one stale key go in: "keep" has to survive the fitting, while the old
  // "worked_out" has to be replaced and not added to.
  const Value props = table_after(columns, json_of(R"({"keep": 1, "worked_out": "old"})"));
  // The recipe's a, b and "more" are flattened in that order into "of", giving price, qty, 3 and
  // "none"; literal values pass through beside column keys. The empty "steps" list leaves no key
  // behind.
  EXPECT_EQ(compact(props),
            R"({"columns":["item","price","qty","line_total","when","done","snap"],"date_columns":["when"],)"
            R"("keep":1,"money_columns":["price","line_total"],"number_columns":["price","qty","line_total"],)"
            R"("photo_columns":["snap"],"tick_columns":["done"],)"
            R"("worked_out":[{"key":"line_total","of":["price","qty",3,"none"],"op":"multiply"}]})");

  // Empty sets take their keys away; a table whose props is no object ends
  // with exactly the two lists.
  const Value plain = table_after(R"([{"name": "a"}, {"name": "b", "holds": "number"}])",
                                  json_of(R"({"money_columns": ["x"], "date_columns": ["y"], "worked_out": [1]})"));
  EXPECT_EQ(compact(plain), R"({"columns":["a","b"],"number_columns":["b"]})");
  // Props that are no object get no money, date, tick, photo or worked-out keys, even though this
  // list has columns of all those kinds.
  EXPECT_EQ(compact(table_after(columns, Value())), R"({"columns":["item","price","qty","line_total","when","done","snap"],)"
                                                    R"("number_columns":["price","qty","line_total"]})");
}

TEST(FitParts, WorkedOutEntriesNeedTheirInputsChosen) {
  // The recipe of "w" reads "b", which is chosen, and "far", which is placed beyond the columns
  // that are looked at. One input out of reach is enough to lose the entry.
  Value columns = json_of(R"([{"name": "a"}, {"name": "b", "holds": "number"},
      {"name": "w", "holds": "number", "worked": {"a": "b", "b": "far", "steps": [{"by": "b"}]}}])");
  // Three columns and these eight fillers come first, so "far" is pushed past the ten that are
  // looked at.
  for (int i = 0; i < 8; ++i) columns.push_back({{"name", "x" + std::to_string(i)}});
  columns.push_back({{"name", "far"}, {"holds", "number"}});  // the eleventh column
  // The helper takes text, so the built array is written out and parsed again. The old [1] shows
  // that a stale entry is cleared even when no new one takes its place.
  const Value props = table_after(compact(columns), json_of(R"({"worked_out": [1]})"));
  EXPECT_FALSE(props.contains("worked_out")) << compact(props);

  // An entry with every input known keeps "add" for a missing op, nulls for
  // missing inputs and its steps.
  const Value kept = table_after(R"([{"name": "a"}, {"name": "b", "holds": "date"},
      {"name": "days", "holds": "number", "worked": {"a": "b", "steps": [{"by": "today"}]}}])");
  // "today" is accepted as a step's input though no column has that key, so a step need not name a
  // column for its entry to be kept.
  EXPECT_EQ(compact(kept["worked_out"]), R"([{"key":"days","of":["b",null],"op":"add","steps":[{"by":"today"}]}])");
}

TEST(FitParts, ChecklistsAndComparatorsAndOtherLists) {
  // The first checklist starts with the number 3 as its props, which the fitting must turn into an
  // object before it can set a field. The last is bound to "tasks" and so must stay as it was.
  std::vector<WidgetNode> parts{part("data.checklist", "expenses", "", Value(3)), part("data.comparator"),
                                part("data.checklist", "tasks")};
  fit_parts_to_columns(parts, json_of(R"([{"name": "Item"}, {"name": "Cost", "holds": "money"}])"), "expenses",
                       "amount");
  EXPECT_EQ(parts[0].props["label_field"], "item");
  // With a single text column and no title, label and group both fall on "item"; with no date
  // column, "date" is null. A comparator gets "columns" and "money_columns" but, unlike a table,
  // no "number_columns".
  EXPECT_EQ(compact(parts[1].props),
            R"({"columns":["item","cost"],"fields":{"date":null,"group":"item","label":"item","span":null,)"
            R"("value":"cost"},"money_columns":["cost"]})");
  EXPECT_EQ(compact(parts[2].props), "{}");

  // Over a list with a date first and a tick: the thing each row is, and
  // the list's own tick.
  std::vector<WidgetNode> ticked{part("data.checklist", "expenses")};
  // The label skips the leading date column and takes "tablet", the first column of plain text,
  // ahead of "time_due", which also has no kind given.
  fit_parts_to_columns(ticked, json_of(R"([{"name": "Date", "holds": "date"}, {"name": "Tablet"},
      {"name": "Time due"}, {"name": "Taken", "holds": "tick"}])"),
                       "expenses", "amount");
  EXPECT_EQ(ticked[0].props["label_field"], "tablet");
  EXPECT_EQ(ticked[0].props["checked_field"], "taken");
  // Its fields name rows by the same column, so that a column called
  // "title" is not read through the list's first column.
  std::vector<WidgetNode> books{part("data.checklist", "expenses")};
  fit_parts_to_columns(books, json_of(R"([{"name": "Due date", "holds": "date"}, {"name": "Title"},
      {"name": "Returned", "holds": "tick"}])"),
                       "expenses", "amount");
  EXPECT_EQ(books[0].props["label_field"], "title");
  EXPECT_EQ(books[0].props["fields"]["label"], "title");
}

TEST(FitParts, ChartFieldsFollowTitlesAndColumns) {
  const char* columns = R"([{"name": "Item"}, {"name": "Wholesaler"}, {"name": "Person"}, {"name": "Weight", "holds": "number"},
      {"name": "Price", "holds": "money"}, {"name": "Day", "holds": "date"}])";
  // The two "Weight by person" parts differ only in type, which isolates what a line adds to its
  // fields. The donut starts with an old "fields" object to show that it is replaced whole and not
  // merged.
  std::vector<WidgetNode> parts{
      part("viz.line", "expenses", "Weight by person"),
      part("viz.bar", "expenses", "Weight by person"),
      part("viz.line", "expenses", "Spending by month"),
      part("viz.donut", "expenses", "Split", json_of(R"({"value_field": "Weight", "fields": {"old": 1}})")),
      part("viz.bar", "expenses", "Plain", json_of(R"({"value_field": "Item"})")),
  };
  fit_parts_to_columns(parts, json_of(columns), "expenses", "amount");
  // The title groups by person, but its "Weight" does not pick the value here: price, the first
  // money column, is drawn. A line grouped by a text column also gets "series", which the bar with
  // the same title lacks.
  EXPECT_EQ(compact(parts[0].props["fields"]),
            R"({"date":"day","group":"person","label":"item","series":true,"span":null,"value":"price"})");
  EXPECT_EQ(compact(parts[1].props["fields"]),
            R"({"date":"day","group":"person","label":"item","span":null,"value":"price"})");
  // "by month" names no column, so the group is the date column with a span of "month". Grouping
  // by a date leaves out "series" even on a line.
  EXPECT_EQ(compact(parts[2].props["fields"]),
            R"({"date":"day","group":"day","label":"item","span":"month","value":"price"})");
  // "wholesaler" holds the group word "who"; a value_field naming a number
  // column wins, and a plain number makes the part plain.
  EXPECT_EQ(compact(parts[3].props),
            R"({"fields":{"date":"day","group":"wholesaler","label":"item","span":null,"value":"weight"},)"
            R"("unit":"plain","value_field":"Weight"})");
  // "Item" holds no numbers, so this value_field is ignored and the value falls back to price. As
  // price is money, no plain unit is set.
  EXPECT_EQ(parts[4].props["fields"]["value"], "price");
  EXPECT_FALSE(parts[4].props.contains("unit"));
}

// The column a title names whole groups the rows though its words after
// "by" name none; a count of rows is never money.
TEST(FitParts, GroupsByTheColumnTheTitleNamesAndCountsPlainly) {
  const char* costs = R"([{"name": "Date", "holds": "date"}, {"name": "Item"}, {"name": "Paid by"},
      {"name": "Amount", "holds": "money"}])";
  // After "by" the first title has only "each of us", which matches no column, yet the words "Paid
  // by" spell out the key paid_by. The second title lacks them and falls back to "item", the first
  // column that is not a date.
  std::vector<WidgetNode> parts{part("data.pivot", "expenses", "Paid by each of us"),
                                part("viz.bar", "expenses", "Each of us")};
  fit_parts_to_columns(parts, json_of(costs), "expenses", "amount");
  EXPECT_EQ(parts[0].props["fields"]["group"], "paid_by");
  EXPECT_EQ(parts[1].props["fields"]["group"], "item");
  EXPECT_FALSE(parts[0].props.contains("unit"));

  const char* games = R"([{"name": "Date", "holds": "date"}, {"name": "Game"}, {"name": "Winner"}])";
  std::vector<WidgetNode> wins{part("viz.bar", "expenses", "Wins per player")};
  fit_parts_to_columns(wins, json_of(games), "expenses", "amount");
  // Neither "wins" nor "player" matches a key, so the group falls back to "game". The list has no
  // number column, so the value is null and the part counts rows, hence the plain unit. The label
  // here is the list's first column, even though it is a date.
  EXPECT_EQ(compact(wins[0].props),
            R"({"fields":{"date":"date","group":"game","label":"date","span":null,"value":null},"unit":"plain"})");
}

TEST(GroupingNamedBy, Cases) {
  // The only date key is shared by the cases, so that "by month" always has a date to fall on.
  const Keys dates{"date"};
  const struct {
    const char* text;
    Keys texts;
    std::optional<Grouping> want;
  } cases[] = {
      {"Paid by each of us", {"item", "paid_by"}, Grouping{"paid_by", std::nullopt}},
      {"Amount paid by each flatmate", {"item", "paid_by", "paid"}, Grouping{"paid_by", std::nullopt}},
      // The words after "by" come first.
      {"Paid by item", {"item", "paid_by"}, Grouping{"item", std::nullopt}},
      {"Spending by month", {"item", "paid_by"}, Grouping{"date", "month"}},
      // A title that speaks of no grouping, or names no column whole.
      {"What the item cost", {"item"}, std::nullopt},
      {"Wins per player", {"game", "winner"}, std::nullopt},
  };
  for (const auto& c : cases) {
    // The date joins the full key list but stays out of the text columns passed last, so the
    // function can tell a date from a column whose name may group rows.
    Keys all = c.texts;
    all.push_back("date");
    EXPECT_EQ(grouping_named_by(c.text, all, dates, c.texts), c.want) << c.text;
  }
}

// A part whose title names one of the list's dates goes by that date.
TEST(FitParts, ThePartsDateIsTheOneItsTitleNames) {
  const char* columns = R"([{"name": "Plant"}, {"name": "Sown on", "holds": "date"},
      {"name": "Harvest date", "holds": "date"}, {"name": "Beds", "holds": "number"}])";
  // One shared word is enough to pick a date: "Harvest" finds harvest_date and "sown" finds
  // sown_on. The bare "Calendar" shares none and takes the first date column, so the order of
  // columns matters.
  std::vector<WidgetNode> parts{part("data.calendar", "expenses", "Harvest calendar"),
                                part("data.calendar", "expenses", "Calendar"),
                                part("data.timeline", "expenses", "When each was sown")};
  fit_parts_to_columns(parts, json_of(columns), "expenses", "amount");
  EXPECT_EQ(parts[0].props["fields"]["date"], "harvest_date");
  EXPECT_EQ(parts[1].props["fields"]["date"], "sown_on");
  EXPECT_EQ(parts[2].props["fields"]["date"], "sown_on");
}

// A chart of a rate draws the rate's column; a line of it runs over the
// list's date, one line, grouped by nothing.
TEST(FitParts, ChartsOfARate) {
  const char* columns = R"([{"name": "shop"}, {"name": "date", "holds": "date"}, {"name": "kilos", "holds": "number"},
      {"name": "price", "holds": "money"}, {"name": "price_per_kilo", "holds": "money"}])";
  // The same rate title is given to a line and a bar, since only the line gives up its group.
  // "Price by shop" is the control: it names no rate, so it draws price and keeps its grouping.
  std::vector<WidgetNode> parts{part("viz.line", "expenses", "Price per kilo"),
                                part("viz.bar", "expenses", "Price per kilo"),
                                part("viz.line", "expenses", "Price by shop")};
  fit_parts_to_columns(parts, json_of(columns), "expenses", "amount");
  // The title picks price_per_kilo although price is the earlier money column. The group is null
  // instead of the usual fallback to shop, and "series" is absent, so the line stays single.
  EXPECT_EQ(compact(parts[0].props["fields"]),
            R"({"date":"date","group":null,"label":"shop","span":null,"value":"price_per_kilo"})");
  EXPECT_EQ(compact(parts[1].props["fields"]),
            R"({"date":"date","group":"shop","label":"shop","span":null,"value":"price_per_kilo"})");
  EXPECT_EQ(compact(parts[2].props["fields"]),
            R"({"date":"date","group":"shop","label":"shop","series":true,"span":null,"value":"price"})");

  // The same title goes through the other route, with the columns read from a table's key lists,
  // and has to give the same fields as above.
  WidgetNode chart = part("viz.line", "", "Price per kilo");
  fit_new_part_to_list(chart, part("data.grid", "buys", "",
                                   json_of(R"({"columns": ["shop", "date", "price", "price_per_kilo"],
                                               "number_columns": ["price", "price_per_kilo"],
                                               "money_columns": ["price", "price_per_kilo"],
                                               "date_columns": ["date"]})")));
  EXPECT_EQ(compact(chart.props["fields"]),
            R"({"date":"date","group":null,"label":"shop","span":null,"value":"price_per_kilo"})");
  // The second argument holds the list's keys, which can turn the answer either way. "Per person"
  // stops being a rate when a person column exists to group by, and "per day" is a span of time,
  // but "per fortnight" is a rate when a column has that very name.
  EXPECT_TRUE(names_a_rate("Litres per 100 km", {}));
  EXPECT_TRUE(names_a_rate("Cost per serve", {}));
  EXPECT_FALSE(names_a_rate("Cost per person", Keys{"person"}));
  EXPECT_FALSE(names_a_rate("Steps per day", {}));
  EXPECT_TRUE(names_a_rate("Runs per fortnight", Keys{"runs_per_fortnight"}));
}

TEST(FitParts, ValueColumn) {
  // The first money column wins over an earlier number column; a money
  // worked-out column that keeps its entry wins over both.
  auto value_of = [](std::string_view columns) {
    std::vector<WidgetNode> parts{part("viz.bar")};
    fit_parts_to_columns(parts, json_of(columns), "expenses", "amount");
    return parts[0].props["fields"]["value"];
  };
  EXPECT_EQ(value_of(R"([{"name": "a"}, {"name": "n", "holds": "number"}, {"name": "m", "holds": "money"},
                         {"name": "m2", "holds": "money"}])"), "m");
  EXPECT_EQ(value_of(R"([{"name": "a"}, {"name": "n", "holds": "number"}, {"name": "n2", "holds": "number"}])"), "n");
  EXPECT_EQ(value_of(R"([{"name": "a"}, {"name": "m", "holds": "money"},
                         {"name": "t", "holds": "money", "worked": {"op": "multiply", "a": "m", "b": "m"}}])"), "t");
  // The input "gone" is not in the list, so the entry for "t" is dropped and "t" loses its
  // precedence. It is then just a later money column, and "m" comes first.
  EXPECT_EQ(value_of(R"([{"name": "a"}, {"name": "m", "holds": "money"},
                         {"name": "t", "holds": "money", "worked": {"a": "m", "b": "gone"}}])"), "m");
  // Without a number or money column the value is a JSON null, not a missing guess at some text
  // column.
  EXPECT_EQ(value_of(R"([{"name": "a"}, {"name": "b"}])"), Value());
}

TEST(FitParts, FiguresOfProductsAndOfTheOldValueColumn) {
  // Parts are taken by value, fitted and handed back, so each call starts from fresh nodes.
  auto fit = [](std::string_view columns, std::vector<WidgetNode> parts) {
    fit_parts_to_columns(parts, json_of(columns), "expenses", "amount");
    return parts;
  };
  // The %s is filled in by with_price and not by a printf call. It lets one list be tried with
  // price as money and as a plain number, with the rest unchanged.
  const char* product = R"([{"name": "item"}, {"name": "price", "holds": "%s"}, {"name": "qty", "holds": "number"},
      {"name": "line_total", "holds": "money", "worked": {"op": "multiply", "a": "price", "b": "qty"}}])";
  auto with_price = [&](const char* holds) {
    std::string text = product;
    text.replace(text.find("%s"), 2, holds);
    return text;
  };
  // A bare sum of a money column that feeds a product is pointed at the product: adding up unit
  // prices would ignore the quantities. A formula with anything more in it, such as "* 2", is left
  // as written.
  auto money = fit(with_price("money"), {figure("SUM(expenses.price)"), figure("SUM(expenses.price) * 2")});
  EXPECT_EQ(money[0].formula, "SUM(expenses.line_total)");
  EXPECT_EQ(money[1].formula, "SUM(expenses.price) * 2");
  // With price held as a plain number the sum is not redirected, though the recipe is the same.
  EXPECT_EQ(fit(with_price("number"), {figure("SUM(expenses.price)")})[0].formula, "SUM(expenses.price)");

  // The old value column is renamed in every formula, whole references only.
  auto cost = fit(R"([{"name": "item"}, {"name": "cost", "holds": "money"}])",
                  {figure("SUM(expenses.amount)"), figure("SUM(expenses.amount_paid) + MAX(expenses.amount)"),
                   figure("SUM(myexpenses.amount) + SUM(x.expenses.amount)")});
  EXPECT_EQ(cost[0].formula, "SUM(expenses.cost)");
  EXPECT_EQ(cost[1].formula, "SUM(expenses.amount_paid) + MAX(expenses.cost)");
  EXPECT_EQ(cost[2].formula, "SUM(myexpenses.amount) + SUM(x.expenses.amount)");
  EXPECT_FALSE(cost[0].props.contains("unit"));

  // A plain unit depends on the formula reading a number column of the list. After the rename the
  // first reads cost and gets it; amount_paid is no column here, and COUNT(expenses) names no
  // column at all.
  auto plain = fit(R"([{"name": "item"}, {"name": "cost", "holds": "number"}])",
                   {figure("SUM(expenses.amount)"), figure("SUM(expenses.amount_paid)"), figure("COUNT(expenses)")});
  EXPECT_EQ(plain[0].formula, "SUM(expenses.cost)");
  EXPECT_EQ(plain[0].props["unit"], "plain");
  EXPECT_EQ(plain[1].formula, "SUM(expenses.amount_paid)");
  EXPECT_FALSE(plain[1].props.contains("unit"));
  EXPECT_FALSE(plain[2].props.contains("unit"));

  // A list that still has a column called "amount" needs no rename, so the formula must come
  // through unchanged.
  auto same = fit(R"([{"name": "item"}, {"name": "amount", "holds": "money"}])", {figure("SUM(expenses.amount)")});
  EXPECT_EQ(same[0].formula, "SUM(expenses.amount)");
}

TEST(FitParts, FiguresOfPlainNumbersAnyList) {
  // The first figure is bound to another list and has props that are no object, yet it still gets
  // the unit, because the formula decides and not the binding. The second shows that qty must
  // match whole, and the third that no function call is needed around it.
  std::vector<WidgetNode> parts{figure("SUM(expenses.qty)", Value()), figure("AVG(expenses.qty_x)"),
                                figure("expenses.qty + 1")};
  parts[0].binding_key = "elsewhere";
  fit_parts_to_columns(parts, json_of(R"([{"name": "item"}, {"name": "qty", "holds": "number"}])"), "expenses",
                       "amount");
  EXPECT_EQ(compact(parts[0].props), R"({"unit":"plain"})");
  EXPECT_FALSE(parts[1].props.contains("unit"));
  EXPECT_EQ(parts[2].props["unit"], "plain");
}

// After "by", the whole phrase is matched before its parts: "project type" takes project_type, or
// a key beginning with it such as project_type_code, and only then the last word, "type", rather
// than "project". A time word goes to the first date column with a span, as "per date" gives
// "when" with "day"; with no date column it may match a key such as month_name. "Standby" has no
// separate word "by", so it gives nothing.
TEST(GroupByPhrase, Cases) {
  const Keys none;
  const Keys dates{"date"};
  const struct {
    const char* text;
    Keys candidates;
    Keys dates;
    std::optional<Grouping> want;
  } cases[] = {
      {"Spending by month", {"item", "date"}, dates, Grouping{"date", "month"}},
      {"Spending by month", {"item", "month_name"}, none, Grouping{"month_name", std::nullopt}},
      {"Spending by month", {"item"}, none, std::nullopt},
      {"Totals per date", {"item"}, {"when", "paid_on"}, Grouping{"when", "day"}},
      {"Hours by project type", {"project", "project_type", "type"}, none, Grouping{"project_type", std::nullopt}},
      {"Hours by project type", {"project", "type"}, none, Grouping{"type", std::nullopt}},
      {"Hours by project type", {"project_type_code", "type"}, none, Grouping{"project_type_code", std::nullopt}},
      {"Sales by region per week", {"region"}, dates, Grouping{"region", std::nullopt}},
      // " by " is tried first wherever it stands.
      {"Sales per week by region", {"region"}, dates, Grouping{"region", std::nullopt}},
      {"Sales per week", {"region"}, dates, Grouping{"date", "week"}},
      {"Sales by ...", {"region"}, dates, std::nullopt},
      {"Standby", {"region"}, dates, std::nullopt},
      {"COST FOR EACH ROOM", {"room"}, none, Grouping{"room", std::nullopt}},
      {"Cost each room", {"room"}, none, Grouping{"room", std::nullopt}},
      {"Notes by \xC3\xA9quipe", {"\xC3\xA9quipe"}, none, Grouping{"\xC3\xA9quipe", std::nullopt}},
      // " per " before a unit or the word of a rate column is a rate.
      {"Price per kilo", {"item", "price_per_kilo"}, dates, std::nullopt},
      {"Pay per hour", {"job", "hour_note"}, dates, std::nullopt},
      {"Fuel per 100 km", {"car", "km_100"}, dates, std::nullopt},
      {"Price per kilo by shop", {"shop", "price_per_kilo"}, dates, Grouping{"shop", std::nullopt}},
      {"Cost per person", {"person", "cost"}, dates, Grouping{"person", std::nullopt}},
      {"Cost per head", {"head_chef", "cost"}, dates, std::nullopt},
      {"Spent per month", {"item"}, dates, Grouping{"date", "month"}},
  };
  // The texts vary in letter case and include non-ASCII bytes, so matching must ignore the case of
  // ASCII letters while leaving a UTF-8 name whole.
  for (const auto& c : cases) {
    EXPECT_EQ(group_by_phrase(c.text, c.candidates, c.dates), c.want) << c.text;
  }
}

// The stray 7 among the columns is there to be skipped, as keys must be strings. "fee" stands
// under both number and money, the way a fitted table lists it, while "hours" is a plain number.
WidgetNode table() {
  return part("data.grid", "jobs", "",
              json_of(R"({"columns": ["job", "status", "hours", "fee", "day", 7], "number_columns": ["hours", "fee"],
                        "money_columns": ["fee"], "date_columns": ["day"]})"));
}

TEST(FitNewPart, TakesTheTablesListAndColumns) {
  // A title that asks for a count gets a null value, although the table has a money column that
  // would otherwise be drawn. The empty binding is filled from the table, which is how the new
  // part comes to read the same list.
  WidgetNode chart = part("viz.bar", "", "Count of jobs by status");
  fit_new_part_to_list(chart, table());
  EXPECT_EQ(chart.binding_key, "jobs");
  EXPECT_EQ(compact(chart.props),
            R"({"fields":{"date":"day","group":"status","label":"job","span":null,"value":null},"unit":"plain"})");

  // On this route the title can choose the value: "HOURS" matches the hours column in any letter
  // case and beats the money column fee. Hours are not money, so the unit is plain. The props of 5
  // are replaced by an object.
  WidgetNode hours = part("viz.line", "", "Total HOURS by job", Value(5));
  fit_new_part_to_list(hours, table());
  EXPECT_EQ(compact(hours.props),
            R"({"fields":{"date":"day","group":"job","label":"job","series":true,"span":null,"value":"hours"},)"
            R"("unit":"plain"})");

  WidgetNode compare = part("data.comparator", "", "Jobs side by side");
  fit_new_part_to_list(compare, table());
  // "by side" matches no column, so the group falls back to status, a text column other than the
  // label. The 7 is gone from the columns, and number_columns is not copied over.
  EXPECT_EQ(compact(compare.props),
            R"({"columns":["job","status","hours","fee","day"],"fields":{"date":"day","group":"status",)"
            R"("label":"job","span":null,"value":"fee"},"money_columns":["fee"]})");

  WidgetNode harvest = part("data.calendar", "", "Harvest calendar");
  WidgetNode garden = part("data.grid", "beds", "Beds",
                           json_of(R"({"columns":["plant","sown_on","harvest_date"],"date_columns":["sown_on","harvest_date"]})"));
  fit_new_part_to_list(harvest, garden);
  EXPECT_EQ(harvest.props["fields"]["date"], "harvest_date");

  WidgetNode checklist = part("data.checklist", "", "Tablets to take");
  fit_new_part_to_list(checklist, part("data.grid", "doses", "Doses",
                                       json_of(R"({"columns":["date","tablet","taken"],"date_columns":["date"],
                                                   "tick_columns":["taken"]})")));
  EXPECT_EQ(checklist.props["label_field"], "tablet");
  EXPECT_EQ(checklist.props["checked_field"], "taken");
  EXPECT_EQ(checklist.props["fields"]["label"], "tablet");
}

// Figures and tables are not refitted by this route, and a table whose columns hold no string key
// offers nothing to fit to. In these cases even the binding must stay "x", so a part is never
// moved to a list it was not fitted to.
TEST(FitNewPart, LeavesFiguresTablesAndTablesWithoutColumnsAlone) {
  WidgetNode metric = part("viz.metric", "x");
  WidgetNode grid = part("data.grid", "x");
  fit_new_part_to_list(metric, table());
  fit_new_part_to_list(grid, table());
  WidgetNode chart = part("viz.bar", "x");
  fit_new_part_to_list(chart, part("data.grid", "jobs", "", json_of(R"({"columns": [1, 2]})")));
  for (const auto* p : {&metric, &grid, &chart}) {
    EXPECT_EQ(p->binding_key, "x");
    EXPECT_EQ(compact(p->props), "{}");
  }
}

TEST(FitExpenseColumns, OnlyForTheExpensesList) {
  const Value outline = json_of(R"({"columns": [{"name": "Item"}, {"name": "Cost", "holds": "money"}]})");
  // The same two parts go through all three calls below, which works because the first two calls
  // must leave them untouched.
  std::vector<WidgetNode> parts{part("data.grid"), figure("SUM(expenses.amount)")};
  // With the flag set, a usable outline is ignored.
  fit_parts_to_expense_columns(parts, outline, true);
  EXPECT_EQ(compact(parts[0].props), "{}");
  // Here the flag allows fitting, but "columns" is an object and not an array, so there is nothing
  // to read and the parts stay as they are.
  fit_parts_to_expense_columns(parts, json_of(R"({"columns": {}})"), false);
  EXPECT_EQ(compact(parts[0].props), "{}");
  // Neither the list key nor the old value column is passed in, yet the table bound to "expenses"
  // gets its columns and expenses.amount becomes expenses.cost, so this entry point supplies both
  // names itself.
  fit_parts_to_expense_columns(parts, outline, false);
  EXPECT_EQ(compact(parts[0].props["columns"]), R"(["item","cost"])");
  EXPECT_EQ(parts[1].formula, "SUM(expenses.cost)");
}

}  // namespace
