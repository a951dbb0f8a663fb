// Asking the model about one worked-out column up to three times, and
// reading the answer it settles on. One answer is not trusted: the same
// question goes again with the columns listed the other way round, and an
// answer stands once two asks agree on its recipe or on its value over the
// sample row.

#include <algorithm>
#include <cmath>
#include <string>

#include "formula_kit.hpp"
#include "quorvel/builder/decisions/model_access.hpp"
#include "quorvel/builder/formulas/worked_out_rules.hpp"
#include "quorvel/builder/phrases/worked_out_answers.hpp"
#include "quorvel/builder/phrases/worked_out_words.hpp"
#include "quorvel/builder/phrases/workings_answers.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/decision_traces.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/word_tests.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

// The same figure goes with each of the up to three asks about a column.
constexpr std::uint32_t kWorkedOutTokens = 160;
// A share of the larger value, not a fixed distance; worked_out_answers_agree shows how it is
// applied.
constexpr double kSameValue = 1e-6;

// Used for an answer's main op and for the "do" of each step. Only an answer whose main op passes
// here keeps its steps.
bool is_arithmetic(std::string_view op) {
  return op == "add" || op == "subtract" || op == "multiply" || op == "divide";
}

bool is_yearly(const json::Value& answer) {
  const std::string_view op = kit::text_of(answer, "op");
  return op == "days_until_yearly" || op == "next_yearly";
}

// An empty list is written out as "(none)", so its line in the prompt is not left blank after the
// colon.
std::string joined_or_none(std::span<const std::string> keys) {
  if (keys.empty()) return "(none)";
  std::string out;
  for (const std::string& key : keys) {
    if (!out.empty()) out += ", ";
    out += key;
  }
  return out;
}

// Copies the names in table order, giving the asks a list they can reverse or turn without
// touching the table.
std::vector<std::string> keys_of(std::span<const ColumnSpec> columns) {
  std::vector<std::string> keys;
  for (const ColumnSpec& column : columns) keys.push_back(column.name);
  return keys;
}

// The third ask lists the columns in yet another order: with at most two
// number columns the date line comes first, otherwise the number columns
// are turned by one place.
std::string third_user_text(std::string_view tool_text, std::string_view column_key,
                            std::vector<std::string> number_keys, std::span<const std::string> date_keys) {
  // Turning two columns by one place gives the same list as reversing them: a, b becomes b, a,
  // which the second ask has already used. So here the numbers keep their first order and the date
  // line moves up instead.
  if (number_keys.size() <= 2)
    return "The tool: " + std::string(tool_text) + "\nWork out: " + std::string(column_key) +
           "\nDATE COLUMNS: " + joined_or_none(date_keys) + "\nNUMBER COLUMNS: " + joined_or_none(number_keys);
  // With three columns a, b, c the second ask had c, b, a and this one gets b, c, a. The return
  // above guarantees at least three entries, so begin() + 1 is in range, and the list is the
  // function's own copy.
  std::rotate(number_keys.begin(), number_keys.begin() + 1, number_keys.end());
  return worked_out_prompt_input(tool_text, column_key, number_keys,
                                 std::vector<std::string>(date_keys.begin(), date_keys.end()));
}

}  // namespace

// Compares by recipe first and by value second, so two differently written sums still agree when
// they come to the same figure over the sample row.
bool worked_out_answers_agree(const json::Value& x, const json::Value& y,
                              std::span<const std::pair<std::string, double>> sample_row) {
  if (read_worked_out_record(x, y)) return true;
  const auto vx = parse_worked_out_steps(x, sample_row);
  const auto vy = parse_worked_out_steps(y, sample_row);
  // An answer that has no value over the row agrees with nothing on this route, not even with
  // another that has none.
  if (!vx || !vy) return false;
  const double difference = std::fabs(*vx - *vy);
  // The 1.0 keeps the bound from shrinking to nothing near zero. Values 250000 and 250000.2 agree
  // (0.2 is within 0.25), 3 and 3.00001 do not (0.00001 is more than about 0.000003), and 0 and
  // 0.0000005 agree thanks to the floor. A NaN value makes the comparison false.
  return difference <= std::max({std::fabs(*vx), std::fabs(*vy), 1.0}) * kSameValue;
}

