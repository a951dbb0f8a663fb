#pragma once
// The orderings the builder and its neighbours put lists in. Each is a
// stable sort unless it says otherwise: equal keys keep their input order.

#include <vector>

#include "quorvel/core/json.hpp"

namespace quorvel::builder {

// Rows by their `amount`, largest first. A row that is not an object, or
// whose `amount` is missing or not a JSON number (a number written as a text
// included), counts as 0.
void sort_rows_by_amount(std::vector<core::json::Value>& rows);

}  // namespace quorvel::builder
