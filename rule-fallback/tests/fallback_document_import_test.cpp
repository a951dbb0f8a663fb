// Rows read out of a document's text by rule.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/core/json.hpp"
#include "quorvel/core/regex.hpp"
#include "quorvel/core/time.hpp"
#include "quorvel/fallback/document_import.hpp"

namespace {

using quorvel::fallback::import_document_by_rule;
using Json = quorvel::core::json::Value;
using Fields = std::vector<std::pair<std::string, Json>>;

std::string local_date(std::chrono::system_clock::time_point t) {
  const std::chrono::year_month_day ymd = quorvel::core::local_date_at(t);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  return buf;
}

// Every row id: its kind, its line or day number and 16 random hex digits.
void expect_id(const Json& row, std::string_view kind, std::uint64_t number) {
  static const quorvel::core::Regex shape(R"(^(row|day)-([0-9]+)-[0-9a-f]{16}$)");
  ASSERT_TRUE(row.contains("id"));
  const std::string id = row["id"].get<std::string>();
  const auto m = shape.search(id);
  ASSERT_TRUE(m) << id;
  EXPECT_EQ((*m)[1].text, kind) << id;
  EXPECT_EQ((*m)[2].text, std::to_string(number)) << id;
}

void expect_fields(const Json& row, const Fields& fields, std::string_view where) {
  for (const auto& [key, want] : fields) {
    ASSERT_TRUE(row.contains(key)) << where << ": no " << key << " in " << row.dump();
    EXPECT_TRUE(quorvel::core::json::json_equal(row[key], want))
        << where << ": " << key << " is " << row[key].dump() << ", want " << want.dump();
  }
}

struct Expected {
  std::string_view kind;  // "row" or "day"
  std::uint64_t number;   // content-line number or day number
  Fields fields;
};

void expect_rows(std::string_view text, const std::vector<Expected>& want) {
  const Json rows = import_document_by_rule(text);
  ASSERT_TRUE(rows.is_array());
  ASSERT_EQ(rows.size(), want.size()) << rows.dump(2);
  for (std::size_t i = 0; i < want.size(); ++i) {
    const std::string where = "row " + std::to_string(i);
    expect_id(rows[i], want[i].kind, want[i].number);
    expect_fields(rows[i], want[i].fields, where);
  }
}

const Json kImported = "Imported from document";

TEST(DocumentImport, InvoiceLikeText) {
  const auto before = std::chrono::system_clock::now();
  const std::string text =
      "ACME Supplies Invoice #1234\n"
      "Date: 2024-03-15\n"
      "Item, Qty, Price\n"
      "Paper, 2, $10.00\n"
      "Toner, 1, $45.50\n"
      "Total: $55.50\n";
  expect_rows(text, {
                        {"row",
                         1,
                         {{"vendor", "ACME Supplies Invoice #1234"},
                          {"title", "ACME Supplies Invoice #1234"},
                          {"category", "General"},
                          {"amount", 0.0},
                          {"cost", 0.0},
                          {"notes", kImported},
                          {"status", "Imported"}}},
                        {"row", 3, {{"vendor", "Item"}, {"category", "Qty"}, {"notes", "Price"}, {"amount", 0.0}}},
                        {"row", 4, {{"vendor", "Paper"}, {"category", "2"}, {"notes", kImported}, {"amount", 10.0}}},
                        {"row", 5, {{"vendor", "Toner"}, {"category", "1"}, {"notes", kImported}, {"amount", 45.5}}},
                        // The total is in the rows above: its line is no row.
                    });
  const std::set<std::string> today = {local_date(before), local_date(std::chrono::system_clock::now())};
  for (const Json& row : import_document_by_rule(text)) EXPECT_TRUE(today.contains(row["date"].get<std::string>()));
}

TEST(DocumentImport, PlainList) {
  expect_rows("Groceries\nMilk $3.50\nBread $2.25\nCall mom\n",
              {
                  {"row", 2, {{"vendor", "Milk"}, {"amount", 3.5}, {"category", "General"}}},
                  {"row", 3, {{"vendor", "Bread"}, {"amount", 2.25}}},
              });
}

TEST(DocumentImport, TripPlanWithCommas) {
  const std::string text =
      "Day, Date, Place, Details, Sights, Stay\n"
      "Day 1, Sep 12, Rome temp 18-24, Flight AZ 0123, Colosseum, Old Town Guesthouse\n"
      "Day 2, Sep 13, Florence, Train, Uffizi\n";
  expect_rows(text, {
                        {"day", 1, {{"day_num", Json(std::uint64_t{1})}, {"day", "Day 1"}, {"date", "Sep 12"},
                                    {"category", "Sep 12"}, {"vendor", "Rome"}, {"title", "Rome"}, {"location", "Rome"},
                                    {"temp", "18-24\xC2\xB0" "C"}, {"flight", "AZ123"}, {"details", "Flight AZ 0123"},
                                    {"sights", "Colosseum"}, {"accommodation", "Old Town Guesthouse"},
                                    {"notes", "Flight AZ 0123 \xC2\xB7 Colosseum \xC2\xB7 Old Town Guesthouse"},
                                    {"amount", 0.0}, {"cost", 0.0}, {"done", false}, {"status", "Scheduled"},
                                    {"lat", 41.8902}, {"lng", 12.4922}, {"tz", "Europe/Rome"}, {"country", "Italy"}}},
                        {"day", 2, {{"day_num", Json(std::uint64_t{2})}, {"location", "Florence"},
                                    {"temp", "16\xE2\x80\x93" "24\xC2\xB0" "C"}, {"flight", nullptr},
                                    {"accommodation", ""}, {"notes", "Train \xC2\xB7 Uffizi"}}},
                    });
  // Day rows never take the header's names.
  for (const Json& row : import_document_by_rule(text)) {
    EXPECT_FALSE(row.contains("Day"));
    EXPECT_FALSE(row.contains("Stay"));
  }
}

// One line after an earlier row: what that line gives.
struct SingleLine {
  std::string_view line;
  std::string_view kind;
  Fields fields;
};

TEST(DocumentImport, SingleLinesAfterARow) {
  const std::vector<SingleLine> cases = {
      {"Coffee, 2, 4.50", "row", {{"amount", 2.0}, {"vendor", "Coffee"}, {"category", "2"}, {"notes", "4.50"}}},
      {"$0, Refund, $15", "row", {{"amount", 15.0}, {"vendor", "Refund"}, {"category", "General"}}},
      {"Lunch, $12", "row", {{"vendor", "Lunch"}, {"amount", 12.0}}},
      // The thousands comma splits the amount: kept as it reads.
      {"Rent, $1,200, March", "row", {{"amount", 1.0}, {"vendor", "Rent"}, {"category", "200"}, {"notes", "March"}}},
      // "Mar" inside Marketing makes it a day: kept as it reads.
      {"Acme, Marketing, $50",
       "day",
       {{"day_num", Json(std::uint64_t{2})}, {"location", "$50"}, {"amount", 50.0}, {"date", "Marketing"}}},
      {"Day one, Rome, Museum",
       "day",
       {{"day_num", Json(std::uint64_t{2})}, {"day", "Day one"}, {"location", "Museum"}}},
      {"Day-1, Rome, Museum", "row", {{"vendor", "Day-1"}, {"category", "Rome"}, {"notes", "Museum"}}},
      {"Costs, 3, $4, $5, x",
       "row",
       {{"amount", 4.0}, {"vendor", "Costs"}, {"category", "3"}, {"notes", "$5 \xC2\xB7 x"}}},
      // One cell: the first dollar amount of the line, not the last.
      {"Paint $100.00 less $9.09", "row", {{"amount", 100.0}, {"vendor", "Paint"}}},
      {"+7", "row", {{"amount", 7.0}}},
      {"a, b, $1,", "row", {{"amount", 1.0}, {"vendor", "a"}, {"category", "b"}, {"notes", ""}}},
  };
  for (const auto& c : cases) {
    const std::string text = "First row $1\n" + std::string(c.line) + "\n";
    const Json rows = import_document_by_rule(text);
    ASSERT_EQ(rows.size(), 2u) << c.line << ": " << rows.dump();
    expect_id(rows[1], c.kind, c.kind == "row" ? 2 : rows[1]["day_num"].get<std::uint64_t>());
    expect_fields(rows[1], c.fields, c.line);
  }
}

TEST(DocumentImport, LinesThatStateATotalOrATaxAreNoRows) {
  const std::pair<std::string_view, bool> cases[] = {
      {"Total $99.00", false},
      {"TOTAL DUE: $1,412.50", false},
      {"Subtotal $90.00", false},
      {"Sub-total $90.00", false},
      {"Grand total $120", false},
      {"GST (10%) $9.00", false},
      {"Tax $9.00", false},
      {"VAT 20% $4.00", false},
      {"Balance due $50.00", false},
      {"Amount due: $50.00", false},
      {"| Total | $45 |", false},
      {"Taxi to the airport $35", true},
      {"Totally new tiles $80", true},
      {"Paint, total coverage, $45", true},
  };
  for (const auto& [line, kept] : cases) {
    const Json rows = import_document_by_rule("Paint $45.00\n" + std::string(line) + "\n");
    EXPECT_EQ(rows.size(), kept ? 2u : 1u) << line << ": " << rows.dump();
  }
}

TEST(DocumentImport, NumbersThatDoNotRead) {
  const std::vector<std::string_view> dropped = {
      "nan(1)",  // a payload is not part of the reading
      "+-3", "--3", "0x10", ".", "e5", "$,",
      // Words for infinity and not-a-number are words, as a cell of the page
      // reads them, and so is a figure beyond a double's range.
      "nan", "$inf", "-inf", "1e400",
  };
  for (std::string_view line : dropped) {
    const std::string text = "First row $1\n" + std::string(line) + "\n";
    EXPECT_EQ(import_document_by_rule(text).size(), 1u) << line;
  }
  // A blank that groups thousands is no space inside a number.
  const Json grouped = import_document_by_rule("First row $1\n1 000\n");
  ASSERT_EQ(grouped.size(), 2u);
  expect_fields(grouped[1], {{"amount", 1000.0}}, "grouped thousands");
  // A cell with "$", a space and digits is that amount, as "$12.5" is.
  const Json rows = import_document_by_rule("First row $1\n$ 12.5\n");
  ASSERT_EQ(rows.size(), 2u);
  expect_fields(rows[1], {{"amount", 12.5}, {"vendor", "Line Item"}}, "dollar space");
}

TEST(DocumentImport, MarkdownTableWithHeaderFields) {
  const std::string text =
      "| Vendor | Amount | Date |\n"
      "|---|---|---|\n"
      "| Acme | $12.50 | 2024-01-05 |\n";
  // A cell that is a date is the row's date, not its category.
  expect_rows(text, {{"row",
                      3,
                      {{"vendor", "Acme"},
                       {"category", "General"},
                       {"date", "2024-01-05"},
                       {"amount", 12.5},
                       {"notes", kImported},
                       {"Vendor", "Acme"},
                       {"Amount", 12.5},
                       {"Date", "2024-01-05"}}}});
}

TEST(DocumentImport, LowerCaseHeaderReplacesRowFields) {
  const std::string text =
      "vendor\tamount\tdate\n"
      "Acme\t$12\t2024-02-01\n"
      "Bolt\t7\t2024-02-02\n";
  expect_rows(text, {
                        {"row", 2, {{"vendor", "Acme"}, {"amount", 12.0}, {"date", "2024-02-01"}, {"cost", 12.0}}},
                        {"row", 3, {{"vendor", "Bolt"}, {"amount", 7.0}, {"date", "2024-02-02"}}},
                    });
}

TEST(DocumentImport, EmptyHeaderCellShiftsLaterNames) {
  // The names are the non-empty header cells, matched to cells by position.
  const std::string text =
      "Vendor\t\tNote\n"
      "Acme\tx\ty\n";
  const Json rows = import_document_by_rule(text);
  ASSERT_EQ(rows.size(), 1u);
  expect_fields(rows[0], {{"Vendor", "Acme"}, {"Note", "x"}}, "shifted");
  // Names beyond the cells are skipped.
  const Json short_row = import_document_by_rule("a\tb\tc\n1\n");
  ASSERT_EQ(short_row.size(), 1u);
  expect_fields(short_row[0], {{"a", 1.0}}, "short");
  EXPECT_FALSE(short_row[0].contains("b"));
}

TEST(DocumentImport, HeaderOnlyOnTheFirstContentLine) {
  // A header word in line 2 makes no header.
  expect_rows("Paid $5\nVendor, Amount, Category\n",
              {{"row", 1, {{"amount", 5.0}}},
               {"row", 2, {{"vendor", "Vendor"}, {"category", "Amount"}, {"notes", "Category"}}}});
  // A first line with digits and a header word is a header line.
  expect_rows("Price list 2024, one, two\nTea $2\n", {{"row", 2, {{"amount", 2.0}}}});
  // A first line that starts with "day" and names a date is a header line.
  expect_rows("Day 1 date\nTea $2\n", {{"row", 2, {{"amount", 2.0}}}});
  // A separator as line 1 counts and leaves no header.
  expect_rows("|---|\nVendor, Amount, Category\nTea $2\n",
              {{"row", 2, {{"vendor", "Vendor"}}}, {"row", 3, {{"amount", 2.0}}}});
}

TEST(DocumentImport, CellRules) {
  // A tab wins over "|" and ",".
  expect_rows("x 1\nA|B\t$3, c, d\n", {{"row", 1, {}}, {"row", 2, {{"vendor", "A|B"}, {"amount", 3.0}}}});
  // A line of 220 bytes or more with commas is one cell: no second cell
  // gives it a category.
  const std::string long_line = "Long, line, " + std::string(208, 'x');
  ASSERT_EQ(long_line.size(), 220u);
  expect_rows("x 1\n" + long_line + " $4\n",
              {{"row", 1, {}}, {"row", 2, {{"category", "General"}, {"notes", "Imported from document"}, {"amount", 4.0}}}});
  const std::string shorter = "Long, line, " + std::string(200, 'x');
  expect_rows("x 1\n" + shorter + " $4\n", {{"row", 1, {}}, {"row", 2, {{"vendor", "Long"}, {"category", "line"}}}});
}

TEST(DocumentImport, DayLines) {
  // "day " in any case; a letter outside ASCII is never "d".
  expect_rows("x 1\nDAY 9, x, Rome\n", {{"row", 1, {}}, {"day", 9, {}}});
  expect_rows("x 1\n\xC4\x8E" "ay 9, x, Rome\n", {{"row", 1, {}}, {"row", 2, {}}});
  // "day " in cell 1, a month in cell 1, day number from cell 1.
  expect_rows("x 1\nTrip, Day 7, Paris\n", {{"row", 1, {}}, {"day", 7, {{"day_num", Json(std::uint64_t{7})}, {"day", "Trip"}}}});
  // An empty cell 0: the day text from the number, the vendor from the place.
  expect_rows("x 1\n| | 1 Jan | Rome |\n", {{"row", 1, {}}, {"day", 2, {{"day", "Day 2"}, {"vendor", "Rome"}}}});
  // An empty place: vendor from cell 0, location empty; temperature from the details.
  expect_rows("x 1\nDay 3, Oct 1, temp 10 - 12, Temp 1-2\n",
              {{"row", 1, {}},
               {"day", 3, {{"vendor", "Day 3"}, {"location", ""}, {"temp", "10-12\xC2\xB0" "C"}}}});
  expect_rows("x 1\nDay 3, Oct 1, Rome, TEMP 9\xE2\x80\x93" "15 sunny\n",
              {{"row", 1, {}}, {"day", 3, {{"temp", "9\xE2\x80\x93" "15\xC2\xB0" "C"}}}});
  // Double spaces left by the temperature are halved, in one pass.
  expect_rows("x 1\nDay 4, Nov 2, Old temp 1-2 Town\n", {{"row", 1, {}}, {"day", 4, {{"location", "Old Town"}}}});
  expect_rows("x 1\nDay 4, Nov 2, Old  temp 1-2  Town\n", {{"row", 1, {}}, {"day", 4, {{"location", "Old  Town"}}}});
  // Digits of another script match the pattern but do not read: fallback number.
  expect_rows("x 1\nDay \xD9\xA3, Dec 1, Rome\n", {{"row", 1, {}}, {"day", 2, {{"day_num", Json(std::uint64_t{2})}}}});
  // Too large for 64 bits: fallback number.
  expect_rows("x 1\nDay 99999999999999999999, Dec 1, Rome\n", {{"row", 1, {}}, {"day", 2, {}}});
  // The flight: details, then accommodation, then cell 2.
  expect_rows("x 1\nDay 5, Jun 1, Rome QF 12, Walk, Sights, Hotel TG0402\n",
              {{"row", 1, {}}, {"day", 5, {{"flight", "TG402"}, {"accommodation", "Hotel TG0402"}}}});
  expect_rows("x 1\nDay 5, Jun 1, Rome QF 12\n", {{"row", 1, {}}, {"day", 5, {{"flight", "QF12"}, {"details", ""}}}});
  // Cells from the sixth on make the accommodation.
  expect_rows("x 1\nDay 6, Jul 1, Rome, a, , b, c\n",
              {{"row", 1, {}},
               {"day", 6, {{"sights", ""}, {"accommodation", "b \xC2\xB7 c"}, {"notes", "a \xC2\xB7 b \xC2\xB7 c"},
                           {"amount", 0.0}}}});
  // The amount: the first dollar amount of the whole line.
  expect_rows("x 1\nDay 8, Aug 2, Rome, Tour $1,250.75, $9\n", {{"row", 1, {}}, {"day", 8, {{"amount", 1250.75}}}});
}

TEST(DocumentImport, TooFewContentLines) {
  for (std::string_view text : {"", "Paper, 2, $10.00", "Only $5\n\n   \n", "---\nx $1\n--- y\n", "a $1\rb $2\rc $3"}) {
    EXPECT_TRUE(import_document_by_rule(text).empty()) << text;
  }
}

TEST(DocumentImport, ATableUnderColumnNames) {
  struct Case {
    std::string_view text;
    bool table;
  };
  const Case cases[] = {
      {"vendor,amount\nTile Depot,120\n", true},
      {"| Vendor | Amount |\n|---|---|\n| Tile Depot | 120 |\n", true},
      {"Vendor\tAmount\tDate\nAcme\t12\t2024-02-01\nBolt\t7\t2024-02-02\n", true},
      // A cell in quotes may hold a line break; a quote never closed is text.
      {"vendor,amount\n\"Two\nlines\",5.00\nPlain,6.00\n", true},
      {"vendor,amount\r\n\"Two\r\nlines\",5.00\r\n", true},
      {"vendor,amount\n\"Two\nlines,5.00\nPlain,6.00\n", false},
      // A line of words over an amount, or lines of other shapes, are no table.
      {"Lunch with Sam\n$24.50\n", false},
      {"Lunch, Sam\n$24.50\n", false},
      {"vendor,amount\nTile Depot,120,extra\n", false},
      {"Paint 2, $45\nTiles 3, $120\n", false},
      {"vendor,amount\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(quorvel::fallback::is_table_with_header(c.text), c.table) << c.text;
  // Lines of one comma each are cut there when every line has one.
  expect_rows("vendor,amount\nTile Depot,120\nGrout,12.5\n",
              {{"row", 2, {{"vendor", "Tile Depot"}, {"amount", 120.0}}}, {"row", 3, {{"vendor", "Grout"}, {"amount", 12.5}}}});
  expect_rows("vendor,amount\n\"Two\nlines\",5.00\n",
              {{"row", 2, {{"vendor", "Two lines"}, {"amount", 5.0}}}});
  expect_rows("x 1\nLunch, $12\n", {{"row", 1, {}}, {"row", 2, {{"vendor", "Lunch"}, {"amount", 12.0}}}});
}

TEST(DocumentImport, RowIdsDoNotRepeatAcrossImports) {
  // The same day number twice in one text, and the same text imported again.
  std::set<std::string> ids;
  std::size_t total = 0;
  for (int round = 0; round < 200; ++round) {
    for (const Json& row : import_document_by_rule("Day 1, Sep 1, Rome\nDay 1, Sep 2, Rome\nTea $1\n")) {
      ids.insert(row["id"].get<std::string>());
      ++total;
    }
  }
  EXPECT_EQ(total, 600u);
  EXPECT_EQ(ids.size(), total);
}

TEST(DocumentImport, RandomTextNeverBreaks) {
  // Arbitrary bytes and UTF-8: rows are objects with well-formed ids.
  std::uint64_t seed = 0x9E3779B97F4A7C15u;
  const std::string alphabet = "ab $,|\t\n\r-:.0123456789Day dAY temp\xE2\x80\x93\xC2\xB7\xD9\xA3MarSep";
  for (int round = 0; round < 300; ++round) {
    std::string text;
    for (int i = 0; i < 200; ++i) {
      seed ^= seed << 13;
      seed ^= seed >> 7;
      seed ^= seed << 17;
      text.push_back(alphabet[seed % alphabet.size()]);
    }
    const Json rows = import_document_by_rule(text);
    ASSERT_TRUE(rows.is_array());
    static const quorvel::core::Regex shape(R"(^(row|day)-[0-9]+-[0-9a-f]{16}$)");
    for (const Json& row : rows) {
      ASSERT_TRUE(row.is_object());
      EXPECT_TRUE(shape.contains(row["id"].get<std::string>())) << row["id"];
      EXPECT_TRUE(row["amount"].is_number_float() || row["amount"].is_null());
    }
  }
}

}  // namespace
