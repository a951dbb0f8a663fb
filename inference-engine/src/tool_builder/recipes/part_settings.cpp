/*
 * Reads settings out of a widget part and turns JSON values into text for display. A setting path
 * is either a dotted path into the part's props or one of two "@" names answered from its parsed
 * formula. A setting that cannot be found gives no value.
 */
#include "quorvel/builder/recipes/part_settings.hpp"

#include <cmath>
#include <cstdint>

#include "quorvel/builder/collections/sheet_figures_issue21.hpp"
#include "quorvel/builder/phrases/row_sums.hpp"

namespace quorvel::builder {

namespace json = core::json;

// Walks one object key per dotted piece, so "a.b" reads member "b" of member "a". Arrays are not
// stepped into, and a null at the end counts as missing. The walk moves a pointer, and only the
// final value is copied.
std::optional<json::Value> json_value_at_path(const json::Value& value, std::string_view path) {
  const json::Value* current = &value;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = path.find('.', start);
    const std::string_view key =
        path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (!current->is_object()) return std::nullopt;
    const auto it = current->find(key);
    if (it == current->end()) return std::nullopt;
    current = &*it;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (current->is_null()) return std::nullopt;
  return *current;
}

// "@of" gives the formula's column and "@shows" a word for its function. A missing or unparsed
// formula gives none for both.
std::optional<json::Value> figure_setting_value(const core::WidgetNode& part, std::string_view path) {
  if (path != "@shows" && path != "@of") return json_value_at_path(part.props, path);
  if (!part.formula) return std::nullopt;
  const auto formula = parse_metric_formula(*part.formula);
  if (!formula) return std::nullopt;
  if (path == "@of") {
    if (!formula->column) return std::nullopt;
    return json::Value(*formula->column);
  }
  const std::string& f = formula->function;
  if (f == "SUM") return json::Value("total");
  if (f == "AVG") return json::Value("average");
  if (f == "COUNT") return json::Value("count");
  if (f == "MAX") return json::Value("highest");
  // Reached by every function not tested above, so a new one needs its own line or it will read as
  // "lowest".
  return json::Value("lowest");
}

std::string value_display_text(const json::Value& value) {
  if (value.is_boolean()) return value.get<bool>() ? "yes" : "no";
  if (value.is_number_integer()) return json::to_text(value).value_or(std::string());
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // Whole floats lose their fraction, so 3.0 shows as "3", while 2.5 goes to format_double. The
    // finite and size checks keep the cast within the range of int64.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15)
      return std::to_string(static_cast<std::int64_t>(d));
    return json::format_double(d);
  }
  if (value.is_string()) return value.get<std::string>();
  // Only text items are shown: ["a", 1, "b"] gives "a, b".
  if (value.is_array()) {
    std::string out;
    for (const json::Value& item : value) {
      if (!item.is_string()) continue;
      if (!out.empty()) out += ", ";
      out += item.get_ref<const std::string&>();
    }
    return out;
  }
  return json::to_text(value).value_or(std::string("null"));
}

WorkingsSheet workings_from_part_props(const core::WidgetNode& part) {
  WorkingsSheet sheet;
  sheet.given = given_figures_from_props(part.props);
  sheet.results = result_figures_from_props(part.props);
  return sheet;
}

}  // namespace quorvel::builder
