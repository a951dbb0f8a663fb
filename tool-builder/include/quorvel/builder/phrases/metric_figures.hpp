#pragma once
// Figure parts put right against the tables that show their lists: a sum,
// average, highest or lowest of a column that holds no numbers is pointed at
// a fitting number column, made a count or taken off; a highest or lowest
// learns which column names the winning row. Also the page-by-page layout of
// a tool's parts, and the test whether a figure's title speaks of only some
// of the rows.

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/service_records.hpp"

namespace quorvel::builder {

// A figure title that speaks of only some of the rows (substring tests, so
// " due" also stands in " dues").
inline constexpr std::array<std::string_view, 37> kStatusPhrases{
    " outstanding", " unpaid",     " owing",     " owed",      " overdue", " open",    " remaining", " still ",
    " not yet",     " this month", " this week", " this year", " today",   " pending", " due",       " active",
    " inactive",    " ready",      " late",      " missing",   " left",    " unsold",  " sold",      " done",
    " finished",    " completed",  " approved",  " waiting",   " paid",    " lapsed",  " expired",   " booked",
    " free",        " absent",     " present",   " without",   " with "};
// A figure title that names a period takes only the rows of that period:
// each phrase with the test of a date that falls in it ("Weekly steps",
// "Spent per month", "Cups a day"). The period names the present one.
struct PeriodPhrase {
  std::string_view phrase;
  std::string_view when;  // a test word of the row conditions
};
inline constexpr std::array<PeriodPhrase, 18> kPeriodPhrases{{
    {" today", "today"},
    {" daily", "today"},
    {" per day", "today"},
    {" a day", "today"},
    {" this week", "this_week"},
    {" weekly", "this_week"},
    {" per week", "this_week"},
    {" a week", "this_week"},
    {" this month", "this_month"},
    {" monthly", "this_month"},
    {" per month", "this_month"},
    {" a month", "this_month"},
    {" this year", "this_year"},
    {" yearly", "this_year"},
    {" per year", "this_year"},
    {" a year", "this_year"},
    {" per annum", "this_year"},
    {" annually", "this_year"},
}};
// Words of a count's title that say nothing of which rows it counts.
inline constexpr std::array<std::string_view, 19> kCountTitleFillerWords{
    "of",   "so",    "in",    "my",    "all",    "how",    "the",    "far",     "our",     "many",
    "rows", "total", "count", "items", "number", "listed", "logged", "entries", "recorded"};

// Settles every viz.metric of the form NAME(list.column) against the first
// data.grid of that list (one with at least two column names), and takes off
// every unlocked viz.metric whose title asks for a figure no aggregate works
// out (kUnmadeFigureAskPhrases); each change is traced as "figure_settled".
// Parts taken off leave the rest laid out again. With the tool as it was
// before a change (`former`): a figure it had whose column the change took
// out of the table is left as it is, and one it had that now works out
// another column, or counts rows, is said in the notes.
void set_metric_figures(core::ToolChange& tool, const core::AppBlueprint* former = nullptr);

// Lays the parts out again on the 12-column grid, each run of consecutive
// parts of one page (props "page", "" without one) from row 1, column 1;
// the order of the parts stays.
void group_widgets_by_page(std::vector<core::WidgetNode>& parts);

// Whether a figure's title speaks of a status (unpaid, overdue, done …) or a
// period (this week, monthly, per day …) or, with `words_beyond_table`, of a
// word the table's title lacks.
bool title_has_status_word(std::string_view text, std::string_view table_title, bool words_beyond_table);
// The test word of the period that a figure's title names ("this_week" for
// "Weekly steps"), or none; the first phrase of kPeriodPhrases found in the
// title, lower-cased with ( ) , . and apostrophes as blanks,
// wins.
std::optional<std::string_view> period_in_title(std::string_view title);

// Whether a figure column is already given for each period ("monthly_cost"
// for a month, "daily_steps" for a day): its total per month is one figure,
// neither one grouped by the month of a date nor one of this month's rows.
// The period is "day", "week", "month" or "year", or a row test's word for
// it ("today", "this_week", "this_month", "this_year").
bool figure_given_for_each(std::string_view column, std::string_view period);

// The period a chart's title keeps to, as a row test on a date column
// without its column: {"when", "value"}. "this week", "this month", "this
// year" and "today" name the period we are in; "the last 30 days", "the past
// week" name the days up to today ("within_last" and their number). A chart
// "per month" or "by week" groups by the period and keeps every row, so
// those words name no period here.
std::optional<core::json::Value> period_in_chart_title(std::string_view title);

// A chart's title that keeps to the period its words name: when the title
// names no period and the words (the need or the change the chart was made
// for) name one, the title with those words added ("Kilometres run" for "a
// line chart of the kilometres over the last 30 days" becomes "Kilometres
// run over the last 30 days"); else the title as it stands.
std::string title_with_period_of(std::string_view title, std::string_view words);

// The same for a big number, whose rows keep to the period we are in
// (today, this week, this month, this year) and to no span of days: "Doses
// taken" for "how many she has taken today" becomes "Doses taken today"; a
// title that names a period already stays.
std::string figure_title_with_period_of(std::string_view title, std::string_view words);

}  // namespace quorvel::builder
