// Tables in attached files: the separator test, the column reader, and the
// line, cell and row steps they share.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "builder_phrases_support.hpp"
#include "quorvel/builder/collections/line_collectors.hpp"
#include "quorvel/builder/collections/routine_lists.hpp"
#include "quorvel/builder/collections/word_splitters.hpp"
#include "quorvel/builder/phrases/attached_tables.hpp"
#include "quorvel/builder/words/table_lines.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/regex.hpp"

namespace {

namespace builder = quorvel::builder;
using Value = quorvel::core::json::Value;
using phrases_test::compact;
using Cells = std::vector<std::string>;

std::string columns_of(std::string_view text) {
  const auto table = builder::columns_from_attached_file(text);
  if (!table) return "none";
  return compact(Value(table->columns));
}

// The rows without their random ids, which are checked on their own.
std::string rows_without_ids(std::string_view text) {
  auto table = builder::columns_from_attached_file(text);
  if (!table) return "none";
  for (Value& row : table->rows) row.erase("id");
  return compact(Value(table->rows));
}

TEST(SplitTableLine, Cells) {
  const struct {
    std::string line;
    char separator;
    Cells cells;
  } cases[] = {
      {"a, b ,c", ',', {"a", "b", "c"}},
      {"a,", ',', {"a", ""}},  // a final separator gives an empty last cell
      {"", ',', {""}},         // a line always gives a cell
      {"\"Smith, John\",42", ',', {"Smith, John", "42"}},
      {"say \"hi\" there,x", ',', {"say hi there", "x"}},
      {"| a | b |", '|', {"a", "b"}},
      {"| a || b |", '|', {"a", "", "b"}},
      {"a | b", '|', {"a", "b"}},
      {"|", '|', {}},
      {" x \t y ", '\t', {"x", "y"}},
      {"no tab here", '\t', {"no tab here"}},
  };
  for (const auto& c : cases) EXPECT_EQ(builder::split_table_line(c.line, c.separator), c.cells) << "line: " << c.line;
}

// A figure is read as it is written, as every way in reads it: "-$5" is -5
// and "12,50" 12.5; a measure or another currency is no plain figure.
TEST(ParseCellNumber, Cells) {
  const struct {
    std::string cell;
    std::optional<double> value;
  } cases[] = {
      {"$1,200.50", 1200.5},
      {" 12 ", 12.0},
      {"-3.5e2", -350.0},
      {"$$7", 7.0},
      {".5", 0.5},
      {"5.", 5.0},
      {"+4", 4.0},
      {"12%", std::nullopt},
      {"", std::nullopt},
      {"$", std::nullopt},
      {",", std::nullopt},
      {"n/a", std::nullopt},
      {"inf", std::nullopt},
      {"1e", std::nullopt},
      {"-$5", -5.0},
      {"12,50", 12.5},
      {"1 200", 1200.0},
      {"1,2,3", std::nullopt},
      {"5 kg", std::nullopt},
      {"\u20ac5", std::nullopt},  // no dollar
  };
  for (const auto& c : cases) EXPECT_EQ(builder::parse_cell_number(c.cell), c.value) << "cell: " << c.cell;
}

TEST(DetectTableDelimiter, WhatReadsAsATable) {
  const std::string long_piece(61, 'x');
  const std::string piece_of_60(60, 'x');
  const struct {
    std::string text;
    bool table;
  } cases[] = {
      {"name,amount\nTea,3", true},
      {"name\tamount\nTea\t3", true},
      {"| a | b |\n|---|---|\n| 1 | 2 |", true},
      {"one line, only", false},
      {"\n\n  \nname,amount\n\n", false},  // one line once blank lines go
      {"name\nTea", false},                // one cell in the first line
      // Prose with commas is not a comma table; the same split by tabs is.
      {"We met, " + long_piece + "\nThen, we left", false},
      {"We met\t" + long_piece + "\nThen\twe left", true},
      {"We met, " + piece_of_60 + "\nThen, we left", true},
      // 1 of 3 lines match the first: below 80%.
      {"a\tb\tc\nd\te\nf\tg", false},
      // 4 of 5 lines match: enough.
      {"a\tb\tc\nd\te\tf\ng\th\ti\nj\tk\tl\nm\tn", true},
      // Only the first 12 non-blank lines are looked at.
      {"a,b\n" + std::string("c,d\n") + std::string("c,d\n") + "c,d\nc,d\nc,d\nc,d\nc,d\nc,d\nc,d\nc,d\nx\ny\nz\nw",
       true},
  };
  for (const auto& c : cases) EXPECT_EQ(builder::detect_table_delimiter(c.text), c.table) << "text: " << c.text;
}

TEST(ColumnsFromAttachedFile, NamesKindsAndRows) {
  EXPECT_EQ(columns_of("name,amount,date\nTea,$3.50,2024-03-01\nCake,$4.00,2024-03-02"),
            R"([{"holds":"text","name":"name"},{"holds":"money","name":"amount"},{"holds":"date","name":"date"}])");
  EXPECT_EQ(rows_without_ids("name,amount,date\nTea,$3.50,2024-03-01\nCake,$4.00,2024-03-02"),
            R"([{"amount":3.5,"date":"2024-03-01","name":"Tea"},{"amount":4.0,"date":"2024-03-02","name":"Cake"}])");

  // Names: snake keys shown with blanks; no usable name or "id" gives
  // column_N by position; repeats get "_2" until free.
  EXPECT_EQ(columns_of("| Name | Id | Name |\n|---|---|---|\n| a | b | c |"),
            R"([{"holds":"text","name":"name"},{"holds":"text","name":"column 2"},{"holds":"text","name":"name 2"}])");
  EXPECT_EQ(columns_of("Price,price,PRICE,,Unit cost\n1,2,3,4,5"),
            R"([{"holds":"number","name":"price"},{"holds":"number","name":"price 2"},)"
            R"({"holds":"number","name":"price 2 2"},{"holds":"number","name":"column 4"},)"
            R"({"holds":"number","name":"unit cost"}])");
  EXPECT_EQ(rows_without_ids("Unit cost,Item\n5,a"), R"([{"item":"a","unit_cost":5.0}])");
}

TEST(ColumnsFromAttachedFile, WhatGivesNoTable) {
  const char* texts[] = {
      "name\nTea",                 // one column
      "just one line",             // not a table
      "| a | b |\n|---|---|",      // a header and its rule line, no data
      "| a | b |\n|---|---|\n\n",  // the same with blank lines after it
      "a, and a very long piece of prose that goes on for well over sixty bytes\nb, c",
  };
  for (const char* text : texts) EXPECT_EQ(columns_of(text), "none") << "text: " << text;
}

TEST(ColumnsFromAttachedFile, ColumnKinds) {
  const struct {
    std::vector<std::string> cells;
    std::string holds;
  } cases[] = {
      {{"12", "7.5", "1,000"}, "number"},
      {{"12", "7.5", "1,000", "$5"}, "money"},
      {{"12", "7.5", "1,000", "n/a"}, "text"},
      {{"01/02/2024", "2024-02-03", "3/4/24", "soon"}, "text"},  // 3 of 4 dates: below 80%
      {{"01/02/2024", "2024-02-03", "3/4/24"}, "date"},          // 3/4/24 has just four digits
      {{"2024-02-03T10:00"}, "text"},                            // 13 bytes or more is no date
      {{"4-2-3"}, "text"},                                       // fewer than four digits
      {{"", ""}, "text"},                                        // no values
  };
  for (const auto& c : cases) {
    std::string text = "label\tvalue\tend";
    for (const std::string& cell : c.cells) text += "\nx\t" + cell + "\tend";
    const auto table = builder::columns_from_attached_file(text);
    ASSERT_TRUE(table) << text;
    EXPECT_EQ(table->columns.at(1).at("holds"), c.holds) << text;
  }
}

// A file's figures are read as every way in reads them: a decimal comma is
// no thousands' comma, and a refund written "-$5" keeps its column a
// column of money.
TEST(ColumnsFromAttachedFile, FiguresAsTheyAreWritten) {
  const std::string text = "item\tprice\nMilk\t3,20\nRefund\t-$5\nRent\t1.250,50\n";
  EXPECT_EQ(columns_of(text), R"([{"holds":"text","name":"item"},{"holds":"money","name":"price"}])");
  EXPECT_EQ(rows_without_ids(text),
            R"([{"item":"Milk","price":3.2},{"item":"Refund","price":-5.0},{"item":"Rent","price":1250.5}])");
}

TEST(ColumnsFromAttachedFile, EmptyNumberCellsAndEveryRow) {
  // A number cell left blank, or missing, has no value rather than 0, so it
  // counts in no total or average.
  EXPECT_EQ(rows_without_ids("item,qty\nx,\ny,2"), R"([{"item":"x","qty":null},{"item":"y","qty":2.0}])");
  EXPECT_EQ(rows_without_ids("a,b,c\n1,2,3\n4,5,6\n7,8,9\n10"),
            R"([{"a":1.0,"b":2.0,"c":3.0},{"a":4.0,"b":5.0,"c":6.0},{"a":7.0,"b":8.0,"c":9.0},)"
            R"({"a":10.0,"b":null,"c":null}])");

  std::string text = "item,qty";
  for (int i = 0; i < 2500; ++i) text += "\nthing," + std::to_string(i);
  const auto table = builder::columns_from_attached_file(text);
  ASSERT_TRUE(table);
  // A long file gives every one of its rows, none left out.
  ASSERT_EQ(table->rows.size(), 2500U);
  EXPECT_EQ(table->rows.back().at("qty"), 2499.0);
}

TEST(RowsFromAttachedLines, NumberCellsAndIds) {
  const std::vector<Cells> rows = {{"$1,234.50", " pad "},
                                   {"12"},
                                   {"", "x"},
                                   {"-$5"},
                                   {"$-5"},
                                   {"5 kg"},
                                   {"$ 5"},
                                   {"inf"},
                                   {"nan"},
                                   {"1e400"},
                                   {"12,50"},
                                   {"81,9 kg"},
                                   {"27:45"}};
  const std::vector<std::string> names = {"amount", "note"};
  const auto made = builder::rows_from_attached_lines(rows, names, {true, false}, 0);
  ASSERT_EQ(made.size(), rows.size());
  const char* amounts[] = {"1234.5", "12.0", "0.0",  "-5.0", "-5.0", "5.0", "5.0",
                           "null",   "null", "null", "12.5", "81.9", "0.0"};
  for (std::size_t i = 0; i < made.size(); ++i) {
    EXPECT_EQ(compact(made[i].at("amount")), amounts[i]) << "row " << i;
    EXPECT_TRUE(made[i].at("note").is_string());
  }
  EXPECT_EQ(made[0].at("note"), " pad ");  // text cells keep their blanks
  EXPECT_EQ(made[1].at("note"), "");

  // Missing cells are empty (0 in a number column); extra cells are not used.
  auto uneven = builder::rows_from_attached_lines(std::vector<Cells>{{"x"}, {"y", "z", "3", "extra"}},
                                                  std::vector<std::string>{"a", "b", "n"}, {false, false, true}, 0);
  for (Value& row : uneven) row.erase("id");
  EXPECT_EQ(compact(Value(uneven)), R"([{"a":"x","b":"","n":0.0},{"a":"y","b":"z","n":3.0}])");

  const quorvel::core::Regex id_form("^row-([0-9]+)-[0-9a-f]{8}$");
  for (std::size_t i = 0; i < made.size(); ++i) {
    const std::string id = made[i].at("id");
    EXPECT_TRUE(id_form.contains(id)) << id;
    EXPECT_TRUE(id.starts_with("row-" + std::to_string(i + 1) + "-")) << id;
  }
  const auto later = builder::rows_from_attached_lines(rows, names, {true, false}, 5);
  EXPECT_TRUE(later[0].at("id").get<std::string>().starts_with("row-6-"));
  // A column named "id" takes the generated id's place.
  const auto own =
      builder::rows_from_attached_lines(std::vector<Cells>{{"A-7"}}, std::vector<std::string>{"id"}, {false}, 0);
  EXPECT_EQ(own[0].at("id"), "A-7");
}

TEST(TableLines, ReadersAndCollectors) {
  EXPECT_EQ(builder::collect_nonblank_lines("a\r\n\n  b  \n\n", 12), (std::vector<std::string_view>{"a", "b"}));
  std::string thirty;
  for (int i = 0; i < 30; ++i) thirty += (i % 3 == 0 ? "\n" : "") + std::to_string(i) + "\n";
  const auto twelve = builder::collect_nonblank_lines(thirty, 12);
  ASSERT_EQ(twelve.size(), 12U);
  EXPECT_EQ(twelve.front(), "0");
  EXPECT_EQ(twelve.back(), "11");

  EXPECT_EQ(builder::collect_table_lines("| a | b |\n|:--|--:|\n   \n| \t |\n- - -\nx"),
            (std::vector<std::string_view>{"| a | b |", "| \t |", "x"}));

  EXPECT_EQ(builder::first_lines("a\n\nb\n", 6), (std::vector<std::string_view>{"a", "", "b"}));
  EXPECT_EQ(builder::first_lines("a\r\nb\r\nc", 6), (std::vector<std::string_view>{"a", "b", "c"}));
  EXPECT_EQ(builder::first_lines("1\n2\n3\n4\n5\n6\n7\n8", 6).size(), 6U);
  EXPECT_TRUE(builder::first_lines("", 6).empty());

  const std::vector<std::string_view> lines = {"a,b", "cc , d", "e", "\"wxyz,y\",z"};
  EXPECT_EQ(builder::cell_counts_of_lines(lines, ','), (std::vector<std::size_t>{2, 2, 1, 2}));
  EXPECT_EQ(builder::cell_counts_of_lines(lines, '\t'), (std::vector<std::size_t>{1, 1, 1, 1}));
  EXPECT_EQ(builder::widest_trimmed_cell(lines, ',', 0), 5U);  // quotes are not honoured: "wxyz is a piece
  EXPECT_EQ(builder::widest_trimmed_cell(lines, ',', 9), 9U);
  std::string two_byte_letters;
  for (int i = 0; i < 31; ++i) two_byte_letters += "é";
  const std::vector<std::string_view> wide = {two_byte_letters};
  EXPECT_EQ(builder::widest_trimmed_cell(wide, ',', 0), 62U);

  EXPECT_EQ(builder::split_table_lines(lines, 2, ','), (std::vector<Cells>{{"cc", "d"}, {"e"}}));
  EXPECT_TRUE(builder::split_table_lines(std::vector<std::string_view>{"header"}, 5, ',').empty());
}

TEST(ColumnsFromAttachedFile, TheSeparatorTheTestAcceptedSplitsTheRows) {
  // The first line holds a tab inside its text, but the lines read as a "|"
  // table: the reading splits at "|", as the test did.
  const auto table = builder::columns_from_attached_file("a\tb | c | d\n1 | 2 | 3\n4 | 5 | 6");
  ASSERT_TRUE(table);
  ASSERT_EQ(table->columns.size(), 3U);
  EXPECT_EQ(table->columns[0].at("name"), "a b");
  EXPECT_EQ(table->rows[1].at("d"), 6.0);
}

TEST(ColumnsFromAttachedFile, ColumnsAndLineLengthAreCapped) {
  std::string header;
  std::string row;
  for (int i = 0; i < 400; ++i) {
    header += (i ? "," : "") + std::string("c") + std::to_string(i);
    row += (i ? "," : "") + std::to_string(i);
  }
  const auto wide = builder::columns_from_attached_file(header + "\n" + row + "\n" + row);
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->columns.size(), 256U);
  EXPECT_EQ(wide->rows[0].size(), 257U);  // the id and one value a column

  std::string repeated = "name";
  for (int i = 0; i < 300; ++i) repeated += ",name";
  const auto same =
      builder::columns_from_attached_file(repeated + "\n" + std::string(300, ',') + "\n" + std::string(300, ','));
  ASSERT_TRUE(same);
  EXPECT_EQ(same->columns.size(), 256U);
  EXPECT_EQ(same->columns_left_out, 45U);

  const std::string long_cell(200000, 'x');
  const auto cut = builder::columns_from_attached_file("a\tb\n" + long_cell + "\t1\nz\t2\ny\t3\nw\t4");
  ASSERT_TRUE(cut);
  EXPECT_LT(cut->rows[0].at("a").get<std::string>().size(), long_cell.size());
  EXPECT_EQ(cut->rows[1].at("b"), 2.0);
}

}  // namespace
