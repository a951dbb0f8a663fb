// The question put to the model for one worked-out column: what it may
// choose from, the sample row its answers are compared on, the schema of the
// answer and the instructions with their worked examples. Also the moves of a
// recipe between its stored, planned and answer forms.

#include "quorvel/builder/formulas/worked_out_columns.hpp"

#include <cstddef>
#include <string>

#include "quorvel/builder/phrases/worked_out_answers.hpp"
#include "quorvel/builder/words/decision_traces.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/sheet_forms.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

// The field names and choice words in this text have to agree with the code below: the six fields
// with request_schema, and "none", "today" and the fixed-number words with the lists that
// build_worked_out_request fills. A word changed on one side alone would have the instructions ask
// for a value that the schema does not allow. The example answers show the full reply shape, so a
// new required field belongs in each of them too.
constexpr std::string_view kWorkedOutColumnPrompt =
    "A table in a tool has a column that is worked out in each row from two of its other columns. You get what the "
    "tool is for, the column to work out, the NUMBER COLUMNS and the DATE COLUMNS it can be worked out from. Reply "
    "with JSON only.\n"
    "\n"
    "The fields:\n"
    "- a and b are the two columns the value comes from, and op says how.\n"
    "- then lists further NUMBER COLUMNS in the same sum, only for add (they are added too), subtract (they are "
    "taken away too) and multiply (they are multiplied too). It is empty unless a and b alone cannot give the "
    "column: hours times rate needs nothing more.\n"
    "\n"
    "The operations:\n"
    "- multiply, add, subtract and divide take two NUMBER COLUMNS. For subtract and divide, a comes first.\n"
    "- days_between is the days from date b to date a (a is the later one), with \"today\" for today's date. Days "
    "until a due date: a is the due date and b is \"today\". Days since something, or an age in days: a is "
    "\"today\" and b is that date.\n"
    "- date_plus_days is the date b days after date a: a is a DATE COLUMN and b a NUMBER COLUMN of days.\n"
    "- running_total is the total of a so far, carried down the rows, with b \"none\".\n"
    "- running_balance is what is left so far: a (what came in) less b (what went out), carried down the rows.\n"
    "- days_until_yearly is the days from today until a yearly date (a birthday, an anniversary, a renewal) next "
    "comes round, with b \"none\".\n"
    "- next_yearly is the date that day next comes round, this year or next, with b \"none\".\n"
    "- years_between is whole years from date b to date a (an age, years of service). An age now is a \"today\" "
    "and b the date of birth.\n"
    "\n"
    "Steps:\n"
    "- steps are what is done next to what a and b came to, in order, when one operation is not enough. Each step "
    "is {\"do\": multiply, divide, add or subtract, \"by\": a NUMBER COLUMN or \"a fixed number\", \"number\": that "
    "fixed number or 0}, or {\"do\": \"round_up\", \"by\": \"none\", \"number\": 0} to round up to a whole one "
    "(whole tiles, whole boxes), or \"round\" to the nearest whole one.\n"
    "- Ten percent on top is multiply by the fixed number 1.1. A column worked out per hundred (litres per 100 km "
    "from the litres and the kilometres) is then multiply by the fixed number 100; an amount worked out from a "
    "column given per hundred (the litres from the kilometres and the litres per 100 km) is then divide by the "
    "fixed number 100. steps are empty when a and b are the whole sum.\n"
    "- When a column that is already worked out holds part of the answer (the litres needed, the tiles needed), the "
    "answer starts from that column and does not work its sum out again.\n"
    "\n"
    "Fixed numbers:\n"
    "- When the sum uses a number that is the same in every row and the tool's words give it (88 cents a "
    "kilometre, 10 percent, every 90 days), b is \"a fixed number\" and with_number is that number (0.88, 0.1, 90). "
    "This works with multiply, add, subtract, divide and date_plus_days.\n"
    "- When the fixed number comes first in a subtract or a divide (180 days allowed less the days used), a is \"a "
    "fixed number\" and b is the column.\n"
    "- For date_plus_days a date before the other date is a negative number: three days before is -3.\n"
    "- Otherwise with_number is 0, and a fixed number the tool's words do not give is never used.\n"
    "\n"
    "Examples.\n"
    "\n"
    "The tool: Cleaning jobs I do and what each one comes to.\n"
    "Work out: charge\n"
    "NUMBER COLUMNS: hours, hourly_rate\n"
    "DATE COLUMNS: date\n"
    "{\"a\":\"hours\",\"b\":\"hourly_rate\",\"op\":\"multiply\",\"then\":[],\"with_number\":0,\"steps\":[]}\n"
    "\n"
    "The tool: Goods I buy and sell again at the market, and what I clear after the stall fee.\n"
    "Work out: profit\n"
    "NUMBER COLUMNS: paid, sold_for, stall_fee\n"
    "DATE COLUMNS: (none)\n"
    "{\"a\":\"sold_for\",\"b\":\"paid\",\"op\":\"subtract\",\"then\":[\"stall_fee\"],\"with_number\":0,\"steps\":[]}\n"
    "\n"
    "The tool: A fuel log for my car.\n"
    "Work out: litres_per_100_km\n"
    "NUMBER COLUMNS: litres, kilometres\n"
    "DATE COLUMNS: date\n"
    "{\"a\":\"litres\",\"b\":\"kilometres\",\"op\":\"divide\",\"then\":[],\"with_number\":0,\"steps\":"
    "[{\"do\":\"multiply\",\"by\":\"a fixed number\",\"number\":100}]}\n"
    "\n"
    "The tool: The smoke alarms in the house and when each is next due a test.\n"
    "Work out: next_test\n"
    "NUMBER COLUMNS: days_between_tests\n"
    "DATE COLUMNS: last_tested\n"
    "{\"a\":\"last_tested\",\"b\":\"days_between_tests\",\"op\":\"date_plus_days\",\"then\":[],\"with_number\":0,"
    "\"steps\":[]}\n"
    "\n"
    "The tool: Library books I have on loan and the time left on each.\n"
    "Work out: days_left\n"
    "NUMBER COLUMNS: renewals\n"
    "DATE COLUMNS: borrowed, due_back\n"
    "{\"a\":\"due_back\",\"b\":\"today\",\"op\":\"days_between\",\"then\":[],\"with_number\":0,\"steps\":[]}\n"
    "\n"
    "The tool: A bar tab: the money paid in, the drinks taken, and what is left.\n"
    "Work out: balance\n"
    "NUMBER COLUMNS: paid_in, spent\n"
    "DATE COLUMNS: date\n"
    "{\"a\":\"paid_in\",\"b\":\"spent\",\"op\":\"running_balance\",\"then\":[],\"with_number\":0,\"steps\":[]}\n"
    "\n"
    "The tool: The kilometres I run this year, adding up as I go.\n"
    "Work out: total_so_far\n"
    "NUMBER COLUMNS: kilometres\n"
    "DATE COLUMNS: date\n"
    "{\"a\":\"kilometres\",\"b\":\"none\",\"op\":\"running_total\",\"then\":[],\"with_number\":0,\"steps\":[]}\n"
    "\n"
    "The tool: Guests at the lodge and the nights each one stayed.\n"
    "Work out: nights\n"
    "NUMBER COLUMNS: people\n"
    "DATE COLUMNS: arrived, left\n"
    "{\"a\":\"left\",\"b\":\"arrived\",\"op\":\"days_between\",\"then\":[],\"with_number\":0,\"steps\":[]}\n"
    "\n"
    "The tool: Work trips I claim at 88 cents a kilometre.\n"
    "Work out: claim\n"
    "NUMBER COLUMNS: kilometres\n"
    "DATE COLUMNS: date\n"
    "{\"a\":\"kilometres\",\"b\":\"a fixed number\",\"op\":\"multiply\",\"then\":[],\"with_number\":0.88,"
    "\"steps\":[]}\n"
    "\n"
    "The tool: Fire extinguishers, each due a check 180 days after the last one.\n"
    "Work out: next_check\n"
    "NUMBER COLUMNS: (none)\n"
    "DATE COLUMNS: last_checked\n"
    "{\"a\":\"last_checked\",\"b\":\"a fixed number\",\"op\":\"date_plus_days\",\"then\":[],\"with_number\":180,"
    "\"steps\":[]}\n"
    "\n"
    "The tool: Floor tiles for each room from its length and width and the tile size, with ten percent on top.\n"
    "Work out: tiles_needed\n"
    "NUMBER COLUMNS: length, width, tile_length, tile_width\n"
    "DATE COLUMNS: (none)\n"
    "{\"a\":\"length\",\"b\":\"width\",\"op\":\"multiply\",\"then\":[],\"with_number\":0,\"steps\":[{\"do\":"
    "\"divide\",\"by\":\"tile_length\",\"number\":0},{\"do\":\"divide\",\"by\":\"tile_width\",\"number\":0},{\"do\":"
    "\"multiply\",\"by\":\"a fixed number\",\"number\":1.1},{\"do\":\"round_up\",\"by\":\"none\",\"number\":0}]}\n"
    "\n"
    "The tool: Paint for each room: the wall area, the coats, how far a litre goes, the litres needed and the tins "
    "to buy.\n"
    "Work out: tins_needed\n"
    "NUMBER COLUMNS: wall_area, coats, square_metres_per_litre, litres_needed, litres_per_tin\n"
    "DATE COLUMNS: (none)\n"
    "{\"a\":\"litres_needed\",\"b\":\"litres_per_tin\",\"op\":\"divide\",\"then\":[],\"with_number\":0,\"steps\":"
    "[{\"do\":\"round_up\",\"by\":\"none\",\"number\":0}]}\n"
    "\n"
    "The tool: Fuel for a trip from the kilometres, the litres per hundred kilometres and the price.\n"
    "Work out: litres\n"
    "NUMBER COLUMNS: kilometres, litres_per_100, price_per_litre\n"
    "DATE COLUMNS: (none)\n"
    "{\"a\":\"kilometres\",\"b\":\"litres_per_100\",\"op\":\"multiply\",\"then\":[],\"with_number\":0,\"steps\":"
    "[{\"do\":\"divide\",\"by\":\"a fixed number\",\"number\":100}]}\n"
    "\n"
    "The tool: My grandchildren's birthdays and the days until each one.\n"
    "Work out: days_until\n"
    "NUMBER COLUMNS: (none)\n"
    "DATE COLUMNS: date_of_birth\n"
    "{\"a\":\"date_of_birth\",\"b\":\"none\",\"op\":\"days_until_yearly\",\"then\":[],\"with_number\":0,\"steps\":"
    "[]}";

