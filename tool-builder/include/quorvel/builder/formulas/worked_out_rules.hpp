#pragma once
// The steps between the request for one worked-out column and its place in
// the table: the asks and how two answers are compared, reading the chosen
// answer and checking its steps, the circle check, answers with a fixed
// number, the word rules that set an answer right, writing the column, and
// the column names that ask for a total or an average instead. The planner
// (worked_out_columns.hpp) runs them in that order for each column.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "quorvel/builder/formulas/worked_out_columns.hpp"
#include "quorvel/builder/phrases/worked_out_words.hpp"
#include "quorvel/builder/words/builder_list.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::builder {

class ModelAccess;

// What the planner keeps for one table while it works through its columns.
struct WorkedOutTable {
  std::vector<ColumnSpec> number_columns;  // {key, "number" or "money"}; planned columns join
  std::vector<std::string> date_columns;
  std::vector<PlannedColumn> output;  // each under the `column_key` of the step that wrote it
  std::vector<std::string> summary_phrases;
  std::vector<std::string> notes;
  bool made_up_price = false;
};

// ---- word tables -------------------------------------------------------------------

// The tool's words that make a yearly answer win a tie between two asks.
inline constexpr std::array<std::string_view, 7> kYearlyTieWords{"birthday",  "anniversar", "every year", "each year",
                                                                 "yearly",    "annual",     "comes round"};
// Tool words that let a step divide by 100 or multiply by 0.01.
inline constexpr std::array<std::string_view, 6> kPercentWords{"percent", "%",       "per hundred",
                                                               "per 100", "per cent", "/100"};
// Column-key words of money, for the kind of a column settled by a row sum
// or from its key alone: the first 19 of the money name words.
inline constexpr std::span<const std::string_view, 19> kKindMoneyWords{kMoneyNameWords.data(), 19};
// Column-key words of money for a product with a fixed number.
inline constexpr std::array<std::string_view, 18> kFixedNumberMoneyWords{
    "cost", "price", "claim", "pay", "owed", "fee",     "charge",     "amount", "earn",
    "tax",  "gst",   "vat",   "deposit", "commission", "tip", "wage", "refund", "bill"};
// Column-key words of time gone by, and of time still to come.
inline constexpr std::array<std::string_view, 18> kPastWords{
    "since", "waiting", "taken", "ago",         "age",     "elapsed", "overdue", "in_stock", "days_in",
    "old",   "open",    "outstanding", "sitting", "held", "late",    "unpaid",  "owed_for", "idle"};
inline constexpr std::array<std::string_view, 9> kFutureWords{"until", "left",  "to_go", "remaining", "before",
                                                              "countdown", "away", "ahead", "notice"};
// Words of a date that comes round every year, and column-key words of a countdown.
inline constexpr std::array<std::string_view, 5> kYearlyDateWords{"birthday", "anniversar", "birth", "born", "wedding"};
inline constexpr std::array<std::string_view, 8> kCountdownWords{"until", "next",      "to_go",  "away",
                                                                 "left",  "before", "countdown", "days_to"};
// Operand words of a start date.
inline constexpr std::array<std::string_view, 11> kStartWords{"start", "from", "arriv",    "begin",      "open",    "sown",
                                                              "sent",  "ordered", "borrowed", "checked_in", "check_in"};
// Tool words of a sum that runs down the rows.
inline constexpr std::array<std::string_view, 12> kRunningWords{"running",  "so far",     "as i go",   "as we go",
                                                                "to date",  "cumulative", "adding up", "adds up as",
                                                                "carried",  "builds up",  "mounting",  "tally"};
// Beginnings of a column key that names a figure over the rows.
inline constexpr std::array<std::string_view, 8> kSummaryKeyStarts{"average", "avg_",         "count",       "number_of",
                                                                   "sum_of",  "total_of_all", "grand_total", "overall"};
// Beginnings of a summary name's words and the phrase each gives.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kSummaryPhrases{{
    {"average ", "the average"},
    {"avg ", "the average"},
    {"sum of ", "the total"},
    {"grand total ", "the total"},
    {"total of all ", "the total"},
}};

// ---- the asks ------------------------------------------------------------------------

// The chosen answer, whether two asks agreed on it, and the answers kept to
// show when the column stays unsure.
struct WorkedOutAsks {
  core::json::Value chosen;
  bool settled = true;
  std::vector<core::json::Value> candidates;
};

