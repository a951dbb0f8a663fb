// The rules between a settled answer for a worked-out column and the column
// in the table: the circle check against columns planned before, the kind
// of a column whose answers stayed unsure, answers with a fixed number, the
// word rules that set an answer right, and writing the column. Also the
// column names that ask for a total or an average over the rows.

#include <algorithm>
#include <cmath>
#include <string>

#include "quorvel/builder/collections/json_filters.hpp"
#include "quorvel/builder/formulas/worked_out_columns.hpp"
#include "quorvel/builder/formulas/worked_out_rules.hpp"
#include "quorvel/builder/phrases/worked_out_answers.hpp"
#include "quorvel/builder/phrases/worked_out_words.hpp"
#include "quorvel/builder/phrases/workings_answers.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/column_finders.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/word_tests.hpp"
#include "quorvel/core/unicode.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

using kit::spaced;

// Gives the first column with that name, or null. The pointer leads into the caller's list, so it
// must not be kept across write_column, which may add to that list and move its entries.
const ColumnSpec* number_column(std::span<const ColumnSpec> columns, std::string_view key) {
  const auto it = std::find_if(columns.begin(), columns.end(), [&](const ColumnSpec& c) { return c.name == key; });
  return it == columns.end() ? nullptr : &*it;
}

// A name that is not a number column, such as a date column, "today" or "none", simply counts as
// not money, so callers need not look it up first.
bool is_money_column(std::span<const ColumnSpec> columns, std::string_view key) {
  const ColumnSpec* column = number_column(columns, key);
  return column != nullptr && column->holds == "money";
}

// A copy of the column with its kind and recipe, added to the table; the
// column joins the date or number columns for the columns after it.
void write_column(WorkedOutTable& table, const json::Value& column, std::string_view column_key, std::string kind,
                  json::Value record) {
  // The input column stays as it was; kind and recipe replace any already in the copy. The kind is
  // copied into "holds" here because it is moved away further down.
  json::Value out = column;
  out["holds"] = kind;
  out["worked"] = std::move(record);
  table.output.push_back(PlannedColumn{std::string(column_key), std::move(out)});
  // Joining one of these lists is what makes the new column usable as an operand later on. Any
  // kind other than "date" goes to the number columns.
  if (kind == "date")
    table.date_columns.emplace_back(column_key);
  else
    table.number_columns.push_back(ColumnSpec{std::string(column_key), std::move(kind)});
}

// Takes a and b as JSON values so that a fixed number can stand directly in either place. "more"
// and "steps" are written even when empty, which lets same_as compare two recipes member by
// member.
json::Value recipe(json::Value a, json::Value b, std::span<const std::string> more, std::string_view op,
                   std::span<const json::Value> steps) {
  return json::Value{{"a", std::move(a)},
                     {"b", std::move(b)},
                     {"more", json::Value(std::vector<std::string>(more.begin(), more.end()))},
                     {"op", std::string(op)},
                     {"steps", json::Value(std::vector<json::Value>(steps.begin(), steps.end()))}};
}

// The texts a planned column's recipe works from: "a" and "b" when they are
// texts, then "more", then each step's "by".
std::vector<std::string> recipe_operands(const json::Value& worked) {
  // A fixed number in a or b is no column and is skipped by the test for text.
  std::vector<std::string> operands;
  for (std::string_view key : {"a", "b"}) {
    const json::Value& operand = json_member(worked, key);
    if (operand.is_string()) operands.push_back(operand.get<std::string>());
  }
  for (const json::Value& more : json_array_elements(json_member(worked, "more")))
    if (more.is_string()) operands.push_back(more.get<std::string>());
  collect_step_by_columns(operands, {json_array_elements(json_member(worked, "steps"))});
  return operands;
}

}  // namespace

