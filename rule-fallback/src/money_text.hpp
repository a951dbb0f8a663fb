#pragma once
// Amounts of money and dates as people write them in notes and receipts,
// with or without "$": what the rule side reads a note's or a receipt's
// amount and day from.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/fallback/date_order.hpp"

namespace quorvel::fallback::detail {

using fallback::DateOrder;

struct MoneyAmount {
  // Below 0 for an amount written with a minus (-15.00, -€20) or in
  // brackets ((15.00)); infinity for digits too many for a double.
  double value = 0;
  // The amount as written, with the currency, the minus or the brackets
  // written with it ("€320", "85 AUD", "A$40", "-€20.00", "(15.00)").
  std::size_t begin = 0;
  std::size_t end = 0;
  bool dollar = false;  // written after "$", or with another currency
  // The code of the currency written with it ("EUR", "AUD" for "A$"), "$"
  // for a dollar sign or "dollars" that name no country; empty for an
  // amount written with none.
  std::string currency;
};

// The amounts in `text`, left to right: "$" amounts, and bare numbers that
// read as money (thousands commas (1,250), points before a decimal comma
// (1.250,50), apostrophes (1'250.50), blanks before a decimal comma
// (1 234,56), or points beside a currency that is no dollar (1.200 €);
// cents after a point or a decimal comma (4.50, 4,50, 2,5); the Swiss
// "45.-"; or a whole number of two to six digits), each a word of its own,
// with a minus or brackets before them making them negative. Never an
// amount: a year, a date, a time, a size (8x40, 2 x 4), a count before "x"
// (3 x 4.50), a quantity with a unit (2L, 500 ml, 3 kg), a percentage, the
// digit groups of a phone, tax or account number, a number named as one
// ("ABN", "Ph", "Invoice no", and a whole number right after "invoice",
// "quote", "order", "receipt", "reference", "job" or "account"), nor a whole
// number that names a place ("seat 12", "gate 22", "room 305").
std::vector<MoneyAmount> money_amounts(std::string_view text);

// The code of a currency as written before or after an amount ("€", "US$",
// "aud", "euros"); "$" for a dollar that names no country, empty for
// what names no currency.
std::string currency_code(std::string_view written);

// The value of an amount's digits as money_amounts reads them: of a point
// and a comma the last is the decimal one (1.250,50 and 1,250.50); a lone
// comma before one or two digits at the end is a decimal one (4,50; 2,5),
// any other groups thousands; points before groups of three digits group
// thousands only where `grouped_points` says so (1.200 beside a euro);
// blanks and apostrophes group thousands; "45.-" is 45. 0 for digits that do
// not read.
double amount_value(std::string_view digits, bool grouped_points = false);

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

// Where the dates of `text` stand: those without_dates blanks, and a day and
// month of numbers with no year (1/2, 28/10).
std::vector<std::pair<std::size_t, std::size_t>> date_spans(std::string_view text);

// A day and month of numbers with no year that a word dates the text by
// ("due 1/2", "on 3/4", "dated 28.10"), read in `order` (or the other way,
// when only that makes a date), in the year that makes it the next such day
// on or after `today` (yyyy-mm-dd) for what is due ("due", "by", "until",
// "before"), else the last such day on or before it. `written` is the date
// as the text writes it, `unsure` whether the other reading is a date too.
struct ShortDate {
  std::string iso;
  std::string written;
  bool unsure = false;
};
std::optional<ShortDate> short_date(std::string_view text, DateOrder order, std::string_view today);

// Whether a line states what the lines above it add up to, or a tax on
// them ("Total 5.30", "Subtotal", "Balance due", "GST 0.86", and in the
// words of receipts from abroad: "SUMME", "MwSt", "Totale"): no item of
// its own.
bool states_a_total(std::string_view line);

// "5 November 2026" for 2026-11-05.
std::string spoken_date(std::string_view iso);

}  // namespace quorvel::fallback::detail