// Makes the schema of a text that must be one of the choices. An enum without entries could never
// be met; the operand lists passed in here cannot be empty, because build_worked_out_request ends
// each of them with "none".
json::Value string_enum(const std::vector<std::string>& choices) {
  return json::Value{{"type", "string"}, {"enum", json::Value(choices)}};
}

// Reads the four choice lists of the request, so they must be filled before the call. The schema
// limits each field by itself and cannot tie one to another: with dates in the table, a number
// column as a together with days_between still fits it. Whether operands suit their operation is
// settled after the answer, by worked_out_result_kind and write_fixed_number_answer.
json::Value request_schema(const WorkedOutRequest& request) {
  std::vector<std::string> step_kinds(kWorkedOutStepKinds.begin(), kWorkedOutStepKinds.end());
  // A rounding step has no operand, yet all three members are required, so it carries "by" as
  // "none" and "number" as 0.
  json::Value step{{"type", "object"},
                   {"properties",
                    {{"do", string_enum(step_kinds)},
                     {"by", string_enum(request.step_operand_choices)},
                     {"number", {{"type", "number"}}}}},
                   {"required", json::Value::array({"do", "by", "number"})},
                   {"additionalProperties", false}};
  // An answer may hold at most three further columns and four steps. The floor tiles example uses
  // all four steps: divide by tile_length, divide by tile_width, multiply by 1.1, round up. The
  // step schema is moved into place here and is not usable afterwards.
  json::Value properties{
      {"a", string_enum(request.operand_choices)},
      {"b", string_enum(request.operand_choices)},
      {"op", string_enum(request.operation_choices)},
      {"then", {{"type", "array"}, {"maxItems", 3}, {"items", string_enum(request.extra_operand_choices)}}},
      {"with_number", {{"type", "number"}}},
      {"steps", {{"type", "array"}, {"maxItems", 4}, {"items", std::move(step)}}},
  };
  // All six fields are required and no others are allowed, so a field with nothing to say still
  // appears in its empty form: "none" for b, an empty list for then and steps, 0 for with_number.
  return json::Value{{"type", "object"},
                     {"properties", std::move(properties)},
                     {"required", json::Value::array({"a", "b", "op", "then", "with_number", "steps"})},
                     {"additionalProperties", false}};
}

