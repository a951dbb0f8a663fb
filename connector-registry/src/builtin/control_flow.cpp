// "Only if" and "For each": the runtime gives their outputs their effect
// (stopping the later steps, repeating them per item).

#include <cmath>

#include "builtin_connector.hpp"
#include "quorvel/connectors/tool_rows.hpp"
#include "quorvel/core/ascii.hpp"
#include "quorvel/core/regex.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::connectors::builtin {

namespace {

namespace unicode = core::unicode;

json::Value conditional_branch_schema() {
  json::Value op = property(
      "string",
      "greater_than for over or more than, less_than for under, equals for the same as, contains for text that "
      "includes a word.");
  op["enum"] = {"greater_than", "less_than", "equals", "contains", "not_empty"};
  return object_schema(
      {{"left_operand",
        property("string",
                 "The actual value being tested: the number or text itself, copied from EARLIER RESULTS (such as the "
                 "amount the earlier step returned). Never a field name, never empty.")},
       {"operator", std::move(op)},
       {"right_operand", property("string", "What it is compared with: the limit or word stated in the goal.")}},
      {"left_operand", "operator", "right_operand"});
}

std::optional<std::string> conditional_branch_note() {
  return "left_operand is the actual value being tested (for example the amount 450), right_operand is what it is "
         "compared with (for example 500).";
}

std::string operand_text(const json::Value& settings, const char* key) {
  const json::Value* v = setting(settings, key);
  if (v == nullptr || v->is_null()) return {};
  if (v->is_string()) return v->get<std::string>();
  auto text = json::to_text(*v);
  return text ? *text : std::string();
}

// The number a whole operand stands for: a sign, a "$", digits (thousands
// grouped by commas, or not), a decimal point, an exponent ("1,200",
// "1,200.00", "$1,250.50", "1e3", "-4.5"). None for a text that is more
// than a number.
std::optional<double> whole_number(std::string_view text) {
  static const core::Regex number(
      R"(^([-+]?)\$?((?:[0-9]{1,3}(?:,[0-9]{3})+|[0-9]+)(?:\.[0-9]*)?|\.[0-9]+)((?:[eE][-+]?[0-9]+)?)$)");
  const auto m = number.search(unicode::trim(text));
  if (!m) return std::nullopt;
  std::string digits((*m)[1].text == "-" ? "-" : "");
  for (const char c : (*m)[2].text)
    if (c != ',') digits += c;
  digits += (*m)[3].text;
  return decimal_number(digits);
}

// The number an operand is compared by: the whole text's, else the first
// one written in it ("about 450 dollars").
std::optional<double> operand_value(std::string_view text) {
  if (auto whole = whole_number(text)) return whole;
  return first_number_in_text(text);
}

core::Result<json::Value> run_conditional_branch(const json::Value& settings) {
  const std::string left = operand_text(settings, "left_operand");
  const std::string right = operand_text(settings, "right_operand");
  const std::string op = text_setting(settings, "operator").value_or("not_empty");
  const auto not_numbers = [&] {
    return core::Result<json::Value>(std::unexpected(
        connector_error(branch_info().id, "Could not compare \"" + left + "\" with \"" + right + "\" as numbers.")));
  };
  bool passed = false;
  if (op == "greater_than" || op == "less_than") {
    const auto l = operand_value(left);
    const auto r = operand_value(right);
    if (!l || !r) return not_numbers();
    passed = op == "greater_than" ? *l > *r : *l < *r;
  } else if (op == "equals") {
    // Numbers are compared as numbers however they are written (1,200 and
    // 1,200.00, 1e3 and 1000) when one side is a number as a whole; "Invoice
    // 42" then stands for the 42 in it.
    const auto l = operand_value(left);
    const auto r = operand_value(right);
    const std::string_view lt = unicode::trim(left);
    const std::string_view rt = unicode::trim(right);
    if (l && r && (whole_number(lt) || whole_number(rt))) {
      passed = std::fabs(*l - *r) < 1e-9;
    } else {
      passed = core::ascii_iequal(lt, rt);
    }
  } else if (op == "contains") {
    // The empty text is in every text, and blanks are no word: such a test
    // would let every later step run as if it had passed. It fails, and the
    // step's second try is told that the word is missing.
    if (unicode::trim(right).empty())
      return std::unexpected(connector_error(
          branch_info().id,
          "Could not look for a word in \"" + unicode::clip_input(left) + "\": no word was given to look for."));
    passed = unicode::to_lower(left).find(unicode::to_lower(right)) != std::string::npos;
  } else if (op == "not_empty") {
    passed = !unicode::trim(left).empty();
  } else {
    // A test the step cannot make must not let the later steps run as if it
    // had passed.
    return std::unexpected(connector_error(
        branch_info().id, "\"" + op +
                              "\" is not one of the ways Quorvel compares: greater_than, less_than, equals, contains "
                              "or not_empty."));
  }
  json::Value out = json::Value::object();
  out["condition_passed"] = passed;
  out["left"] = left;
  out["operator"] = op;
  out["right"] = right;
  return out;
}

json::Value loop_items_schema() {
  json::Value items = {{"type", "array"}, {"items", {{"type", "string"}}}};
  return object_schema({{"items", std::move(items)}}, {"items"});
}

std::optional<std::string> loop_items_note() {
  return "items is the full list copied from the earlier step that produced it.";
}

core::Result<json::Value> run_loop_items(const json::Value& settings) {
  const json::Value* v = setting(settings, "items");
  json::Value items = v != nullptr && v->is_array() ? *v : json::Value::array();
  json::Value out = json::Value::object();
  out["count"] = static_cast<std::uint64_t>(items.size());
  out["items"] = std::move(items);
  return out;
}

}  // namespace

SharedConnector make_conditional_branch() {
  return std::make_shared<SimpleConnector>(branch_info(), &conditional_branch_schema, &conditional_branch_note,
                                           &run_conditional_branch);
}

SharedConnector make_loop_items() {
  return std::make_shared<SimpleConnector>(loop_info(), &loop_items_schema, &loop_items_note, &run_loop_items);
}

}  // namespace quorvel::connectors::builtin
