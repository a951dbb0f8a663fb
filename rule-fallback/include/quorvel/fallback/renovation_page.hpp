#pragma once
// The renovation tracker example: a page that tracks quotes, invoices and
// receipts against a budget, with four sample rows and the state's schema.

#include <string_view>

#include "quorvel/core/service_records.hpp"

namespace quorvel::fallback {

// The renovation tracker's own description, which says it is an example.
inline constexpr std::string_view kRenovationExampleDescription =
    "An example: quotes, invoices and receipts for a renovation, with a total and the GST.";

// The example for `title` ("Home renovation & receipts" when it is blank;
// kept as given otherwise). The title is escaped for each place of the page.
// Never fails.
core::SynthesizedMiniApp renovation_tracker_page(std::string_view title);

}  // namespace quorvel::fallback
