#pragma once
// What the person set over a table, kept in the tool's data: a sum of their
// own for a worked-out column ("__sums_<table id>"), numbers typed into a
// sum's boxes ("__figures_<table id>", slots "<column>.of.<i>" and
// "<column>.step.<i>"), and what they pick to see: an order picked by
// pressing a heading ("__sort_<table id>", "__sort_asc_<table id>"), all
// rows shown ("__all_<table id>"), a chooser's value ("__chosen_<table
// id>"). A change that rewrites or takes away what they were set over
// settles them here.

#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/service_records.hpp"

namespace quorvel::builder {

// The columns of its own row a worked-out entry reads: its operands, the
// "by" of its steps and the column a figure of another list is matched by
// ("name" of a "from_list" entry).
std::vector<std::string> columns_read_by_entry(const core::json::Value& entry);

// The person's own sum for a column of the table, or null.
const core::json::Value* typed_sum_of(const core::json::Value* data, std::string_view table_id,
                                      std::string_view column);

// After a change of the tool `stored` whose data is `data`: a sum the person
// typed for a column whose recipe the change rewrote, or that reads a column
// the change took out of the table, no longer takes the place of the table's
// own: it goes, with the numbers typed into it, into "__sums_aside_<table
// id>" under the column ({"sum", "figures", "over": the recipe it was typed
// over}), and the notes say so. A recipe the change only rounded rounds the
// person's sum in the same way instead. A number typed into a sum stays only
// where the recipe now in use holds the same number in the same place.
// What was picked to be seen goes when the change sets the table's order,
// rows shown or chooser otherwise, an order also when the change takes out
// the column it was picked by. What changes goes into the change's data.
void settle_table_overrides(const core::AppBlueprint& stored, const core::json::Value& data, core::ToolChange& change);

}  // namespace quorvel::builder
