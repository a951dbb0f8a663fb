/*
 * Handles worked-out columns from the sample check to the words shown. An answer names an op,
 * operands a and b, further operands in "then", and "steps" that are applied in turn to the
 * result. One function works such an answer out on sample values, another compares two answers,
 * and others give the kind of the result, write it as a formula or add a rounding step. Evaluation
 * and formula both treat steps as acting on the whole value so far, so a change to that rule has
 * to be made in both.
 */
#include "quorvel/builder/phrases/worked_out_answers.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "phrase_kit.hpp"
#include "quorvel/builder/collections/json_collectors.hpp"
#include "quorvel/builder/collections/json_filters.hpp"
#include "quorvel/builder/collections/json_texts.hpp"
#include "quorvel/builder/collections/word_collectors.hpp"
#include "quorvel/builder/recipes/value_texts.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/plain_values.hpp"
#include "quorvel/builder/words/word_tests.hpp"
#include "quorvel/core/unicode.hpp"
#include "float_text.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

// Operand name that stands for a number held in the answer itself: "with_number" for a, b and
// "then", or "number" within a step.
constexpr std::string_view kFixedNumber = "a fixed number";

// The operations whose value the page works out without the steps: dates,
// day and year counts, running sums, counts, texts and a figure from
// another list. A rounding step on one of them would change nothing.
constexpr std::array<std::string_view, 13> kUnroundedOperations{
    "from_list",         "date_plus_days", "days_between",    "years_between", "next_yearly",
    "days_until_yearly", "running_total",  "running_balance", "letters",       "words",
    "time_in",           "km_to_next",     "kept_count"};

using kit::text_of;

using Samples = std::span<const std::pair<std::string, double>>;

// A missing or non-numeric value counts as 0, so callers that must tell the two apart check
// is_number themselves.
double number_of(const json::Value& value) {
  return value.is_number() ? value.get<double>() : 0.0;
}

std::optional<double> sample(Samples samples, std::string_view name) {
  for (const auto& [column, value] : samples)
    if (column == name) return value;
  return std::nullopt;
}

// Empty only when a named column has no sample; the fixed number needs none.
std::optional<double> operand(std::string_view name, double fixed, Samples samples) {
  return name == kFixedNumber ? std::optional<double>(fixed) : sample(samples, name);
}

bool is_arithmetic(std::string_view op) {
  return op == "add" || op == "subtract" || op == "multiply" || op == "divide";
}

// The steps, each as "do by" (a fixed number written as its number).
std::vector<std::string> step_keys(const json::Value& answer) {
  // Makes steps comparable as plain texts, in order: dividing by column "people" gives "divide
  // people". A rounding step drops a column named in "by", since rounding makes no use of it.
  std::vector<std::string> keys;
  const json::Value& steps = json_member(answer, "steps");
  if (!steps.is_array()) return keys;
  for (const json::Value& step : steps) {
    const std::string_view act = text_of(step, "do");
    const std::string_view by = text_of(step, "by");
    std::string key = std::string(act) + " ";
    if (by == kFixedNumber)
      key += detail::number_text(number_of(json_member(step, "number")));
    else if (act != "round" && act != "round_up")
      key += by;
    keys.push_back(std::move(key));
  }
  return keys;
}

std::string_view sign_of(std::string_view op) {
  if (op == "add") return "+";
  if (op == "subtract") return "-";
  if (op == "multiply") return "x";
  if (op == "divide") return "/";
  return {};
}

using kit::spaced;

}  // namespace

