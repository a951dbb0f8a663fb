#pragma once
// Amounts of money and dates as people write them in notes and receipts,
// with or without "$": what the rule side reads a note's or a receipt's
// amount and day from.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::fallback::detail {

struct MoneyAmount {
  double value = 0;  // infinity for digits too many for a double
  std::size_t begin = 0;
  std::size_t end = 0;
  bool dollar = false;  // written after "$"
};

// The amounts in `text`, left to right: "$" amounts, and bare numbers that
// read as money (thousands commas (1,250), cents after a point or a decimal
// comma (4.50, 4,50), or a whole number of two to six digits), each a word
// of its own. Never an amount: a year, a date, a time, a size (8x40,
// 2 x 4), a count before "x" (3 x 4.50), a quantity with a unit (2L,
// 500 ml, 3 kg), a percentage, the digit groups of a phone, tax or account
// number, nor a number named as one ("ABN", "Ph", "Invoice no").
std::vector<MoneyAmount> money_amounts(std::string_view text);

// The whole number of one to six digits that ends text[begin, end) after
// its words, when it is the only number there ("parking 6"). None for a
// count before the thing ("6 eggs"), a year, or what money_amounts never
// reads as an amount (a number named as one, a quantity with a unit).
std::optional<MoneyAmount> whole_number_after_words(std::string_view text, std::size_t begin, std::size_t end);

// The date written in `text` as yyyy-mm-dd, of this century: the first ISO
// date (2026-12-01), else the first day-first one with "/", "." or "-"
// (01/12/2026, 1.12.26), else the first with the day, the month's name and
// the year (1 December 2026, Dec 1, 2026). None when none is.
std::optional<std::string> written_date(std::string_view text);

}  // namespace quorvel::fallback::detail
