/*
 * Turns the given and result figures of a sheet into JSON and lines of text, and brings sample
 * rows and worked-out steps into the form their readers take. The functions keep no state between
 * them and build new values, apart from append_unknown_figure_lines, which adds to the caller's
 * string. Items keep the order of the figures they come from.
 */
#include "quorvel/builder/words/sheet_forms.hpp"
#include "quorvel/builder/words/json_members.hpp"

#include <cmath>

#include "float_text.hpp"
#include "word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

// JSON cannot write an infinity or a not-a-number, so these become null.
json::Value number_json(double value) {
  return std::isfinite(value) ? json::Value(value) : json::Value();
}

// A name "Width" with the unit "mm" gives "Width (mm)".
std::string label(const std::string& name, const std::string& unit) {
  return unit.empty() ? name : name + " (" + unit + ")";
}

}  // namespace

json::Value given_figures_json(std::span<const GivenFigure> figures) {
  json::Value out = json::Value::array();
  for (const GivenFigure& f : figures) {
    json::Value item = json::Value::object();
    item["key"] = f.key;
    item["name"] = f.name;
    if (!f.unit.empty()) item["unit"] = f.unit;
    // A figure without a value has no "value" key, while one whose value is not finite has the key
    // with null.
    if (f.value) item["value"] = number_json(*f.value);
    out.push_back(std::move(item));
  }
  return out;
}

json::Value result_figures_json(std::span<const ResultFigure> figures) {
  json::Value out = json::Value::array();
  for (const ResultFigure& f : figures) {
    json::Value item = json::Value::object();
    item["key"] = f.key;
    item["name"] = f.name;
    item["sum"] = f.sum;
    if (!f.unit.empty()) item["unit"] = f.unit;
    // Each inner pair starts with a string, so the JSON library reads the braces as an object and
    // not as an array.
    if (f.warn) item["warn"] = json::Value{{"limit", f.warn->limit}, {"when", f.warn->when}};
    out.push_back(std::move(item));
  }
  return out;
}

json::Value workings_items_json(std::span<const GivenFigure> figures) {
  json::Value out = json::Value::array();
  for (const GivenFigure& f : figures) {
    json::Value item = json::Value::object();
    item["name"] = f.name;
    item["unit"] = f.unit;
    // Unlike given_figures_json, the same three keys are written for each figure, so null here
    // covers both no value and one that is not finite.
    item["value"] = f.value ? number_json(*f.value) : json::Value();
    out.push_back(std::move(item));
  }
  return out;
}

json::Value sheet_sums_json(std::span<const ResultFigure> figures) {
  json::Value out = json::Value::array();
  for (const ResultFigure& f : figures) {
    json::Value item = json::Value::object();
    item["name"] = f.name;
    item["sum"] = f.sum;
    out.push_back(std::move(item));
  }
  return out;
}

// Gives the label alone for a figure without a value, and otherwise the label, " = " and the
// number.
std::vector<std::string> given_figure_lines(std::span<const GivenFigure> figures) {
  std::vector<std::string> lines;
  lines.reserve(figures.size());
  for (const GivenFigure& f : figures)
    lines.push_back(label(f.name, f.unit) + (f.value ? " = " + detail::number_text(*f.value) : std::string()));
  return lines;
}

std::vector<std::string> result_figure_lines(std::span<const ResultFigure> figures) {
  std::vector<std::string> lines;
  lines.reserve(figures.size());
  // The colon goes in only when there is a sum to follow it.
  for (const ResultFigure& f : figures) lines.push_back(label(f.name, f.unit) + (f.sum.empty() ? "" : ": " + f.sum));
  return lines;
}

// Each line brings its own line break in front, so it can be added straight after text that does
// not end in one.
void append_unknown_figure_lines(std::span<const std::string> names, std::string& out) {
  for (const std::string& name : names) out += "\nThere is no figure called " + name + ".";
}

// The order of the figures decides which key is returned, not the order of the texts.
std::optional<std::string> first_result_key_listed(std::span<const ResultFigure> figures,
                                                   std::span<const std::string> texts) {
  for (const ResultFigure& f : figures)
    if (kit::listed(texts, f.key)) return f.key;
  return std::nullopt;
}

std::vector<std::vector<double>> spread_sample_row(std::span<const SampleRow> rows, std::size_t n) {
  std::vector<std::vector<double>> out;
  out.reserve(rows.size());
  for (const SampleRow& row : rows) {
    std::vector<double> spread(n);
    // Past the twelfth value the row starts again, shifted by one more step each round: k = 14
    // takes row[2] plus one step, k = 25 takes row[1] plus two. A row therefore has to hold twelve
    // values, or n if that is fewer.
    for (std::size_t k = 0; k < n; ++k) spread[k] = row[k % 12] + kSampleRoundStep * static_cast<double>(k / 12);
    out.push_back(std::move(spread));
  }
  return out;
}

std::vector<KeyedSample> pair_sample_values_with_keys(std::span<const std::vector<double>> samples,
                                                      std::span<const GivenFigure> given) {
  std::vector<KeyedSample> out;
  out.reserve(samples.size());
  for (const std::vector<double>& sample : samples) {
    KeyedSample keyed;
    // A sample list shorter than the sheet pairs what it has.
    const std::size_t n = std::min(sample.size(), given.size());
    // Values and figures are matched by position alone, so a sample must list its values in the
    // order of the given figures.
    for (std::size_t i = 0; i < n; ++i) keyed.emplace_back(given[i].key, sample[i]);
    out.push_back(std::move(keyed));
  }
  return out;
}

std::vector<json::Value> worked_out_steps_from_json(const json::Value& steps) {
  std::vector<json::Value> out;
  // Anything but an array counts as no steps.
  if (!steps.is_array()) return out;
  for (const json::Value& step : steps) {
    json::Value item = json::Value::object();
    item["do"] = json_member(step, "do");
    const json::Value& by = json_member(step, "by");
    // A numeric "by" moves to "number", and a fixed phrase takes its place; otherwise "by" is
    // kept, or "none" if missing, and "number" is 0. So 3 becomes "a fixed number" with the number
    // 3.
    if (by.is_number()) {
      item["by"] = "a fixed number";
      item["number"] = number_json(by.get<double>());
    } else {
      item["by"] = kit::has_member(step, "by") ? by : json::Value("none");
      item["number"] = 0.0;
    }
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace quorvel::builder
