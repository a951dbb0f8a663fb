// The row-sum language: reading one line over a table's columns, its
// messages, working it out, its numbers, its steps, and the figure part's
// aggregate formula.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorvel/builder/words/row_sums.hpp"
#include "quorvel/core/json.hpp"

namespace {

namespace builder = quorvel::builder;
using builder::RowSumNode;
using Value = quorvel::core::json::Value;

// A checked sum written with every operation in brackets.
std::string shown(const RowSumNode& node) {
  // Works by recursion, so it suits only the short sums of the tables here; the deep sum further
  // down is never passed to it. The brackets make the grouping visible: "a - b - c" comes out as
  // "((a - b) - c)". Numbers go through format_double, which writes 2 as "2.0".
  switch (node.kind()) {
    case RowSumNode::Kind::Number: return quorvel::core::json::format_double(node.value());
    case RowSumNode::Kind::Column: return node.column_name();
    case RowSumNode::Kind::Operation:
      return "(" + shown(node.left()) + " " + std::string(1, node.sign()) + " " + shown(node.right()) + ")";
  }
  // Reached only if kind() is none of the three cases, so that every path returns a string.
  return "?";
}

// Vectors are compared, so the order of the entries is fixed along with their content. Adding,
// dropping or moving an entry in one of these word tables means changing this test too.
TEST(RowSum, WordTables) {
  std::vector<std::string> roundings;
  for (const auto& [ending, word] : builder::kRowSumRoundings)
    roundings.push_back(std::string(ending) + ">" + std::string(word));
  EXPECT_EQ(roundings, (std::vector<std::string>{"rounded up>round_up", "round up>round_up", "rounded>round"}));
  std::vector<std::string> signs;
  for (const auto& [from, to] : builder::kRowSumSignWords) signs.push_back(std::string(from) + ">" + std::string(to));
  // Word signs and the plain minus have blanks on both sides, which keeps an "x" inside a column's
  // name from becoming a sign. Brackets and the special sign characters match without blanks and
  // are given them, so that they stand apart as words of their own.
  EXPECT_EQ(signs, (std::vector<std::string>{"\u00D7> * ", "\u00F7> / ", "\u2212> - ", " x > * ", " times > * ",
                                             " divided by > / ", " plus > + ", " minus > - ", "(> ( ", ")> ) "}));
  EXPECT_EQ(std::vector<std::string_view>(builder::kMetricFunctions.begin(), builder::kMetricFunctions.end()),
            (std::vector<std::string_view>{"SUM", "AVG", "MAX", "MIN", "COUNT"}));
}

// One row serves both outcomes: want is compared with the sum if the line was read and with the
// error message if it was not. Rows that leave out rounding expect none.
struct ReadCase {
  std::string text;
  std::vector<std::string> columns;
  std::string target;
  std::string want;  // the sum shown, or the message
  std::optional<std::string> rounding = std::nullopt;
};

TEST(RowSum, ReadsLinesIntoCheckedSumsOrMessages) {
  const std::vector<std::string> pq = {"price", "quantity"};
  // Column names match without regard to case, and a blank matches an underscore, but the sum
  // carries the spelling of the list: "unit price" becomes Unit_Price. A percentage is just a
  // number, so "+ 10%" adds 0.1 and not a tenth of the product. Six nested brackets are read and a
  // seventh is refused. Dots after a rounding word are dropped, while "quantity." keeps its dot
  // and is then an unknown column.
  const std::vector<ReadCase> cases = {
      {"price times quantity, rounded up", pq, "total", "(price * quantity)", "round_up"},
      {"Price \u00D7 Quantity and rounded.", pq, "total", "(price * quantity)", "round"},
      {"price * quantity round up...", pq, "total", "(price * quantity)", "round_up"},
      {"price * quantity, and rounded down", pq, "total",
       "there is no column called \u201cquantity, and rounded down\u201d"},
      // A rounding word and a trailing "and" are words of their own, never
      // the last letters of a column's name.
      {"price x demand rounded up", {"price", "demand"}, "total", "(price * demand)", "round_up"},
      {"price x band, and rounded", {"price", "band"}, "total", "(price * band)", "round"},
      {"price x quantity and and rounded up", pq, "total", "(price * quantity)", "round_up"},
      {"price x quantity,rounded up", pq, "total", "(price * quantity)", "round_up"},
      {"price x unrounded", {"price", "unrounded"}, "total", "(price * unrounded)"},
      {"price x quantity_rounded", {"price", "quantity_rounded"}, "total", "(price * quantity_rounded)"},
      {"price x stra\u00DFeround up", {"price", "stra\u00DFeround_up"}, "total", "(price * stra\u00DFeround_up)"},
      {"price x brand", {"price", "brand"}, "total", "(price * brand)"},
      {"hours x rate + 10%", {"hours", "rate"}, "pay", "((hours * rate) + 0.1)"},
      {"$1,250 - cost", {"cost"}, "left", "(1250.0 - cost)"},
      // A figure is read as the person wrote it: a decimal comma is no
      // thousands' comma.
      {"hours * 1,5", {"hours"}, "pay", "(hours * 1.5)"},
      {"price * 1.250,50 - 1,200", {"price"}, "t", "((price * 1250.5) - 1200.0)"},
      {"price * 1e400", pq, "t", "a number in the sum could not be read"},
      {"price - -5", pq, "t", "(price - -5.0)"},
      {"price-cost", {"price", "cost"}, "t", "there is no column called \u201cprice-cost\u201d"},
      {"unit price * 2", {"Unit_Price"}, "t", "(Unit_Price * 2.0)"},
      {"price divided by quantity minus 1 plus 2", pq, "t", "(((price / quantity) - 1.0) + 2.0)"},
      {"price \u2212 quantity \u00F7 2", pq, "t", "(price - (quantity / 2.0))"},
      {"a - b - c", {"a", "b", "c"}, "t", "((a - b) - c)"},
      {"( ( ( ( ( ( a + b ) ) ) ) ) ) * 2", {"a", "b"}, "t", "((a + b) * 2.0)"},
      {"( ( ( ( ( ( ( a + b ) ) ) ) ) ) ) * 2", {"a", "b"}, "t", "the brackets go too deep"},
      {"(price * 2", pq, "t", "a bracket is not closed"},
      {"price * 2 )", pq, "t", "the sum has something left over at the end"},
      {"price", pq, "t", "a sum needs at least two things with a sign between them"},
      {"(price)", pq, "t", "a sum needs at least two things with a sign between them"},
      {"2 * 3", pq, "t", "a sum needs a column of the row in it"},
      {"total * 2", {"price", "total"}, "total", "a column cannot be worked out from itself"},
      {"", pq, "t", "the sum stops where a column or a number should be"},
      {"price *", pq, "t", "the sum stops where a column or a number should be"},
      {"* price", pq, "t", "the sum has a sign where a column or a number should be"},
      {"price * inf", pq, "t", "a number in the sum could not be read"},
      {"price * NaN", pq, "t", "a number in the sum could not be read"},
      {"price * 1e3", pq, "t", "(price * 1000.0)"},
      {"price * quantity.", pq, "t", "there is no column called \u201cquantity.\u201d"},
      {"PRICE * STRA\u00DFE", {"price", "stra\u00dfe"}, "t", "(price * stra\u00dfe)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = builder::parse_row_sum(c.text, c.columns, c.target);
    if (!got) {
      // Comparing the whole error checks its kind as well as its message. A row that wanted a sum
      // but was refused fails here too, because its want is no such message. The continue keeps
      // the code below from reading a sum that is not there.
      EXPECT_EQ(got.error(), quorvel::core::CoreError::validation(c.want));
      continue;
    }
    EXPECT_EQ(shown(got->sum), c.want);
    EXPECT_EQ(got->rounding, c.rounding);
  }
}

TEST(RowSum, LongLinesAreRefusedAndDeepSumsAreWalkedWithoutRecursion) {
  const std::vector<std::string> columns = {"a"};
  // Makes 100001 columns joined by 100000 signs, which the reader must refuse with a message of
  // its own.
  std::string line = "a";
  for (int i = 0; i < 100000; ++i) line += " + a";
  auto refused = builder::parse_row_sum(line, columns, "t");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), quorvel::core::CoreError::validation("the sum is too long"));
  // 500 columns with 499 signs between them, 1997 characters in all, must still be read.
  std::string fits = "a";
  for (int i = 0; i < 499; ++i) fits += " + a";
  EXPECT_TRUE(builder::parse_row_sum(fits, columns, "t").has_value());

