// What a built tool keeps of the formulas and data keys that it did not make
// itself: the rule base every build starts from brings the rule twin's fixed
// figures (a total and a GST of expenses) and its seeded lists, and a blank
// tool comes with empty lists of its own. A tool keeps only those that its
// own parts, lists and rules read.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/builder/new_tools/tool_build.hpp"

namespace quorvel::builder {

namespace {

namespace json = core::json;

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Whether a formula text reads the key: one of its names is the key.
bool formula_reads(std::string_view formula, std::string_view key) {
  std::size_t at = 0;
  while (at < formula.size()) {
    if (!is_name_char(formula[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < formula.size() && is_name_char(formula[end])) ++end;
    if (formula.substr(at, end - at) == key) return true;
    at = end;
  }
  return false;
}

// A text of a part's settings names the key when it is the key, a column of
// it ("expenses.amount") or a formula that reads it. Other words (a subtitle
// that says "records") do not count.
bool text_names(std::string_view text, std::string_view key) {
  if (text == key) return true;
  if (text.size() > key.size() && text.starts_with(key) && text[key.size()] == '.') return true;
  return text.find('(') != std::string_view::npos && formula_reads(text, key);
}

bool value_names(const json::Value& value, std::string_view key) {
  if (value.is_string()) return text_names(value.get_ref<const std::string&>(), key);
  if (value.is_array() || value.is_object())
    return std::any_of(value.begin(), value.end(), [&](const json::Value& item) { return value_names(item, key); });
  return false;
}

bool part_uses(const core::WidgetNode& part, std::string_view key) {
  if (part.binding_key == key) return true;
  if (part.formula && formula_reads(*part.formula, key)) return true;
  return value_names(part.props, key);
}

// The parts the tool will have once the change is merged: the result's, and
// the tool's own that the result neither replaces nor removes.
std::vector<const core::WidgetNode*> parts_after(const core::AppBlueprint& tool, const ToolBuildResult& result) {
  std::vector<const core::WidgetNode*> parts;
  for (const core::WidgetNode& part : result.widgets) parts.push_back(&part);
  const auto& removed = result.removed_widget_ids;
  for (const core::WidgetNode& part : tool.widgets) {
    const bool replaced = std::any_of(result.widgets.begin(), result.widgets.end(),
                                      [&](const core::WidgetNode& other) { return other.id == part.id; });
    if (!replaced && std::find(removed.begin(), removed.end(), part.id) == removed.end()) parts.push_back(&part);
  }
  return parts;
}

}  // namespace

void keep_what_the_tool_uses(const core::AppBlueprint& tool, const json::Value& data, bool new_tool,
                             ToolBuildResult& result) {
  const std::vector<const core::WidgetNode*> parts = parts_after(tool, result);
  const auto parts_use = [&](std::string_view key) {
    return std::any_of(parts.begin(), parts.end(), [&](const core::WidgetNode* part) { return part_uses(*part, key); });
  };

  // A formula stays when a part reads what it works out, or a formula that
  // stays reads it; the rest are dropped one round at a time.
  std::vector<core::DeterministicFormula>& formulas = result.deterministic_formulas;
  std::vector<bool> kept(formulas.size(), false);
  for (bool grew = true; grew;) {
    grew = false;
    for (std::size_t i = 0; i < formulas.size(); ++i) {
      if (kept[i]) continue;
      const std::string& key = formulas[i].target_state_key;
      bool used = parts_use(key);
      for (std::size_t j = 0; j < formulas.size() && !used; ++j)
        used = kept[j] && j != i && formula_reads(formulas[j].expression, key);
      if (used) kept[i] = grew = true;
    }
  }
  std::vector<core::DeterministicFormula> used_formulas;
  for (std::size_t i = 0; i < formulas.size(); ++i)
    if (kept[i]) used_formulas.push_back(std::move(formulas[i]));
  formulas = std::move(used_formulas);

  // Data keys are settled only for a new tool: a tool that is changed keeps
  // all of its data.
  if (!new_tool) return;
  const auto key_used = [&](const std::string& key) {
    if (parts_use(key)) return true;
    return std::any_of(formulas.begin(), formulas.end(), [&](const core::DeterministicFormula& formula) {
      return formula.target_state_key == key || formula_reads(formula.expression, key);
    });
  };
  if (result.state_seed.is_object()) {
    for (auto it = result.state_seed.begin(); it != result.state_seed.end();) {
      if (key_used(it.key()))
        ++it;
      else
        it = result.state_seed.erase(it);
    }
  }
  // The blank tool's own lists go when nothing reads them and they hold no
  // rows; a list with rows is never dropped.
  if (!data.is_object()) return;
  for (const auto& [key, value] : data.items()) {
    if (!value.is_array() || !value.empty() || key_used(key)) continue;
    if (std::find(result.dropped_state_keys.begin(), result.dropped_state_keys.end(), key) ==
        result.dropped_state_keys.end())
      result.dropped_state_keys.push_back(key);
  }
}

}  // namespace quorvel::builder
