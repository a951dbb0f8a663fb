#pragma once
// Dates and amounts of money named in plain words: "in 3 weeks", "by the end
// of March", "the 14th of Feb", "Christmas"; "$25", "five dollars", "50 c".

#include <array>
#include <chrono>
#include <optional>
#include <string_view>
#include <utility>

namespace quorvel::builder {

// Phrases of the last day of the year.
inline constexpr std::array<std::string_view, 4> kYearEndPhrases{" new year s eve", " end of the year", " end of year",
                                                                 " years end"};
// Words before a count of days, weeks … that make it a span from today.
inline constexpr std::array<std::string_view, 5> kSpanLeadWords{"in", "within", "next", "over", "inside"};
// Unit words of a span and their days.
inline constexpr std::array<std::pair<std::string_view, double>, 10> kSpanUnits{{
    {"day", 1},
    {"days", 1},
    {"week", 7},
    {"weeks", 7},
    {"fortnight", 14},
    {"fortnights", 14},
    {"month", 30.44},
    {"months", 30.44},
    {"year", 365},
    {"years", 365},
}};
// Month words and their months.
inline constexpr std::array<std::pair<std::string_view, unsigned>, 24> kMonthWords{{
    {"january", 1},  {"jan", 1},    {"february", 2},  {"feb", 2},       {"march", 3},     {"mar", 3},
    {"april", 4},    {"apr", 4},    {"may", 5},       {"june", 6},      {"jun", 6},       {"july", 7},
    {"jul", 7},      {"august", 8}, {"aug", 8},       {"september", 9}, {"sept", 9},      {"sep", 9},
    {"october", 10}, {"oct", 10},   {"november", 11}, {"nov", 11},      {"december", 12}, {"dec", 12},
}};
// Words after a number that make it money, and what one of them is worth.
inline constexpr std::array<std::pair<std::string_view, double>, 16> kCurrencyWords{{
    {"c", 0.01},
    {"p", 0.01},
    {"cent", 0.01},
    {"cents", 0.01},
    {"pence", 0.01},
    {"euro", 1},
    {"quid", 1},
    {"pound", 1},
    {"euros", 1},
    {"bucks", 1},
    {"dollar", 1},
    {"pounds", 1},
    {"dollars", 1},
    {"point", 1},
    {"marks", 1},
    {"points", 1},
}};

// The date the words name, counted from `today`: the year's end, Christmas,
// a span ("in 3 weeks", "due 3 days from now"), or a month with a day or a
// lead word ("14th of feb", "march 3", "end of march", "by may"). None when
// nothing fits or the day does not exist.
std::optional<std::chrono::year_month_day> date_from_words(std::string_view text, std::chrono::year_month_day today);

// The first amount of money in the (lower-cased) text: "$" and a number, or
// a number and a currency word ("50 c" is 0.5; "3 points", never 1 point).
std::optional<double> mentions_money_amount(std::string_view text);

}  // namespace quorvel::builder
