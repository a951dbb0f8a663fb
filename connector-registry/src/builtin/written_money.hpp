#pragma once
// Money as a paper writes it, in whatever currency: the folder scan keeps
// the files that hold some, and the invoice reader takes a paper's own
// currency, its number and whether it is a credit from what is written on
// it (never from what a step was told before the file was read).

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::connectors::builtin {

// Whether the text holds an amount of money: digits written with a
// currency's sign, code or name ($12, €320, £ 40, AUD 85, 85 EUR, 12
// dollars), or a line that states a total with an amount (a till's print
// often writes no currency at all).
bool holds_money(std::string_view text);

// The code of the currency the paper's amounts are written in: the mark on
// its last total line that has one, else the first mark written with an
// amount. A "$" with no country before it ("A$", "US$", "NZ$") is `dollar`
// (the dollar of the person's region). None when no amount carries a mark.
std::optional<std::string> written_currency(std::string_view text, std::string_view dollar);

// The paper's own number as it is written ("Invoice 2041", "Tax invoice no.
// INV-2041", "Receipt #A-77"), upper-cased; none when it names none.
std::optional<std::string> paper_number(std::string_view text);

// Whether the paper takes money back rather than asking for it: its total
// is written below zero (-$50.00, ($50.00), €-20) or it is headed as a
// credit note, credit memo or adjustment note.
bool is_credit(std::string_view text);

}  // namespace quorvel::connectors::builtin
