/*
 * Tells from a list's title, or failing that from its column names, whether it suits a draw or
 * fixtures.
 */
#include "quorvel/builder/phrases/list_titles.hpp"

#include <algorithm>

#include "quorvel/core/unicode.hpp"

namespace quorvel::builder {

namespace {

bool any_column_at_an_end(std::span<const std::string> columns, std::string_view end) {
  return std::any_of(columns.begin(), columns.end(),
                     [&](const std::string& column) { return column.starts_with(end) || column.ends_with(end); });
}

}  // namespace

bool title_suits_draw_or_fixtures(std::string_view title, std::span<const std::string> columns) {
  const std::string padded = " " + core::unicode::to_lower(title) + " ";
  for (std::string_view word : kWholeListTitleWords)
    if (padded.find(word) != std::string::npos) return true;
  // Both ends of a pair must be found, though different columns may supply them; one end alone is
  // not enough. Columns are compared with their case as given.
  return std::any_of(kPairedColumnEnds.begin(), kPairedColumnEnds.end(), [&](const auto& pair) {
    return any_column_at_an_end(columns, pair.first) && any_column_at_an_end(columns, pair.second);
  });
}

}  // namespace quorvel::builder