// Works the answer out on one set of sample values. Nullopt means it could not be done: an operand
// without a sample, a zero divisor, an unknown op or step, or a result that is not finite.
std::optional<double> parse_worked_out_steps(const json::Value& answer, Samples samples) {
  const double fixed = number_of(json_member(answer, "with_number"));
  const auto a = operand(text_of(answer, "a"), fixed, samples);
  const auto b = operand(text_of(answer, "b"), fixed, samples);
  if (!a || !b) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& pair : samples) names.push_back(pair.first);
  std::vector<double> further;
  // The dereference depends on the filter returning only strings that are a sample name or the
  // fixed number, which is why it is handed the sample names.
  for (const json::Value* entry : filter_extra_then_operands(json_member(answer, "then"), answer, names))
    further.push_back(*operand(entry->get_ref<const std::string&>(), fixed, samples));

  const std::string_view op = text_of(answer, "op");
  double value = 0;
  if (op == "add") {
    value = *a + *b;
    for (double v : further) value += v;
  } else if (op == "subtract") {
    value = *a - *b;
    // Further operands are taken off one after another: 10 and 3 with a further 2 give 5. Divide
    // has no such loop and leaves them out.
    for (double v : further) value -= v;
  } else if (op == "multiply") {
    value = *a * *b;
    for (double v : further) value *= v;
  } else if (op == "divide") {
    if (*b == 0) return std::nullopt;
    value = *a / *b;
  } else {
    return std::nullopt;
  }

  const json::Value& steps = json_member(answer, "steps");
  if (steps.is_array()) {
    // Steps run strictly in order, without the usual precedence: 10 + 2 followed by "multiply" by
    // 3 gives 36, not 16.
    for (const json::Value& step : steps) {
      const json::Value& act_value = json_member(step, "do");
      if (!act_value.is_string()) return std::nullopt;
      const std::string_view act = act_value.get_ref<const std::string&>();
      const std::string_view by = text_of(step, "by");
      // Stays empty when the step has no usable number, so an arithmetic step then fails instead
      // of working with 0. Rounding steps do not look at it.
      std::optional<double> by_value;
      if (by == kFixedNumber) {
        const json::Value& number = json_member(step, "number");
        if (number.is_number()) by_value = number.get<double>();
      } else {
        by_value = sample(samples, by);
      }
      if (act == "add" || act == "subtract" || act == "multiply") {
        if (!by_value) return std::nullopt;
        value = act == "add" ? value + *by_value : act == "subtract" ? value - *by_value : value * *by_value;
      } else if (act == "divide") {
        if (!by_value || *by_value == 0) return std::nullopt;
        value /= *by_value;
      } else if (act == "round") {
        // Halves go away from zero, so 2.5 becomes 3 and -2.5 becomes -3. The ceil below goes
        // towards the larger number, so -2.5 becomes -2.
        value = std::round(value);
      } else if (act == "round_up") {
        value = std::ceil(value);
      } else {
        return std::nullopt;
      }
    }
  }
  // Catches results that overflowed to infinity or became NaN on the way.
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

// True when two answers describe the same calculation. Steps are compared only for the four
// arithmetic ops.
bool read_worked_out_record(const json::Value& first, const json::Value& second) {
  const std::string_view op = text_of(first, "op");
  if (op != text_of(second, "op")) return false;
  if (is_arithmetic(op) && step_keys(first) != step_keys(second)) return false;
  const bool fixed = text_of(first, "a") == kFixedNumber || text_of(first, "b") == kFixedNumber ||
                     text_of(second, "a") == kFixedNumber || text_of(second, "b") == kFixedNumber;
  // The number matters only if a or b refers to it. The small tolerance lets two values that
  // differ by floating-point noise count as equal.
  if (fixed && std::fabs(number_of(json_member(first, "with_number")) - number_of(json_member(second, "with_number"))) > 1e-9)
    return false;
  // The order of operands does not change a sum or product, so a and b are gathered with the
  // further operands and compared as a whole.
  if (op == "add" || op == "multiply")
    return then_columns(text_of(first, "a"), text_of(first, "b"), first) ==
           then_columns(text_of(second, "a"), text_of(second, "b"), second);
  if (text_of(first, "a") != text_of(second, "a") || text_of(first, "b") != text_of(second, "b"))
    return false;
  // In a subtraction a and b have fixed places, but the further operands are all taken off, so
  // their order does not matter. A division reaches the last line without comparing them, as its
  // evaluation leaves them out.
  if (op == "subtract") return then_columns_sorted(first) == then_columns_sorted(second);
  return true;
}

