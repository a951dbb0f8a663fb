/*
 * Adds row rules proposed by the model to one table. The proposals are first corrected for "at
 * least" wording and then merged into the table's stored list, with the target checked again after
 * the wait.
 */
#include <algorithm>
#include <cmath>

#include "quorvel/builder/changes/change_tool.hpp"
#include "quorvel/builder/collections/json_filters.hpp"
#include "quorvel/builder/decisions/row_rules.hpp"
#include "quorvel/builder/words/part_tests.hpp"
#include "quorvel/core/unicode.hpp"
#include "float_text.hpp"

namespace quorvel::builder {

namespace json = core::json;

// Rewrites "equals" rules in place when the text speaks of a minimum. "At least 5" proposed as
// equals 5 becomes above 4, so a row with 5 passes and one with 4 does not. Values that are not
// finite numbers, or text that does not read as one, leave their rule untouched.
void at_least_rules(std::vector<json::Value>& rules, std::string_view text) {
  const bool at_least = std::any_of(kAtLeastWords.begin(), kAtLeastWords.end(),
                                    [&](std::string_view w) { return text.find(w) != std::string_view::npos; });
  if (!at_least) return;
  for (json::Value& rule : rules) {
    if (!rule.is_object() || rule.value("when", json::Value()) != "equals") continue;
    const json::Value value = rule.value("value", json::Value());
    std::optional<double> number;
    if (value.is_number()) number = value.get<double>();
    if (value.is_string()) number = detail::read_decimal(value.get_ref<const std::string&>(), false);
    if (!number || !std::isfinite(*number)) continue;
    rule["when"] = "above";
    rule["value"] = *number - 1.0;
  }
}

// Stored rules sharing both column and "when" with a new one give way to it; the others keep their
// place, with the new rules after them.
void merge_row_rules(core::WidgetNode& table, std::vector<json::Value> rules) {
  if (rules.empty() || !table.props.is_object()) return;
  if (!table.props.contains("row_rules")) table.props["row_rules"] = json::Value::array();
  json::Value& stored = table.props["row_rules"];
  if (!stored.is_array()) return;
  std::vector<json::Value> kept = stored.get<std::vector<json::Value>>();
  remove_objects_sharing_column_and_when(kept, rules);
  kept.insert(kept.end(), std::make_move_iterator(rules.begin()), std::make_move_iterator(rules.end()));
  stored = json::Value(std::move(kept));
}

boost::asio::awaitable<void> row_rules_change(ChangeState& state, const ChangeFields& change, std::size_t at,
                                              const core::WidgetNode& before) {
  auto task = plan_row_rules(state.engine.model, change.words, before);
  std::vector<json::Value> rules = co_await std::move(task);
  const std::string text =
      " " + core::unicode::to_lower(change.words) + " " + core::unicode::to_lower(state.request_text) + " ";
  // Must run before the merge: it can change a rule's "when", which decides the stored rules to be
  // replaced.
  at_least_rules(rules, text);
  if (rules.empty() || at >= state.parts().size() || is_locked(state.parts()[at])) co_return;
  core::WidgetNode& live = state.parts()[at];
  if (!live.props.is_object()) co_return;
  // Rules kept under another shape than a list are not the builder's: they
  // are left as they are, and the table counts as unchanged.
  if (const auto stored = live.props.find("row_rules"); stored != live.props.end() && !stored->is_array()) co_return;
  merge_row_rules(live, std::move(rules));
  // Set without asking the merge, because the checks above have ruled out its early returns.
  state.changed = true;
}

}  // namespace quorvel::builder
