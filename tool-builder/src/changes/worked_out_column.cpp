// An added column that the request asks to be worked out from the table's
// other columns (the pay as the hours times the rate): the formulas planner
// is shown the table's columns, with the sums it already works out, and
// settles the new one.

#include <algorithm>

#include "change_kit.hpp"
#include "quorvel/builder/changes/worked_out_entries.hpp"
#include "quorvel/builder/formulas/worked_out_columns.hpp"
#include "quorvel/builder/phrases/worked_out_answers.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/part_finders.hpp"
#include "quorvel/builder/words/word_tests.hpp"
#include "quorvel/core/unicode.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

// The limit covers the description and the request joined together, not each one.
constexpr std::size_t kPlannerTextChars = 300;

using kit::listed;

}  // namespace

// Describes the table to the planner as one record per column, with the column to be settled last.
// With hours among the number columns, rate among the money columns and pay as the key, the
// records hold number, money and worked out, in that order.
std::vector<json::Value> worked_out_planner_columns(const core::WidgetNode& table, std::string_view key) {
  const std::vector<std::string> money = json_string_list_at(table.props, "money_columns");
  const std::vector<std::string> numbers = json_string_list_at(table.props, "number_columns");
  const std::vector<std::string> dates = json_string_list_at(table.props, "date_columns");
  const std::vector<std::string> ticks = json_string_list_at(table.props, "tick_columns");
  const std::vector<std::string> photos = json_string_list_at(table.props, "photo_columns");
  std::vector<json::Value> entries;
  if (table.props.is_object())
    if (const auto worked = table.props.find("worked_out"); worked != table.props.end() && worked->is_array())
      std::copy_if(worked->begin(), worked->end(), std::back_inserter(entries),
                   [](const json::Value& entry) { return entry.is_object(); });

  std::vector<json::Value> columns;
  for (const std::string& name : json_string_list_at(table.props, "columns")) {
    // The new column may already stand in the table; skipping it here keeps it from appearing
    // twice, since it is added at the end.
    if (name == key) continue;
    std::optional<json::Value> sum;
    const auto entry = std::find_if(entries.begin(), entries.end(), [&](const json::Value& e) {
      const auto of = e.find("key");
      return of != e.end() && of->is_string() && of->get_ref<const std::string&>() == name;
    });
    if (entry != entries.end()) {
      sum = worked_entry_to_record(*entry);
      // Gives a sum without steps an empty list, so each sum passed on has that member.
      if (sum && !sum->contains("steps")) (*sum)["steps"] = json::Value::array();
    }
    // The first match wins: a column listed as both money and number is money, and one with a
    // readable sum counts as a number unless it is listed as money. A column in none of the lists
    // stays text.
    std::string holds = "text";
    if (listed(money, name))
      holds = "money";
    else if (listed(numbers, name) || sum)
      holds = "number";
    else if (listed(dates, name))
      holds = "date";
    else if (listed(ticks, name))
      holds = "tick";
    else if (listed(photos, name))
      holds = "photo";
    json::Value column{{"name", name}, {"holds", holds}};
    // The sum is moved out here, after the choice above has tested whether there is one.
    if (sum) column["worked"] = std::move(*sum);
    columns.push_back(std::move(column));
  }
  columns.push_back(json::Value{{"name", std::string(key)}, {"holds", "worked out"}});
  return columns;
}

namespace {}  // namespace

// Returns the planner's record, not a finished entry; the caller turns it into one with
// entry_from_worked. An empty result leaves the column without an entry.
boost::asio::awaitable<std::optional<json::Value>> worked_from_other_columns(ChangeState& state,
                                                                             const AddedColumn& column) {
  // These checks come before the planner is asked, so a column that already has an entry, or holds
  // ticks or dates, costs no model call and leaves no note.
  if (column.entry || column.holds == "tick" || column.holds == "date") co_return std::nullopt;
  // The blanks at both ends let a phrase that begins or ends with a blank match at the edge of the
  // request.
  const std::string padded = " " + core::unicode::to_lower(state.request_text) + " ";
  if (!asks_for_worked_out_column(padded, column.key)) co_return std::nullopt;
  const core::WidgetNode* found = find_grid_bound_to(state.parts(), column.list);
  if (found == nullptr) co_return std::nullopt;

  const core::WidgetNode table = *found;
  const std::vector<json::Value> columns = worked_out_planner_columns(table, column.key);
  const std::string text =
      clip_chars(state.description + " The person wrote: " + state.request_text, kPlannerTextChars);
  auto task = plan_worked_out_column(state.engine.model, text, columns);
  const WorkedOutPlan plan = co_await std::move(task);

  std::optional<json::Value> worked;
  // The plan may name other columns too; only the one whose name equals the key exactly is used.
  const auto planned = std::find_if(plan.columns.begin(), plan.columns.end(), [&](const json::Value& c) {
    if (!c.is_object()) return false;
    const auto name = c.find("name");
    return name != c.end() && name->is_string() && name->get_ref<const std::string&>() == column.key;
  });
  if (planned != plan.columns.end())
    if (const auto sum = planned->find("worked"); sum != planned->end() && sum->is_object()) worked = *sum;

  // Traced whether or not a sum was found, with null standing for none.
  trace_build_step("refine_worked_out",
                   json::Value{{"column", column.key}, {"sum", worked ? *worked : json::Value(nullptr)}});
  // Reached only once the planner has been asked, so the person hears of a failed attempt but not
  // of a column that never called for a sum.
  if (!worked)
    state.result.notes.push_back("Quorvel could not tell how to work out “" + kit::spaced(column.key) +
                                 "” from the other columns, so it is a column you fill in. Say what it is worked out "
                                 "from (for example “the hours times the rate”) and ask again.");
  co_return worked;
}

}  // namespace quorvel::builder