// Gives "money", "number" or "date", or nullopt when the operands do not suit the op.
std::optional<std::string> worked_out_result_kind(std::string_view op, std::string_view a, std::string_view b,
                                                  std::span<const ColumnSpec> number_like,
                                                  std::span<const std::string> date_columns) {
  // Holds for every op, also those that work on a alone: b must still be filled and differ from a,
  // as with "none" for a running total.
  if (a.empty() || b.empty() || a == b) return std::nullopt;
  const auto numeric = [&](std::string_view name) { return pair_list_has_text(number_like, name); };
  const auto money = [&](std::string_view name) { return has_money_column_named(number_like, name); };
  const auto date = [&](std::string_view name) { return list_has_text(date_columns, name); };
  const auto date_or_today = [&](std::string_view name) { return name == "today" || date(name); };
  const auto money_or_number = [&](bool is_money) { return std::string(is_money ? "money" : "number"); };

  if (op == "words" || op == "letters") return "number";
  if (op == "add" || op == "subtract" || op == "multiply" || op == "running_balance") {
    // One money operand is enough, so a price times a plain count is money. Divide below gives
    // "number" even for money.
    if (numeric(a) && numeric(b)) return money_or_number(money(a) || money(b));
    return std::nullopt;
  }
  if (op == "divide") return numeric(a) && numeric(b) ? std::optional<std::string>("number") : std::nullopt;
  if (op == "running_total")
    return numeric(a) && b == "none" ? std::optional<std::string>(money_or_number(money(a))) : std::nullopt;
  if (op == "days_between" || op == "years_between")
    return date_or_today(a) && date_or_today(b) ? std::optional<std::string>("number") : std::nullopt;
  // The days to add must be a plain number column; a money column is turned down.
  if (op == "date_plus_days")
    return date(a) && numeric(b) && !money(b) ? std::optional<std::string>("date") : std::nullopt;
  if (op == "next_yearly") return date(a) ? std::optional<std::string>("date") : std::nullopt;
  if (op == "days_until_yearly") return date(a) ? std::optional<std::string>("number") : std::nullopt;
  return std::nullopt;
}

// Writes an entry as a readable line. With key "cost", "of" holding price and delivery, op "add"
// and a step multiplying by 2, it gives "cost = (price + delivery) x 2". Fewer than two operands,
// or an op other than the four signs, gives nullopt.
std::optional<std::string> worked_out_formula_text(const json::Value& entry) {
  const json::Value& key = json_member(entry, "key");
  const std::string_view op = text_of(entry, "op");
  if (!key.is_string() || !is_arithmetic(op)) return std::nullopt;
  const std::string_view sign = sign_of(op);
  const std::vector<std::string> operands = plain_texts_of_values(json_member(entry, "of"));
  if (operands.size() < 2) return std::nullopt;
  std::string expression;
  for (std::size_t i = 0; i < operands.size(); ++i) {
    if (i > 0) expression += " " + std::string(sign) + " ";
    expression += operands[i];
  }
  // The steps are worked out in turn on what came before, so a "x" or "/"
  // after a "+" or "-" takes in all of it: that part is bracketed, or the
  // line would read as if only the last operand were multiplied.
  bool loose = sign == "+" || sign == "-";
  std::string rounded;  // roundings since the last sign, written after the bracket
  const json::Value& steps = json_member(entry, "steps");
  if (steps.is_array()) {
    for (const json::Value& step : steps) {
      const std::string_view act = text_of(step, "do");
      if (act == "round") {
        rounded += ", rounded";
      } else if (act == "round_up") {
        rounded += ", rounded up";
      } else if (is_arithmetic(act)) {
        const auto by = value_as_plain_text(json_member(step, "by"));
        // A step without a readable operand is left out of the line, and the steps after it are
        // still written.
        if (!by) continue;
        const std::string_view step_sign = sign_of(act);
        const bool takes_all = step_sign == "x" || step_sign == "/";
        // Brackets go in only while the last sign was "+" or "-". After "(a + b) x 2" loose is
        // false, so a following "/ 3" adds no second pair.
        if (takes_all && loose) expression = "(" + expression + ")";
        expression += rounded + " " + std::string(step_sign) + " " + *by;
        rounded.clear();
        loose = !takes_all;
      }
    }
  }
  return spaced(key.get_ref<const std::string&>()) + " = " + expression + rounded;
}

