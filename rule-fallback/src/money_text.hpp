#pragma once
// Amounts of money and dates as people write them in notes and receipts,
// with or without "$": what the rule side reads a note's or a receipt's
// amount and day from.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/fallback/date_order.hpp"

namespace quorvel::fallback::detail {

using fallback::DateOrder;

struct MoneyAmount {
  double value = 0;  // infinity for digits too many for a double
  // The amount as written, with the currency written with it ("€320",
  // "85 AUD", "A$40").
  std::size_t begin = 0;
  std::size_t end = 0;
  bool dollar = false;  // written after "$", or with another currency
};

// The amounts in `text`, left to right: "$" amounts, and bare numbers that
// read as money (thousands commas (1,250), thousands points before a decimal
// comma (1.250,50), cents after a point or a decimal comma (4.50, 4,50), or
// a whole number of two to six digits), each a word of its own. Never an
// amount: a year, a date, a time, a size (8x40, 2 x 4), a count before "x"
// (3 x 4.50), a quantity with a unit (2L, 500 ml, 3 kg), a percentage, the
// digit groups of a phone, tax or account number, nor a number named as one
// ("ABN", "Ph", "Invoice no", and a whole number right after "invoice",
// "quote", "order", "receipt", "reference", "job" or "account").
std::vector<MoneyAmount> money_amounts(std::string_view text);

// The value of an amount's digits as money_amounts reads them: a comma
// before exactly two digits at the end is a decimal one (4,50; 1.250,50,
// whose points then group thousands), any other comma groups thousands.
// 0 for digits that do not read.
double amount_value(std::string_view digits);

// The whole number of one to six digits that ends text[begin, end) after
// its words, when it is the only number there ("parking 6"). None for a
// count before the thing ("6 eggs"), a year, or what money_amounts never
// reads as an amount (a number named as one, a quantity with a unit).
std::optional<MoneyAmount> whole_number_after_words(std::string_view text, std::size_t begin, std::size_t end);

// The date written in `text` as yyyy-mm-dd, of this century: the first ISO
// date (2026-12-01), else the first one of numbers with "/", "." or "-"
// (01/12/2026, 1.12.26) read in `order` (or the other way, when only that
// makes a date), else the first with the day, the month's name and the year
// (1 December 2026, Dec 1, 2026). None when none is.
std::optional<std::string> written_date(std::string_view text, DateOrder order = DateOrder::DayFirst);

// The whole of `text` (trimmed) as a date of written_date's forms, in
// `order`; none when the text is anything more or less than a date.
std::optional<std::string> date_cell(std::string_view text, DateOrder order);

// How the dates of numbers in a text as a whole are read: day first when
// one of them has a first number above 12 (28/10/2026), month first when one
// has a second number above 12 (10/28/2026), the first such date deciding;
// else `region`. `unsure` is the first date that either reading would take
// (05/11/2026) when none decided, none when every date reads one way.
struct DateReading {
  DateOrder order = DateOrder::DayFirst;
  std::optional<std::string> unsure;
};
DateReading date_reading_of(std::string_view text, DateOrder region);

// The text with each date that has a year (2026-11-01, 1/11/2024, 1 Nov
// 2024) put out as a blank, so that none of its numbers reads as anything
// else (1/11 of 1/11/2024 is no GST share).
std::string without_dates(std::string_view text);

// "5 November 2026" for 2026-11-05.
std::string spoken_date(std::string_view iso);

}  // namespace quorvel::fallback::detail
