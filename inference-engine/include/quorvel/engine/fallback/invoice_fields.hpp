#pragma once
// Supplier, total, category, date and a summary line of an invoice, quote,
// bill or receipt, by fixed rules: the one reading of invoices, for the
// invoice reader connector of a task and for a document dropped on a tool.

#include <optional>
#include <string>
#include <string_view>

#include "quorvel/core/json.hpp"

namespace quorvel::engine {

// An object with exactly `amount` (a double: the last "$" amount on the last
// line naming a total that is no subtotal, else the largest "$" amount, else
// 0), `category`, `date` (the first dashed date, else the first day-first
// one, else today's UTC date), `summary` (the first four non-blank lines,
// at most 240 characters) and `vendor` (the title when not blank, else the
// first line of three bytes or more that does not open with "invoice" or
// "tax invoice", else the file name; at most 80 characters). Never fails.
core::json::Value read_invoice_fields(std::string_view text, std::string_view file_name,
                                      const std::optional<std::string>& title);

}  // namespace quorvel::engine
