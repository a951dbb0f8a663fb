#include "quorvel/factory/shown_lists.hpp"

#include <algorithm>
#include <optional>

#include "quorvel/builder/collections/json_filters.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::factory {

namespace json = core::json;

namespace {

// The codes a tool's parts name its currency by.
constexpr std::string_view kCurrencyCodes = "AUD USD NZD CAD EUR GBP CHF JPY INR SEK NOK DKK SGD HKD";

// Whether the person sets the part's target, kept under "target__<id>" (a
// gauge, a bullet, a progress bar of a figure of its own). A progress bar
// of ticks has none, and one of the spending with neither fields nor a
// formula of its own takes the budget as its target.
bool takes_a_target(const core::WidgetNode& part) {
  if (part.id.empty()) return false;
  if (part.widget_type == "viz.gauge" || part.widget_type == "viz.bullet") return true;
  if (part.widget_type != "viz.progress" || part.binding_key == "activities") return false;
  const bool object = part.props.is_object();
  if (object && part.props.contains("target_field") && part.props.at("target_field").is_string() &&
      !part.props.at("target_field").get<std::string>().empty())
    return false;
  const bool fields = object && part.props.contains("fields") && part.props.at("fields").is_object();
  const bool formula = part.formula && !core::unicode::trim(*part.formula).empty();
  return fields || formula;
}

}  // namespace

std::vector<std::string> shown_lists(const core::AppBlueprint& blueprint, const json::Value& data) {
  std::vector<std::string> lists;
  for (const core::WidgetNode& part : blueprint.widgets) {
    const std::string& key = part.binding_key;
    if (key.empty() || std::find(lists.begin(), lists.end(), key) != lists.end()) continue;
    const bool held = data.is_object() && data.contains(key);
    const bool list = held ? data.at(key).is_array() : part.widget_type.starts_with("data.");
    if (list) lists.push_back(key);
  }
  return lists;
}

std::string tool_currency(const core::AppBlueprint& blueprint) {
  for (const core::WidgetNode& part : blueprint.widgets) {
    if (!part.props.is_object()) continue;
    for (const char* key : {"currency", "unit"}) {
      const auto found = part.props.find(key);
      if (found == part.props.end() || !found->is_string()) continue;
      // A code of three letters names a currency; a unit of kg or mm none.
      std::string code = found->get<std::string>();
      if (code.size() != 3 || !std::all_of(code.begin(), code.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
          }))
        continue;
      for (char& c : code)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (kCurrencyCodes.find(code) != std::string_view::npos) return code;
    }
  }
  return {};
}

core::RowPlace row_place(const core::AppBlueprint& blueprint, const json::Value& data) {
  const std::vector<std::string> lists = shown_lists(blueprint, data);
  // A tool whose money is US dollars writes dates month first, as its
  // region does.
  const std::string currency = tool_currency(blueprint);
  core::RowPlace place{.month_first_dates = currency == "USD", .currency = currency};
  for (const core::WidgetNode& part : blueprint.widgets)
    if (takes_a_target(part)) place.targets.push_back(part.id);
  if (lists.empty()) return place;
  place.list = lists.front();
  place.lists = lists;
  // The columns a table part shows of a list, its numbers (money too), its
  // money and its dates.
  const auto columns_of = [&](const std::string& list) -> std::optional<core::ListColumns> {
    for (const core::WidgetNode& part : blueprint.widgets) {
      if (part.widget_type != "data.grid" || part.binding_key != list) continue;
      core::ListColumns columns{.list = list, .columns = builder::props_array_texts(part, "columns")};
      for (const char* kind : {"money_columns", "number_columns"}) {
        for (std::string& column : builder::props_array_texts(part, kind))
          columns.number_columns.push_back(std::move(column));
      }
      columns.money_columns = builder::props_array_texts(part, "money_columns");
      columns.date_columns = builder::props_array_texts(part, "date_columns");
      return columns;
    }
    return std::nullopt;
  };
  if (std::optional<core::ListColumns> shown = columns_of(place.list)) {
    place.table = true;
    place.columns = std::move(shown->columns);
    place.number_columns = std::move(shown->number_columns);
    place.money_columns = std::move(shown->money_columns);
    place.date_columns = std::move(shown->date_columns);
  }
  // The other lists, for what belongs in one of them (a packing list's
  // things); one no table shows tells its columns by its rows.
  for (std::size_t i = 1; i < lists.size(); ++i)
    place.other_lists.push_back(columns_of(lists[i]).value_or(core::ListColumns{.list = lists[i]}));
  return place;
}

}  // namespace quorvel::factory
