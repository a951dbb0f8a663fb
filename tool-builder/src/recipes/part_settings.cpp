/*
 * Reads, writes and describes the settings of a part. An ordinary path leads into the part's
 * props, while "@shows" and "@of" are read out of its formula and written back by rebuilding that
 * formula. A write through set_declared_setting first has to match a declared option, then goes to
 * set_figure_setting, which either rewrites the formula or passes the path on to
 * set_value_at_path. Descriptions run the other way: figure_setting_value fetches the current
 * value and value_display_text turns it into words. Setters answer a refusal with false, and the
 * lookup answers a missing value with nullopt.
 */
#include "quorvel/builder/recipes/part_settings.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "quorvel/builder/collections/figures.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/row_sums.hpp"
#include "quorvel/library/records.hpp"
#include "float_text.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

// The aggregate words of a figure's "@shows" and their formula names.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kAggregateWords{{
    {"total", "SUM"},
    {"average", "AVG"},
    {"count", "COUNT"},
    {"highest", "MAX"},
    {"lowest", "MIN"},
}};

}  // namespace

// Walks a dotted path and stores the value under its last key, replacing what was there. A false
// return has changed no key, because a step can only be refused before the first missing object is
// made; a target that was not an object has still become an empty one.
bool set_value_at_path(json::Value& target, std::string_view path, json::Value value) {
  if (!target.is_object()) target = json::Value::object();
  const std::size_t dot = path.find('.');
  if (dot == std::string_view::npos) {
    target[std::string(path)] = std::move(value);
    return true;
  }
  const std::string head(path.substr(0, dot));
  // Only "settings" is made, or replaced when it is not an object, as the head of a dotted path.
  // With any other head, "a.b" is refused unless "a" already holds an object.
  if (head == "settings") {
    const auto it = target.find(head);
    if (it == target.end() || !it->is_object()) target[head] = json::Value::object();
  }
  // Looked up afresh, since the insertion above may have invalidated the earlier iterator.
  const auto it = target.find(head);
  if (it == target.end() || !it->is_object()) return false;
  // The keys after the head, as the reader walks them; the last one takes
  // the value.
  json::Value* current = &*it;
  std::string_view rest = path.substr(dot + 1);
  // For "settings.a.b" this loop steps into "a", making it if missing, and leaves "b" in rest for
  // the final store. A step that holds a plain value is refused, not overwritten.
  for (std::size_t next = rest.find('.'); next != std::string_view::npos; next = rest.find('.')) {
    const std::string key(rest.substr(0, next));
    const auto step = current->find(key);
    if (step == current->end())
      current = &((*current)[key] = json::Value::object());
    else if (step->is_object())
      current = &*step;
    else
      return false;
    rest.remove_prefix(next + 1);
  }
  (*current)[std::string(rest)] = std::move(value);
  return true;
}

void ensure_empty_arrays(json::Value& data, std::span<const std::string> keys) {
  // Comes before the object check so that an empty key list leaves even a non-object untouched.
  if (keys.empty()) return;
  if (!data.is_object()) data = json::Value::object();
  // A key that is present keeps its value whatever its type, null included.
  for (const std::string& key : keys)
    if (data.find(key) == data.end()) data[key] = json::Value::array();
}

std::optional<json::Value> figure_setting_value(const core::WidgetNode& part, std::string_view path) {
  if (path != "@shows" && path != "@of") return json_value_at_path(part.props, path);
  if (!part.formula) return std::nullopt;
  const auto formula = parse_metric_formula(*part.formula);
  if (!formula) return std::nullopt;
  if (path == "@of") {
    if (!formula->column) return std::nullopt;
    return json::Value(*formula->column);
  }
  // Maps the formula name back to its word, so AVG reads as "average"; a function outside the
  // table has no value to show.
  for (const auto& [word, function] : kAggregateWords)
    if (function == formula->function) return json::Value(word);
  return std::nullopt;
}