// The same recipe, or the same value on the sample row within one part in a
// million.
bool worked_out_answers_agree(const core::json::Value& x, const core::json::Value& y,
                              std::span<const std::pair<std::string, double>> sample_row);

// Up to three asks with the column lists in different orders, each answer
// cleaned of money multiplications. None when the first ask fails.
boost::asio::awaitable<std::optional<WorkedOutAsks>> ask_worked_out_column(ModelAccess& engine,
                                                                           const WorkedOutRequest& request,
                                                                           std::string_view tool_text,
                                                                           std::string_view column_key,
                                                                           const WorkedOutTable& table);

// ---- reading the chosen answer ---------------------------------------------------------

struct WorkedOutReading {
  std::string a;
  std::string b;
  std::string op;
  double with_number = 0;
  std::vector<core::json::Value> steps;  // the accepted steps
  bool steps_stand = true;
  std::vector<std::string> operand_names;
};

// The answer's operands, operation and fixed number, and its steps checked
// against the number columns and the tool's words; writes the "worked_out"
// trace line.
WorkedOutReading read_worked_out_answer(const core::json::Value& answer, std::string_view column_key,
                                        std::string_view tool_text, std::span<const ColumnSpec> number_columns);

// "money" or "number" for a column handed to the row-sum writer after a step
// that does not stand.
std::string_view row_sum_fallback_kind(std::string_view column_key);

// The column copy (its "holds" set) goes to the table without a recipe, as
// one the person fills in, with the note that says so.
void end_as_fill_in_column(WorkedOutTable& table, core::json::Value column, std::string_view column_key);

// Takes up what the row-sum writer gave for the column copy (whose "holds"
// is set): the recipe stored, or the column made one the person fills in,
// with the note. Either way the column joins the number columns.
void take_up_row_sum(WorkedOutTable& table, core::json::Value column, std::string_view column_key,
                     std::optional<core::json::Value> recipe);

// Leaves the column out of the table, with the note that says so.
void end_as_left_out_column(WorkedOutTable& table, std::string_view column_key);

// ---- the circle check and unsure columns -------------------------------------------------

// Whether an earlier planned column that one of the operand names names
// shares an operand with the answer.
bool answer_in_a_circle(std::span<const std::string> operand_names, std::span<const PlannedColumn> output);
// "date", "money" or "number" for a column whose answers stayed unsure.
std::string_view unsure_column_kind(std::string_view column_key);

// ---- fixed numbers, setting right, writing ---------------------------------------------

enum class FixedNumberOutcome { written, left_out, passed_on };

// A settled answer with "a fixed number" as an operand: written at once when
// the tool's words give the number and the operation fits, else left out
// (fixed second operand) or passed on unchanged (fixed first operand).
FixedNumberOutcome write_fixed_number_answer(WorkedOutTable& table, const WorkedOutReading& answer,
                                             std::string_view tool_text, std::string_view column_key,
                                             const core::json::Value& column);

// The operands, operation and further operands that the word rules may change.
struct WorkedOutSum {
  std::string a;
  std::string b;
  std::string op;
  std::vector<std::string> then;

  bool operator==(const WorkedOutSum&) const = default;
};

// What is left over is a subtraction from the income column, days count the
// right way round, a yearly date counts to its next return, money leaves a
// product of plain numbers, the end date goes first.
void set_worked_out_answer_right(WorkedOutSum& sum, std::string_view column_key,
                                 std::span<const ColumnSpec> number_columns);

// Writes the column with its kind and recipe, or leaves it out: operands
// that do not fit the operation, a grand total asked as a running one, or a
// repeat of a column planned before (those two leave a summary phrase).
void write_worked_out_column(WorkedOutTable& table, const WorkedOutSum& sum, std::span<const core::json::Value> steps,
                             std::string_view tool_text, std::string_view column_key,
                             const core::json::Value& column);

// ---- summary names -----------------------------------------------------------------------

// A key that names a figure over the rows (a total by something, an average,
// a count) rather than a column.
bool is_summary_key(std::string_view key);
// The summary phrases ("the average price") a summary key asks for over the
// number columns, in phrase order.
std::vector<std::string> summary_phrases_of(std::string_view key, std::span<const ColumnSpec> number_columns);

}  // namespace quorvel::builder
