#pragma once
// Supplier, total, category, date and a summary line of an invoice, quote,
// bill or receipt, by fixed rules: the one reading of invoices, for the
// invoice reader connector of a task and for a document dropped on a tool.

#include <optional>
#include <string>
#include <string_view>

#include "quorvel/core/json.hpp"

namespace quorvel::fallback {

// An object with exactly `amount` (a double: the amount after the total
// word of the last line that states a total, amount due, balance due or
// grand total (no subtotal) and not zero, else the sum of the last amounts
// of the item lines (lines that are no tally of taxes, payments, change or
// savings), else the largest amount, else 0; amounts are the "$" amounts of
// a text that writes "$", else its bare amounts of money, never a year, a
// date, a time, a size, a quantity or a phone or tax number), `category`,
// `date` (the date written in it, ISO first, then day first, then with the
// month's name; else today's UTC date), `summary` (the first four non-blank
// lines, at most 240 characters) and `vendor` (the title when not blank,
// else the first line of three bytes or more that does not open with
// "invoice", "tax invoice", "receipt" or "tax receipt" and reads as a name
// (more letters than digits, no amount), else the first such line whatever
// it holds, else the file name; a label before the name ("From: ") and the
// paper's number after it (" - Invoice 221") left out, and lines that label
// something else ("Bill to: ", "Date: ") passed over; at most 80
// characters). Never fails.
core::json::Value read_invoice_fields(std::string_view text, std::string_view file_name,
                                      const std::optional<std::string>& title);

// Whether a line of the text states what the whole comes to (a total, an
// amount or balance due, a grand total; no subtotal) with an amount.
bool has_total_line(std::string_view text);

}  // namespace quorvel::fallback
