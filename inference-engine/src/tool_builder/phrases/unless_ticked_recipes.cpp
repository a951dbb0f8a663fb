/*
 * Adds a column to an action's "unless_ticked" member, which is a plain text for one column and an
 * array for several: adding "sold" to "paid" gives ["paid", "sold"]. Nothing changes when the
 * column is already listed, or is the one named by "marks" or "among_ticked".
 */
#include "quorvel/builder/phrases/unless_ticked_recipes.hpp"

#include <string>
#include <vector>

#include "../recipes/recipe_kit.hpp"

namespace quorvel::builder {

void add_unless_ticked_column(core::json::Value& action, std::string_view column) {
  const core::json::Value& marks = recipe::member(action, "marks");
  if (marks.is_string() && marks.get_ref<const std::string&>() == column) return;
  const core::json::Value& among = recipe::member(action, "among_ticked");
  if (among.is_string() && among.get_ref<const std::string&>() == column) return;
  std::vector<std::string> present;
  const core::json::Value& unless = recipe::member(action, "unless_ticked");
  if (unless.is_string()) {
    present.push_back(unless.get<std::string>());
  } else if (unless.is_array()) {
    for (const core::json::Value& item : unless)
      if (item.is_string()) present.push_back(item.get<std::string>());
  }
  if (recipe::listed(present, column)) return;
  present.emplace_back(column);
  // Anything but an object is replaced here, since the keyed write below needs one.
  if (!action.is_object()) action = core::json::Value::object();
  if (present.size() == 1)
    action["unless_ticked"] = present.front();
  else
    action["unless_ticked"] = present;
}

}  // namespace quorvel::builder