// Gives nullopt only when the first ask has no answer; a later ask that fails leaves what is known
// so far. Until two answers differ, settled keeps its default. The arguments are references and
// views used across several waits, so they must stay alive and unchanged until the end.
boost::asio::awaitable<std::optional<WorkedOutAsks>> ask_worked_out_column(ModelAccess& engine,
                                                                           const WorkedOutRequest& request,
                                                                           std::string_view tool_text,
                                                                           std::string_view column_key,
                                                                           const WorkedOutTable& table) {
  // Returns the ask without awaiting it, so the string passed in has to be a named one that lives
  // until the co_await.
  const auto ask = [&](const std::string& user_text) {
    return engine.ask_model_json(worked_out_column_prompt(), user_text, "worked_out_column", request.schema,
                                 kWorkedOutTokens);
  };
  // Each answer goes through this before it is compared or stored, so agreement is judged on the
  // same form the caller receives.
  const auto repair = [&](const json::Value& answer) {
    return mentions_money_word(answer, column_key, table.number_columns);
  };
  const auto agree = [&](const json::Value& x, const json::Value& y) {
    return worked_out_answers_agree(x, y, request.sample_row);
  };

  auto first_task = ask(request.user_text);
  auto first_answer = co_await std::move(first_task);
  if (!first_answer) co_return std::nullopt;
  WorkedOutAsks asks;
  const json::Value first = repair(*first_answer);
  // The first answer is the choice from the start; the steps below replace it only when another
  // one wins.
  asks.chosen = first;
  // With one column in all there is no other order to list, so a second ask could not differ.
  if (table.number_columns.size() + table.date_columns.size() <= 1) co_return asks;

  std::vector<std::string> numbers = keys_of(table.number_columns);
  std::vector<std::string> reversed_numbers(numbers.rbegin(), numbers.rend());
  std::vector<std::string> reversed_dates(table.date_columns.rbegin(), table.date_columns.rend());
  // The ask starts when awaited: its text must outlive this statement.
  const std::string second_text = worked_out_prompt_input(tool_text, column_key, reversed_numbers, reversed_dates);
  // The columns the other way round may read just as they did (one number
  // column and one date column): the same question would get the same answer.
  if (second_text == request.user_text) co_return asks;
  auto second_task = ask(second_text);
  auto second_answer = co_await std::move(second_task);
  if (!second_answer) co_return asks;
  const json::Value second = repair(*second_answer);
  // Two answers that agree end the matter after two asks, with the first one kept.
  if (agree(first, second)) co_return asks;

  // From here the answers differ. Both are stored at once, so a third ask that fails hands the
  // caller an unsettled result with two candidates.
  asks.settled = false;
  asks.candidates = {first, second};
  const std::string lowered = std::string(column_key) + " " + core::unicode::to_lower(tool_text);
  // A tie-break that saves the third ask, tried only when exactly one of the two answers is yearly
  // and the words point that way.
  if (contains_any_phrase(kYearlyTieWords, lowered) && is_yearly(first) != is_yearly(second)) {
    const bool day = column_key.find("day") != std::string_view::npos;
    const bool until = kit::text_of(first, "op") == "days_until_yearly" ||
                       kit::text_of(second, "op") == "days_until_yearly";
    // As only one answer is yearly, "until" tells which yearly op it has. It wins if the column's
    // key fits: "days_left" goes with days_until_yearly, "next_service" with next_yearly.
    // Otherwise the third ask decides.
    if (day == until) {
      asks.chosen = is_yearly(second) ? second : first;
      asks.settled = true;
      co_return asks;
    }
  }

  const std::string third_text = third_user_text(tool_text, column_key, numbers, table.date_columns);
  auto third_task = ask(third_text);
  auto third_answer = co_await std::move(third_task);
  if (!third_answer) co_return asks;
  const json::Value third = repair(*third_answer);
  // The first answer is already chosen, so agreeing with it only needs the flag; agreeing with the
  // second must also swap the choice.
  if (agree(third, first)) {
    asks.settled = true;
  } else if (agree(third, second)) {
    asks.chosen = second;
    asks.settled = true;
  }
  // Added whether or not the third ask settled it, so candidates may hold three answers even when
  // settled is true.
  asks.candidates.push_back(third);
  co_return asks;
}

