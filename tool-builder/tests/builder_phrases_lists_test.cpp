// The lists of a new tool read from the outline's needs, lists that repeat
// or extend an earlier one, total and average needs, and the columns of a
// list.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder_phrases_support.hpp"
#include "quorvel/builder/phrases/list_columns.hpp"
#include "quorvel/builder/phrases/new_lists.hpp"
#include "quorvel/builder/words/distinctive_words.hpp"
#include "quorvel/core/json.hpp"

namespace {

namespace builder = quorvel::builder;
namespace core = quorvel::core;
using Value = core::json::Value;
using phrases_test::column;
using phrases_test::compact;
using phrases_test::parse;
using Texts = std::vector<std::string>;
using builder::ColumnSpec;
using builder::PlannedList;

// The opening words up to "of" are taken off, the rest is cut at words such as "with" or "by", and
// the first letter is raised. "a log of walks with the dog" gives "Walks".
TEST(ListItemsFromPhrase, NamesOfTheListsTheNeedsDescribe) {
  EXPECT_EQ(builder::list_items_from_phrase(
                Texts{"A list of books I have read", "a log of walks with the dog", "the table of loans by month"}),
            (Texts{"Books I have read", "Walks", "Loans"}));
  // A single list gives nothing: names are returned from two lists up.
  EXPECT_EQ(builder::list_items_from_phrase(Texts{"A list of books I have read"}), Texts{});
  EXPECT_EQ(builder::list_items_from_phrase(
                Texts{"a list of what I owe", "a list of all the books", "A list of Books", "a register of cars"}),
            (Texts{"Books", "Cars"}));
  // Five lists are asked for and four come back, the first ones in the order of the needs.
  EXPECT_EQ(
      builder::list_items_from_phrase(Texts{"a list of a", "a list of b", "a list of c", "a list of d", "a list of e"}),
      (Texts{"A", "B", "C", "D"}));
  // A name of five words is too long to be used. That leaves "x" alone, and one list is not
  // enough.
  EXPECT_EQ(builder::list_items_from_phrase(Texts{"a list of very many small red things", "a list of x", "no list"}),
            Texts{});
  // The cut is found in the lower-cased text and made in the typed one, on
  // a character boundary even where lower-casing lengthens a letter.
  EXPECT_EQ(builder::list_items_from_phrase(Texts{"a list of \u0130zmir trips WITH dates", "a list of pets"}),
            (Texts{"\u0130zmir trips", "Pets"}));
}

// "each" is skipped at the start of the subject but ends it further on: "each visit with the date"
// gives "Visit", and "Bookings each with a name" gives "Bookings". A text without any words falls
// back to "List", and a long one is cut at 40 characters, here one capital Z and 39 small ones.
TEST(SecondListSubject, WhatASecondTableHolds) {
  EXPECT_EQ(builder::second_list_subject("A second table of payments, one row each."), "Payments");
  EXPECT_EQ(builder::second_list_subject("a record of each visit with the date"), "Visit");
  EXPECT_EQ(builder::second_list_subject("...."), "List");
  EXPECT_EQ(builder::second_list_subject(std::string(60, 'z')), "Z" + std::string(39, 'z'));
  EXPECT_EQ(builder::second_list_subject("Bookings each with a name"), "Bookings");
}

// Lists that begin with the same column, letter case aside, may be folded into the earlier one.
// "Payments" adds a money and a tick column, and "Two" a single text, so both go in. "Dated" stays
// apart for its date, "Wide" for its four extra columns, and "Texty" and "Pair" because they bring
// text along with a further column.
TEST(MergeListsSharingFirstColumn, SmallListsGiveAnEarlierListTheirColumns) {
  std::vector<PlannedList> lists{
      {"People", {column("Person"), column("phone"), column("note")}},
      {"Payments", {column("person"), column("amount", "money"), column("paid", "tick")}},
      {"Dated", {column("person"), column("when", "date")}},
      {"Texty", {column("person"), column("x", "number"), column("label")}},
      {"Wide", {column("person"), column("a", "tick"), column("b", "tick"), column("c", "tick"), column("d", "tick")}},
      {"Pair", {column("person"), column("phone"), column("city")}},
      {"Two", {column("person"), column("city")}},
  };
  EXPECT_EQ(builder::merge_lists_sharing_first_column(lists), (Texts{"Payments", "Two"}));
  // The new columns go in before "note", which stays last, and "Person" keeps the spelling of the
  // earlier list.
  EXPECT_EQ(compact(Value(lists[0].columns)),
            R"([{"holds":"text","name":"Person"},{"holds":"text","name":"phone"},{"holds":"money","name":"amount"},)"
            R"({"holds":"tick","name":"paid"},{"holds":"text","name":"city"},{"holds":"text","name":"note"}])");
  // The call returns the names of the merged lists but leaves them in the vector, so removing them
  // is up to the caller.
  EXPECT_EQ(lists.size(), 7u);
}

// A list is compared with those before it, and the later one is reported. "B" shares date and item
// with "A", 2 of 3 keys or 67 percent, and stays. "C" has all three keys of "A". "E" has all three
// of "B", with "cost" and "Cost" being one key.
TEST(NearDuplicateLists, SeventyPercentOfTheKeys) {
  const std::vector<PlannedList> lists{
      {"A", {column("date"), column("item"), column("amount")}},
      {"B", {column("date"), column("item"), column("cost")}},
      {"C", {column("date"), column("item"), column("amount"), column("notes")}},
      {"D", {column("only")}},
      {"E", {column("date"), column("item"), column("cost"), column("Cost")}},
  };
  EXPECT_EQ(builder::near_duplicate_lists(lists), (Texts{"C", "E"}));
}

// What counts is how many lists are named, not how many phrases name one. "My books" and "Book
// shelf" both point to "Books", so 1 of 3 is named; with "Loan dates" it is 2 of 3. A tool with a
// single list passes even when no phrase names it.
TEST(MostListsNamedInPhrases, HalfOrMore) {
  EXPECT_TRUE(builder::most_lists_named_in_phrases(Texts{"anything"}, Texts{"Books"}));
  EXPECT_FALSE(
      builder::most_lists_named_in_phrases(Texts{"My books", "Book shelf"}, Texts{"Books", "Loans", "Authors"}));
  EXPECT_TRUE(
      builder::most_lists_named_in_phrases(Texts{"My books", "Loan dates"}, Texts{"Books", "Loans", "Authors"}));
}

// The word "expenses" is found in the page's title and ties the request to it. "notes", "amount"
// and "date" occur on so many pages that they prove nothing, even where "Notes" is the title
// itself.
TEST(SharesDistinctiveWord, CommonColumnWordsNeverCount) {
  const quorvel::library::TemplatePage expenses{"Expenses", "tab", {column("date"), column("amount")}, {}};
  EXPECT_TRUE(builder::shares_distinctive_word("track my expenses", expenses));
  const quorvel::library::TemplatePage notes{"Notes", "tab", {column("date"), column("amount"), column("notes")}, {}};
  EXPECT_FALSE(builder::shares_distinctive_word("my notes and the amount on each date", notes));
}

// A figure is added when the request asks for a total or an average that the needs do not cover
// yet. The column named near the word is used, otherwise the last money column: "the average
// distance and the total" gives distance_km for the first and cost for the second. A running total
// or a total per month is not such a figure and adds nothing.
TEST(FigureNeedsFromRequest, TotalsAndAveragesTheOutlineForgot) {
  const Value columns = Value::array({column("trip"), column("cost", "money"), column("distance_km", "number")});
  const struct {
    std::string_view request;
    Texts needs;
    Texts added;
  } cases[] = {
      {"show the total cost of each trip", {"a list of trips"}, {"the total cost"}},
      {"keep a running total", {}, {}},
      {"the total per month", {}, {}},
      {"show the total cost", {"the total of everything"}, {}},
      {"show the total cost", {"  a table with the total"}, {"the total cost"}},  // a table's need is not looked at
      {"the average distance and the total", {}, {"the average distance km", "the total cost"}},
      {"what is the total. cost is high", {}, {"the total cost"}},  // the clause ends: the last money column
  };
  for (const auto& c : cases)
    EXPECT_EQ(builder::figure_needs_from_request(c.request, c.needs, columns), c.added) << c.request;
  // Two number columns, no money column and none named in the request: there is no telling which
  // one is meant, so nothing is added.
  const Value numbers = Value::array({column("a", "number"), column("b", "number")});
  EXPECT_EQ(builder::figure_needs_from_request("the total", {}, numbers), Texts{});
  // A lone number column is taken without being named. As its own name is "total", the need reads
  // "the total" and does not say the word twice.
  const Value one = Value::array({column("total", "number")});
  EXPECT_EQ(builder::figure_needs_from_request("the total", {}, one), Texts{"the total"});
}

// The outline's columns come first, then those of the current tool's first table, then a fixed set
// chosen by the flag. An outline with a single column is too thin to use, as the fourth check
// shows.
TEST(PickListColumns, OutlineCurrentToolOrDefaults) {
  core::AppBlueprint none;
  // Gives the braced lists their type, as EXPECT_EQ cannot deduce one from bare braces.
  const auto pairs = [](std::vector<ColumnSpec> v) { return v; };
  // "Total" is left out here because two other columns remain. In the next check it would leave
  // "item" alone, so there it is kept. Names are lower-cased, and a column that does not say what
  // it holds is text.
  EXPECT_EQ(builder::pick_list_columns(parse(R"({"columns":[{"name":"Item"},{"name":"Amount","holds":"money"},
                                                              {"name":"Total","holds":"money"}]})"),
                                       none, false),
            pairs({{"item", "text"}, {"amount", "money"}}));
  EXPECT_EQ(builder::pick_list_columns(parse(R"({"columns":[{"name":"item"},{"name":"total","holds":"money"}]})"), none,
                                       false),
            pairs({{"item", "text"}, {"total", "money"}}));
  EXPECT_EQ(
      builder::pick_list_columns(Value::object(), none, false),
      pairs({{"date", "date"}, {"vendor", "text"}, {"category", "text"}, {"amount", "money"}, {"notes", "text"}}));
  EXPECT_EQ(builder::pick_list_columns(parse(R"({"columns":[{"name":"item"}]})"), none, true),
            pairs({{"date", "date"}, {"title", "text"}, {"location", "text"}, {"cost", "money"}}));

  core::AppBlueprint current;
  core::WidgetNode first;
  first.widget_type = "data.grid";
  first.props = Value::object();
  core::WidgetNode second = first;
  second.props = parse(R"({"columns":["when","km"],"number_columns":["km"]})");
  current.widgets = {first, second};
  // The first table has no columns, and the second is not consulted in its place, so the defaults
  // apply.
  EXPECT_EQ(
      builder::pick_list_columns(Value::object(), current, false),
      pairs({{"date", "date"}, {"vendor", "text"}, {"category", "text"}, {"amount", "money"}, {"notes", "text"}}));
  current.widgets = {second};
  // "when" comes back as text because the table does not list it as a date. The flag is on, but it
  // has no effect while the current tool has columns to offer.
  EXPECT_EQ(builder::pick_list_columns(Value::object(), current, true), pairs({{"when", "text"}, {"km", "number"}}));
}