  // Built by hand because the reader refuses a line this long. Each turn moves the sum so far into
  // the left side of a new operation, so the tree grows 100000 levels deep without being copied on
  // the way.
  RowSumNode deep = RowSumNode::column("a");
  for (int i = 0; i < 100000; ++i)
    deep = RowSumNode::operation(i % 2 ? '+' : '*', std::move(deep), RowSumNode::number(1));
  const std::vector<std::pair<std::string, double>> values = {{"a", 2.0}};
  // Even turns multiply by 1 and odd turns add 1. From a = 2 the value runs 2, 3, 3, 4 and so on,
  // and the 50000 additions bring it to 50002.
  EXPECT_EQ(builder::eval_row_sum(deep, values), 2.0 + 50000);
  // What comes back are the numbers of the sum, repeats included: one for each operation. The
  // column "a" is not among them.
  EXPECT_EQ(builder::row_sum_columns(deep).size(), 100000u);
  EXPECT_TRUE(builder::row_sum_has_column(deep));
  std::vector<Value> operands;
  std::vector<char> signs;
  EXPECT_TRUE(builder::row_sum_to_steps(deep, operands, signs));
  // A chain that nests only to the left can be written as steps: "a" first, then the 100000 ones.
  EXPECT_EQ(operands.size(), 100001u);
  // Copying a tree this deep must work without using up the stack, and so must destroying both
  // trees at the end of the test.
  const RowSumNode copy = deep;
  EXPECT_EQ(builder::eval_row_sum(copy, values), 2.0 + 50000);
}

