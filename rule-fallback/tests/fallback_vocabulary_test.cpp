// The rule side's vocabulary: themes by id and by colour words, the place
// table with its order and lower-casing quirks, and the flight-number and
// budget patterns.

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/fallback/vocabulary.hpp"

namespace {

namespace core = quorvel::core;
namespace fallback = quorvel::fallback;
namespace json = quorvel::core::json;

// The fields are filled by position and share one type, so two swapped colours in a row would
// still compile; keep the order of the columns. The views point at string literals, which live as
// long as the program.
struct ThemeCase {
  std::string_view id, name, canvas_bg, card_bg, text_color, muted_color, accent_color, border_color, font_family,
      border_radius;
};

const std::vector<ThemeCase> kThemeTable = {
    {"clean-daylight", "Clean Daylight", "#F8FAFC", "#FFFFFF", "#0F172A", "#64748B", "#2563EB", "#E2E8F0",
     "Inter, system-ui, sans-serif", "10px"},
    {"ocean-expedition", "Ocean expedition", "#0B1528", "#132238", "#F0F9FF", "#7DD3FC", "#0EA5E9", "#1E3A5F",
     "Figtree, system-ui, sans-serif", "12px"},
    {"emerald-ledger", "Emerald ledger", "#F0FDF4", "#FFFFFF", "#064E3B", "#047857", "#10B981", "#A7F3D0",
     "Figtree, system-ui, sans-serif", "10px"},
    {"warm-paper", "Warm sand & paper", "#FAF6F0", "#FFFDF9", "#2C221E", "#78665E", "#D97706", "#E6DCD2",
     "Georgia, serif", "8px"},
    {"midnight-indigo", "Midnight indigo", "#0F1026", "#191B3D", "#EEF2FF", "#A5B4FC", "#6366F1", "#2E3266",
     "Figtree, system-ui, sans-serif", "12px"},
    {"botanical-sage", "Botanical sage", "#F4F7F4", "#FFFFFF", "#1E2D24", "#526B5C", "#3B7A57", "#D5E2D9",
     "Figtree, system-ui, sans-serif", "10px"},
    {"terracotta-craft", "Terracotta studio", "#FDF8F5", "#FFFFFF", "#3B1F16", "#8C5846", "#C2410C", "#F2DACE",
     "Figtree, system-ui, sans-serif", "12px"},
    {"nordic-frost", "Nordic frost", "#ECEFF4", "#F8FAFC", "#2E3440", "#4C566A", "#5E81AC", "#D8DEE9",
     "Inter, system-ui, sans-serif", "8px"},
    {"solarized-amber", "Solarized amber", "#FDF6E3", "#EEE8D5", "#073642", "#586E75", "#B58900", "#D3CBB7",
     "Cascadia Mono, monospace", "6px"},
    {"monochrome-ink", "Monochrome editorial", "#FFFFFF", "#FAFAFA", "#111111", "#666666", "#111111", "#E5E5E5",
     "Georgia, serif", "4px"},
    {"crimson-executive", "Crimson executive", "#FAF7F7", "#FFFFFF", "#1F1215", "#73545B", "#BE123C", "#EAD5D9",
     "Figtree, system-ui, sans-serif", "10px"},
    {"cyber-graphite", "Cyber graphite", "#090D16", "#111827", "#F9FAFB", "#9CA3AF", "#14B8A6", "#1F2937",
     "Inter, system-ui, sans-serif", "10px"},
};

// The rows are compared field by field, so a failure names the colour that differs, and the trace
// names the theme. The style is checked apart because the table has no column for it: it is null
// in each theme.
TEST(ThemeById, EveryRowOfTheTableComesBackWhole) {
  for (const ThemeCase& row : kThemeTable) {
    SCOPED_TRACE(row.id);
    const core::AppTheme theme = fallback::theme_by_id(row.id);
    EXPECT_EQ(theme.id, row.id);
    EXPECT_EQ(theme.name, row.name);
    EXPECT_EQ(theme.canvas_bg, row.canvas_bg);
    EXPECT_EQ(theme.card_bg, row.card_bg);
    EXPECT_EQ(theme.text_color, row.text_color);
    EXPECT_EQ(theme.muted_color, row.muted_color);
    EXPECT_EQ(theme.accent_color, row.accent_color);
    EXPECT_EQ(theme.border_color, row.border_color);
    EXPECT_EQ(theme.font_family, row.font_family);
    EXPECT_EQ(theme.border_radius, row.border_radius);
    EXPECT_TRUE(theme.style.is_null());
  }
}

// The keys keep the order of the theme's fields here and are not sorted. A null style is dropped
// altogether, not written as null.
TEST(ThemeById, TheWrittenFormLeavesStyleOut) {
  auto text = core::app_theme_to_json(fallback::theme_by_id("warm-paper"));
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text,
            R"({"id":"warm-paper","name":"Warm sand & paper","canvas_bg":"#FAF6F0","card_bg":"#FFFDF9",)"
            R"("text_color":"#2C221E","muted_color":"#78665E","accent_color":"#D97706","border_color":"#E6DCD2",)"
            R"("font_family":"Georgia, serif","border_radius":"8px"})");
}

