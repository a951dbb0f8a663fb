// Formula texts as people write them: the second reading with a rounding
// phrase and "x" for times, and the text a formula is shown with.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorvel/builder/formulas/formula_texts.hpp"

namespace {

namespace builder = quorvel::builder;

// The names a formula may use. "total" is not among them, so "total * 2" cannot be read, and
// "monthly_rent" is there to show an underscore turned into a blank in the display text.
const std::vector<std::string> kKeys = {"price", "quantity", "rent", "monthly_rent", "weeks"};

// Pins the order as well as the pairs. " rounded up" is also the tail of ", rounded up", so trying
// the shorter phrase first would leave a stray comma behind the formula.
TEST(FormulaTexts, RoundingPhraseTable) {
  std::vector<std::string> phrases;
  for (const auto& [phrase, word] : builder::kFormulaRoundingPhrases)
    phrases.push_back(std::string(phrase) + ">" + std::string(word));
  EXPECT_EQ(phrases, (std::vector<std::string>{", rounded up>round_up", " rounded up>round_up",
                                               ", rounded down>round_down", ", rounded>round"}));
}

TEST(FormulaTexts, SecondReadingUnderstandsRoundingPhrasesAndTimes) {
  struct Case {
    std::string text;
    std::optional<std::string> want;  // written compactly
  };
  const std::vector<Case> cases = {
      {"price * quantity", "price*quantity"},
      {"=Price*Quantity", "price*quantity"},  // the first reading already matches names without case
      {"Price x Quantity", "price*quantity"},
      {"rent / 4, rounded up", "ROUNDUP(rent/4,0)"},
      {"rent / 4 rounded up", "ROUNDUP(rent/4,0)"},
      {"  RENT / 4, Rounded Down  ", "ROUNDDOWN(rent/4,0)"},
      {"rent / 4, rounded", "ROUND(rent/4,0)"},
      {"rent / 4, rounded to the nearest dollar", std::nullopt},
      {"rent x 12 x weeks, rounded up", "ROUNDUP(rent*12*weeks,0)"},
      {"rentx2", std::nullopt},
      {"total * 2", std::nullopt},
      {"price * price, rounded", "ROUND(price*price,0)"},
      {", rounded", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A text that neither reading understands leaves "written" empty, so one comparison covers
    // both outcomes. "rent / 4, rounded up" loses its phrase, is read as rent/4 and comes back
    // wrapped as ROUNDUP(rent/4,0), rounded to no decimals.
    const auto got = builder::parse_formula_with_rounding(c.text, kKeys, "total");
    std::optional<std::string> written;
    if (got) written = builder::write_formula(*got, false);
    EXPECT_EQ(written, c.want);
  }
  // The figure being worked out stays out of reach in both readings.
  EXPECT_FALSE(builder::parse_formula_with_rounding("rent x 2, rounded", kKeys, "rent").has_value());
}

// A text that can be read is written again from its parsed form, which drops a leading "=" and
// spaces the signs. One that cannot be read is kept as typed, except that underscores become
// blanks, so this call has a text to show in either case.
TEST(FormulaTexts, DisplayTextIsSpacedWithKeysAsWords) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"monthly_rent", "monthly rent"},
      {"=monthly_rent*12", "monthly rent * 12"},
      {"monthly_rent x weeks, rounded up", "ROUNDUP(monthly rent * weeks, 0)"},
      {"not_a_formula + ?", "not a formula + ?"},
      {"= = price", "= = price"},
      {"IF(price>100,price*0.9,price)", "IF(price > 100, price * 0.9, price)"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(builder::formula_display_text(text, kKeys, "total"), want) << text;
}

}  // namespace
