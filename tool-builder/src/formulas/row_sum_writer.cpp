// The fall-back for a worked-out column the structured asks could not
// settle: the model writes the column's sum as plain arithmetic on one line.
// A line is kept only when two lines written independently give the same
// value on the sample row, every number in it is accounted for by the tool's
// words, and it reads left to right as a recipe.

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "formula_kit.hpp"
#include "quorvel/builder/decisions/model_access.hpp"
#include "quorvel/builder/formulas/worked_out_columns.hpp"
#include "quorvel/builder/phrases/workings_answers.hpp"
#include "quorvel/builder/recipes/row_sum_records.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/row_sums.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

// The reply is one short JSON object, so the token cap is small; a longer prompt answer format
// would need a higher cap.
constexpr std::uint32_t kRowSumTokens = 60;

// The labels "The tool:", "Work out:" and "NUMBER COLUMNS:" are the ones write_row_sum puts in its
// texts, and "sum" is the member its schema asks for. The word none is matched there too, in
// either case, so a change of wording here has to be made in both places.
constexpr std::string_view kRowSumPrompt =
    "A table in a tool has a column that is worked out in each row from the other columns of the same row. Write "
    "the sum for it on ONE line, as ordinary arithmetic. You get what the tool is for, the column to work out and "
    "the NUMBER COLUMNS of the same row that it can use. Reply with JSON only: {\"sum\": the sum}.\n"
    "\n"
    "How to write it:\n"
    "- Use the column names exactly as listed, numbers, the signs x / + - with a space on each side, and brackets "
    "where they are needed, as in (price - discount) x quantity.\n"
    "- A percentage is written as a number: 10 percent of something is x 0.1, ten percent taken off is x 0.9, and "
    "ten percent put on top is x 1.1.\n"
    "- End with \", rounded up\" when only whole ones make sense (whole steps, whole tins, whole boxes), or with "
    "\", rounded\" for the nearest whole one.\n"
    "- Use only numbers the tool's words give or that everyone knows (100 for a percentage, 1000 for millimetres to "
    "metres, 60 for minutes). When the person sets a rate or a price themselves it is one of the NUMBER COLUMNS: use "
    "the column, not a number.\n"
    "- When a column that is already worked out holds part of the answer, use that column.\n"
    "- When the column cannot be worked out from these columns, the sum is none.\n"
    "\n"
    "Examples.\n"
    "\n"
    "The tool: The size of my roof and the millimetres of rain, to know the litres that run into the tanks.\n"
    "Work out: litres_collected\n"
    "NUMBER COLUMNS: roof_size_m2, rain_mm\n"
    "{\"sum\":\"roof_size_m2 x rain_mm\"}\n"
    "\n"
    "The tool: Payments from my clients: the GST in each, the income tax I put aside at a rate I set, and what is "
    "really mine.\n"
    "Work out: gst_amount\n"
    "NUMBER COLUMNS: payment, tax_rate\n"
    "{\"sum\":\"payment / 11\"}\n"
    "\n"
    "The tool: Payments from my clients: the GST in each, the income tax I put aside at a rate I set, and what is "
    "really mine.\n"
    "Work out: tax_amount\n"
    "NUMBER COLUMNS: payment, tax_rate, gst_amount\n"
    "{\"sum\":\"(payment - gst_amount) x tax_rate / 100\"}\n"
    "\n"
    "The tool: Payments from my clients: the GST in each, the income tax I put aside at a rate I set, and what is "
    "really mine.\n"
    "Work out: net_amount\n"
    "NUMBER COLUMNS: payment, tax_rate, gst_amount, tax_amount\n"
    "{\"sum\":\"payment - gst_amount - tax_amount\"}\n"
    "\n"
    "The tool: My sales by the kilo at the weekly market, and what is left after the market's 12 percent cut.\n"
    "Work out: left_after_cut\n"
    "NUMBER COLUMNS: kilos, price_per_kilo, takings\n"
    "{\"sum\":\"takings x 0.88\"}\n"
    "\n"
    "The tool: The steps up to a deck, none of them more than 175 high.\n"
    "Work out: steps_needed\n"
    "NUMBER COLUMNS: height_mm\n"
    "{\"sum\":\"height_mm / 175, rounded up\"}\n"
    "\n"
    "The tool: The books I have read, with the title, the author and the pages.\n"
    "Work out: enjoyment\n"
    "NUMBER COLUMNS: pages\n"
    "{\"sum\":\"none\"}";

// Works out the candidate on the sample row and then applies its rounding, so that two lines which
// differ in rounding can differ in value. The 1e-9 taken off before rounding up absorbs
// floating-point noise: 3.0000000000000004 gives 3, not 4, while 3.2 still gives 4. A sum that
// cannot be worked out on the row has no value.
std::optional<double> candidate_value(const CheckedRowSum& sum, std::span<const std::pair<std::string, double>> row) {
  std::optional<double> value = eval_row_sum(sum.sum, row);
  if (!value) return std::nullopt;
  if (sum.rounding == "round_up") return std::ceil(*value - 1e-9);
  if (sum.rounding == "round") return std::round(*value);
  return value;
}

// The tolerance is one millionth of the larger value, but at least one millionth outright, so
// values near zero can still agree. 2000000 and 2000001 agree (difference 1, allowed about 2),
// while 5 and 5.001 do not. A missing, infinite or NaN value agrees with nothing, not even with
// another like it.
bool values_agree(std::optional<double> x, std::optional<double> y) {
  if (!x || !y || !std::isfinite(*x) || !std::isfinite(*y)) return false;
  return std::fabs(*x - *y) <= std::max({std::fabs(*x), std::fabs(*y), 1.0}) * 1e-6;
}