// Tells whether the operands hold both a planned column and something that column was made from.
// With profit planned as sold_for less paid, an answer from profit and paid is caught, because
// paid is in the recipe of profit; an answer from profit and hours is not. The look goes one
// recipe deep.
bool answer_in_a_circle(std::span<const std::string> operand_names, std::span<const PlannedColumn> output) {
  for (const std::string& name : operand_names) {
    const auto earlier =
        std::find_if(output.begin(), output.end(), [&](const PlannedColumn& written) { return written.key == name; });
    // A name that was never planned, or a planned column without a recipe, has nothing underneath
    // it and cannot close a circle.
    if (earlier == output.end()) continue;
    const json::Value& worked = json_member(earlier->column, "worked");
    if (worked.is_null()) continue;
    for (const std::string& operand : recipe_operands(worked))
      if (std::find(operand_names.begin(), operand_names.end(), operand) != operand_names.end()) return true;
  }
  return false;
}

// Works from the name alone, and the order decides: the date tests come first, so next_test and
// due_back are dates before the money words are tried. What matches nothing is a plain number.
std::string_view unsure_column_kind(std::string_view column_key) {
  if (column_key.size() >= 5 && (column_key.ends_with("_date") || column_key.starts_with("next_"))) return "date";
  if (column_key.find("due") != std::string_view::npos) return "date";
  return contains_any_phrase(kKindMoneyWords, column_key) ? "money" : "number";
}

// Handles answers in which a or b is the fixed-number choice. Only the outcome "written" changes
// the table; for "passed_on" and "left_out" nothing is added, not even a note, so the caller has
// to finish the column. If both are the fixed-number choice, the second part decides.
FixedNumberOutcome write_fixed_number_answer(WorkedOutTable& table, const WorkedOutReading& answer,
                                             std::string_view tool_text, std::string_view column_key,
                                             const json::Value& column) {
  const bool fixed_a = answer.a == kFixedNumberChoice;
  const bool fixed_b = answer.b == kFixedNumberChoice;
  const double n = answer.with_number;
  if (fixed_a && !fixed_b) {
    // A number in first place makes sense here only where order matters, as in 180 days allowed
    // less days_used, which is stored with a as 180. Writing the test as not greater than 0 turns
    // away NaN along with 0 and negative numbers, and isfinite turns away infinity.
    if ((answer.op != "subtract" && answer.op != "divide") || number_column(table.number_columns, answer.b) == nullptr ||
        !(n > 0) || !std::isfinite(n) || !words_mention_number(n, tool_text))
      return FixedNumberOutcome::passed_on;
    std::string kind = is_money_column(table.number_columns, answer.b) ? "money" : "number";
    write_column(table, column, column_key, std::move(kind), recipe(n, answer.b, {}, answer.op, answer.steps));
    return FixedNumberOutcome::written;
  }
  if (!fixed_b) return FixedNumberOutcome::passed_on;

  // A number that the tool's words do not bear out is not used. The test takes the number as
  // answered, before its sign is set below.
  if (!words_mention_number(n, tool_text)) return FixedNumberOutcome::left_out;
  // When the words speak of days before a date, the offset is made negative whatever sign the
  // answer had: both 3 and -3 become -3.
  const double number = answer.op == "date_plus_days" && days_offset_from_words(tool_text) ? -std::fabs(n) : n;
  const bool a_number = number_column(table.number_columns, answer.a) != nullptr;
  const bool a_money = is_money_column(table.number_columns, answer.a);
  const bool a_date =
      std::find(table.date_columns.begin(), table.date_columns.end(), answer.a) != table.date_columns.end();
  // 0 would change nothing in a sum and cannot be divided by. 1 is refused for multiply and divide
  // only, where it would merely copy the column; adding or taking away 1 is a real change.
  const bool usable = std::isfinite(number) && number != 0;
  const bool one = number == 1;
  std::string kind;
  if ((answer.op == "add" || answer.op == "subtract") && a_number && usable) {
    kind = a_money ? "money" : "number";
  } else if (answer.op == "divide" && a_number && usable && !one) {
    kind = a_money ? "money" : "number";
  } else if (answer.op == "multiply" && a_number && usable && !one) {
    // Multiplying is the one case where a column that is not money can give money: kilometres
    // times 0.88 is an amount when the name of the new column has one of the money words.
    kind = a_money || contains_any_phrase(kFixedNumberMoneyWords, column_key) ? "money" : "number";
  } else if (answer.op == "date_plus_days" && a_date && std::fabs(number) >= 1) {
    // A date has to move by at least one day either way, so an offset of 0.5 is left out.
    kind = "date";
  } else {
    return FixedNumberOutcome::left_out;
  }
  // The recipe takes the number with its sign already set, not the one from the answer.
  write_column(table, column, column_key, std::move(kind), recipe(answer.a, number, {}, answer.op, answer.steps));
  return FixedNumberOutcome::written;
}