// "price_per_item" goes because it combines two other columns of the list, and "total_spent" and
// "so_far" go as totals that can be worked out from the rows. "running_total" stays, and so does
// "margin", which is already declared as worked out.
TEST(PlainNumberColumns, TotalsAndCombinationsAreRefused) {
  const auto names = [](const std::vector<Value>& kept) {
    Texts out;
    for (const Value& c : kept) out.push_back(c["name"].get<std::string>());
    return out;
  };
  EXPECT_EQ(names(builder::plain_number_columns(
                std::vector<Value>{column("price", "money"), column("item"), column("price_per_item", "money")})),
            (Texts{"price", "item"}));
  EXPECT_EQ(names(builder::plain_number_columns(std::vector<Value>{
                column("amount", "money"), column("running_total", "money"), column("total_spent", "money"),
                column("margin", "worked out"), column("so_far", "number")})),
            (Texts{"amount", "running_total", "margin"}));
}

// "Picked" is matched without regard to case, while "done" is a column like any other. At least
// two columns must remain: taking "picked" from the second list would leave just "name", so it
// stays.
TEST(DropPickStateColumns, StateGoesUnlessTooFewStay) {
  const auto names = [](const std::vector<Value>& kept) {
    Texts out;
    for (const Value& c : kept) out.push_back(c["name"].get<std::string>());
    return out;
  };
  EXPECT_EQ(
      names(builder::drop_pick_state_columns(std::vector<Value>{column("name"), column("Picked"), column("done")})),
      (Texts{"name", "done"}));
  EXPECT_EQ(names(builder::drop_pick_state_columns(std::vector<Value>{column("name"), column("picked")})),
            (Texts{"name", "picked"}));
}

// Two tables show "bills". The first has no columns and is passed over, so the answer comes from
// the second, in its column order. "price" stands in money_columns alone and reads back as text,
// whereas "amount" is a number through number_columns. A key that no table shows gives an empty
// result.
TEST(ColumnsOfKind, ReadBackFromTheTable) {
  core::WidgetNode empty;
  empty.widget_type = "data.grid";
  empty.binding_key = "bills";
  empty.props = Value::object();
  core::WidgetNode table = empty;
  table.props = parse(R"({"columns":["date","amount","paid","receipt","price"],"number_columns":["amount"],
                          "date_columns":["date"],"tick_columns":["paid"],"photo_columns":["receipt"],
                          "money_columns":["price"]})");
  const std::vector<core::WidgetNode> parts{empty, table};
  EXPECT_EQ(builder::columns_of_kind(parts, "bills"),
            (std::vector<ColumnSpec>{
                {"date", "date"}, {"amount", "number"}, {"paid", "tick"}, {"receipt", "photo"}, {"price", "text"}}));
  EXPECT_TRUE(builder::columns_of_kind(parts, "other").empty());
}

}  // namespace
