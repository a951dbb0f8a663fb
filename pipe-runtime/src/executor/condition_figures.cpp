#include "condition_figures.hpp"

#include <cmath>
#include <vector>

#include "quorvel/core/regex.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/core/written.hpp"

namespace quorvel::runtime {

namespace json = core::json;
namespace unicode = core::unicode;

namespace {

// Numbers as texts write them, each read as the one reader of written
// values reads a figure (5,395.50, -3, 0.5, 12,50 is 12.5, 1.250,50
// 1250.5); a run of digits, points and commas that reads as no figure
// (1,2,3, 2.0.1) gives its numbers with their commas removed.
std::vector<double> numbers_in(std::string_view text) {
  static const core::Regex figure(R"(-?[0-9][0-9.,]*[0-9]|-?[0-9])");
  static const core::Regex number(R"(-?[0-9][0-9,]*(?:\.[0-9]+)?)");
  std::vector<double> out;
  for (const core::RegexMatch& run : figure.search_all(text)) {
    if (auto value = core::written::number_cell(run[0].text)) {
      out.push_back(*value);
      continue;
    }
    for (const core::RegexMatch& m : number.search_all(run[0].text)) {
      std::string digits;
      for (const char c : m[0].text)
        if (c != ',') digits += c;
      if (auto value = json::parse_double(digits)) out.push_back(*value);
    }
  }
  return out;
}

// The number a whole operand stands for ("$5,395.50", " 12 "), or none for
// a text that is more than a number.
std::optional<double> operand_number(std::string_view text) {
  if (auto value = core::written::number_cell(text)) return value;
  std::string bare;
  for (const char c : unicode::trim(text))
    if (c != '$' && c != ',') bare += c;
  if (bare.empty()) return std::nullopt;
  return json::parse_double(bare);
}

bool same_number(double a, double b) { return std::fabs(a - b) < 1e-6; }

// Whether `value` (and everything inside it) holds the figure: the number
// itself or written in a text, or the text as part of a text.
bool holds(const json::Value& value, const std::optional<double>& number, const std::string& lower_text) {
  if (value.is_object() || value.is_array()) {
    for (const json::Value& inner : value)
      if (holds(inner, number, lower_text)) return true;
    return false;
  }
  if (value.is_number()) return number && same_number(value.get<double>(), *number);
  if (!value.is_string()) return false;
  const std::string& text = value.get_ref<const std::string&>();
  if (number) {
    for (const double n : numbers_in(text))
      if (same_number(n, *number)) return true;
    return false;
  }
  return unicode::to_lower(text).find(lower_text) != std::string::npos;
}

std::string operand_text(const json::Value& settings, const char* key) {
  const auto it = settings.find(key);
  if (it == settings.end() || it->is_null()) return {};
  if (it->is_string()) return it->get<std::string>();
  return json::to_text(*it).value_or("");
}

}  // namespace

std::optional<std::string> unfound_figure(const json::Value& settings, const RunContext& run,
                                          const core::PlanStep& step, const std::optional<json::Value>& current_item) {
  if (!settings.is_object() || !settings.contains("left_operand")) return std::nullopt;
  const std::string left = operand_text(settings, "left_operand");
  const std::string right = operand_text(settings, "right_operand");

  std::vector<const json::Value*> found;
  for (const auto& [number, output] : run.outputs)
    if (number < step.step_index) found.push_back(&output);
  if (current_item) found.push_back(&*current_item);

  const std::string stopped = "Step " + std::to_string(step.step_index) + " would compare ";
  const std::string_view trimmed = unicode::trim(left);
  // A reference the settings still hold resolved to nothing.
  if (left.find("_OUTPUT_") != std::string::npos)
    return stopped + "a value with " + right + ", but no step before it found one (" + std::string(trimmed) +
           " names nothing), so the task stopped here.";
  if (trimmed.empty()) {
    if (!found.empty()) return std::nullopt;
    return stopped + "a value with " + right + ", but no step before it found one, so the task stopped here.";
  }
  const std::optional<double> number = operand_number(left);
  const std::string lower = unicode::to_lower(trimmed);
  bool seen = false;
  for (const json::Value* value : found) seen = seen || holds(*value, number, lower);
  // The goal may give the value itself; the limit it is compared with does
  // not count, as copying it to both sides compares nothing.
  const std::optional<double> limit = operand_number(right);
  const bool is_limit = number && limit ? same_number(*number, *limit) : lower == unicode::to_lower(unicode::trim(right));
  if (!seen && !is_limit) seen = holds(json::Value(run.program.user_goal), number, lower);
  if (seen) return std::nullopt;
  const std::string what = number ? "figure" : "value";
  return stopped + std::string(trimmed) + " with " + right + ", but no step before it found that " +
         std::string(trimmed) + ", so the task stopped here: no step of this task reads that " + what + ".";
}

}  // namespace quorvel::runtime