// Changes the sum in place, in four rules whose order matters: the first and third may change the
// operation, and the fourth picks its check by the operation they leave behind. A sum that no rule
// fits stays as it was.
void set_worked_out_answer_right(WorkedOutSum& sum, std::string_view column_key,
                                 std::span<const ColumnSpec> number_columns) {
  const auto is_number = [&](std::string_view name) { return number_column(number_columns, name) != nullptr; };
  const auto holds = [&](std::string_view text, std::span<const std::string_view> words) {
    return contains_any_phrase(words, text);
  };

  // 1. What is left over is what came in less the rest.
  if (asks_take_home_or_left_over(column_key) && sum.op == "add") {
    const auto income = std::find_if(number_columns.begin(), number_columns.end(), [&](const ColumnSpec& c) {
      return c.name != column_key && asks_break_even(c.name);
    });
    if (income != number_columns.end()) {
      std::vector<std::string> rest{sum.a, sum.b};
      rest.insert(rest.end(), sum.then.begin(), sum.then.end());
      // The income column does not have to be in the answer, as it comes from the table's number
      // columns. If wages is that column and the answer adds rent, wages and food, the rest is
      // rent and food, and the sum becomes wages less rent, then food.
      std::erase_if(rest, [&](const std::string& e) { return e == income->name || e == "none" || !is_number(e); });
      rest.erase(std::unique(rest.begin(), rest.end()), rest.end());
      // With nothing left to take away there is no b, so the answer stays as it was.
      if (!rest.empty()) {
        sum.a = income->name;
        sum.b = rest.front();
        sum.then.assign(rest.begin() + 1, rest.end());
        sum.op = "subtract";
        trace_build_step("worked_out_set_right", json::Value{{"column", std::string(column_key)},
                                                             {"a", sum.a},
                                                             {"b", sum.b},
                                                             {"then", json::Value(sum.then)},
                                                             {"op", sum.op}});
      }
    }
  }

  // 2. Days since a date count from it to today; days until one, the other way.
  const bool one_today = sum.op == "days_between" && ((sum.a == "today") != (sum.b == "today"));
  // days_between counts from b to a. For a date five days ahead, the date as a and today as b give
  // 5, the other way round -5. A name with both past and future words, or with neither, gives no
  // direction and leaves the order alone.
  if (one_today) {
    const bool past = holds(column_key, kPastWords);
    const bool future = holds(column_key, kFutureWords);
    if ((future && !past && sum.a == "today") || (past && !future && sum.b == "today")) std::swap(sum.a, sum.b);
  }

  // 3. A countdown to a birthday or an anniversary counts to its next return.
  if (sum.op == "days_between" && ((sum.a == "today") != (sum.b == "today"))) {
    // The yearly word may be in either name, since a column like days_until leaves it to
    // date_of_birth to say what is counted. The countdown word has to be in the new column's own
    // name, or an age in days would be changed too.
    const std::string other = sum.a == "today" ? sum.b : sum.a;
    const std::string text = std::string(column_key) + " " + other;
    if (holds(text, kYearlyDateWords) && holds(column_key, kCountdownWords)) {
      sum.a = other;
      sum.b = "none";
      sum.op = "days_until_yearly";
    }
  }

  // 4. Checks by operation.
  if (sum.op == "add" || sum.op == "subtract") {
    // A sum of two money columns can only take further money columns, so a count such as quantity
    // is dropped from then, and so is "none".
    if (is_money_column(number_columns, sum.a) && is_money_column(number_columns, sum.b))
      std::erase_if(sum.then, [&](const std::string& e) { return !is_money_column(number_columns, e); });
  } else if (sum.op == "multiply") {
    // The reverse check: when neither the name nor a and b point to money, a price among the
    // further factors would turn an area into an amount, so it is dropped.
    if (!holds(column_key, kMoneyNameWords) && !is_money_like_column(number_columns, sum.a) &&
        !is_money_like_column(number_columns, sum.b))
      std::erase_if(sum.then, [&](const std::string& e) { return is_money_like_column(number_columns, e); });
  } else if (sum.op == "days_between") {
    // A stay from the 3rd to the 7th comes to -4 with the start as a and to 4 after the swap. A
    // name that counts as both a start and an end is left where it is.
    if (holds(sum.a, kStartWords) && is_end_date_word(sum.b) && !is_end_date_word(sum.a)) std::swap(sum.a, sum.b);
  } else if (sum.op == "years_between") {
    // Like the days, the years run from b to a, so an age needs today as a and the date of birth
    // as b.
    if (sum.b == "today" && sum.a != "today") std::swap(sum.a, sum.b);
  }
}

