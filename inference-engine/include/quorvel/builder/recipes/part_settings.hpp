#pragma once
// A part's settings by dotted path, the figure pseudo-settings "@shows" and
// "@of" read from its formula, the display text of a setting's value and the
// working-out sheet held in a part's props.

#include <optional>
#include <string>
#include <string_view>

#include "quorvel/builder/formulas/workings_sheet.hpp"
#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::builder {

// A copy of the value reached by the path's keys (split at every "."); none
// when a key is missing, a step is not an object, or the value is null.
std::optional<core::json::Value> json_value_at_path(const core::json::Value& value, std::string_view path);
// "@shows": the aggregate word of the part's metric formula ("total",
// "average", "count", "highest", "lowest"); "@of": its column; any other
// path: json_value_at_path over the props.
std::optional<core::json::Value> figure_setting_value(const core::WidgetNode& part, std::string_view path);
// true "yes", false "no", a whole number below 1e15 as digits, other numbers
// in JSON form, a text as it is, an array's texts joined with ", ", null
// "null", an object as compact JSON.
std::string value_display_text(const core::json::Value& value);
// The sheet of an action.workings part, from its props "given" and "results".
WorkingsSheet workings_from_part_props(const core::WidgetNode& part);

}  // namespace quorvel::builder
