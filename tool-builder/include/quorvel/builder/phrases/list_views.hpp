#pragma once
// Rule steps run on a tool just built: views that can show nothing for their
// list are taken off, the rows of an attached table go under the first list,
// lists with pages of their own get their parts fitted, and a blank
// description is taken from the outline.

#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "quorvel/builder/phrases/file_table.hpp"
#include "quorvel/builder/phrases/new_lists.hpp"
#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/service_records.hpp"

namespace quorvel::builder {

// Descriptions that only hold a place.
inline constexpr std::array<std::string_view, 3> kPlaceholderDescriptions{"An empty page", "Nothing built yet",
                                                                          "Blank canvas"};

// Takes off a scatter chart without two number columns, a timeline or
// calendar without a date column, and a gauge, bullet or progress bar
// without any number column (traced as "views_left_out"); a gauge, bullet or
// progress bar without a formula gets the sum of its list's only number
// column. The rest is laid out again when a part went.
void add_date_views(core::ToolChange& tool);

// With a table read from an attached file, and a first data.grid part with a
// binding key whose list the tool's current data (as it stood before this
// request) does not hold rows for yet: the parts bound to that list are
// fitted to the file's columns, the arrays under "expenses", "records" and
// "activities" in the tool's new data are emptied (other values stay), and
// the list gets the file's rows when they came from a rows file, else an
// empty array. Anything else leaves the tool as it is.
void ensure_first_list_rows(const std::optional<FileTable>& file_table, const core::json::Value& current_data,
                            core::ToolChange& tool);

// Fits the parts of every planned list (of two columns or more) that has a
// page of its own, or is the main page's list, to its columns; the main list
// to the outline's columns when no planned list gives it more than one; and
// gives each page's own list an empty row array.
void add_menu_parts_for_lists(core::ToolChange& tool, std::span<const PlannedList> lists, bool activities,
                              const core::json::Value* outline);

// A tool whose current description is blank or a placeholder gets the
// outline's "about" text (its first 140 characters, ended with ".").
void title_from_request_if_blank(core::ToolChange& tool, const core::AppBlueprint& current, std::string_view about);

}  // namespace quorvel::builder
