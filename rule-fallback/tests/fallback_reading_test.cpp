// Reading new input by rule: amount, category, vendor, notes and the date.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "quorvel/core/json.hpp"
#include "quorvel/core/time.hpp"
#include "quorvel/core/written.hpp"
#include "quorvel/fallback/reading.hpp"

namespace {

namespace core = quorvel::core;
namespace fallback = quorvel::fallback;
namespace json = quorvel::core::json;

std::string today_local() {
  return core::written::iso_text(core::local_today());
}

struct ReadingCase {
  std::string_view text;
  std::string_view vendor;
  double amount;
  std::string_view category;
  std::optional<std::string_view> notes;  // none: the whole text
};

TEST(ParseNewInput, ReadsVendorAmountCategoryAndNotes) {
  const std::vector<ReadingCase> cases = {
      {"Bunnings, $1,234.50 timber", "Bunnings", 1234.5, "Materials", std::nullopt},
      {"$45 lunch", "lunch", 45.0, "Dining", std::nullopt},
      {"Plumber - $300", "Plumber", 300.0, "Plumbing", std::nullopt},
      // A year is no amount.
      {"Paid the 2024 invoice", "Paid the 2024 invoice", 0.0, "General", std::nullopt},
      {"5 coffees", "5 coffees", 0.0, "Dining", std::nullopt},
      {"Order 1234567", "Order 1234567", 0.0, "General", std::nullopt},
      {"$,, 250", "Note", 0.0, "General", std::nullopt},
      {"$ 99.999", "Note", 99.99, "General", std::nullopt},
      {"Electrician fixed the hot water", "Electrician fixed the hot water", 0.0, "Electrical", std::nullopt},
      {"Cafe Roma\n\nflat white $4.50", "Cafe Roma", 4.5, "Dining", "Cafe Roma \u00b7 flat white $4.50"},
      // A dollar match stops the search even after the bare number before it.
      {"Invoice 77 total $12", "Invoice 77", 12.0, "General", std::nullopt},
      // The bare number stands as a word of its own, with up to two decimals
      // (one digit before the point will do) or thousands commas; one that
      // ends the text is no part of the name.
      {"Hotel night 189.5", "Hotel night", 189.5, "Travel", std::nullopt},
      {"Milk 3.20", "Milk", 3.2, "General", std::nullopt},
      {"Green tea 4.50", "Green tea", 4.5, "General", std::nullopt},
      {"Rent 1,200.50", "Rent", 1200.5, "General", std::nullopt},
      {"Version 1.2.3 notes", "Version 1.2.3 notes", 0.0, "General", std::nullopt},
      {"Tram 7", "Tram 7", 0.0, "Travel", std::nullopt},
      // Separators: comma, bar, line feed, colon, dollar sign.
      {"Grout | 40", "Grout", 40.0, "Tiling", std::nullopt},
      {"Sparky: subboard 1800", "Sparky", 1800.0, "Electrical", std::nullopt},
      {"-Paint- -  \t: 60", "-Paint", 60.0, "Painting", std::nullopt},
      {"UBER TRIP 23", "UBER TRIP", 23.0, "Travel", std::nullopt},
      {"   \n  ", "Note", 0.0, "General", "Added entry"},
      {"", "Note", 0.0, "General", "Added entry"},
  };
  for (const ReadingCase& c : cases) {
    SCOPED_TRACE(c.text);
    const json::Value reading = fallback::parse_new_input(c.text);
    ASSERT_TRUE(reading.is_object());
    EXPECT_EQ(reading.size(), 5u);
    EXPECT_EQ(reading.at("vendor"), c.vendor);
    ASSERT_TRUE(reading.at("amount").is_number_float());
    EXPECT_DOUBLE_EQ(reading.at("amount").get<double>(), c.amount);
    EXPECT_EQ(reading.at("category"), c.category);
    EXPECT_EQ(reading.at("notes"), c.notes.value_or(c.text));
  }
}

TEST(ParseNewInput, TheWrittenReadingHasSortedKeysAndADoubleAmount) {
  const std::string date = today_local();
  const json::Value reading = fallback::parse_new_input("Plumber - $300");
  const std::string day = reading.at("date").get<std::string>();
  // The day may turn between the two clock reads.
  ASSERT_TRUE(day == date || day == today_local());
  EXPECT_EQ(*json::to_text(reading), R"({"amount":300.0,"category":"Plumbing","date":")" + day +
                                         R"(","notes":"Plumber - $300","vendor":"Plumber"})");
}

TEST(ParseNewInput, VendorIsCutAtFortyEightCharacters) {
  const std::string letters(60, 'a');
  EXPECT_EQ(fallback::parse_new_input(letters).at("vendor"), std::string(48, 'a'));
  // Characters, not bytes: 60 two-byte letters keep 48 letters (96 bytes).
  std::string wide;
  for (int i = 0; i < 60; ++i) wide += "\u00e9";
  std::string expected;
  for (int i = 0; i < 48; ++i) expected += "\u00e9";
  EXPECT_EQ(fallback::parse_new_input(wide).at("vendor"), expected);
}

TEST(ParseNewInput, CategoryWordsAreFoundInTheLowerCasedText) {
  // Full lower-casing: the capital sharp s and the Turkish dotted capital
  // must not shift the search.
  EXPECT_EQ(fallback::parse_new_input("STRAẞE CAFÉ TILE").at("category"), "Tiling");
  EXPECT_EQ(fallback::parse_new_input("İ PAINT").at("category"), "Painting");
}

TEST(ParseNewInput, DigitsTooLongForADoubleGiveNull) {
  const json::Value reading = fallback::parse_new_input("$" + std::string(400, '9'));
  EXPECT_TRUE(reading.at("amount").is_null());
  EXPECT_EQ(reading.size(), 5u);
}

}  // namespace