// Ends in one of three ways: a left-out note, a phrase for the summary, or the column written to
// the table. Only the last adds to the output, and it comes after all checks, so an early return
// leaves no half-made column behind.
void write_worked_out_column(WorkedOutTable& table, const WorkedOutSum& sum, std::span<const json::Value> steps,
                             std::string_view tool_text, std::string_view column_key, const json::Value& column) {
  const std::optional<std::string> kind =
      worked_out_result_kind(sum.op, sum.a, sum.b, table.number_columns, table.date_columns);
  // No kind means the operation does not fit these operands in this table. The return also guards
  // the use of *kind at the end.
  if (!kind) {
    end_as_left_out_column(table, column_key);
    return;
  }

  std::vector<std::string> more;
  if (sum.op == "running_total") {
    // A total carried down the rows is kept only when the tool's words ask for a running one.
    // Otherwise one figure over all rows will do, and the column becomes a phrase such as "the
    // total kilometres".
    if (!contains_any_phrase(kRunningWords, core::unicode::to_lower(tool_text))) {
      table.summary_phrases.push_back("the total " + spaced(sum.a));
      return;
    }
  } else if (sum.op == "add" || sum.op == "subtract" || sum.op == "multiply") {
    // Takes each further column once and skips a, b, the new column itself and whatever is not a
    // number column, which is how the filler "none" goes. Hours times rate with then as rate,
    // none, crew, crew keeps just crew. For other operations the list stays empty.
    for (const std::string& entry : sum.then)
      if (entry != sum.a && entry != sum.b && entry != column_key &&
          std::find(more.begin(), more.end(), entry) == more.end() && number_column(table.number_columns, entry))
        more.push_back(entry);
  }

  // Compares a planned recipe with this sum, either on a and b alone or on everything. Both must
  // be texts, so a recipe with a fixed number in a or b never matches. Further columns and steps
  // have to be in the same order to count as the same.
  const auto same_as = [&](const PlannedColumn& written, bool whole) {
    const json::Value& worked = json_member(written.column, "worked");
    const json::Value& a = json_member(worked, "a");
    const json::Value& b = json_member(worked, "b");
    if (!a.is_string() || a.get_ref<const std::string&>() != sum.a || !b.is_string() ||
        b.get_ref<const std::string&>() != sum.b)
      return false;
    if (!whole) return true;
    const json::Value& op = json_member(worked, "op");
    if (!op.is_string() || op.get_ref<const std::string&>() != sum.op) return false;
    if (collect_json_strings(json_member(worked, "more")) != more) return false;
    const std::span<const json::Value> written_steps = json_array_elements(json_member(worked, "steps"));
    // Giving both ends of both lists makes a difference in length count as a difference, so a
    // recipe with one step does not match a sum that starts with that step and goes on.
    return std::equal(written_steps.begin(), written_steps.end(), steps.begin(), steps.end(),
                      [](const json::Value& x, const json::Value& y) { return json::json_equal(x, y); });
  };
  if (std::any_of(table.output.begin(), table.output.end(), [&](const PlannedColumn& w) { return same_as(w, true); })) {
    // A full match is also a match on a and b, so this search cannot come back empty and first can
    // be used without a test.
    const auto first = std::find_if(table.output.begin(), table.output.end(),
                                    [&](const PlannedColumn& w) { return same_as(w, false); });
    table.summary_phrases.push_back("the total " + spaced(first->key));
    return;
  }
  write_column(table, column, column_key, *kind, recipe(sum.a, sum.b, more, sum.op, steps));
}

