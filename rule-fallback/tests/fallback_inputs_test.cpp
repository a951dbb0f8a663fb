// What comes in, read by rule as a person means it: notes typed or sent from
// the phone, files dropped on a tool, and amounts in currencies other than
// the tool's. Each case gives the rows it adds (name, signed amount, date,
// currency), what it does to the budget and what is said of it.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "quorvel/core/json.hpp"
#include "quorvel/core/row_place.hpp"
#include "quorvel/core/time.hpp"
#include "quorvel/core/update_notes.hpp"
#include "quorvel/core/written.hpp"
#include "quorvel/fallback/merge.hpp"

// A namespace of its own: the folder's tests are compiled together.
namespace read_right {
namespace {

namespace core = quorvel::core;
namespace fallback = quorvel::fallback;
namespace json = quorvel::core::json;

std::string today() {
  return core::written::iso_text(core::local_today());
}

// The next 1 February on or after today: the day "due 1/2" is.
std::string next_first_of_february() {
  const std::string now = today();
  const int year = std::stoi(now.substr(0, 4));
  return std::to_string(now.substr(5) <= "02-01" ? year : year + 1) + "-02-01";
}

struct Row {
  std::string name;
  std::optional<double> amount;  // none: the row has no amount
  std::string date = "";         // "" is today
  std::string currency = "";     // "" is the tool's own
};

struct Case {
  std::string what;
  std::string text;
  std::vector<Row> rows;
  std::optional<double> budget = std::nullopt;  // the budget it sets
  std::string said = "";                        // a part of what is said of it
};

// The place every case's rows go: a list of costs whose table shows a date,
// a name and an amount of money, in a tool that counts Australian dollars.
const core::RowPlace kCosts{.list = "expenses",
                            .columns = {"date", "vendor", "amount"},
                            .number_columns = {"amount"},
                            .money_columns = {"amount"},
                            .date_columns = {"date"},
                            .table = true,
                            .currency = "AUD"};

void expect_reads(const std::vector<Case>& cases, const core::RowPlace& place = kCosts,
                  const char* name_column = "vendor", const char* money_column = "amount") {
  const json::Value current = {{"budget_total", 45000.0}, {place.list, json::Value::array()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what + ": " + c.text);
    json::Value data = fallback::fallback_update_app_state(c.text, current, place);
    const std::vector<std::string> notes = core::take_update_notes(data);
    std::string said;
    for (const std::string& note : notes) said += note + " ";
    const json::Value& rows = data.at(place.list);
    ASSERT_EQ(rows.size(), c.rows.size()) << rows.dump() << " " << said;
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      const Row& want = c.rows[i];
      const json::Value& row = rows[i];
      EXPECT_EQ(row.value(name_column, std::string("(none)")), want.name) << row.dump();
      if (want.amount) {
        ASSERT_TRUE(row.contains(money_column) && row.at(money_column).is_number()) << row.dump();
        EXPECT_DOUBLE_EQ(row.at(money_column).get<double>(), *want.amount) << row.dump();
      } else {
        EXPECT_FALSE(row.contains(money_column)) << row.dump();
      }
      if (place.list != "activities") {
        EXPECT_EQ(row.value("date", std::string()), want.date.empty() ? today() : want.date) << row.dump();
      }
      EXPECT_EQ(row.value("currency", std::string()), want.currency) << row.dump();
    }
    EXPECT_TRUE(json::json_equal(data.at("budget_total"), c.budget.value_or(45000.0)))
        << data.at("budget_total").dump();
    if (c.said.empty()) {
      EXPECT_TRUE(notes.empty()) << said;
    } else {
      EXPECT_NE(said.find(c.said), std::string::npos) << said;
    }
  }
}

TEST(InputsReadRight, Notes) {
  const std::string february = next_first_of_february();
  expect_reads({
      // A budget word makes no budget unless the line plainly sets one.
      {"a name with a budget word", "Budget Rent a Car 45.00", {{"Budget Rent a Car", 45}}},
      {"a cost over budget", "Over budget: paint 1.250,50", {{"Over budget", 1250.5}}},
      {"a target of sales", "Target store: towels 12.00", {{"Target store", 12}}},
      {"a budget set", "budget 5000", {}, 5000, "The budget is now $5000.00 (it was $45000.00)."},
      {"a budget in euros", "my budget is \u20ac2,000", {}, 2000, "it was written in EUR, and the tool counts AUD"},
      {"a budget of grouped thousands", "Set budget to 12 000", {}, 12000, "The budget is now $12000.00"},
      {"a budget in euros of grouped thousands", "Budget: 3 500 \u20ac", {}, 3500, "it was written in EUR"},
      // Money going back is negative, however it is written.
      {"a minus", "Refund shoes -15.00", {{"Refund shoes", -15}}},
      {"brackets", "Kettle returned (15.00)", {{"Kettle returned", -15}}},
      {"a minus before a currency", "Refund -\u20ac20.00 from airline", {{"Refund from airline", -20, "", "EUR"}}},
      {"a minus before a dollar", "Returned jacket -$49.95", {{"Returned jacket", -49.95}}},
      {"a dash that is no minus", "Plumber - $300", {{"Plumber", 300}}},
      // Thousands and decimals as the regions write them.
      {"blanks", "Loyer 1 234,56 \u20ac", {{"Loyer", 1234.56, "", "EUR"}}},
      {"apostrophes", "Hotel 1'250.50 CHF", {{"Hotel", 1250.5, "", "CHF"}}},
      {"points beside a euro", "Miete 1.200 \u20ac", {{"Miete", 1200, "", "EUR"}}},
      {"a decimal comma of one digit", "Bakery 2,5", {{"Bakery", 2.5}}},
      {"points before a decimal comma", "Sofa 1.250,50", {{"Sofa", 1250.5}}},
      {"blanks beside a euro", "Tiles 3 500 \u20ac", {{"Tiles", 3500, "", "EUR"}}},
      {"blanks after a code", "Deposit CHF 12 000", {{"Deposit", 12000, "", "CHF"}}},
      {"blanks before noughts", "Bill 12 000", {{"Bill", 12000}}},
      {"a German whole amount", "Fridge 1.099,-", {{"Fridge", 1099}}},
      // One digit is an amount when a currency is written with it.
      {"one digit and the tool's code", "Parking 7 AUD", {{"Parking", 7}}},
      {"one digit after a euro sign", "Coffee \u20ac4", {{"Coffee", 4, "", "EUR"}}},
      {"one digit and a code", "Bus 3 EUR", {{"Bus", 3, "", "EUR"}}},
      {"an amount before its name", "\u20ac4 croissant", {{"croissant", 4, "", "EUR"}}},
      // Each one's price times how many.
      {"an at sign", "2x Beer @ 6.50", {{"2x Beer", 13}}},
      {"a count after the thing", "Beer x3 @ 5.00", {{"Beer x3", 15}}},
      {"each", "3 coffees at 4.50 each", {{"3 coffees", 13.5}}},
      {"a count and its times sign before the price", "Flights 2 x $450", {{"Flights 2 x", 900}}},
      {"cents times a count", "Hinges 12\u00d7 1,20", {{"Hinges 12\u00d7", 14.4}}},
      // A size is no count of what the amount is paid for.
      {"a size", "Tarp 8x40 25", {{"Tarp 8x40", 25}}},
      // The number of a place is no price.
      {"a seat and a gate", "seat 14C, gate 22, fare 210", {{"seat 14C", 210}}},
      {"a room", "Hotel room 305, dinner 42.50", {{"Hotel room 305", 42.5}}},
      // Names keep what is a name only.
      {"a slash between two things", "Coffee 3,80 / Lunch 12,40", {{"Coffee", 3.8}, {"Lunch", 12.4}}},
      {"the Swiss whole amount", "Train ticket CHF 45.-", {{"Train ticket", 45, "", "CHF"}}},
      {"a tip on top", "Dinner 80 plus 15% tip", {{"Dinner", 80}}},
      {"a total word", "Lunch total 24.50", {{"Lunch", 24.5}}},
      {"an amount among the words", "Tickets for 45", {{"Tickets", 45}}},
      {"a point that ends the amount", "Taps 199.", {{"Taps", 199}}},
      {"a plus before the amount", "Deposit returned +200", {{"Deposit returned", 200}}},
      {"a dash before the amount", "Paint \u2014 45.00", {{"Paint", 45}}},
      {"what the amount is per", "Sander hire \u00a335/day", {{"Sander hire", 35, "", "GBP"}}},
      {"a day in German",
       "Fliesenkleber 24,95 \u20ac am 03.04.2026",
       {{"Fliesenkleber", 24.95, "2026-04-03", "EUR"}},
       std::nullopt,
       "read day first"},
      // Short dates are read day first, and said so when they could be
      // either; a day with no year is the next one for what is due.
      {"a date it could read either way",
       "Dinner dated 03/04/2026 45.00",
       {{"Dinner", 45, "2026-04-03"}},
       std::nullopt,
       "Its dates were read day first (03/04/2026 as 3 April 2026)"},
      {"a date it reads one way", "Taxi 28/02/2026 32.00", {{"Taxi", 32, "2026-02-28"}}},
      {"a due day with no year",
       "Rent 950 due 1/2",
       {{"Rent", 950, february}},
       std::nullopt,
       "Its dates were read day first (1/2 as "},
      // A heading is no item, and a receipt is its total.
      {"a heading with a date",
       "Shopping 12/03/2026\nMilk 3.20\nBread 2.10",
       {{"Milk", 3.2, "2026-03-12"}, {"Bread", 2.1, "2026-03-12"}},
       std::nullopt,
       "read day first"},
      {"a heading", "Groceries\nMilk 3.20\nBread 2.10\nEggs 6.00", {{"Milk", 3.2}, {"Bread", 2.1}, {"Eggs", 6}}},
      {"a receipt of a shop", "CORNER SHOP\nMilk 3.20\nBread 2.10\nTOTAL 5.30", {{"CORNER SHOP", 5.3}}},
      {"items over their total", "Milk 3.20\nBread 2.10\nTotal 5.30", {{"Milk", 3.2}, {"Bread", 2.1}}},
      {"items over a total in German", "Milch 1,19\nBrot 2,49\nSumme 3,68", {{"Milch", 1.19}, {"Brot", 2.49}}},
      {"a list of things to take",
       "Packing list for Lisbon\nPassport 1\nSunscreen 2\nCharger 1",
       {{"Passport 1", std::nullopt}, {"Sunscreen 2", std::nullopt}, {"Charger 1", std::nullopt}}},
  });
}

TEST(InputsReadRight, Files) {
  expect_reads({
      // Quotes keep a separator in a cell; a doubled quote is one.
      {"a quoted name and amount",
       "date,vendor,amount\n2026-03-04,\"Smith, J.\",\"1,250.50\"\n2026-03-05,Bakery,4.20\n",
       {{"Smith, J.", 1250.5, "2026-03-04"}, {"Bakery", 4.2, "2026-03-05"}}},
      {"a quoted amount in euros",
       "date,vendor,amount\n2026-03-05,Bakery,\"\u20ac1.234,56\"\n2026-03-06,Shop,\u20ac23\n",
       {{"Bakery", 1234.56, "2026-03-05", "EUR"}, {"Shop", 23, "2026-03-06", "EUR"}}},
      {"an amount in brackets",
       "date,vendor,amount\n2026-03-07,Refund,(15.00)\n2026-03-08,Cafe,-4.50\n",
       {{"Refund", -15, "2026-03-07"}, {"Cafe", -4.5, "2026-03-08"}}},
      {"a doubled quote",
       "date,vendor,amount\n2026-03-09,\"The \"\"Good\"\" Cafe\",8.00\n2026-03-10,Deli,3.00\n",
       {{"The \"Good\" Cafe", 8, "2026-03-09"}, {"Deli", 3, "2026-03-10"}}},
      // A header alone adds nothing, and says so.
      {"a header alone",
       "date,vendor,amount\n",
       {},
       std::nullopt,
       "only a line of column names (date, vendor, amount)"},
      {"a header alone with semicolons", "Datum;H\u00e4ndler;Betrag", {}, std::nullopt, "only a line of column names"},
      // Semicolons are a file's separator as commas are, its names read in
      // its language.
      {"a semicolon file",
       "Datum;H\u00e4ndler;Betrag\n05.03.2026;Rewe;23,40\n06.03.2026;Aldi;\"1.234,56\"\n",
       {{"Rewe", 23.4, "2026-03-05"}, {"Aldi", 1234.56, "2026-03-06"}},
       std::nullopt,
       "read day first"},
      {"a semicolon file of money going out",
       "Datum;Beschreibung;Betrag\n01.04.2026;Miete;-950,00\n02.04.2026;Strom;-1.234,50\n",
       {{"Miete", -950, "2026-04-01"}, {"Strom", -1234.5, "2026-04-02"}},
       std::nullopt,
       "read day first"},
      {"a pipe file with a quoted amount",
       "date|shop|amount\n2026-04-01|Coop|12.50\n2026-04-02|Migros|\"1'250.50\"\n",
       {{"Coop", 12.5, "2026-04-01"}, {"Migros", 1250.5, "2026-04-02"}}},
      {"a table of invoices",
       "Client,Invoice total,Date sent,Paid\nHarbour Co,\"2,400.00\",2026-04-01,yes\nIvy Ltd,350,2026-04-02,no\n",
       {{"Harbour Co", 2400, "2026-04-01"}, {"Ivy Ltd", 350, "2026-04-02"}}},
      {"a semicolon in quotes",
       "Date;Item;Price\n2026-03-05;\"Coffee; large\";4,50\n2026-03-06;Tea;3,00\n",
       {{"Coffee; large", 4.5, "2026-03-05"}, {"Tea", 3, "2026-03-06"}}},
      // A workbook's sheet comes as tabs.
      {"a sheet",
       "Date\tShop\tTotal\n2026-04-01\tHardware\t(12.00)\n2026-04-02\tPaint Co\t1'250.00\n",
       {{"Hardware", -12, "2026-04-01"}, {"Paint Co", 1250, "2026-04-02"}}},
      // A picture's receipt is one row of its total, never its items and
      // its total both.
      {"a receipt read from its picture", "CORNER SHOP\nMilk 3.20\nBread 2.10\nTOTAL 5.30\n", {{"CORNER SHOP", 5.3}}},
      {"a receipt from abroad",
       "B\u00c4CKEREI M\u00dcLLER\n12.03.2026\nBr\u00f6tchen 3,60\nKuchen 12,40\nSUMME EUR 16,00\n",
       {{"B\u00c4CKEREI M\u00dcLLER", 16, "2026-03-12", "EUR"}},
       std::nullopt,
       "read day first"},
      {"a receipt in Italian", "Bar Roma\nCaff\u00e8 1,20\nCornetto 1,50\nTotale \u20ac 2,70\n",
       {{"Bar Roma", 2.7, "", "EUR"}}},
      // A document's lines of a thing and its price name the thing alone.
      {"lines of prices in dollars", "Paint $45.00\nTiles $120.50\n", {{"Paint", 45}, {"Tiles", 120.5}}},
      {"lines under a heading", "Quote for the bathroom\nGrout $9.90\nSealant A$14.00\n",
       {{"Grout", 9.9}, {"Sealant", 14}}},
      {"a document under a heading",
       "Packing list for Lisbon\n\nPassport 1\n\nSunscreen 2\n\nCharger 1\n",
       {{"Passport 1", std::nullopt}, {"Sunscreen 2", std::nullopt}, {"Charger 1", std::nullopt}}},
  });
  // A list of things into a tool that counts them: the counts go to its
  // count column, never to its money.
  const core::RowPlace packing{.list = "packing",
                               .columns = {"item", "qty", "cost"},
                               .number_columns = {"qty", "cost"},
                               .money_columns = {"cost"},
                               .table = true};
  const json::Value data = fallback::fallback_update_app_state(
      "Packing list for Lisbon\nPassport 1\nSunscreen 2\nCharger 1\n", {{"packing", json::Value::array()}}, packing);
  ASSERT_EQ(data.at("packing").size(), 3u) << data.dump();
  json::Value first = data.at("packing").at(0);
  first.erase("id");
  EXPECT_TRUE(json::json_equal(first, json::Value{{"item", "Passport"}, {"qty", 1.0}})) << first.dump();
  // The trip's stops, whose only number column is their cost: the counts
  // stay with the names.
  const core::RowPlace stops{.list = "activities",
                             .columns = {"day", "title", "location", "cost", "details"},
                             .money_columns = {"cost"},
                             .table = true};
  expect_reads({{"a packing list dropped on the trip",
                 "Packing list for Lisbon\nPassport 1\nSunscreen 2\nCharger 1",
                 {{"Passport 1", std::nullopt}, {"Sunscreen 2", std::nullopt}, {"Charger 1", std::nullopt}}}},
               stops, "title", "cost");
}

// A tool of its own columns takes a note's or a file's name in its first
// column of words, the amount in its money and nothing of the note's other
// fields.
TEST(InputsReadRight, NotesAndFilesIntoAToolsOwnColumns) {
  const core::RowPlace shared{.list = "costs",
                              .columns = {"item", "paid_by", "amount"},
                              .number_columns = {"amount"},
                              .money_columns = {"amount"},
                              .table = true};
  const core::RowPlace dated{.list = "spend",
                             .columns = {"date", "item", "amount"},
                             .number_columns = {"amount"},
                             .money_columns = {"amount"},
                             .date_columns = {"date"},
                             .table = true};
  const core::RowPlace invoices{.list = "invoices",
                                .columns = {"sent", "client", "amount", "paid"},
                                .number_columns = {"amount"},
                                .money_columns = {"amount"},
                                .date_columns = {"sent"},
                                .table = true};
  const core::RowPlace chores{.list = "chores", .columns = {"task", "who"}, .table = true};
  const core::RowPlace weights{.list = "weights",
                               .columns = {"date", "weight_kg"},
                               .number_columns = {"weight_kg"},
                               .date_columns = {"date"},
                               .table = true};
  struct Case {
    const core::RowPlace& place;
    std::string_view text;
    json::Value row;
  };
  const std::vector<Case> cases = {
      {shared, "Pizza 24,50", {{"item", "Pizza"}, {"amount", 24.5}}},
      {shared, "Toilet paper 6.80", {{"item", "Toilet paper"}, {"amount", 6.8}}},
      {shared, "Ferry \u20ac12", {{"item", "Ferry"}, {"amount", 12.0}, {"currency", "EUR"}}},
      {dated, "Bakery 4.20", {{"date", today()}, {"item", "Bakery"}, {"amount", 4.2}}},
      {invoices, "Echo Co $2,400", {{"client", "Echo Co"}, {"amount", 2400.0}}},
      {invoices, "Fox Ltd 1.250,00 \u20ac sent 03/04/2026",
       {{"client", "Fox Ltd"}, {"amount", 1250.0}, {"currency", "EUR"}, {"sent", "2026-04-03"}}},
      {weights, "Weight 81,9", {{"date", today()}, {"weight_kg", 81.9}}},
      {weights, "82.3 kg", {{"date", today()}, {"weight_kg", 82.3}}},
      {weights, "2026-03-04: 81,2kg", {{"date", "2026-03-04"}, {"weight_kg", 81.2}}},
      {invoices, "Kunde;Betrag;Datum\nFox GmbH;1.250,00;03.04.2026\n",
       {{"client", "Fox GmbH"}, {"amount", 1250.0}, {"sent", "2026-04-03"}}},
      {invoices, "Customer,Total,Date\nIvy Ltd,350,2026-04-02\n",
       {{"client", "Ivy Ltd"}, {"amount", 350.0}, {"sent", "2026-04-02"}}},
      // A note of no amount is the person's words as they are.
      {chores, "Jo did the dishes", {{"task", "Jo did the dishes"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    json::Value data =
        fallback::fallback_update_app_state(c.text, {{c.place.list, json::Value::array()}}, c.place);
    core::take_update_notes(data);
    ASSERT_EQ(data.at(c.place.list).size(), 1u) << data.dump();
    json::Value row = data.at(c.place.list).at(0);
    row.erase("id");
    EXPECT_TRUE(json::json_equal(row, c.row)) << row.dump();
  }
  // A list of costs that declares no columns: a number of one digit is no
  // money of its rows.
  const json::Value costs = {{"expenses", {{{"id", "e1"}, {"vendor", "Shop"}, {"amount", 12.0}}}}};
  const json::Value data = fallback::fallback_update_app_state("Parking 7", costs, core::RowPlace{.list = "expenses"});
  ASSERT_EQ(data.at("expenses").size(), 2u) << data.dump();
  EXPECT_FALSE(data.at("expenses").at(0).contains("amount")) << data.dump();
}

TEST(InputsReadRight, Currencies) {
  // In a tool that counts Australian dollars: an amount in another currency
  // keeps it; its own dollar, written any way, keeps none.
  expect_reads({
      {"euros after", "Sofa 1.250,50 EUR", {{"Sofa", 1250.5, "", "EUR"}}},
      {"a euro sign", "Lunch \u20ac12,50", {{"Lunch", 12.5, "", "EUR"}}},
      {"pounds", "Taxi \u00a318.00", {{"Taxi", 18, "", "GBP"}}},
      {"US dollars", "Book US$30", {{"Book", 30, "", "USD"}}},
      {"its own dollars", "Book A$30", {{"Book", 30}}},
      {"its own code", "Book 30 AUD", {{"Book", 30}}},
      {"a dollar sign", "Book $30", {{"Book", 30}}},
      {"no currency", "Book 30.00", {{"Book", 30}}},
      {"two currencies", "Hotel \u20ac120.00, taxi $30", {{"Hotel", 120, "", "EUR"}, {"taxi", 30}}},
      {"an invoice in euros",
       "Tax invoice\nHolzhaus GmbH\nDate: 04/03/2026\nTimber \u20ac840,00\nTotal \u20ac840,00",
       {{"Holzhaus GmbH", 840, "2026-03-04", "EUR"}},
       std::nullopt,
       "read day first"},
  });
  // A tool that names no currency counts dollars: any dollar is its own.
  core::RowPlace dollars = kCosts;
  dollars.currency.clear();
  expect_reads({{"Australian dollars", "Book 30 AUD", {{"Book", 30}}},
                {"US dollars", "Book US$30", {{"Book", 30}}},
                {"euros", "Sofa 1.250,50 EUR", {{"Sofa", 1250.5, "", "EUR"}}}},
               dollars);
}

}  // namespace
}  // namespace read_right