// The value of number column `i`: a planned column's recipe worked out on
// the entries before it, else its place in the row.
double sample_value(const ColumnSpec& column, std::size_t i, std::span<const PlannedColumn> output,
                    const SampleValues& so_far) {
  // Only a column planned earlier can have a recipe. The first entry with the name decides; a
  // column that is not in output, or has no recipe, falls through to the number made from its
  // place.
  for (const PlannedColumn& written : output) {
    if (written.key != column.name) continue;
    const json::Value& worked = json_member(written.column, "worked");
    // Working the recipe out keeps the column in step with the columns it came from. With length
    // at 5.37 and width at 7.74, an area planned as length times width gets 41.5638, so an answer
    // built on area and one that multiplies length by width again come to the same value. The row
    // so far holds only the columns listed before this one, and a recipe that gives no value on it
    // gets the place number instead.
    if (!worked.is_null())
      if (const auto value = parse_worked_out_steps(worked_record_to_answer(worked), so_far)) return *value;
    break;
  }
  // The places give 5.37, 7.74, 10.11 and so on: different for each place and never 0 or 1. That
  // keeps different sums apart when they are compared on this row: 5.37 divided by 7.74 is about
  // 0.69, the other way round about 1.44, and neither looks like a plain copy of a column.
  return static_cast<double>(i + 1) * 2.37 + 3.0;
}

}  // namespace