// The column stays in the table without a recipe, to be filled in by hand. Unlike write_column,
// this does not add it to the number or date columns. The column is taken by value, so removing
// "worked" does not touch the caller's copy.
void end_as_fill_in_column(WorkedOutTable& table, json::Value column, std::string_view column_key) {
  if (column.is_object()) column.erase("worked");
  table.output.push_back(PlannedColumn{std::string(column_key), std::move(column)});
  std::string note(kFillInColumnNote);
  // The note text must contain "{}": without it find gives npos and replace throws. The same holds
  // for the left-out note below.
  note.replace(note.find("{}"), 2, spaced(column_key));
  table.notes.push_back(std::move(note));
}

// Adds only the note; nothing goes into the output, so the column is missing from the table.
void end_as_left_out_column(WorkedOutTable& table, std::string_view column_key) {
  std::string note(kLeftOutColumnNote);
  note.replace(note.find("{}"), 2, spaced(column_key));
  table.notes.push_back(std::move(note));
}

// "_by_" anywhere in the name is enough, as in cost_by_month, while "_per_" counts only after a
// leading "total". This keeps a rate worked out in each row, such as litres_per_100_km, from
// matching on "_per_" alone.
bool is_summary_key(std::string_view key) {
  if (key.find("_by_") != std::string_view::npos) return true;
  if (key.find("_per_") != std::string_view::npos && key.starts_with("total")) return true;
  return std::any_of(kSummaryKeyStarts.begin(), kSummaryKeyStarts.end(),
                     [&](std::string_view start) { return key.starts_with(start); });
}

std::vector<std::string> summary_phrases_of(std::string_view key, std::span<const ColumnSpec> number_columns) {
  std::vector<std::string> phrases;
  // The text needs a variable of its own, because rest below is a view into it.
  const std::string words = spaced(key);
  for (const auto& [phrase, label] : kSummaryPhrases) {
    if (!std::string_view(words).starts_with(phrase)) continue;
    // What follows the phrase has to be exactly one number column's name. If "total " is a phrase,
    // "total of hours" leaves "of hours", then "hours", and gives a result only when there is such
    // a column. A name that fits no column adds nothing.
    std::string_view rest = std::string_view(words).substr(phrase.size());
    while (rest.starts_with("of ")) rest.remove_prefix(3);
    rest = core::unicode::trim(rest);
    for (const ColumnSpec& column : number_columns) {
      if (spaced(column.name) != rest) continue;
      phrases.push_back(std::string(label) + " " + std::string(rest));
      break;
    }
  }
  return phrases;
}

// Makes the same call that sample_value uses for stored recipes, so an answer and a planned column
// are worked out alike. No value comes back when the answer cannot be worked out on these samples.
std::optional<double> evaluate_worked_out_answer(const core::json::Value& answer,
                                                 std::span<const std::pair<std::string, double>> samples) {
  return parse_worked_out_steps(answer, samples);
}

bool same_worked_out_answer(const core::json::Value& first, const core::json::Value& second) {
  return read_worked_out_record(first, second);
}

core::json::Value drop_money_multiplications(const core::json::Value& answer, std::string_view name,
                                             std::span<const ColumnSpec> columns) {
  return mentions_money_word(answer, name, columns);
}

}  // namespace quorvel::builder
