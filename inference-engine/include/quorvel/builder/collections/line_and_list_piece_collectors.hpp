#pragma once
// Collectors that turn a long text into its lines or list items. This build
// holds the members its callers use so far.

#include <cstddef>
#include <string_view>
#include <vector>

namespace quorvel::builder {

// At most `limit` lines from next_nonblank_line, in order. The views point
// into `text`.
std::vector<std::string_view> collect_nonblank_lines(std::string_view text, std::size_t limit);

// Every line from next_table_line (blank and rule lines passed over), in
// order. The views point into `text`.
std::vector<std::string_view> collect_table_lines(std::string_view text);

}  // namespace quorvel::builder
