#pragma once
// What a request's words say a figure is grouped by, read without the model.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quorvel/builder/new_tools/builder_list.hpp"

namespace quorvel::builder {

// The phrases that lead into a grouping, tried in this order.
inline constexpr std::array<std::string_view, 4> kGroupingLeads = {" for each ", " per ", " by ", " each "};

// After the first grouping lead that the lower-cased request holds: a date
// period ("day", "week", "month", "year") when the list has a date column
// and the first word names one, else the first column (not a date, tick,
// money, photo, number or worked-out column) one of whose name pieces
// longer than 2 bytes is one of the two words that follow (trailing "s"
// cut from both); the next lead is tried when nothing fits. None at the end.
std::optional<std::string> split_by_words(std::string_view request, std::span<const ColumnSpec> columns);

}  // namespace quorvel::builder