TEST(ThemeById, AnIdThatIsNotExactGivesTheDefault) {
  // Case and outer spaces are not forgiven: an id that is slightly off gets the default without
  // any error. The exact id clean-daylight is in the list because it names the default theme
  // itself, so a lookup that finds it and one that falls back must agree.
  for (std::string_view id : {"Ocean-Expedition", " ocean-expedition", "ocean-expedition ", "", "clean-daylight",
                              "no-such-theme"}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(core::records_equal(fallback::theme_by_id(id), core::default_app_theme()));
  }
}

TEST(ThemeFromWords, FirstGroupWithAWordInsideTheTextWins) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> id;
  };
  // Words are matched as substrings, so message and usage both hit sage, and flight hits light.
  // The order of the groups decides, not the order in the text: "blue and green" gives the green
  // theme although blue comes first, because the group with blue is tried later. A new short word
  // can therefore capture texts that a later group gets now.
  const std::vector<Case> cases = {
      {"a marine log", "ocean-expedition"},
      {"dark navy and emerald", "ocean-expedition"},
      {"blue and green", "emerald-ledger"},
      {"cream notes", "warm-paper"},
      {"thousand", "warm-paper"},
      {"violet", "midnight-indigo"},
      {"message", "botanical-sage"},
      {"usage", "botanical-sage"},
      {"trust", "terracotta-craft"},
      {"invoice", "nordic-frost"},
      {"price list", "nordic-frost"},
      {"amber", "solarized-amber"},
      {"minimal", "monochrome-ink"},
      {"burgundy", "crimson-executive"},
      {"teal", "cyber-graphite"},
      {"flight", "clean-daylight"},
      {"highlight", "clean-daylight"},
      {"blue", "clean-daylight"},
      {"light", "clean-daylight"},
      // Case-sensitive: callers lower-case first.
      {"Ocean", std::nullopt},
      {"a plain tracker", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto theme = fallback::theme_from_words(c.text);
    // Stops before the dereference when just one side has a theme; when both are empty the case is
    // done.
    ASSERT_EQ(theme.has_value(), c.id.has_value());
    if (theme) {
      EXPECT_EQ(theme->id, *c.id);
    }
  }
}

TEST(ThemeFromWords, AnswersTheWholeThemeOfTheGroup) {
  const auto theme = fallback::theme_from_words("monochrome");
  ASSERT_TRUE(theme.has_value());
  EXPECT_TRUE(core::records_equal(*theme, fallback::theme_by_id("monochrome-ink")));
  // Holds for this theme because its text and accent are both #111111 in the table, so it would
  // catch an answer that mixes in another theme's colours.
  EXPECT_EQ(theme->text_color, theme->accent_color);
}

