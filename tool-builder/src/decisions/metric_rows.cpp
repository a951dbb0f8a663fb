/*
 * Decides which rows a big number takes in and stores that as a "where" test on the part.
 * choose_metric_rows reads the tables once, lets keep_chart_periods give charts their period, then
 * visits the metrics. The title's words settle a tick test for sums and the like; otherwise the
 * model is asked, and its test is checked before it is stored. with_the_title_words can add a
 * second condition the title names. Locked parts and parts that already have a "where" are passed
 * over, so running it again leaves stored tests alone.
 */
#include "quorvel/builder/decisions/metric_rows.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "decision_kit.hpp"
#include "quorvel/builder/collections/column_filters.hpp"
#include "quorvel/builder/collections/column_labels.hpp"
#include "quorvel/builder/collections/json_strings.hpp"
#include "quorvel/builder/collections/word_splitters.hpp"
#include "quorvel/builder/decisions/decision_steps.hpp"
#include "quorvel/builder/phrases/metric_figures.hpp"
#include "quorvel/builder/recipes/row_conditions.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/decision_traces.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/core/unicode.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;
namespace unicode = core::unicode;

namespace {

constexpr std::size_t kMetricRequestChars = 500;
// Applies to a part's note, which joins the title only when the caller names the parts to work on.
constexpr std::size_t kNoteChars = 100;
constexpr std::uint32_t kRowsTokens = 60;

// Compared exactly with the text before the bracket, so "sum" in small letters is not recognised.
constexpr auto kAggregates = std::to_array<std::string_view>({"SUM", "AVG", "MAX", "MIN", "COUNT"});
constexpr auto kTickedPhrases = std::to_array<std::string_view>(
    {" ticked", " i tick", " i ve ticked", " that are ticked", " selected", " i ve picked for"});
// Turns a tick test round when the words alone decide it. " un" catches "unticked" and "unpaid"
// alike.
constexpr auto kNotTickedByWords = std::to_array<std::string_view>(
    {" un", " not ", " outstanding", " still ", " remaining", " yet", " without", " left"});
// " now " has a blank on both sides, so it matches the whole word and not the start of a longer
// one.
constexpr auto kNowPhrases = std::to_array<std::string_view>(
    {" today", " tonight", " this morning", " this afternoon", " so far today", " now "});
// The wider list, read by tick_word once the tick column is known to be named in the title; there,
// words such as "owing" or "pending" also mean the tick is missing.
constexpr auto kNotTickedInTitle = std::to_array<std::string_view>(
    {" un", " not ", " outstanding", " owing", " owed", " still ", " remaining", " pending", " yet", " without", " no ",
     " missing", " to do", " left", " awaiting", " waiting", " open"});
// These are the values the schema allows for "when". The prompt below explains each of them, so a
// new word has to be added in both places.
constexpr auto kTestWords = std::to_array<std::string_view>(
    {"ticked", "not_ticked", "equals", "not_equals", "empty", "filled", "past", "older_than", "soon", "ahead", "today",
     "yesterday", "this_week", "this_month", "this_year", "below", "above"});

// The examples follow the layout of the user text built in choose_metric_rows, and their answers
// use the four keys which_rows_schema requires. "none" as a column belongs to an answer about
// every row.
constexpr std::string_view kWhichRowsPrompt =
    "A big number on a tool in Quorvel, a desktop app, counts or adds up the rows of a table. It can take all the "
    "rows, or only the rows that meet one test on one column. You get what the user wrote, the big number's title "
    "and the table's COLUMNS with what each holds. Reply with JSON only.\n"
    "\n"
    "\"all_rows\": true when the number is about every row (the total spent, how many books). false when its title "
    "means only some of the rows (unpaid invoices, jobs still open, what I spent this month, scouts who are "
    "ready).\n"
    "\n"
    "When all_rows is false, the test:\n"
    "- \"column\": the column the test looks at. A test needs a column that holds the answer: when no column does, "
    "all_rows is true.\n"
    "- \"when\": \"ticked\" or \"not_ticked\" (a tick column); \"equals\" (the column says exactly a word); "
    "\"empty\" or \"filled\" (nothing, or something, is filled in); \"not_equals\" (the column says anything but "
    "that word); \"past\" (a date before today); \"older_than\" (a date more than some days ago); \"soon\" (a date "
    "within the next days); \"ahead\" (a date after today); \"yesterday\", \"today\", \"this_week\", "
    "\"this_month\" or \"this_year\" (a date in the week, month or year we are in; \"today\" also fits a column "
    "that holds days of the week, such as Monday or Tue/Thu: the rows for the day it is today; \"this_month\" also "
    "fits a column that holds months, such as March or Mar-May: the rows for the month it is); \"below\" or "
    "\"above\" (a number against a limit).\n"
    "- \"value\": for equals and not_equals the word; for below and above the limit, a number or another column; "
    "for soon and older_than the number of days (a week is 7, a month 30); otherwise \"\".\n"
    "\n"
    "When all_rows is true: \"column\" is \"none\", \"when\" is \"empty\" and \"value\" is \"\".\n"
    "\n"
    "Examples.\n"
    "\n"
    "The user wrote: Invoices I send: the client, the amount, and a tick when it is paid. Show what is still "
    "unpaid.\n"
    "The big number: Unpaid invoices (counts the rows)\n"
    "COLUMNS: client (text), amount (money), paid (tick)\n"
    "{\"all_rows\":false,\"column\":\"paid\",\"value\":\"\",\"when\":\"not_ticked\"}\n"
    "\n"
    "The user wrote: What I spend on the car, and what I have spent this month\n"
    "The big number: Spent this month (adds up amount)\n"
    "COLUMNS: date (date), what (text), amount (money)\n"
    "{\"all_rows\":false,\"column\":\"date\",\"value\":\"\",\"when\":\"this_month\"}\n"
    "\n"
    "The user wrote: Books I have read with the author and a score out of ten\n"
    "The big number: Books read (counts the rows)\n"
    "COLUMNS: book (text), author (text), score (number)\n"
    "{\"all_rows\":true,\"column\":\"none\",\"value\":\"\",\"when\":\"empty\"}\n"
    "\n"
    "The user wrote: Fees for the dance school: each family, what they owe, and whether they have paid\n"
    "The big number: Outstanding fees (adds up fee)\n"
    "COLUMNS: family (text), fee (money), paid (tick)\n"
    "{\"all_rows\":false,\"column\":\"paid\",\"value\":\"\",\"when\":\"not_ticked\"}\n"
    "\n"
    "The user wrote: Club members and the day each one's membership runs out\n"
    "The big number: Lapsed members (counts the rows)\n"
    "COLUMNS: member (text), phone (text), runs_out (date)\n"
    "{\"all_rows\":false,\"column\":\"runs_out\",\"value\":\"\",\"when\":\"past\"}\n"
    "\n"
    "The user wrote: Club members with a phone number for each\n"
    "The big number: Members (counts the rows)\n"
    "COLUMNS: member (text), phone (text)\n"
    "{\"all_rows\":true,\"column\":\"none\",\"value\":\"\",\"when\":\"empty\"}";

using kit::joined;

// What a formula reads: "SUM(costs.amount)" gives list "costs" and column "amount", while
// "COUNT(jobs)" gives list "jobs" with counts_rows set.
struct Figure {
  std::string list;
  std::string column;  // empty for a count
  bool counts_rows = false;
};

// Anything other than a known aggregate followed by a bracket gives nothing, and the metric is
// then left as it is.
std::optional<Figure> read_formula(const std::optional<std::string>& formula) {
  if (!formula) return std::nullopt;
  const std::size_t open = formula->find('(');
  if (open == std::string::npos) return std::nullopt;
  const std::string name = formula->substr(0, open);
  if (std::find(kAggregates.begin(), kAggregates.end(), name) == kAggregates.end()) return std::nullopt;
  // For "SUM(costs.amount)" this starts as "costs.amount)". Closing brackets are dropped from the
  // end before the dot is sought, so none ends up in the column name.
  std::string_view argument = std::string_view(*formula).substr(open + 1);
  while (argument.ends_with(')')) argument.remove_suffix(1);
  Figure figure;
  const std::size_t dot = argument.find('.');
  // Without a dot, find gives npos and the substring is the whole argument, which is then the
  // list.
  figure.list = std::string(argument.substr(0, dot));
  if (dot != std::string_view::npos) figure.column = std::string(argument.substr(dot + 1));
  figure.counts_rows = name == "COUNT";
  return figure;
}

// " " + the lower-cased title with ( ) , . ' as blanks + " ".
std::string title_words_of(std::string_view title) {
  // The outer blanks let phrases that start or end with a blank match at the edges of the title:
  // "Doses (today)" becomes " doses  today  ".
  std::string words = " ";
  for (char c : unicode::to_lower(title))
    words.push_back(c == '(' || c == ')' || c == ',' || c == '.' || c == '\'' ? ' ' : c);
  return words + " ";
}

// The order matters: trailing s goes first, then "ed". "ticked" becomes "tick", and "passed"
// becomes "pass" and keeps its s because that loop is already over. The result is a view into the
// argument, so it must not outlive it.
std::string_view without_s_then_ed(std::string_view word) {
  while (word.ends_with('s')) word.remove_suffix(1);
  while (word.ends_with("ed")) word.remove_suffix(2);
  return word;
}

// The first tick column all of whose name stems are words of the title.
std::optional<std::string> named_tick_column(const MetricTable& table, std::string_view title_words) {
  // Cuts the title at blanks. Two blanks in a row give an empty word, which is skipped, and the
  // last word ends at the end of the text when no blank follows.
  std::vector<std::string_view> words;
  std::size_t start = 0;
  while (start < title_words.size()) {
    const std::size_t end = std::min(title_words.find(' ', start), title_words.size());
    if (end > start) words.push_back(without_s_then_ed(title_words.substr(start, end - start)));
    start = end + 1;
  }
  // The first match in table order wins when the title names several tick columns.
  for (const std::string& column : table.tick_columns) {
    const std::vector<std::string> stems = snake_words_without_s_ed(column, U'_');
    // A column without stems has to be skipped, since all_of is true for an empty range and the
    // column would count as named by every title.
    if (stems.empty()) continue;
    const bool all_named = std::all_of(stems.begin(), stems.end(), [&](const std::string& stem) {
      return std::find(words.begin(), words.end(), stem) != words.end();
    });
    if (all_named) return column;
  }
  return std::nullopt;
}

// The one shape a stored condition has, used for the main test and for the one under "also".
json::Value row_test(std::string_view column, std::string_view when, json::Value value) {
  return json::Value::object(
      {{"column", std::string(column)}, {"when", std::string(when)}, {"value", std::move(value)}});
}

json::Value which_rows_schema(const MetricTable& table) {
  // "none" is added so that an answer about every row still satisfies the schema, which requires a
  // column.
  std::vector<std::string> columns = table.columns;
  columns.emplace_back("none");
  std::vector<std::string> words(kTestWords.begin(), kTestWords.end());
  json::Value properties = json::Value::object();
  properties["all_rows"] = json::Value::object({{"type", "boolean"}});
  properties["column"] = enum_schema(columns);
  properties["value"] = string_schema();
  properties["when"] = enum_schema(words);
  return object_schema(std::move(properties), {"all_rows", "column", "value", "when"});
}

std::string what_the_figure_does(const Figure& figure, std::string_view formula) {
  if (figure.counts_rows) return "counts the rows";
  // AVG, MAX and MIN share one wording; the model needs to know which column is read, not the
  // exact arithmetic.
  const std::string verb = formula.starts_with("SUM") ? "adds up" : "takes the average, highest or lowest of";
  return verb + " " + figure.column;
}

// The stored word of a tick test: read again from the part's own title when
// a piece of the column stands in it.
std::string tick_word(const json::Value& test, std::string_view title) {
  // The test must hold "column" and "when" as strings. A word other than the two tick words comes
  // back unchanged.
  const std::string& when = test["when"].get_ref<const std::string&>();
  if (when != "ticked" && when != "not_ticked") return when;
  const std::string padded = " " + unicode::to_lower(title) + " ";
  const std::string& column = test["column"].get_ref<const std::string&>();
  std::size_t start = 0;
  bool piece_in_title = false;
  // Goes through the column's pieces between underscores. Pieces under three letters are ignored,
  // or the "is" of "is_paid" would be found in "this". The search is for a piece anywhere in the
  // title, so "paid" is found in "Unpaid invoices".
  while (start <= column.size()) {
    const std::size_t end = std::min(column.find('_', start), column.size());
    const std::string piece = column.substr(start, end - start);
    if (piece.size() >= 3 && padded.find(piece) != std::string::npos) piece_in_title = true;
    start = end + 1;
  }
  // The title overrules the given word only when it mentions the column. For "is_paid" and "Unpaid
  // invoices", " un" gives not_ticked even if the test said ticked. Without a negative word the
  // result is ticked, whatever the test said.
  if (!piece_in_title) return when;
  return kit::contains_any(padded, kNotTickedInTitle) ? "not_ticked" : "ticked";
}

// Replaces a "where" that is already there; callers check for one first. Props that are not an
// object are replaced by an empty one.
void store_where(core::WidgetNode& part, json::Value test) {
  if (!part.props.is_object()) part.props = json::Value::object();
  part.props["where"] = std::move(test);
}

// A row test holds one condition; a title can name two: a tick and a period
// ("Doses taken today", "Paid this month"). The one the test left out is
// added as its second condition, from the title's own words: the period on
// the table's first date column, the tick on the tick column the title names.
json::Value with_the_title_words(json::Value test, const MetricTable& table, const Figure& figure,
                                 std::string_view title, const std::optional<std::string>& named_tick) {
  // A test that already has a second condition is left as it is, since there is room for just one.
  if (test.contains("also")) return test;
  const std::string& column = test["column"].get_ref<const std::string&>();
  const bool on_a_date = decision_kit::listed(table.date_columns, column);
  const std::optional<std::string_view> period = period_in_title(title);
  // The period is added when the main test is not on a date. A figure that is itself given for
  // each such period is left out, because its rows already stand for that period.
  if (period && !on_a_date && !table.date_columns.empty() && !figure_given_for_each(figure.column, *period)) {
    test["also"] = row_test(table.date_columns.front(), *period, "");
  } else if (named_tick && on_a_date && column != *named_tick) {
    // The reverse case: the main test is on a date and the title also names a tick column.
    // tick_word starts from "ticked" and turns it to not_ticked when the title holds a word such
    // as "not".
    test["also"] = row_test(*named_tick, tick_word(row_test(*named_tick, "ticked", ""), title), "");
  } else {
    return test;
  }
  trace_build_step("which_rows",
                   json::Value::object({{"figure", std::string(title)}, {"also_by_the_title", test["also"]}}));
  return test;
}

// A chart titled by a period keeps to it: its "where" tests the date
// column it draws by, else its table's first date column.
void keep_chart_periods(std::vector<core::WidgetNode>& parts, std::optional<std::span<const std::string>> part_ids,
                        std::span<const MetricTable> tables) {
  // Needs no model: the period comes from the chart's title alone, and a chart without one keeps
  // all its rows.
  for (core::WidgetNode& part : parts) {
    if (!draws_rows_as_chart(part.widget_type) || is_locked_part(part)) continue;
    if (part.props.is_object() && part.props.contains("where")) continue;
    if (part_ids && !decision_kit::listed(*part_ids, part.id)) continue;
    std::optional<json::Value> test = period_in_chart_title(part.title);
    if (!test) continue;
    std::string column;
    // The date the chart is drawn by comes first, so that the test and the axis look at the same
    // column. With neither that nor a date column in the table, the chart is left without a test.
    const json::Value& drawn_by = json_member(json_member(part.props, "fields"), "date");
    const auto table =
        std::find_if(tables.begin(), tables.end(), [&](const MetricTable& t) { return t.key == part.binding_key; });
    if (drawn_by.is_string()) column = drawn_by.get<std::string>();
    else if (table != tables.end() && !table->date_columns.empty()) column = table->date_columns.front();
    if (column.empty()) continue;
    (*test)["column"] = column;
    // Traced before storing, because the next line moves the test away.
    trace_build_step("which_rows", json::Value::object({{"chart", part.title}, {"by_the_period", *test}}));
    store_where(part, std::move(*test));
  }
}

}  // namespace

