/*
 * Reads values out of JSON answers and actions and turns them into plain texts, sorted column
 * lists, sample figures and colour stages. Missing or oddly shaped input gives a fallback such as
 * "none" or an empty list instead of an error. Nothing is shared between calls.
 */
#include "quorvel/builder/recipes/value_texts.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "quorvel/builder/collections/colour_stage.hpp"
#include "quorvel/builder/collections/json_collectors.hpp"
#include "quorvel/builder/words/row_sums.hpp"
#include "float_text.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

std::string json_string_field(const core::json::Value& object, std::string_view key) {
  return std::string(kit::text_of(object, key));
}

// A "*" stands for the whole row, other text is passed on as it is, and an object gives
// "the_text_box" whatever it holds. A missing key or any other kind gives "none".
std::string action_text_source(const core::json::Value& action, std::string_view key) {
  if (!action.is_object()) return "none";
  const auto it = action.find(key);
  if (it == action.end()) return "none";
  if (it->is_string()) return it->get_ref<const std::string&>() == "*" ? "the whole row" : it->get<std::string>();
  if (it->is_object()) return "the_text_box";
  return "none";
}

std::vector<std::string> then_columns_sorted(const core::json::Value& answer) {
  std::vector<std::string> texts;
  if (answer.is_object())
    if (const auto then = answer.find("then"); then != answer.end()) texts = collect_json_strings_except_none(*then);
  // std::unique only removes equal neighbours, so the sort has to come first.
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  return texts;
}

// Adding a and b at the end breaks the order, so the list is sorted and cleared of repeats again.
// Unlike the answer's texts, a and b are not filtered for "none".
std::vector<std::string> then_columns(std::string_view a, std::string_view b, const core::json::Value& answer) {
  std::vector<std::string> texts = then_columns_sorted(answer);
  texts.emplace_back(a);
  texts.emplace_back(b);
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  return texts;
}

// Returns the first sample with exactly this name. An empty result means no such sample, which
// differs from a sample of 0.
std::optional<double> sample_value_for_name(std::span<const std::pair<std::string, double>> samples,
                                            std::string_view name) {
  for (const auto& [figure, value] : samples)
    if (figure == name) return value;
  return std::nullopt;
}

std::vector<core::json::Value> colour_word_values(std::span<const ColourStage> stages) {
  std::vector<core::json::Value> out;
  out.reserve(stages.size());
  for (const ColourStage& stage : stages) {
    core::json::Value seconds =
        std::isfinite(stage.at_seconds) ? core::json::Value(stage.at_seconds) : core::json::Value(nullptr);
    out.push_back(core::json::Value{{"at_seconds", std::move(seconds)}, {"tone", stage.tone}, {"word", stage.word}});
  }
  return out;
}

}  // namespace quorvel::builder
