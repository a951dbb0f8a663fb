#pragma once
// Rule steps run on a tool just built. This build holds the one its callers
// use so far: the rows of an attached table put under the tool's first list.

#include <optional>
#include "quorvel/core/json.hpp"

#include "quorvel/builder/decisions/judged_request.hpp"
#include "quorvel/engine/service_records.hpp"

namespace quorvel::builder {

// With a table read from an attached file, and a first data.grid part with a
// binding key whose list the tool's current data (as it stood before this
// request) does not hold rows for yet: the parts bound to that list are
// fitted to the file's columns, the arrays under "expenses", "records" and
// "activities" in the tool's new data are emptied (other values stay), and
// the list gets the file's rows when they came from a rows file, else an
// empty array. Anything else leaves the tool as it is.
void ensure_first_list_rows(const std::optional<FileTable>& file_table, const core::json::Value& current_data,
                            engine::ToolChange& tool);

}  // namespace quorvel::builder