// The first three texts are the input, in the order place_for_words takes them; the other four
// fields are the expected answer.
struct PlaceCase {
  std::string_view first, second, third;
  std::string_view country, tz;
  double lat, lng;
};

// The doubles are compared exactly, which works as long as coordinates are handed out as the table
// has them. Any arithmetic on the way, such as averaging or rounding, would call for a tolerance
// here. The trace joins the three inputs, since many cases expect the same country.
void expect_place(const PlaceCase& c) {
  SCOPED_TRACE(std::string(c.first) + "|" + std::string(c.second) + "|" + std::string(c.third));
  const fallback::KnownPlace place = fallback::place_for_words(c.first, c.second, c.third);
  EXPECT_EQ(place.country, c.country);
  EXPECT_EQ(place.tz, c.tz);
  EXPECT_EQ(place.lat, c.lat);
  EXPECT_EQ(place.lng, c.lng);
}

TEST(PlaceForWords, OneKeywordOfEveryRow) {
  // The first cases put the keyword into the second, first and third text in turn, so all three
  // are searched. Many rows share Italy and Europe/Rome, and only the coordinates tell which of
  // them answered. RÜDESHEIM needs lower-casing beyond ASCII to be found.
  const std::vector<PlaceCase> cases = {
      {"", "Suvarnabhumi arrival", "", "Thailand", "Asia/Bangkok", 13.743, 100.555},
      {"Bosphorus cruise", "", "", "Türkiye", "Europe/Istanbul", 41.0122, 28.976},
      {"ravenna", "", "", "Italy", "Europe/Rome", 44.4184, 12.2035},
      {"", "", "Walk the Stradun", "Croatia", "Europe/Zagreb", 42.641, 18.108},
      {"Perast", "", "", "Montenegro", "Europe/Podgorica", 42.4247, 18.7712},
      {"Liston cafes", "", "", "Greece", "Europe/Athens", 39.6243, 19.9217},
      {"Katakolon port", "", "", "Greece", "Europe/Athens", 37.638, 21.63},
      {"Taormina", "", "", "Italy", "Europe/Rome", 38.1938, 15.554},
      {"Lungomare walk", "", "", "Italy", "Europe/Rome", 40.678, 14.759},
      {"Pompei ruins", "", "", "Italy", "Europe/Rome", 40.6263, 14.3758},
      {"Sistine Chapel", "", "", "Vatican City", "Europe/Rome", 41.9022, 12.4539},
      {"Trastevere dinner", "", "", "Italy", "Europe/Rome", 41.8902, 12.4922},
      {"Chianti tasting", "", "", "Italy", "Europe/Rome", 43.723, 10.3966},
      {"Ponte Vecchio", "", "", "Italy", "Europe/Rome", 43.7696, 11.2558},
      {"Italian Lakes", "", "", "Italy", "Europe/Rome", 45.4969, 10.6052},
      {"Grand Canal", "", "", "Italy", "Europe/Rome", 45.4342, 12.3388},
      {"Golden Roof", "", "", "Austria", "Europe/Vienna", 47.2692, 11.4041},
      {"Leichtenstein", "", "", "Liechtenstein", "Europe/Vaduz", 47.141, 9.5209},
      {"Pilatus", "", "", "Switzerland", "Europe/Zurich", 47.0502, 8.3093},
      {"Black Forest", "", "", "France", "Europe/Paris", 48.5818, 7.741},
      {"Heidelberg", "", "", "Germany", "Europe/Berlin", 49.4106, 8.7153},
      {"RÜDESHEIM", "", "", "Germany", "Europe/Berlin", 50.3644, 7.6061},
      {"Reichsburg", "", "", "Germany", "Europe/Berlin", 50.1453, 7.1667},
      {"Kölsch", "", "", "Germany", "Europe/Berlin", 50.9413, 6.9583},
      {"Market Garden", "", "", "Netherlands", "Europe/Amsterdam", 51.8483, 5.8628},
      {"Vondelpark", "", "", "Netherlands", "Europe/Amsterdam", 52.3676, 4.9041},
      {"Epernay", "", "", "France", "Europe/Paris", 49.2583, 4.0317},
      {"Versailles", "", "", "France", "Europe/Paris", 48.8049, 2.1204},
      {"Notre-Dame", "", "", "France", "Europe/Paris", 48.8584, 2.2945},
      {"Changi", "", "", "Singapore", "Asia/Singapore", 1.3644, 103.9915},
      {"Sydney", "", "", "Australia", "Australia/Sydney", -33.8688, 151.2093},
      {"melb", "", "", "Australia", "Australia/Melbourne", -37.8136, 144.9631},
  };
  for (const PlaceCase& c : cases) expect_place(c);
}