TEST(RowSum, WorksOutForOneRow) {
  const std::vector<std::string> columns = {"price", "discount", "quantity"};
  struct Case {
    std::string sum;
    std::vector<std::pair<std::string, double>> values;
    std::optional<double> want;
  };
  // A sum has no value if a column it uses has none, or if it would divide by zero, and -0.0
  // counts as zero. The last row works out as (5 - 1) * 2 + 1 = 9.
  const std::vector<Case> cases = {
      {"price / discount", {{"price", 10}, {"discount", 0}}, std::nullopt},
      {"price / discount", {{"price", 10}, {"discount", -0.0}}, std::nullopt},
      {"price / discount", {{"price", 10}, {"discount", 4}}, 2.5},
      {"price * quantity", {{"quantity", 3}}, std::nullopt},
      {"price * quantity", {{"price", 2}, {"quantity", 3}, {"price", 100}}, 6.0},  // the first pair counts
      {"(price - discount) * quantity + 1", {{"price", 5}, {"discount", 1}, {"quantity", 2}}, 9.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sum);
    auto sum = builder::parse_row_sum(c.sum, columns, "total");
    // ASSERT ends the test here, since the next line reads the sum and must not do so after a
    // refusal.
    ASSERT_TRUE(sum.has_value()) << sum.error().message();
    EXPECT_EQ(builder::eval_row_sum(sum->sum, c.values), c.want);
  }
}

TEST(RowSum, NumbersAndSteps) {
  const std::vector<std::string> columns = {"price", "tax", "discount", "a", "b", "c"};
  auto numbers = builder::parse_row_sum("(price * 1.1) + 5", columns, "t");
  ASSERT_TRUE(numbers.has_value());
  // Only the numbers are returned, from left to right; the column price is left out.
  EXPECT_EQ(builder::row_sum_columns(numbers->sum), (std::vector<double>{1.1, 5}));

  struct Case {
    std::string sum;
    bool flat;
    std::string operands;  // compact JSON
    std::string signs;
  };
  // Steps run strictly from left to right, each sign joining the result so far to the next
  // operand: "*+/" over a, b, c and 2 means a * b, then + c, then / 2. A sum with an operation on
  // the right of a sign, such as a * (b + c), cannot be written that way. It gives false and
  // leaves both vectors empty.
  const std::vector<Case> cases = {
      {"price * (1 + tax)", false, "[]", ""},
      {"(price * 2) - discount", true, R"(["price",2.0,"discount"])", "*-"},
      {"((a * b) + c) / 2", true, R"(["a","b","c",2.0])", "*+/"},
      {"a * (b + c)", false, "[]", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sum);
    auto sum = builder::parse_row_sum(c.sum, columns, "t");
    ASSERT_TRUE(sum.has_value()) << sum.error().message();
    // Fresh vectors for each row, so that the empty result expected of a sum that is not flat
    // cannot be mixed with steps from the row before.
    std::vector<Value> operands;
    std::vector<char> signs;
    EXPECT_EQ(builder::row_sum_to_steps(sum->sum, operands, signs), c.flat);
    // A failed conversion shows as "?", which matches no row and so fails the comparison.
    EXPECT_EQ(quorvel::core::json::to_text(Value(operands)).value_or("?"), c.operands);
    EXPECT_EQ(std::string(signs.begin(), signs.end()), c.signs);
  }
}

TEST(RowSum, MetricFormulas) {
  struct Case {
    std::string text;
    std::optional<std::string> want;  // "FUNCTION list column"
  };
  // The function may be in any case and comes back in capitals, and blanks around the names and
  // before the bracket are ignored. The column may be left out, even for SUM, but a dot must have
  // a name on both sides. Blanks inside a name, a second dot, or text after the closing bracket
  // give nothing.
  const std::vector<Case> cases = {
      {"  sum( expenses.amount )  ", "SUM expenses amount"},
      {"COUNT(tasks)", "COUNT tasks -"},
      {"Sum (sales)", "SUM sales -"},
      {"COUNT(tasks.done)", "COUNT tasks done"},
      {"avg(x_1.score_2)", "AVG x_1 score_2"},
      {"TOTAL(expenses.amount)", std::nullopt},
      {"AVERAGE(expenses.amount)", std::nullopt},
      {"SUM(expenses.)", std::nullopt},
      {"SUM(.amount)", std::nullopt},
      {"SUM(my list.amount)", std::nullopt},
      {"SUM(expenses.amount", std::nullopt},
      {"SUM()", std::nullopt},
      {"SUM(a.b.c)", std::nullopt},
      {"SUM(expenses.amount) / 11", std::nullopt},
      {"(SUM)", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = builder::parse_metric_formula(c.text);
    std::optional<std::string> text;
    // A missing column is written as "-", which keeps "SUM sales -" apart from a formula that
    // names a column.
    if (got) text = got->function + " " + got->list + " " + got->column.value_or("-");
    EXPECT_EQ(text, c.want);
  }
}

}  // namespace
