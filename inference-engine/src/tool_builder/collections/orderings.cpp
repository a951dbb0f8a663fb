#include "quorvel/builder/collections/orderings.hpp"

#include <algorithm>
#include <cmath>

namespace quorvel::builder {

namespace {

double amount_key(const core::json::Value& row) {
  if (!row.is_object()) return 0;
  const auto found = row.find("amount");
  if (found == row.end() || !found->is_number()) return 0;
  const double amount = found->get<double>();
  // A NaN held in memory would break the sort's ordering; it counts as 0.
  return std::isnan(amount) ? 0 : amount;
}

}  // namespace

void sort_rows_by_amount(std::vector<core::json::Value>& rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const core::json::Value& a, const core::json::Value& b) {
    return amount_key(a) > amount_key(b);
  });
}

}  // namespace quorvel::builder
