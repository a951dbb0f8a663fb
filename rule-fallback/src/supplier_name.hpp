#pragma once
// Who an invoice is from, as a line of it or its title names them: the name
// without the label before it ("From: ", "Supplier: ") and without the
// paper's own number after it (" - Invoice 221", " #221").

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::fallback::detail {

// The supplier's name in one (trimmed) line or title; none for a line that
// names something else under a label ("Bill to: …", "Date: …", "ABN: …"),
// a heading without a name after it ("Tax invoice", "Invoice 221"), or a
// line that is only a label and a number.
std::optional<std::string> supplier_name(std::string_view line);

// Whether the line names the supplier under a label of its own ("From: ",
// "Supplier - ").
bool labels_the_supplier(std::string_view line);

// Who the paper is made out to, as a (trimmed) line names them under a
// label ("Bill to: Brightside Cafe", "Client: …"): the name, or an empty
// text for the label alone on its line ("Bill to"), whose name is the next
// line; none for any other line.
std::optional<std::string> billed_name(std::string_view line);

}  // namespace quorvel::fallback::detail
