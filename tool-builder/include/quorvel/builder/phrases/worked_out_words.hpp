#pragma once
// Word rules the planner of worked-out columns leans on: whether the request
// puts a span of days before a date, what a column's name stands for (money
// coming in, what is left over, a sound recording), and a model answer
// cleaned of multiplications by money that a column of counts or weights
// never makes.

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <span>
#include <string_view>

#include "quorvel/builder/collections/recording_columns.hpp"
#include "quorvel/builder/words/builder_list.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::builder {

// Words of a span of days.
inline constexpr std::array<std::string_view, 9> kOffsetUnitWords{"day",    "days", "week",  "weeks",    "month",
                                                                  "months", "year", "years", "fortnight"};
// After a span, these put it before a date ...
inline constexpr std::array<std::string_view, 6> kBeforeWords{"ahead",   "prior",  "earlier",
                                                              "advance", "before", "beforehand"};
// ... and these after one.
inline constexpr std::array<std::string_view, 4> kAfterWords{"after", "later", "since", "following"};
// Name pieces of money coming in.
inline constexpr std::array<std::string_view, 24> kIncomeNamePieces{
    "fee",    "sold",   "sale",    "sell",    "fees",    "paid",    "price",    "sales",
    "quote",  "value",  "income",  "taking",  "charge",  "earned",  "raised",   "budget",
    "quoted", "amount", "selling", "revenue", "takings", "charged", "earnings", "received"};
// Name pieces of what is left over.
inline constexpr std::array<std::string_view, 8> kLeftOverNamePieces{"net",    "keep",   "kept",    "clear",
                                                                     "profit", "margin", "cleared", "surplus"};
// Names of columns that hold money, so a product may multiply by money.
inline constexpr std::array<std::string_view, 25> kMoneyNameWords{
    "cost", "price", "claim",  "pay",    "owed",    "fee",     "charge", "amount", "earn",
    "tax",  "gst",   "profit", "margin", "balance", "total",   "value",  "wage",   "refund",
    "bill", "spend", "spent",  "income", "takings", "revenue", "worth"};
// What a sound recording's name is made of is kRecordingWords
// (recording_columns.hpp).

// True when, after a unit word (day, week, month, year, fortnight), the
// first direction word among the next four words puts the span before a date
// ("3 days before", "two weeks in advance"); false for one after it, or none.
bool days_offset_from_words(std::string_view request);

// A column name for money coming in ("sales_total", "amount_paid"); never a
// name holding "break_even".
bool asks_break_even(std::string_view name);

// A column name for what is left over ("take_home_pay", "net", "profit_margin").
bool asks_take_home_or_left_over(std::string_view name);

// Whether the words ask for a balance: what is left of the money coming in
// once what went out is taken off ("the balance", "net", "left over").
bool asks_for_balance(std::string_view words);

// The keys of the money column coming in and of the one going out
// ("income" and "expenses", "paid_in" and "spent") of a list's columns
// ({name, holds}), when it has one of each; none otherwise.
std::optional<std::pair<std::string, std::string>> money_in_and_out(std::span<const core::json::Value> columns);

// A copy of the answer without multiplications by money columns, unless it
// is no product or the column worked out, or one of its first two operands,
// is money.
core::json::Value mentions_money_word(const core::json::Value& answer, std::string_view name,
                                      std::span<const ColumnSpec> columns);

}  // namespace quorvel::builder