TEST(PlaceForWords, RowOrderAndJoinsDecide) {
  // With no match the answer still has a zone and coordinates, and they equal those of the Grand
  // Canal row. Only the country, "Destination", tells a fallback from a real hit, so a caller must
  // not take the coordinates as proof of one. When several rows match, the earlier row wins
  // whatever the order in the text: "Rome then the Vatican" gives Vatican City.
  const std::vector<PlaceCase> cases = {
      {"Day 3", "Colosseum and Trevi", "", "Italy", "Europe/Rome", 41.8902, 12.4922},
      // A keyword counts as words of its own: "rome" inside "chromed" or
      // "Jerome", "capri" inside "Capricorn" name no place.
      {"", "chromed taps", "", "Destination", "Europe/Rome", 45.4342, 12.3388},
      {"Jerome's wedding", "", "", "Destination", "Europe/Rome", 45.4342, 12.3388},
      {"Capricorn coast", "", "", "Destination", "Europe/Rome", 45.4342, 12.3388},
      {"Rome's old town", "", "", "Italy", "Europe/Rome", 41.8902, 12.4922},
      {"Rome then the Vatican", "", "", "Vatican City", "Europe/Rome", 41.9022, 12.4539},
      {"Paris", "Versailles", "", "France", "Europe/Paris", 48.8049, 2.1204},
      {"Napoli", "", "Sorrento", "Italy", "Europe/Rome", 40.6263, 14.3758},
      // A keyword may span the blank that joins two texts.
      {"Visit Hagia", "Sophia", "", "Türkiye", "Europe/Istanbul", 41.0122, 28.976},
      {"kadıköy", "", "", "Türkiye", "Europe/Istanbul", 41.0122, 28.976},
      // Lower-casing the capital I gives a dotted i, which neither spelling has.
      {"KADIKÖY", "", "", "Destination", "Europe/Rome", 45.4342, 12.3388},
      {"", "", "", "Destination", "Europe/Rome", 45.4342, 12.3388},
      {"Somewhere", "quiet", "", "Destination", "Europe/Rome", 45.4342, 12.3388},
  };
  for (const PlaceCase& c : cases) expect_place(c);
}

TEST(PlaceForWords, TheAnswerGoesIntoARowAsItsFourFields) {
  const fallback::KnownPlace place = fallback::place_for_words("Melbourne", "", "");
  // The fields go in with tz first, but the text has country first: a row is written with sorted
  // keys, so the order of these assignments does not matter.
  json::Value row = json::Value::object();
  row["tz"] = place.tz;
  row["lat"] = place.lat;
  row["lng"] = place.lng;
  row["country"] = place.country;
  EXPECT_EQ(*json::to_text(row),
            R"({"country":"Australia","lat":-37.8136,"lng":144.9631,"tz":"Australia/Melbourne"})");
}

