// The recipes' small tests and texts: phrases in a text, money columns,
// option stems, extra worked-out operands and plain value texts.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "builder_words_fixtures.hpp"
#include "quorvel/builder/words/plain_values.hpp"
#include "quorvel/builder/words/word_tests.hpp"

namespace {

namespace builder = quorvel::builder;
using words_test::J;

// Phrases are looked for as they stand, blanks included: " to " is not found in " total ", and an
// empty phrase list matches nothing.
TEST(RecipeWordTests, PhrasesAndMoneyColumns) {
  EXPECT_TRUE(builder::contains_any_phrase({" to ", "for"}, " a list for me "));
  EXPECT_FALSE(builder::contains_any_phrase({" to "}, " total "));
  EXPECT_FALSE(builder::contains_any_phrase({}, "anything"));
  // One "money" entry is enough for a name, so the second "paid", a text one, takes nothing away.
  // The kind is matched by case: "Money" leaves amount a plain column.
  const std::vector<builder::ColumnSpec> columns = {{"paid", "money"}, {"paid", "text"}, {"amount", "Money"}};
  struct Case {
    const char* name;
    bool money;
  };
  // Names with no entry above are judged by their last word: ticket_price counts, prices_list and
  // fees do not, and the stray underscores in a__cost_ do not hide cost.
  for (const Case& c : {Case{"paid", true}, Case{"ticket_price", true}, Case{"entry_fee", true}, Case{"cost", true},
                        Case{"prices_list", false}, Case{"amount", false}, Case{"fees", false}, Case{"", false},
                        Case{"a__cost_", true}})
    EXPECT_EQ(builder::column_is_money(columns, c.name), c.money) << c.name;
}

TEST(RecipeWordTests, OptionStemsAndExtraOperands) {
  // Singular and plural must meet in one stem, so both endings go after lower-casing. "ys" would
  // leave nothing, which gives no stem instead of an empty one.
  EXPECT_EQ(builder::option_stem(J(R"("Categories")")), "categor");
  EXPECT_EQ(builder::option_stem(J(R"("category")")), "categor");
  EXPECT_EQ(builder::option_stem(J(R"("Sunny Days")")), "sunny_da");
  EXPECT_EQ(builder::option_stem(J(R"("ys")")), std::nullopt);
  EXPECT_EQ(builder::option_stem(J("7")), std::nullopt);

  const auto answer = J(R"({"a":"price","b":"qty"})");
  const std::vector<std::string> numbers = {"tax", "price"};
  struct Case {
    const char* element;
    bool extra;
  };
  // "price" is among the numbers yet is no extra, because the answer already uses it as "a"; "tip"
  // fails because it is not among the numbers.
  for (const Case& c : {Case{R"("tax")", true}, Case{R"("a fixed number")", true}, Case{R"("none")", false},
                        Case{R"("price")", false}, Case{R"("qty")", false}, Case{R"("tip")", false}, Case{"3", false}})
    EXPECT_EQ(builder::is_extra_then_operand(answer, numbers, J(c.element)), c.extra) << c.element;
  // An "a" that is no text counts as the empty text.
  EXPECT_FALSE(builder::is_extra_then_operand(J(R"({"a":1})"), numbers, J(R"("")")));
}

TEST(RecipeValueTexts, PlainNumbersAndValues) {
  struct Case {
    double number;
    const char* text;
  };
  // Whole numbers are written without a point and held to the signed 64-bit range, so 1e300 ends
  // at its largest value.
  for (const Case& c : {Case{3.0, "3"}, Case{2.5, "2.5"}, Case{0.125, "0.125"}, Case{-4.0, "-4"},
                        Case{1e300, "9223372036854775807"}, Case{-1e300, "-9223372036854775808"}, Case{0.1, "0.1"}})
    EXPECT_EQ(builder::format_number_plain(c.number), c.text) << c.number;
  EXPECT_EQ(builder::value_as_plain_text(J(R"("due_date")")), "due date");
  EXPECT_EQ(builder::value_as_plain_text(J("3.0")), "3");
  EXPECT_EQ(builder::value_as_plain_text(J("18446744073709551615")), "9223372036854775807");
  EXPECT_EQ(builder::value_as_plain_text(J("true")), std::nullopt);
  EXPECT_EQ(builder::value_as_plain_text(J("null")), std::nullopt);
  EXPECT_EQ(builder::value_as_plain_text(J("[1]")), std::nullopt);
}

}  // namespace