// The view points at a constant that lives as long as the program, so a caller may keep it without
// copying the text.
std::string_view worked_out_column_prompt() {
  return kWorkedOutColumnPrompt;
}

// Fills the request in a fixed order: the choice lists first, then the sample row, then the schema
// made from the lists, then the user text. The output columns are only read, for the recipes of
// columns planned before this one. The order of number_columns matters, since it sets both the
// order of the choices and the sample values.
WorkedOutRequest build_worked_out_request(std::string_view tool_text, std::string_view column_key,
                                          std::span<const ColumnSpec> number_columns,
                                          std::span<const std::string> date_columns,
                                          std::span<const PlannedColumn> output) {
  WorkedOutRequest request;
  // Without a date column neither "today" nor the date operations are offered, so the schema
  // itself rules out a date answer for a table that has no dates.
  const bool dates = !date_columns.empty();
  std::vector<std::string> number_keys;
  for (const ColumnSpec& column : number_columns) number_keys.push_back(column.name);

  // For the number columns hours and hourly_rate and the date column date, the choices for a and b
  // come out as hours, hourly_rate, date, the fixed-number choice, today, none.
  request.operand_choices = number_keys;
  request.operand_choices.insert(request.operand_choices.end(), date_columns.begin(), date_columns.end());
  request.operand_choices.emplace_back(kFixedNumberChoice);
  if (dates) request.operand_choices.emplace_back("today");
  request.operand_choices.emplace_back("none");

  request.operation_choices.assign(kWorkedOutNumberOps.begin(), kWorkedOutNumberOps.end());
  if (dates)
    request.operation_choices.insert(request.operation_choices.end(), kWorkedOutDateOps.begin(),
                                     kWorkedOutDateOps.end());

  // Steps do arithmetic on what a and b came to, so their operands leave out the date columns and
  // "today". The fixed-number choice stays, because each step has a "number" of its own to hold
  // the value.
  request.step_operand_choices = number_keys;
  request.step_operand_choices.emplace_back(kFixedNumberChoice);
  request.step_operand_choices.emplace_back("none");
  // The further operands have no fixed-number choice: with_number is a single value and belongs to
  // a or b. "none" is offered as a filler, and the code that reads then has to drop it.
  request.extra_operand_choices = number_keys;
  request.extra_operand_choices.emplace_back("none");

  // The row grows as it is read: each value is worked out from the entries already in it and then
  // added. A planned column therefore sees the columns its recipe uses only when they stand
  // earlier in number_columns.
  for (std::size_t i = 0; i < number_columns.size(); ++i) {
    const double value = sample_value(number_columns[i], i, output, request.sample_row);
    request.sample_row.emplace_back(number_columns[i].name, value);
  }
  request.schema = request_schema(request);
  const std::vector<std::string> dates_list(date_columns.begin(), date_columns.end());
  request.user_text = worked_out_prompt_input(tool_text, column_key, number_keys, dates_list);
  return request;
}