TEST(FlightNumberIn, CodeAndDigitsRunTogether) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> number;
  };
  // The number has two to four digits after a two-character code that may hold a digit, as in U2.
  // One leading zero is dropped, and only one: "QF 012" gives QF12, but QF0012 gives QF012.
  // Letters or digits that touch either end spoil the match, and a failed candidate does not end
  // the search: EK4 is too short, so SQ 221 is found.
  const std::vector<Case> cases = {
      {"QF12", "QF12"},
      {"on QF 012 at nine", "QF12"},
      {"TG0402", "TG402"},
      {"QF0012", "QF012"},
      {"Flight U2 8123", "U28123"},
      {"BA\u00a0123", "BA123"},  // a no-break space is white space too
      {"EK4 then SQ 221", "SQ221"},
      {"qf12", std::nullopt},
      {"XQF12", std::nullopt},
      {"QF12345", std::nullopt},
      {"QF1", std::nullopt},
      {"QF12a", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto number = fallback::flight_number_in(c.text);
    ASSERT_EQ(number.has_value(), c.number.has_value());
    if (number) {
      EXPECT_EQ(*number, *c.number);
    }
  }
}

TEST(BudgetAmountIn, TheAmountThatGoesWithTheBudgetWord) {
  struct Case {
    std::string_view text;
    std::optional<double> amount;
  };
  // A figure needs a budget word as a whole word: limits and budgeted count, unlimited and
  // targeted do not. On the word's line an amount with a currency sign beats a bare one, then the
  // nearest wins. If that line has no figure, another line may give it, as in the cases where $750
  // follows the word and $2,000 comes before it.
  const std::vector<Case> cases = {
      {"budget $1,250.50", 1250.5},
      {"budget 1.234", 1.23},
      // The figure on the word's line, written as money before a bare one,
      // the nearest: a year, a count or another line's bill is no budget.
      {"2024 budget of $900", 900.0},
      {"3 kids, budget $500", 500.0},
      {"$500 budget for 3 kids", 500.0},
      {"water $120\npower $80.50\nbudget $900", 900.0},
      {"rent 1200 a month, budget 300 for food", 300.0},
      {"budget:\n$750\nwater $120", 750.0},
      {"$2,000 spent so far\nour budget", 2000.0},
      {"limit 300", 300.0},
      {"target: $ 75", 75.0},
      {"budget 0012", 12.0},
      {"set the budget to 60,000", 60000.0},
      {"the budget is unknown", std::nullopt},
      // Commas alone are no figure.
      {"budget, 4500", 4500.0},
      {"spent 4500", std::nullopt},
      {"limits of 40", 40.0},
      // The words inside longer words name no budget.
      {"unlimited data plan $60", std::nullopt},
      {"a targeted ad $25", std::nullopt},
      {"a limited print for $45", std::nullopt},
      {"i budgeted 300 for food", 300.0},
      // An amount is read as every way in reads it.
      {"a savings tool with a target 20k", 20000.0},
      {"budget 1,5k for the trip", 1500.0},
      {"my budget is 1.250,50", 1250.5},
      {"budget \u20ac2.500", 2500.0},
      {"limit 12,50 a day", 12.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto amount = fallback::budget_amount_in(c.text);
    ASSERT_EQ(amount.has_value(), c.amount.has_value());
    if (amount) {
      EXPECT_DOUBLE_EQ(*amount, *c.amount);
    }
  }
}

TEST(BudgetAmountIn, DigitsTooLongForADoubleReadAsInfinity) {
  // 400 nines lie far beyond the largest double, about 1.8e308. The answer is then present but
  // infinite, not empty, so has_value() alone does not promise a usable amount. JSON has no number
  // for infinity, so a caller that stores the amount must check it first.
  const auto amount = fallback::budget_amount_in("budget " + std::string(400, '9'));
  ASSERT_TRUE(amount.has_value());
  EXPECT_TRUE(std::isinf(*amount));
}

}  // namespace
