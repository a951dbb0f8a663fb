#pragma once
// A column that a change adds to a list, as the column steps hand it on from
// one rule to the next: which column, of which list, what it holds, and how
// the tool fills it by itself (its worked-out entry), once that is known.

#include <optional>
#include <string>

#include "quorvel/builder/changes/change_tool.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::builder {

struct AddedColumn {
  std::string key;                           // snake case
  std::string list;                          // the list it belongs to
  std::string kind;                          // "text", "number", "money", "date", "tick" or "photo"
  core::json::Value options;                 // the change's fixed choices (an array), or null
  std::string holds;                         // the kind, or "text" for a choice column
  std::optional<core::json::Value> entry{};  // the worked-out entry, once found
};

// Letters or words of a text counted in the added column: the entry (from a
// column of the list, or from the per-row text of a notes part) and, with a
// limit named, a row rule that marks rows over it. Runs only while the
// column has no entry; leaves it without one when the words ask for neither.
void count_letters_or_words(ChangeState& state, AddedColumn& column);

// The translate and convert buttons of the list that take the added column
// as their language or target currency.
void take_up_language_or_currency(ChangeState& state, const AddedColumn& column);

// The cards and buttons of the list that take up the added column: a hint
// shown first, fields the model fills, values an outside source gives,
// people who may not be paired, counts of draws and rows left out of picks.
void take_up_added_column(ChangeState& state, const AddedColumn& column);

}  // namespace quorvel::builder