// A kind added here gets a period test from its title in keep_chart_periods.
bool draws_rows_as_chart(std::string_view widget_type) {
  static constexpr auto kChartKinds =
      std::to_array<std::string_view>({"viz.bar", "viz.line", "viz.donut", "viz.pareto", "viz.breakdown",
                                       "viz.sankey_flow", "viz.heatmap", "data.pivot", "viz.scatter", "viz.waterfall"});
  return decision_kit::listed(kChartKinds, widget_type);
}

std::string_view which_rows_prompt() {
  return kWhichRowsPrompt;
}

bool is_locked_part(const core::WidgetNode& part) {
  // Only a boolean true locks a part; a missing value, a string or a number leaves it open to
  // changes.
  if (!part.props.is_object()) return false;
  const auto locked = part.props.find("locked");
  return locked != part.props.end() && locked->is_boolean() && locked->get<bool>();
}

std::vector<MetricTable> metric_tables(std::span<const core::WidgetNode> parts) {
  // Collects one entry per binding key, copied out of the grids, so that metrics can be matched to
  // their list by key.
  std::vector<MetricTable> tables;
  for (const core::WidgetNode& part : parts) {
    if (part.widget_type != "data.grid") continue;
    const std::vector<std::string> all = collect_json_strings_flat(part.props, "columns");
    // This check comes before the one for duplicates, so a grid with fewer than two columns does
    // not take the key from a fuller grid later on.
    if (all.size() < 2) continue;
    if (std::any_of(tables.begin(), tables.end(), [&](const MetricTable& t) { return t.key == part.binding_key; }))
      continue;
    MetricTable table;
    table.key = part.binding_key;
    table.title = part.title;
    const std::vector<std::string> photos = collect_json_strings_flat(part.props, "photo_columns");
    // Photo columns are left out here, which keeps them out of the schema's choices and out of the
    // columns a proposed test is checked against.
    for (const std::string& column : all)
      if (!decision_kit::listed(photos, column)) table.columns.push_back(column);
    // Must be read before the date columns, whose filter takes the number columns as input.
    table.number_columns = collect_json_strings_flat(part.props, "number_columns");
    table.date_columns = filter_date_columns_of_part(all, part, table.number_columns);
    table.tick_columns = collect_json_strings_flat(part.props, "tick_columns");
    const std::vector<std::string> money = collect_json_strings_flat(part.props, "money_columns");
    table.columns_text = joined(
        column_kind_labels_except(all, photos, money, table.number_columns, table.tick_columns, table.date_columns));
    tables.push_back(std::move(table));
  }
  return tables;
}

