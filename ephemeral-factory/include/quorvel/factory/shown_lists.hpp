#pragma once
// Which lists of a tool's data its parts show, and so where the rows that a
// dropped file or a phone's note brings belong.

#include <string>
#include <vector>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/row_place.hpp"

namespace quorvel::factory {

// The lists the tool's parts show, in the order of its parts, each once: a
// part's binding key that names a list (an array) of the data, or that a
// table, list or calendar part ("data." kinds) binds before the data has it.
std::vector<std::string> shown_lists(const core::AppBlueprint& blueprint, const core::json::Value& data);

// Where new rows of the tool go: the first list its parts show, with the
// columns of the first table part bound to it (none when that part names
// none). An empty place when no part shows a list. Its dates are month first
// when the tool's money is US dollars, else day first; its currency is the
// tool's (tool_currency).
core::RowPlace row_place(const core::AppBlueprint& blueprint, const core::json::Value& data);

// The code of the currency the tool counts its money in: the first part's
// `currency`, or its `unit` when that is a currency's code ("AUD", "EUR");
// empty when no part names one.
std::string tool_currency(const core::AppBlueprint& blueprint);

}  // namespace quorvel::factory