// Flattens a stored recipe into the planned form, where the operands stand in one list called "of"
// and only their place tells them apart. A profit record with a sold_for, b paid, more holding
// stall_fee and op subtract becomes key profit, op subtract, of sold_for, paid, stall_fee. A
// record that is not an object gives an entry with its key and an empty "of".
json::Value worked_record_to_entry(std::string_view key, const json::Value& record) {
  json::Value entry = json::Value::object();
  entry["key"] = std::string(key);
  // Gives a pointer into the record, or null when the member is missing, so the code below can
  // leave a member out instead of writing a null. The pointers hold only while the record is
  // unchanged.
  const auto field = [&](std::string_view name) -> const json::Value* {
    if (!record.is_object()) return nullptr;
    const auto it = record.find(name);
    return it == record.end() ? nullptr : &*it;
  };
  if (const json::Value* op = field("op")) entry["op"] = *op;
  json::Value of = json::Value::array();
  if (const json::Value* a = field("a")) of.push_back(*a);
  if (const json::Value* b = field("b")) of.push_back(*b);
  if (const json::Value* more = field("more"); more && more->is_array())
    for (const json::Value& operand : *more) of.push_back(operand);
  entry["of"] = std::move(of);
  // An empty list of steps is left out of the entry, so a record that goes to an entry and back
  // loses an empty "steps" member. Readers have to treat a missing one as no steps.
  if (const json::Value* steps = field("steps"); steps && steps->is_array() && !steps->empty()) entry["steps"] = *steps;
  return entry;
}

// The way back from worked_record_to_entry: the first two texts of "of" become a and b, the rest
// become more, and the key is not carried over. Nothing is returned for an entry without a text op
// or with fewer than two operands.
std::optional<json::Value> worked_entry_to_record(const json::Value& entry) {
  if (!entry.is_object()) return std::nullopt;
  const auto op = entry.find("op");
  const auto of = entry.find("of");
  if (op == entry.end() || !op->is_string() || of == entry.end() || !of->is_array() || of->size() < 2)
    return std::nullopt;
  const std::string& name = op->get_ref<const std::string&>();
  // Only plain arithmetic comes back as a record. An entry with days_between, date_plus_days or
  // running_total gives nothing, even when its operands are all there.
  if (name != "add" && name != "subtract" && name != "multiply" && name != "divide") return std::nullopt;
  json::Value more = json::Value::array();
  // "more" is written even when there are just two operands; it is then an empty list.
  for (std::size_t i = 2; i < of->size(); ++i) more.push_back((*of)[i]);
  json::Value record{{"a", (*of)[0]}, {"b", (*of)[1]}, {"more", std::move(more)}, {"op", *op}};
  if (const auto steps = entry.find("steps"); steps != entry.end()) record["steps"] = *steps;
  return record;
}

// Turns a stored recipe back into the shape the model answers in, so that both can be worked out
// by the same code, as sample_value does. A member the record lacks comes out as null, apart from
// with_number, which becomes 0, and steps, which are built from an empty list.
json::Value worked_record_to_answer(const json::Value& record) {
  const auto field = [&](std::string_view name) -> json::Value {
    if (!record.is_object()) return json::Value();
    const auto it = record.find(name);
    return it == record.end() ? json::Value() : *it;
  };
  const json::Value a = field("a");
  const json::Value b = field("b");
  json::Value answer = json::Value::object();
  // A stored recipe keeps a fixed number directly in a or b, while an answer has the fixed-number
  // choice there and the value in with_number. A record with a kilometres and b 0.88 gives b as
  // the choice and with_number as 0.88.
  answer["a"] = a.is_number() ? json::Value(kFixedNumberChoice) : a;
  answer["b"] = b.is_number() ? json::Value(kFixedNumberChoice) : b;
  // There is room for one fixed number only, so a is looked at first and b only when a is not a
  // number.
  answer["with_number"] = a.is_number() ? a : b.is_number() ? b : json::Value(0);
  answer["op"] = field("op");
  answer["then"] = field("more");
  const json::Value steps = field("steps");
  answer["steps"] = json::Value(worked_out_steps_from_json(steps.is_array() ? steps : json::Value::array()));
  return answer;
}

}  // namespace quorvel::builder