// g++ 12 miscompiles some co_await shapes, so every awaited task is a local.
boost::asio::awaitable<void> choose_metric_rows(std::vector<core::WidgetNode>& parts,
                                                std::optional<std::span<const std::string>> part_ids,
                                                std::string_view request, ModelAccess& engine,
                                                const std::atomic<bool>* stop) {
  // Read once for the whole run. What follows changes only "where" on charts and metrics, so the
  // copied column lists still hold for later parts.
  const std::vector<MetricTable> tables = metric_tables(parts);
  // Runs before the first look at stop, so charts get their periods even when the model work is
  // called off.
  keep_chart_periods(parts, part_ids, tables);
  for (std::size_t index = 0; index < parts.size(); ++index) {
    // A null stop means the run cannot be called off; otherwise it is looked at before each part,
    // not during a request.
    if (stop != nullptr && stop->load()) co_return;
    // This reference is held across the await below, so the vector must not grow or shrink while
    // the coroutine is suspended.
    core::WidgetNode& part = parts[index];
    if (part.widget_type != "viz.metric" || is_locked_part(part)) continue;
    if (part.props.is_object() && part.props.contains("where")) continue;
    if (part_ids && !decision_kit::listed(*part_ids, part.id)) continue;
    // A formula that cannot be read, or a list without a matching table, leaves the figure without
    // a test.
    const std::optional<Figure> figure = read_formula(part.formula);
    if (!figure) continue;
    const auto table =
        std::find_if(tables.begin(), tables.end(), [&](const MetricTable& t) { return t.key == figure->list; });
    if (table == tables.end()) continue;

    std::string figure_title = part.title;
    // The note widens the text used to recognise a tick or a period and the question put to the
    // model. The final tick word and the second condition are still read from the plain title.
    if (part_ids && part.note && !unicode::trim(*part.note).empty())
      figure_title += " (" + clip_chars(*part.note, kNoteChars) + ")";
    const std::string title_words = title_words_of(figure_title);
    const std::optional<std::string> named = named_tick_column(*table, title_words);
    std::optional<std::string> by_words = named;
    // A general phrase such as "selected" does not say which tick is meant, so it counts only when
    // the table has exactly one tick column.
    if (!by_words && kit::contains_any(title_words, kTickedPhrases) && table->tick_columns.size() == 1)
      by_words = table->tick_columns.front();

    // Figures other than counts are settled here without a request. "Selected costs" over a table
    // with one tick column gets "ticked" on that column. Counts go on to the model, and their
    // named column serves as a fallback further down.
    if (by_words && !figure->counts_rows) {
      json::Value test = row_test(*by_words, kit::contains_any(title_words, kNotTickedByWords) ? "not_ticked" : "ticked", "");
      test = with_the_title_words(std::move(test), *table, *figure, part.title, named);
      // The test is copied here because the trace on the next line still needs it.
      store_where(part, test);
      trace_build_step("which_rows", json::Value::object({{"figure", part.title}, {"by_the_words", std::move(test)}}));
      continue;
    }
    // A title that names no subset of rows stops here, which saves a request and leaves the figure
    // over every row.
    if (!title_has_status_word(figure_title, table->title, figure->counts_rows)) continue;
    // "Total per month" of a monthly cost: every row, each already a month's.
    if (const auto given = period_in_title(figure_title); given && figure_given_for_each(figure->column, *given))
      continue;

    const json::Value schema = which_rows_schema(*table);
    // The bracket after the title tells the model what the figure does, such as "adds up amount",
    // because the title alone may not say.
    const std::string user_text = "The user wrote: " + clip_chars(request, kMetricRequestChars) +
                                  "\nThe big number: " + figure_title + " (" +
                                  what_the_figure_does(*figure, *part.formula) + ")\nCOLUMNS: " + table->columns_text;
    const ModelJsonRequest task_request{engine, kWhichRowsPrompt, user_text, "which_rows", schema, kRowsTokens};
    auto task = ask_model_json(task_request);
    const core::Result<json::Value> answer = co_await std::move(task);
    const std::optional<std::string_view> period = period_in_title(figure_title);
    if (!answer) {
      // Without a usable answer, a figure over a period still takes only the
      // rows of that period, when its list has a date.
      if (!period || table->date_columns.empty()) continue;
      // With the period "this_month" and a first date column "date", the stored test is column
      // "date", when "this_month" and an empty value.
      json::Value test = row_test(table->date_columns.front(), *period, "");
      test = with_the_title_words(std::move(test), *table, *figure, part.title, named);
      store_where(part, test);
      trace_build_step("which_rows", json::Value::object({{"figure", part.title}, {"by_the_period", std::move(test)}}));
      continue;
    }

    const json::Value* all_rows = answer_member(answer, schema, "all_rows");
    // A missing all_rows is read as true, so an incomplete answer does not narrow the figure on
    // the model's word.
    const bool every_row = all_rows == nullptr || all_rows->get<bool>();
    std::optional<json::Value> model_test;
    if (!every_row) {
      // check_row_condition works on full row conditions, which also carry a tone and a label. The
      // two values here just fill those places and are dropped when the test is rebuilt below.
      const json::Value proposed = json::Value::object({{"column", answer_text(answer, schema, "column").value_or("")},
                                                        {"when", answer_text(answer, schema, "when").value_or("")},
                                                        {"value", answer_text(answer, schema, "value").value_or("")},
                                                        {"tone", "warn"},
                                                        {"label", "x"}});
      std::vector<json::Value> checked =
          check_row_condition(std::span(&proposed, 1), table->columns, table->number_columns, table->date_columns);
      // A proposal that does not pass the check leaves model_test empty, just as if the model had
      // chosen every row.
      if (!checked.empty()) model_test = std::move(checked.front());
    }
    // Records the model's checked answer before the fitting below, so the test stored in the end
    // can differ from the one traced here.
    trace_build_step("which_rows", json::Value::object({{"figure", part.title},
                                                        {"all_rows", every_row},
                                                        {"test", model_test ? *model_test : json::Value()}}));

    // A title that names the day ("Daily steps") speaks of today too.
    const bool present = kit::contains_any(title_words, kNowPhrases) || period == "today";
    // Used on the model's test and again on the fallback, so both meet the same conditions.
    const auto unfit = [&](const json::Value& test) {
      return metric_test_misfits(figure->column, part, present, test);
    };
    std::optional<json::Value> test = model_test;
    // For a count whose title names a tick column, that column steps in when the model gave no
    // test or one that does not fit, even if it said every row. "ticked" is just a start;
    // tick_word corrects it from the title.
    if (figure->counts_rows && named && (!model_test || unfit(*model_test))) test = row_test(*named, "ticked", "");
    // The fallback is checked as well; if it does not fit either, the figure keeps every row.
    if (!test || unfit(*test)) continue;
    // Rebuilt from three members so that tone and label are not stored, with the tick word read
    // again from the title in case the model had it the wrong way round.
    json::Value kept = row_test((*test)["column"].get<std::string>(), tick_word(*test, part.title), (*test)["value"]);
    store_where(part, with_the_title_words(std::move(kept), *table, *figure, part.title, named));
  }
}

}  // namespace quorvel::builder
