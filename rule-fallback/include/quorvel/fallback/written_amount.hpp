#pragma once
// An amount of money as people write it, read as a whole: the one reader of
// amounts for cells, figures and notes, wherever they come from (a file's
// cell, a note, an invoice), and the words the program says one in.

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::fallback {

struct WrittenAmount {
  double value = 0;  // below 0 when written with a minus or in brackets
  // The code of the currency written with it ("EUR", "CHF", "AUD" for
  // "A$"), "$" for a dollar sign (or "dollars") that names no country, and
  // empty for an amount written with none.
  std::string currency;
};

// `text` as one amount of money and nothing more: "1.250,50", "1'250.50",
// "1 234,56 €", "(15.00)", "-€20.00", "CHF 45.-", "$1,250", "85 AUD", "12",
// "2,5". None for anything else: words, a date, a time, two amounts.
std::optional<WrittenAmount> read_written_amount(std::string_view text);

// The code of a currency's mark as it is written beside an amount: "EUR" for
// "€" or "euros", "USD" for "US$", "CHF" for "chf"; "$" for a dollar that
// names no country, and empty for what names no currency.
std::string written_currency_code(std::string_view mark);

// The amount in its own currency with two decimals and no grouping, the
// minus after the sign: "$1250.50", "€1250.50", "£3.20", "A$40.00",
// "CHF 45.00", "$-3.00".
std::string money_words(double value, std::string_view currency);

// An amount as a tool says it: in its own currency when that is another
// than the tool's ("€1250.50" in a tool of Australian dollars), else in the
// tool's, whose dollars are "$" ("$12.50"; "€12.50" in a tool of euros).
std::string money_words_in_tool(double value, std::string_view currency, std::string_view tool_currency);

// Whether an amount in `currency` (as WrittenAmount has it) is in another
// currency than the one a tool counts in (`tool_currency`, a code, or empty
// when the tool names none: then its money is dollars, and an amount of any
// dollar is its own). An amount written with no currency is the tool's, and
// so is a "$" in a tool that counts a dollar.
bool other_currency(std::string_view currency, std::string_view tool_currency);

}  // namespace quorvel::fallback
