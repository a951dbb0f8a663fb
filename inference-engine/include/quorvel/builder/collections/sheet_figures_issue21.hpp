#pragma once
// The figures of a working-out part's props, read without failing: typed-in
// figures from "given", worked-out figures from "results", in array order.

#include <vector>

#include "quorvel/builder/formulas/workings_sheet.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::builder {

// Objects with a non-empty text "key": name and unit copied (empty when not
// texts), value when "value" is a number.
std::vector<GivenFigure> given_figures_from_props(const core::json::Value& props);
// Objects with a non-empty text "key": name, unit and sum copied; a warning
// only when "warn" is an object whose "when" and "limit" are texts.
std::vector<ResultFigure> result_figures_from_props(const core::json::Value& props);

}  // namespace quorvel::builder
