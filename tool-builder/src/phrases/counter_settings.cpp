#include "quorvel/builder/phrases/counter_settings.hpp"

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "phrase_kit.hpp"
#include "quorvel/builder/collections/json_strings.hpp"
#include "quorvel/builder/phrases/targets.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/setting_mentions.hpp"
#include "quorvel/builder/words/word_tests.hpp"
#include "quorvel/core/written.hpp"

namespace quorvel::builder {

namespace json = core::json;
using namespace phrase_kit;
using namespace kit;

namespace {

// A word that is one figure, read as the one reader of written values reads
// it ("7.5", "7,5", "1,500").
std::optional<double> numeric_word(std::string_view word) {
  if (word.find_first_not_of("0123456789.,+-") != std::string_view::npos) return std::nullopt;
  return core::written::number_cell(word);
}

std::span<const std::string_view> grid_labels(std::string_view spaced) {
  if (contains_any_phrase(kWeekdayPhrases, spaced)) return kWeekdayLabels;
  if (contains_any_phrase(kMonthPhrases, spaced)) return kMonthLabels;
  if (contains_any_phrase(kWeekPhrases, spaced)) return kWeekLabels;
  return {};
}

// The first number above 0 followed by a word of hours whose three words
// before it name a limit.
std::optional<double> row_limit(const std::vector<std::string_view>& words) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    const auto value = numeric_word(words[i]);
    if (!value || !(*value > 0)) continue;
    if (i + 1 >= words.size() || !words[i + 1].starts_with("hour")) continue;
    const std::string before = joined(words, i >= 3 ? i - 3 : 0, i);
    if (text_mentions_any_phrase(normalised_words(before), kRowLimitWords)) return value;
  }
  return std::nullopt;
}

// The first number of at least 1 with a limit word among the four words
// before it, itself and the two after it.
std::optional<double> counter_limit(const std::vector<std::string_view>& words) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    const auto value = numeric_word(words[i]);
    if (!value || !(*value >= 1)) continue;
    const std::string window = joined(words, i >= 4 ? i - 4 : 0, i + 3);
    if (text_mentions_any_phrase(normalised_words(window), kCounterLimitWords)) return value;
  }
  return std::nullopt;
}

const core::WidgetNode* row_list_part(const std::vector<core::WidgetNode>& parts) {
  for (const core::WidgetNode& part : parts) {
    if (part.widget_type != "data.grid") continue;
    const Value& columns = json_member(part.props, "columns");
    if (!columns.is_array() || columns.size() < 2) continue;
    // A table that starts with a date gives days, not the names a grid of
    // values has down its side.
    const std::vector<std::string> dates = collect_json_strings_flat(part.props, "date_columns");
    if (!(columns[0].is_string() && kit::listed(dates, columns[0].get_ref<const std::string&>()))) return &part;
  }
  return nullptr;
}

void set_grid_of_values(std::string_view spaced, core::ToolChange& tool) {
  const core::WidgetNode* list = row_list_part(tool.widgets);
  const std::optional<std::string> rows_from = list ? std::optional<std::string>(list->binding_key) : std::nullopt;
  const std::string cell = contains_any_phrase(kNumberCellPhrases, spaced) ? "number"
                           : contains_any_phrase(kTickCellPhrases, spaced)  ? "tick"
                                                                            : "text";
  const std::span<const std::string_view> labels = grid_labels(spaced);
  const auto limit = row_limit(white_words(spaced));
  for (core::WidgetNode& part : tool.widgets) {
    if (part.widget_type != "input.tick_grid") continue;
    Value& props = props_object(part);
    props.erase("levels");
    props["cell"] = cell;
    if (!labels.empty()) {
      Value cols = Value::array();
      for (std::string_view label : labels) cols.push_back(std::string(label));
      props["cols"] = std::move(cols);
    }
    if (rows_from) props["rows_from"] = *rows_from;
    if (limit && cell == "number") props["row_limit"] = number_value(*limit);
    trace_build_step("grid_of_values", Value{{"grid", part.title},
                                             {"cell", cell},
                                             {"cols", labels.size()},
                                             {"rows_from", rows_from ? Value(*rows_from) : Value()},
                                             {"row_limit", limit ? number_value(*limit) : Value()}});
  }
}

void set_tap_counters(std::string_view spaced, core::ToolChange& tool) {
  const bool per_day = contains_any_phrase(kPerDayPhrases, spaced);
  const bool since_last = contains_any_phrase(kSinceLastPhrases, spaced);
  const auto limit = counter_limit(white_words(spaced));
  for (core::WidgetNode& part : tool.widgets) {
    if (part.widget_type != "input.tap_counter") continue;
    if (!per_day && !since_last && !limit) continue;
    Value& props = props_object(part);
    if (per_day) props["daily"] = true;
    if (since_last) props["since_last"] = true;
    if (limit) props["limit"] = number_value(*limit);
  }
}

// The padded request with commas, full stops, semicolons, colons and
// apostrophes made blanks, one more blank at each end. A point or a comma
// between two digits is the figure's own, not a stop, and stays, so "0.5"
// is never read as the limit 5, nor "1,500" as 1 or "7,5" as 5.
std::string spaced_form(std::string_view padded) {
  std::string out = " ";
  for (std::size_t i = 0; i < padded.size(); ++i) {
    const char c = padded[i];
    const bool decimal_point = (c == '.' || c == ',') && i > 0 && i + 1 < padded.size() &&
                               std::isdigit(static_cast<unsigned char>(padded[i - 1])) &&
                               std::isdigit(static_cast<unsigned char>(padded[i + 1]));
    out += (std::string_view(",.;:'").find(c) != std::string_view::npos && !decimal_point) ? ' ' : c;
  }
  return out + " ";
}

}  // namespace

void set_counter_targets(std::string_view request, core::ToolChange& tool) {
  const std::string padded = padded_lower(request);
  const std::string spaced = spaced_form(padded);
  if (contains_any_phrase(kLevelPhrases, padded))
    for (core::WidgetNode& part : tool.widgets)
      if (part.widget_type == "input.tick_grid") props_object(part)["levels"] = true;
  if (contains_any_phrase(kGridOfValuesPhrases, spaced)) set_grid_of_values(spaced, tool);
  set_tap_counters(spaced, tool);
  if (const auto target = target_from_words(request)) apply_target(request, tool, *target);
}

}  // namespace quorvel::builder
