#pragma once
// Putting two writers' changes of a tool's data together. A save made from
// an older revision of the data is merged with what was saved since, three
// ways: base (the data the save was made from), mine (the save) and theirs
// (what is stored now). Lists of rows are merged row by row, matching rows
// by their `id`:
//   - rows added on either side are all kept (two rows added under one id
//     both stay, the save's under a fresh id);
//   - a row changed on both sides is merged field by field: a field that
//     holds rows or members of its own (a card's checklist) is merged as
//     the data is, at any depth; a plain value changed on both sides keeps
//     the save's (the save is the later change) and the row is reported;
//   - a row removed on one side and changed on the other is kept and
//     reported;
//   - a row removed on one side and left alone on the other is removed.
// Objects are merged member by member the same way; plain values (texts,
// numbers, true/false, null) changed on both sides keep the save's value and
// are reported. Where no merge is sound, at whatever depth (a list whose rows
// have no ids, or a value turned into another kind on both sides), the merge
// is refused.
//
// Numbers compare by their value: a page's script reads 5.0 back as 5.

#include <expected>
#include <string>
#include <vector>

#include "quorvel/core/json.hpp"

namespace quorvel::factory {

// Where a change lies: the keys that lead to it and, in a list of rows, the
// row's id, e.g. ["expenses", "row-1"].
using DataPath = std::vector<std::string>;

struct DataMerge {
  core::json::Value data;
  // Changed on both sides; the save's change was kept.
  std::vector<DataPath> kept_later;
  // Removed on one side and changed on the other; kept.
  std::vector<DataPath> kept_removed;
};

struct MergeRefusal {
  DataPath path;
  // Why, as the end of a sentence: "its rows do not each have an id of their
  // own to match them by".
  std::string reason;
};

std::expected<DataMerge, MergeRefusal> merge_tool_data(const core::json::Value& base, core::json::Value mine,
                                                       const core::json::Value& theirs);

// A list whose every element is an object with an `id` that is a text or a
// number, no id twice (5 and "5" are one id); an empty list is one.
bool is_row_list(const core::json::Value& value);

// Equality of JSON values in which numbers compare by their value.
bool same_data(const core::json::Value& a, const core::json::Value& b);

}  // namespace quorvel::factory