namespace {

// The words with stops as blanks, one blank between two and at each end.
std::string rounding_words(std::string_view words) {
  std::string cleaned(words);
  for (char& c : cleaned)
    if (c == ',' || c == '.') c = ' ';
  std::string text = " ";
  for (std::string_view word : white_space_words(cleaned)) {
    text += word;
    text += ' ';
  }
  if (text.size() == 1) text += ' ';
  return text;
}

// "round down", "rounded down", or a word of rounding with "down" at most
// three words after it ("round the figures down", "round all the prices
// down") and no "up" in between.
bool round_down_in(const std::string& text) {
  if (text.find(" round down") != std::string::npos || text.find(" rounded down") != std::string::npos) return true;
  static constexpr std::array<std::string_view, 3> kRounding = {"round", "rounded", "rounds"};
  const std::vector<std::string_view> words = white_space_words(text);
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (std::find(kRounding.begin(), kRounding.end(), words[i]) == kRounding.end()) continue;
    // The window reaches i + 4: in "round all the prices down", "round" is word 0 and "down" word
    // 4. An "up" ends the search for this rounding word only; a later one gets its own window.
    for (std::size_t j = i + 1; j < words.size() && j <= i + 4; ++j) {
      if (words[j] == "up") break;
      if (words[j] == "down") return true;
    }
  }
  return false;
}

}  // namespace

bool asks_to_round_down(std::string_view words) {
  return round_down_in(rounding_words(words));
}

std::optional<std::string> rounding_from_words(std::string_view words) {
  const std::string text = rounding_words(words);
  // Nothing rounds down: such words are no request to round at all.
  if (round_down_in(text)) return std::nullopt;
  // Both lists must match for "round_up"; a text that fits just one of them can still come out as
  // "round" below.
  if (contains_any_phrase(kRoundUpPhrases, text) && contains_any_phrase(kUpPhrases, text)) return "round_up";
  if (contains_any_phrase(kRoundPhrases, text)) return "round";
  return std::nullopt;
}

// Changes part.props in place and returns the spaced keys of the entries it changed. The rounding
// should be "round" or "round_up", the two parse_worked_out_steps accepts.
std::vector<std::string> add_rounding_step_to_worked_out(core::WidgetNode& part, std::string_view words,
                                                         std::string_view rounding) {
  std::vector<std::string> named;
  if (!part.props.is_object()) return named;
  const auto entries = part.props.find("worked_out");
  if (entries == part.props.end() || !entries->is_array()) return named;
  // When the words name no entry, the rounding is meant for the whole part, so every index is
  // taken.
  std::vector<std::size_t> chosen = filter_keys_with_word(*entries, words);
  if (chosen.empty())
    for (std::size_t i = 0; i < entries->size(); ++i) chosen.push_back(i);
  for (const std::size_t i : chosen) {
    json::Value& entry = (*entries)[i];
    if (!entry.is_object() || kit::equals_any(text_of(entry, "op"), kUnroundedOperations)) continue;
    std::vector<json::Value> steps;
    if (const auto old = entry.find("steps"); old != entry.end() && old->is_array())
      steps.assign(old->begin(), old->end());
    // Earlier rounding goes before the new step is added, so the new one stands last and acts on
    // the final value: round, multiply becomes multiply, round_up.
    remove_rounding_steps(steps);
    steps.push_back(json::Value{{"do", std::string(rounding)}});
    entry["steps"] = json::Value(std::move(steps));
    named.push_back(spaced(text_of(entry, "key")));
  }
  return named;
}

// A name in kWorkedOutNamePieces is enough by itself; the later tests need the words and the name
// to agree.
bool asks_for_worked_out_column(std::string_view words, std::string_view name) {
  if (kit::contains_any(name, kWorkedOutNamePieces)) return true;
  if (contains_any_phrase(kWorkOutColumnPhrases, words) && !kit::contains_any(name, kTypedColumnPieces)) return true;
  if (contains_any_phrase(kDaysAwayPhrases, words) && name.find("day") != std::string_view::npos) return true;
  // Once the words speak of the total, the name alone settles it. The leading blanks mean words
  // must come padded for a match at the start.
  if (words.find(" show the total") != std::string_view::npos || words.find(" the total in ") != std::string_view::npos)
    return name.find("total") != std::string_view::npos;
  return false;
}

}  // namespace quorvel::builder
