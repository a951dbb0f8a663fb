/*
 * Builds the JSON schemas for the figures of a worksheet, reads an answer back into given and
 * result figures, and tests whether a number can be traced to the person's request.
 * parse_workings_plan edits the caller's two vectors in place and returns the keys it touched or
 * named. It reads the givens before the results, because a result is checked against them for a
 * name clash and for its warning limit. A proposed value is kept only when words_mention_number
 * finds it in the request.
 */
#include "quorvel/builder/phrases/workings_answers.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "quorvel/builder/collections/name_filters.hpp"
#include "quorvel/builder/collections/word_collectors.hpp"
#include "quorvel/builder/recipes/title_texts.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/number_words.hpp"
#include "quorvel/builder/words/word_tests.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/core/written.hpp"
#include "quorvel/library/key_text.hpp"
#include "float_text.hpp"

namespace quorvel::builder {

namespace json = core::json;
namespace unicode = core::unicode;

namespace {

json::Value text_schema(int max_length) {
  return json::Value{{"type", "string"}, {"maxLength", max_length}};
}

std::string text_field(const json::Value& element, std::string_view key) {
  if (!element.is_object()) return {};
  const auto it = element.find(key);
  return it != element.end() && it->is_string() ? std::string(unicode::trim(it->get_ref<const std::string&>()))
                                                : std::string();
}

struct ReadFigure {
  std::string label;
  std::string key;
  std::string unit;
};

ReadFigure read_figure(const json::Value& element) {
  ReadFigure figure;
  figure.label = split_trailing_bracket(text_field(element, "name"));
  figure.key = library::snake_key(figure.label);
  figure.unit = none_to_empty(text_field(element, "unit"));
  return figure;
}

// The value text with its "%" taken off, read as the one reader of written
// values reads a figure in a cell ("$45", "1,200", "1,5", "1.250,50").
std::optional<double> read_value(std::string_view text) {
  std::string_view number = unicode::trim(text);
  while (!number.empty() && number.back() == '%') number.remove_suffix(1);
  return core::written::number_cell(number);
}

// The pointer reaches into the vector, so a later push_back or erase on it can leave the pointer
// stale; use it before either.
GivenFigure* given_with_key(std::vector<GivenFigure>& given, std::string_view key) {
  const auto it = std::find_if(given.begin(), given.end(), [&](const GivenFigure& f) { return f.key == key; });
  return it == given.end() ? nullptr : &*it;
}

ResultFigure* result_with_key(std::vector<ResultFigure>& results, std::string_view key) {
  const auto it = std::find_if(results.begin(), results.end(), [&](const ResultFigure& f) { return f.key == key; });
  return it == results.end() ? nullptr : &*it;
}

bool has_text(const std::vector<std::string>& texts, std::string_view text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

void rename_in(std::vector<std::string>& texts, std::string_view from, const std::string& to) {
  for (std::string& text : texts)
    if (text == from) text = to;
}

double nearest_whole(double v) {
  return std::round(v);
}

bool word_is_or_plural_of(std::string_view word, std::string_view entry) {
  if (word == entry) return true;
  while (word.ends_with('s')) word.remove_suffix(1);
  return word == entry;
}

bool has_word(const std::vector<std::string_view>& words, std::string_view entry) {
  return std::find(words.begin(), words.end(), entry) != words.end();
}

}  // namespace

// Every property is required, so a figure without a value or unit still has to carry a string,
// which may be empty. With change set, the result schema also asks for sum_changes, which
// parse_workings_plan does not read.
std::pair<json::Value, json::Value> workings_schema(bool change) {
  json::Value given{{"type", "object"},
                    {"properties", {{"name", text_schema(40)}, {"unit", text_schema(8)}, {"value", text_schema(12)}}},
                    {"required", json::Value::array({"name", "unit", "value"})},
                    {"additionalProperties", false}};
  json::Value properties{{"name", text_schema(40)},
                         {"unit", text_schema(8)},
                         {"warn_when", {{"type", "string"}, {"enum", json::Value::array({"never", "over", "under"})}}},
                         {"warn_limit", text_schema(40)}};
  json::Value required = json::Value::array({"name", "unit", "warn_when", "warn_limit"});
  if (change) {
    properties["sum_changes"] = json::Value{{"type", "boolean"}};
    required = json::Value::array({"name", "unit", "sum_changes", "warn_when", "warn_limit"});
  }
  json::Value result{{"type", "object"},
                     {"properties", std::move(properties)},
                     {"required", std::move(required)},
                     {"additionalProperties", false}};
  return {std::move(given), std::move(result)};
}

// An element that cannot be used is skipped, not reported. `added` holds the givens created in
// this call, the only ones the result pass may rename or remove; a given that was there before
// wins over a result of the same key.
WorkingsPlanKeys parse_workings_plan(const json::Value& answer, std::vector<GivenFigure>& given,
                                     std::vector<ResultFigure>& results, std::string_view request, bool new_sheet) {
  WorkingsPlanKeys keys;
  std::vector<std::string> added;
  const std::vector<ResultFigure> results_before = results;
  const auto result_before = [&](std::string_view key) {
    return std::any_of(results_before.begin(), results_before.end(),
                       [&](const ResultFigure& r) { return r.key == key; });
  };

  for (const json::Value& element : json_array_elements(json_member(answer, "given"))) {
    ReadFigure figure = read_figure(element);
    const std::string value_text = text_field(element, "value");
    std::optional<double> value = read_value(value_text);
    // A number that the request does not bear out is dropped, but the figure stays as one without
    // a value.
    if (value && !words_mention_number(*value, request)) value.reset();
    if (!new_sheet) {
      if (figure.key.empty()) continue;
      // On an existing sheet, a given that names a result and has no value text becomes a new
      // input beside it: "Total" turns into "Total now". The raw text is tested, not the parsed
      // value, so a number rejected above does not lead to this renaming.
      if (value_text.empty() && result_before(figure.key)) {
        figure.label += " now";
        figure.key = library::snake_key(figure.label);
      }
    }
    if (figure.key.empty() || result_before(figure.key)) continue;
    // A known given takes over only a new value; its name and unit stay. Nothing counts as touched
    // when the value is missing or the same.
    if (GivenFigure* existing = given_with_key(given, figure.key)) {
      if (value && existing->value != value) {
        existing->value = value;
        keys.touched_given_keys.push_back(figure.key);
      }
      continue;
    }
    // New givens stop at fourteen: one is still added at size 13, then further ones are skipped
    // while known ones can still be updated.
    if (given.size() > 13) continue;
    given.push_back(GivenFigure{figure.key, figure.label, figure.unit, value});
    keys.touched_given_keys.push_back(figure.key);
    added.push_back(figure.key);
  }

  for (const json::Value& element : json_array_elements(json_member(answer, "results"))) {
    const ReadFigure figure = read_figure(element);
    if (figure.key.empty() || has_text(keys.named_result_keys, figure.key)) continue;
    if (GivenFigure* same = given_with_key(given, figure.key)) {
      if (!has_text(added, figure.key)) continue;
      if (new_sheet) {
        // On a new sheet both figures stay: a given "Profit" added above becomes "Profit to aim
        // for" and the result keeps the plain name. When that longer name is taken too, the result
        // is dropped.
        const std::string name = same->name + " to aim for";
        const std::string key = library::snake_key(name);
        if (given_with_key(given, key)) continue;
        // Both key lists must be renamed while same->key still holds the old key.
        rename_in(keys.touched_given_keys, same->key, key);
        rename_in(added, same->key, key);
        same->name = name;
        same->key = key;
      } else {
        // Copied first, because the erase destroys or shifts the element that `same` points to.
        const std::string old_key = same->key;
        given.erase(given.begin() + (same - given.data()));
        remove_text_from_list(keys.touched_given_keys, old_key);
        remove_text_from_list(added, old_key);
      }
    }
    std::optional<FigureWarning> warn;
    const std::string when = text_field(element, "warn_when");
    if ((when == "over" || when == "under") && mentions_warn_limit(request)) {
      const std::string limit = library::snake_key(text_field(element, "warn_limit"));
      // The limit must be the key of a given as the list stands now, after the renaming or removal
      // above; otherwise this answer brings no warning.
      if (given_with_key(given, limit)) warn = FigureWarning{when, limit};
    }
    if (ResultFigure* existing = result_with_key(results, figure.key)) {
      if (warn) existing->warn = warn;
      keys.named_result_keys.push_back(figure.key);
      continue;
    }
    if (results.size() >= 12) continue;
    results.push_back(ResultFigure{figure.key, figure.label, figure.unit, "", warn});
    keys.named_result_keys.push_back(figure.key);
  }
  return keys;
}

bool words_mention_number(double x, std::string_view request) {
  const double y = std::fabs(x);
  const std::string lower = unicode::to_lower(request);
  const std::vector<std::string_view> words = words_with_points(lower);
  const auto gives = [&](double n) { return words_hold_number(words, n); };

  if (gives(y)) return true;
  // As the one reader of written values reads the person's figures: "$1,200"
  // is 1200 and "1,5" 1.5, never the words 1 and 200 or 1 and 5.
  if (text_writes_number(request, y) || (y < 1 && text_writes_number(request, 100 * y))) return true;
  if (y < 1 && gives(nearest_whole(100 * y))) return true;
  // A growth factor counts as its percentage: 1.15 is looked for as 15. The rounding matters,
  // since 100 * (1.15 - 1) falls just short of 15 in floating point.
  if (y > 1 && y < 2 && gives(nearest_whole(100 * (y - 1)))) return true;
  for (const NumberWordEntry& entry : kNumberWordTable) {
    const bool listed =
        std::find(entry.values.begin(), entry.values.begin() + entry.count, y) != entry.values.begin() + entry.count;
    if (!listed) continue;
    for (std::string_view word : words)
      if (word_is_or_plural_of(word, entry.word)) return true;
  }
  if (lower.find("percent") != std::string::npos || lower.find("per cent") != std::string::npos) {
    // The three readings are the share itself, the rise above 1 and the cut below 1: 0.85 gives
    // 85, -15 and 15, so a "fifteen percent" cut bears it out.
    const double a = nearest_whole(100 * y);
    const double b = nearest_whole(100 * (y - 1));
    const double c = nearest_whole(100 * (1 - y));
    const auto one_is = [&](double n) { return c == n || a == n || b == n; };
    for (std::size_t i = 0; i < 11; ++i)
      if (one_is(kNumberWordTable[i].first()) && has_word(words, kNumberWordTable[i].word)) return true;
    static constexpr std::array<std::pair<double, std::string_view>, 4> kTens{
        {{15, "fifteen"}, {20, "twenty"}, {30, "thirty"}, {50, "fifty"}}};
    for (const auto& [n, word] : kTens)
      if (one_is(n) && has_word(words, word)) return true;
  }
  static constexpr std::array<std::pair<std::string_view, double>, 3> kPeriods{
      {{"week", 7}, {"month", 30}, {"year", 365}}};
  for (std::size_t i = 0; i < 11; ++i) {
    const NumberWordEntry& entry = kNumberWordTable[i];
    const double n = entry.first();
    for (const auto& [period, days] : kPeriods) {
      // The slack grows with the count, as months and years vary in length: for a count of 2 and
      // "month", a y from 57 to 63 passes. The phrase is sought without an ending, so the plural
      // "months" fits too.
      if (std::fabs(y - days * n) > 1.5 * n) continue;
      const std::string phrase = std::string(entry.word) + " " + std::string(period);
      if (lower.find(phrase) != std::string::npos) return true;
    }
  }
  return false;
}

bool mentions_warn_limit(std::string_view request) {
  // Padding the ends and blanking commas, full stops and line breaks lets a phrase with spaces
  // around it match at the start, at the end or next to such punctuation.
  std::string text = " " + unicode::to_lower(request) + " ";
  for (char& c : text)
    if (c == ',' || c == '.' || c == '\n') c = ' ';
  return contains_any_phrase(kWarnLimitPhrases, text);
}

// Answers for other numbers than tax as well: true when the request mentions x, when x is one of
// kCommonConstants, or when x is 11 and the request speaks of the tax.
bool mentions_gst(double x, std::string_view request) {
  const double d = std::fabs(x);
  if (words_mention_number(d, request)) return true;
  // Zero is kept out because its complement would be 100, and a request mentioning 100 would then
  // bear it out. For 0.85 the complement tried is 15.
  if (x != 0 && d < 1 &&
      (words_mention_number(nearest_whole((1 - d) * 100), request) ||
       words_mention_number(nearest_whole(100 * d), request)))
    return true;
  for (double constant : kCommonConstants)
    if (std::fabs(d - constant) <= 1e-9) return true;
  if (std::fabs(d - 11) <= 1e-9) {
    const std::string lower = unicode::to_lower(request);
    return lower.find("gst") != std::string::npos || lower.find("goods and services tax") != std::string::npos;
  }
  return false;
}

}  // namespace quorvel::builder