// Edits a parsed copy of the formula, so a refusal leaves part.formula as it was. With
// SUM(scores.points), "@shows" set to "average" gives AVG(scores.points), and "@of" set to "bonus"
// gives SUM(scores.bonus).
bool set_figure_setting(core::WidgetNode& part, std::string_view path, json::Value value) {
  if (path != "@shows" && path != "@of") return set_value_at_path(part.props, path, std::move(value));
  if (!part.formula) return false;
  auto formula = parse_metric_formula(*part.formula);
  if (!formula || !value.is_string()) return false;
  const std::string& text = value.get_ref<const std::string&>();
  if (path == "@of") {
    // COUNT is written with the list alone, so a column given to it would be lost.
    if (formula->function == "COUNT") return false;
    formula->column = text;
  } else {
    const auto word = std::find_if(kAggregateWords.begin(), kAggregateWords.end(),
                                   [&](const auto& pair) { return pair.first == text; });
    if (word == kAggregateWords.end()) return false;
    formula->function = std::string(word->second);
  }
  // Switching to "count" drops the column: SUM(scores.points) becomes COUNT(scores).
  if (formula->function == "COUNT") {
    part.formula = "COUNT(" + formula->list + ")";
    return true;
  }
  // The other functions need a column to work on, so a formula without one can't take them.
  if (!formula->column) return false;
  part.formula = formula->function + "(" + formula->list + "." + *formula->column + ")";
  return true;
}

bool set_declared_setting(core::WidgetNode& part, std::string_view path, json::Value value,
                          std::span<const library::PartOption> declared) {
  // The path must equal a declared prop exactly, "@" included. The value is moved at most once,
  // because the first match returns.
  for (const library::PartOption& option : declared)
    if (option.prop == path) return set_figure_setting(part, path, std::move(value));
  return false;
}

std::string value_display_text(const json::Value& value) {
  if (value.is_boolean()) return value.get<bool>() ? "yes" : "no";
  if (value.is_number_integer()) return json::to_text(value).value_or(std::string());
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // Whole floats lose their fraction, so 3.0 shows as "3". The 1e15 limit keeps the cast well
    // inside the 64-bit range, and the finite test keeps out infinity and NaN.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15)
      return std::to_string(static_cast<std::int64_t>(d));
    return json::format_double(d);
  }
  if (value.is_string()) return value.get<std::string>();
  if (value.is_array()) {
    std::string out;
    for (const json::Value& item : value) {
      // Items that are not text are left out: ["a", 3, "b"] shows as "a, b".
      if (!item.is_string()) continue;
      if (!out.empty()) out += ", ";
      out += item.get_ref<const std::string&>();
    }
    return out;
  }
  return json::to_text(value).value_or(std::string("null"));
}

namespace {

// Words what an option accepts, with any limits it declares. An unknown kind falls through to
// "Text".
std::string takes_text(const library::PartOption& option) {
  const std::string& takes = option.takes;
  if (takes == "date") return "A date";
  if (takes == "time") return "A time of day";
  if (takes == "words") return "Words, at most " + std::to_string(option.max_items.value_or(12));
  if (takes == "number") {
    std::string text = "A number";
    if (!option.unit.empty()) text += " of " + option.unit;
    if (option.min && option.max)
      text += ", " + detail::number_text(*option.min) + " to " + detail::number_text(*option.max);
    else if (option.min)
      text += ", " + detail::number_text(*option.min) + " or more";
    else if (option.max)
      text += ", up to " + detail::number_text(*option.max);
    return text;
  }
  if (takes == "yes_no") return "Yes or no";
  if (takes == "choice") return "One of: " + kit::joined(option.choices);
  if (takes == "column") {
    if (!option.holds.empty() && option.holds != "any") return "A " + option.holds + " column";
    return "A column";
  }
  return "Text";
}

}  // namespace

std::vector<std::string> describe_option_value(std::span<const library::PartOption> options,
                                               const core::WidgetNode& part) {
  std::vector<std::string> lines;
  lines.reserve(options.size());
  for (const library::PartOption& option : options) {
    // The "@" is dropped for display only; the lookup below needs the prop with it.
    std::string_view prop = option.prop;
    while (prop.starts_with('@')) prop.remove_prefix(1);
    const auto value = figure_setting_value(part, option.prop);
    lines.push_back(std::string(prop) + " (" + std::string(core::unicode::trim(option.says)) + " " +
                    takes_text(option) + ". Now: " + (value ? value_display_text(*value) : "not set") + ")");
  }
  return lines;
}

}  // namespace quorvel::builder