// Turns the model's answer into checked parts. A step that cannot be accepted clears steps_stand,
// and the planner then drops this answer for the row-sum route.
WorkedOutReading read_worked_out_answer(const json::Value& answer, std::string_view column_key,
                                        std::string_view tool_text, std::span<const ColumnSpec> number_columns) {
  WorkedOutReading reading;
  reading.a = std::string(kit::text_of(answer, "a"));
  reading.b = std::string(kit::text_of(answer, "b"));
  reading.op = std::string(kit::text_of(answer, "op"));
  const json::Value& with_number = json_member(answer, "with_number");
  reading.with_number = with_number.is_number() ? with_number.get<double>() : 0.0;
  const json::Value& steps = json_member(answer, "steps");
  const std::span<const json::Value> answer_steps = json_array_elements(steps);

  const std::string lowered = core::unicode::to_lower(tool_text);
  const bool percent_words = contains_any_phrase(kPercentWords, lowered);
  const auto is_number_column = [&](std::string_view key) {
    return std::any_of(number_columns.begin(), number_columns.end(),
                       [&](const ColumnSpec& column) { return column.name == key; });
  };
  for (const json::Value& step : answer_steps) {
    const std::string act(kit::text_of(step, "do"));
    const std::string_view by = kit::text_of(step, "by");
    const json::Value& number_value = json_member(step, "number");
    const double number = number_value.is_number() ? number_value.get<double>() : 0.0;
    if (is_arithmetic(act)) {
      // A step may use another number column but not the one being worked out, which would then
      // depend on itself.
      if (by != column_key && is_number_column(by)) {
        reading.steps.push_back(json::Value{{"do", act}, {"by", std::string(by)}});
        continue;
      }
      // A fixed number must occur in the person's words, so an invented one is refused. The
      // exception is 100 or 0.01 when percent words occur: "12 percent of the price" needs a
      // division by 100 that nobody writes down.
      const bool given = words_mention_number(number, tool_text) ||
                         (percent_words && (std::fabs(number - 100) <= 1e-9 || std::fabs(number - 0.01) <= 1e-9));
      const bool one_matters = act == "multiply" || act == "divide";
      // Zero is refused for all four acts, and 1 for multiply and divide, where it changes
      // nothing. Adding 1 is accepted if the words mention it.
      if (by == kFixedNumberChoice && number != 0 && std::isfinite(number) && given &&
          !(one_matters && std::fabs(number - 1) <= 1e-9)) {
        reading.steps.push_back(json::Value{{"do", act}, {"by", number}});
        continue;
      }
      // The loop goes on, so the trace still shows the steps that were accepted, but one refused
      // step is enough to fail the list.
      reading.steps_stand = false;
    } else if (act == "round" || act == "round_up") {
      // Rounding takes no operand, so any "by" or "number" sent with it is dropped.
      reading.steps.push_back(json::Value{{"do", act}});
    } else {
      reading.steps_stand = false;
    }
  }
  // Steps count only after arithmetic. For an op such as next_yearly they are thrown away and the
  // flag is set back, so a bad step there does not cost the column its answer.
  if (!is_arithmetic(reading.op)) {
    reading.steps.clear();
    reading.steps_stand = true;
  }

  trace_build_step("worked_out", json::Value{{"column", std::string(column_key)},
                                             {"a", reading.a},
                                             {"b", reading.b},
                                             {"op", reading.op},
                                             {"with_number", reading.with_number},
                                             {"steps", json::Value(reading.steps)},
                                             {"steps_stand", reading.steps_stand}});

  // Names are gathered from the raw answer, refused and cleared steps included, because the
  // planner's check for columns that work each other out in a circle looks at everything the
  // answer mentions.
  for (std::string_view key : {"a", "b"}) {
    const json::Value& operand = json_member(answer, key);
    if (operand.is_string()) reading.operand_names.push_back(operand.get<std::string>());
  }
  for (const json::Value& then : json_array_elements(json_member(answer, "then")))
    if (then.is_string()) reading.operand_names.push_back(then.get<std::string>());
  for (const json::Value& step : answer_steps) {
    const json::Value& by = json_member(step, "by");
    if (by.is_string()) reading.operand_names.push_back(by.get<std::string>());
  }
  return reading;
}

std::string_view row_sum_fallback_kind(std::string_view column_key) {
  return contains_any_phrase(kKindMoneyWords, column_key) ? "money" : "number";
}

// Adds the column to the table either with its recipe or, without one, as a column the person
// fills in.
void take_up_row_sum(WorkedOutTable& table, json::Value column, std::string_view column_key,
                     std::optional<json::Value> recipe) {
  const json::Value& holds = json_member(column, "holds");
  // Done in both cases, so later columns can use this one even if the person fills it in. It must
  // come before the lines below: "holds" refers into the column, which they change and move away.
  table.number_columns.push_back(
      ColumnSpec{std::string(column_key), holds.is_string() ? holds.get<std::string>() : std::string("number")});
  if (recipe) {
    column["worked"] = std::move(*recipe);
    table.output.push_back(PlannedColumn{std::string(column_key), std::move(column)});
    return;
  }
  end_as_fill_in_column(table, std::move(column), column_key);
}

}  // namespace quorvel::builder