// The recipe of a candidate whose numbers the tool's words account for.
std::optional<json::Value> kept_record(const CheckedRowSum& sum, std::string_view tool_text) {
  // A single number that is zero or that mentions_gst turns down drops the whole candidate. When
  // the loop gets no numbers at all, the sum goes straight on to its record.
  for (double number : row_sum_columns(sum.sum))
    if (number == 0 || !mentions_gst(number, tool_text)) return std::nullopt;
  return sum_to_worked_out_record(sum);
}

}  // namespace

std::string_view row_sum_prompt() {
  return kRowSumPrompt;
}

// Asks for the line up to three times and keeps the recipe of the first pair of lines whose values
// agree. Empty comes back when there is no column to use, an ask gives no answer, no pair agrees
// or neither line of the agreeing pair gives a recipe. The views and spans are read after the
// awaits, so the caller's data must live until the coroutine has finished.
boost::asio::awaitable<std::optional<json::Value>> write_row_sum(ModelAccess& engine, std::string_view tool_text,
                                                                 std::string_view column_key,
                                                                 std::span<const ColumnSpec> number_columns,
                                                                 std::span<const std::pair<std::string, double>>
                                                                     sample_row) {
  std::vector<std::string> allowed;
  // The column being worked out is left out, so it is not offered as an input to its own sum.
  for (const ColumnSpec& column : number_columns)
    if (column.name != column_key) allowed.push_back(column.name);
  if (allowed.empty()) co_return std::nullopt;
  const std::vector<std::string> reversed(allowed.rbegin(), allowed.rend());
  const std::string tool(tool_text);
  const std::string key(column_key);
  // All three texts hold the same facts in a different order: columns as given, columns reversed,
  // and columns put before the tool. The differing order is what makes agreement between two
  // answers worth something.
  const std::string texts[3] = {
      "The tool: " + tool + "\nWork out: " + key + "\nNUMBER COLUMNS: " + formula_kit::joined(allowed),
      "The tool: " + tool + "\nWork out: " + key + "\nNUMBER COLUMNS: " + formula_kit::joined(reversed),
      "NUMBER COLUMNS: " + formula_kit::joined(allowed) + "\nThe tool: " + tool + "\nWork out: " + key,
  };
  const json::Value schema{{"type", "object"},
                           {"properties", {{"sum", {{"type", "string"}}}}},
                           {"required", json::Value::array({"sum"})},
                           {"additionalProperties", false}};

  // Kept for the trace alone. A skipped attempt adds an empty line, so that a line's position
  // stays the number of its attempt.
  json::Value lines = json::Value::array();
  std::optional<CheckedRowSum> candidates[3];
  std::optional<double> values[3];
  for (int attempt = 0; attempt < 3; ++attempt) {
    // With one column the reversed list equals the plain one, and the second text would repeat the
    // first word for word. It is skipped, and the third text then gives the second opinion.
    if (attempt == 1 && allowed.size() < 2) {
      lines.push_back("");
      continue;
    }
    // The third ask settles a disagreement or stands in for a line that gave no candidate, so it
    // is saved when the first two already agree.
    if (attempt == 2 && candidates[0] && candidates[1] && values_agree(values[0], values[1])) break;
    auto task = engine.ask_model_json(kRowSumPrompt, texts[attempt], "sum_on_one_line", schema, kRowSumTokens);
    auto answer = co_await std::move(task);
    if (!answer) co_return std::nullopt;
    // An answer of the wrong shape becomes an empty line: it costs this attempt but does not end
    // the others.
    const json::Value* sum =
        answer->is_object() && answer->contains("sum") && (*answer)["sum"].is_string() ? &(*answer)["sum"] : nullptr;
    const std::string line(sum != nullptr ? core::unicode::trim(sum->get_ref<const std::string&>()) : "");
    lines.push_back(line);
    if (line.empty() || core::unicode::to_lower(line) == "none") continue;
    auto parsed = parse_row_sum(line, allowed, column_key);
    if (!parsed) continue;
    // The value has to be worked out before the next line moves the parsed sum away.
    values[attempt] = candidate_value(*parsed, sample_row);
    candidates[attempt] = std::move(*parsed);
  }

  std::vector<int> present;
  for (int i = 0; i < 3; ++i)
    if (candidates[i]) present.push_back(i);
  bool agree = false;
  std::optional<json::Value> kept;
  // Pairs are tried in the order 0-1, 0-2, 1-2, and the first that agrees ends the search. With
  // values 12, 15 and 12 the first and third lines agree, and the first one is tried for the
  // recipe.
  for (std::size_t x = 0; x < present.size() && !agree; ++x) {
    for (std::size_t y = x + 1; y < present.size() && !agree; ++y) {
      if (!values_agree(values[present[x]], values[present[y]])) continue;
      agree = true;
      kept = kept_record(*candidates[present[x]], tool_text);
      // Lines with the same value can hold different numbers: takings x 0.88 and takings - takings
      // x 0.12 both give 88 for 100. So the second line gets its chance when the first is turned
      // down. If both fail, no further pair is tried.
      if (!kept) kept = kept_record(*candidates[present[y]], tool_text);
    }
  }
  // Written whether or not a recipe was kept: agree true beside a null kept tells that the values
  // matched but neither line passed kept_record.
  trace_build_step("sum_on_one_line", json::Value{{"column", key},
                                                  {"lines", lines},
                                                  {"agree", agree},
                                                  {"kept", kept ? *kept : json::Value()}});
  co_return kept;
}

}  // namespace quorvel::builder
