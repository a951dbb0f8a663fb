// One costs list for settling up: lists that hold debts themselves are
// dropped with their parts, and the settle-up part sits by the costs list.

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "quorvel/builder/wiring/wiring_pass.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/part_tests.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/library/widgets.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

// Reduces a tool that settles debts to one list of costs. It acts only when there is a settle
// part, at least two lists, a costs list with a payer column and no owing words in its title, and
// a later list that speaks of owing without a payer column. The owing lists go together with the
// parts bound to them, and the settle part is bound to the costs list and put back after that
// list's part. All these checks come before the first change, so an early return leaves the pass
// as it was.
bool in_spec(const json::Value& spec, std::string_view key, std::string_view name) {
  if (!spec.is_object()) return false;
  const auto found = spec.find(std::string(key));
  if (found == spec.end() || !found->is_array()) return false;
  return std::any_of(found->begin(), found->end(), [&](const json::Value& item) {
    return item.is_string() && item.get_ref<const std::string&>() == name;
  });
}

// A column that names who paid: a payer word as whole words ("paid_by", not
// "prepaid"), in a column that can hold a name (a "paid" tick or an
// "amount_paid" figure says nothing of who paid).
bool is_payer_column(const ToolList& list, std::string_view column) {
  for (std::string_view kind : {"date_columns", "tick_columns", "number_columns", "money_columns", "photo_columns"})
    if (in_spec(list.spec, kind, column)) return false;
  return kit::holds_word_run(column, kPayerFragments);
}

bool has_payer_column(const ToolList& list) {
  return std::any_of(list.columns.begin(), list.columns.end(),
                     [&](const std::string& column) { return is_payer_column(list, column); });
}

// The title gets a space at each end so that a phrase written with spaces around it can also match
// the first or last word.
bool title_speaks_of_owing(const ToolList& list) {
  const std::string padded = " " + core::unicode::to_lower(list.title) + " ";
  return std::any_of(kOwingTitlePhrases.begin(), kOwingTitlePhrases.end(),
                     [&](std::string_view phrase) { return padded.find(phrase) != std::string::npos; });
}

}  // namespace

void keep_one_costs_list(WiringPass& pass) {
  auto& parts = pass.parts;
  const auto settle = std::find_if(parts.begin(), parts.end(),
                                   [](const core::WidgetNode& part) { return part.widget_type == "data.settle"; });
  if (settle == parts.end() || pass.lists.size() < 2) return;

  const auto costs = std::find_if(pass.lists.begin(), pass.lists.end(), [](const ToolList& list) {
    return has_payer_column(list) && !title_speaks_of_owing(list);
  });
  if (costs == pass.lists.end()) return;
  std::vector<std::string> owing;
  // Counting from 1 keeps the tool's first list even when its title speaks of owing. The costs
  // list cannot land in owing either, since it has a payer column.
  for (std::size_t at = 1; at < pass.lists.size(); ++at)
    if (title_speaks_of_owing(pass.lists[at]) && !has_payer_column(pass.lists[at])) owing.push_back(pass.lists[at].key);
  if (owing.empty()) return;
  // Copied because erasing from pass.lists below invalidates the iterator.
  const ToolList kept = *costs;

  json::Value dropped = json::Value::array();
  for (const std::string& key : owing) dropped.push_back(key);
  trace_build_step("owing_list_dropped", json::Value{{"costs", kept.key}, {"lists", std::move(dropped)}});

  // The settle part is copied before the erase, which removes every data.settle part whatever list
  // it is bound to; a single one then goes back in.
  core::WidgetNode moved = *settle;
  const auto bound_to_owing = [&](const core::WidgetNode& part) {
    return part.widget_type == "data.settle" || std::find(owing.begin(), owing.end(), part.binding_key) != owing.end();
  };
  parts.erase(std::remove_if(parts.begin(), parts.end(), bound_to_owing), parts.end());
  std::erase_if(pass.lists,
                [&](const ToolList& list) { return std::find(owing.begin(), owing.end(), list.key) != owing.end(); });

  // The position is looked up only now, since the erase may have shifted the parts.
  const std::optional<std::size_t> table = position_of_part_id(parts, kept.part_id);
  if (table) {
    moved.binding_key = kept.key;
    moved.grid.col = parts[*table].grid.col;
    moved.grid.row = parts[*table].grid.row;
    moved.grid.col_span = 6;
    moved.grid.row_span = 3;
    // Props written for the former list are cleared, so none of its column names stay on the part.
    moved.props = json::Value::object();
    library::set_widget_page(moved, kept.page);
    parts.insert(parts.begin() + static_cast<std::ptrdiff_t>(*table + 1), std::move(moved));
  }
  lay_out_page_grid(parts);
}

}  // namespace quorvel::builder
