#pragma once
// Per-item routines applied over a list, gathered in order. This build holds
// the members its callers use so far: the lines of an attached table split
// into cells and the row objects built from them.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/json.hpp"

namespace quorvel::builder {

// The cells (split_table_line at `separator`) of at most `limit` lines after
// the first, which is the header and is passed over.
std::vector<std::vector<std::string>> split_table_lines(std::span<const std::string_view> lines, std::size_t limit,
                                                        char separator);

// The row object rows_from_attached_lines builds for each line's cells, the
// first line counting as row 1.
std::vector<core::json::Value> collect_attached_rows(std::span<const std::vector<std::string>> cells,
                                                     std::span<const std::string> column_names,
                                                     const std::vector<bool>& number_flags);

}  // namespace quorvel::builder
