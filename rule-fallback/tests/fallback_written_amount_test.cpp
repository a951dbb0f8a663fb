// Amounts of money as people write them, read as a whole, and said in their
// own currency.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "quorvel/fallback/written_amount.hpp"

namespace {

namespace fallback = quorvel::fallback;

TEST(ReadWrittenAmount, ReadsTheWaysAmountsAreWritten) {
  struct Case {
    std::string_view text;
    std::optional<double> value;  // none: no amount
    std::string_view currency;
  };
  const std::vector<Case> cases = {
      // Thousands and decimals as the regions write them.
      {"1,250.50", 1250.5, ""},
      {"1.250,50", 1250.5, ""},
      {"1'250.50", 1250.5, ""},
      {"1\u2019250.50", 1250.5, ""},
      {"1 234,56", 1234.56, ""},
      {"1\u00a0234,56 \u20ac", 1234.56, "EUR"},
      {"3,20", 3.2, ""},
      {"2,5", 2.5, ""},
      {"12", 12, ""},
      {"7", 7, ""},
      {"3 500 \u20ac", 3500, "EUR"},
      {"CHF 12 000", 12000, "CHF"},
      {"12 000", 12000, ""},
      {"1.099,-", 1099, ""},
      // One digit with its currency, as a model may write it.
      {"7 AUD", 7, "AUD"},
      {"\u20ac4", 4, "EUR"},
      // Points group thousands beside a currency that is no dollar; a
      // dollar amount takes at most two decimals.
      {"1.200 \u20ac", 1200, "EUR"},
      {"\u20ac12.500", 12500, "EUR"},
      {"EUR 1.200", 1200, "EUR"},
      {"$1.20", 1.2, "$"},
      // The Swiss whole amount.
      {"CHF 45.-", 45, "CHF"},
      {"45,-", 45, ""},
      // Signs and codes before and after, and the dollar's country.
      {"$1,250", 1250, "$"},
      {"85 AUD", 85, "AUD"},
      {"A$40", 40, "AUD"},
      {"US$ 12.00", 12, "USD"},
      {"\u00a33.20", 3.2, "GBP"},
      {"20 euros", 20, "EUR"},
      // Negative: a minus against it, or brackets around it.
      {"-15.00", -15, ""},
      {"(15.00)", -15, ""},
      {"-\u20ac20.00", -20, "EUR"},
      {"\u20ac-20.00", -20, "EUR"},
      {"$-3", -3, "$"},
      {"-$5.50", -5.5, "$"},
      {"(\u00a312.00)", -12, "GBP"},
      {"\u221215.00", -15, ""},
      // Anything more or less than one amount.
      {"", std::nullopt, ""},
      {"15.00 and 3.00", std::nullopt, ""},
      {"2026-03-04", std::nullopt, ""},
      {"12:30", std::nullopt, ""},
      {"Milk 3.20", std::nullopt, ""},
      {"INV-15", std::nullopt, ""},
      {"10-15", std::nullopt, ""},
      {"J.", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const std::optional<fallback::WrittenAmount> read = fallback::read_written_amount(c.text);
    ASSERT_EQ(read.has_value(), c.value.has_value());
    if (!read) continue;
    EXPECT_DOUBLE_EQ(read->value, *c.value);
    EXPECT_EQ(read->currency, c.currency);
  }
}

TEST(MoneyWords, SaysAnAmountInItsOwnCurrency) {
  EXPECT_EQ(fallback::money_words(1250.5, ""), "$1250.50");
  EXPECT_EQ(fallback::money_words(1250.5, "$"), "$1250.50");
  EXPECT_EQ(fallback::money_words(1250.5, "EUR"), "\u20ac1250.50");
  EXPECT_EQ(fallback::money_words(-3, "$"), "$-3.00");
  EXPECT_EQ(fallback::money_words(40, "AUD"), "A$40.00");
  EXPECT_EQ(fallback::money_words(45, "CHF"), "CHF 45.00");
  // In a tool: its own money as it writes it, another currency in its own.
  EXPECT_EQ(fallback::money_words_in_tool(12.5, "", "AUD"), "$12.50");
  EXPECT_EQ(fallback::money_words_in_tool(12.5, "AUD", "AUD"), "$12.50");
  EXPECT_EQ(fallback::money_words_in_tool(12.5, "", "EUR"), "\u20ac12.50");
  EXPECT_EQ(fallback::money_words_in_tool(12.5, "EUR", "AUD"), "\u20ac12.50");
  EXPECT_EQ(fallback::money_words_in_tool(30, "USD", "AUD"), "US$30.00");
}

// A tool counts its own currency, or dollars when it names none.
TEST(OtherCurrency, TellsTheToolsOwnMoneyFromAnother) {
  struct Case {
    std::string_view currency;
    std::string_view tool;
    bool other;
  };
  const std::vector<Case> cases = {
      {"", "", false},      {"", "EUR", false},    {"$", "", false},      {"$", "AUD", false},  {"$", "EUR", true},
      {"AUD", "", false},   {"$", "CHF", true},    {"AUD", "AUD", false}, {"USD", "AUD", true}, {"EUR", "", true},
      {"EUR", "AUD", true}, {"EUR", "EUR", false}, {"CHF", "", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fallback::other_currency(c.currency, c.tool), c.other) << c.currency << " in a tool of " << c.tool;
}

}  // namespace
