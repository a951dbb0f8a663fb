/*
 * Settles what the figures on a tool work out, and reads periods of time from titles and requests.
 * set_metric_figures checks each unlocked figure's formula against the tables of the same tool,
 * then keeps it, points it at another column, turns it into a row count or drops it; after a drop,
 * group_widgets_by_page lays the rest out again. The chart functions share chart_period_in, which
 * gives a row test together with the words that name it, so a title and its filter come from the
 * same reading.
 */
#include "quorvel/builder/phrases/metric_figures.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "phrase_kit.hpp"
#include "quorvel/builder/collections/part_filters.hpp"
#include "quorvel/builder/collections/word_collectors.hpp"
#include "quorvel/builder/collections/word_splitters.hpp"
#include "quorvel/builder/phrases/figure_titles.hpp"
#include "quorvel/builder/phrases/user_notes.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/number_words.hpp"
#include "quorvel/builder/words/part_tests.hpp"
#include "quorvel/builder/words/word_tests.hpp"
#include "quorvel/library/stems.hpp"
#include "quorvel/library/widgets.hpp"

namespace quorvel::builder {

using namespace phrase_kit;
using namespace kit;

namespace {

// COUNT is not among these, so read_aggregate turns down a row count.
constexpr std::array<std::string_view, 4> kAggregates{"SUM", "AVG", "MAX", "MIN"};
constexpr std::array<std::string_view, 3> kCountTitleWords{"count", "number of", "how many"};

// Holds copies rather than views, so it does not depend on the widgets that set_metric_figures
// changes while it uses the lists.
struct GridList {
  std::string key;
  std::vector<std::string> columns;
  std::vector<std::string> number_columns;
  std::vector<std::string> money_columns;
};

std::vector<GridList> grid_lists(const std::vector<core::WidgetNode>& parts) {
  std::vector<GridList> lists;
  for (const core::WidgetNode& part : parts) {
    if (part.widget_type != "data.grid") continue;
    std::vector<std::string> columns = owned_texts_of(part.props, "columns");
    // A grid of fewer than two columns is passed over. Unless another grid shows the same list,
    // figures over that list then keep their formula.
    if (columns.size() < 2) continue;
    // The first grid for a list wins; a later one with the same key adds no columns.
    if (std::any_of(lists.begin(), lists.end(), [&](const GridList& l) { return l.key == part.binding_key; })) continue;
    lists.push_back(GridList{part.binding_key, std::move(columns), owned_texts_of(part.props, "number_columns"),
                             owned_texts_of(part.props, "money_columns")});
  }
  return lists;
}

// The pieces of a formula such as SUM(orders.cost): name SUM, list orders, column cost.
struct Aggregate {
  std::string name;
  std::string list;
  std::string column;
};

// Letters, digits and "_" pass, in other scripts too. A space, operator, bracket or second dot
// fails, which holds read_aggregate to one bare column.
bool is_column_text(std::string_view column) {
  std::size_t pos = 0;
  while (pos < column.size()) {
    const char32_t c = core::unicode::decode_at(column, pos);
    if (c != '_' && !core::unicode::is_alphabetic(c) && !core::unicode::is_numeric(c)) return false;
  }
  return true;
}

// Reads one aggregate over one column and gives nullopt for anything wider, which the caller then
// leaves alone. "SUM(orders.cost) * 2" fails because it does not end in ")", and
// "SUM(orders.cost)/SUM(orders.hours)" fails because the text after the first dot still holds
// brackets.
std::optional<Aggregate> read_aggregate(std::string_view formula) {
  const std::size_t open = formula.find('(');
  if (open == std::string_view::npos) return std::nullopt;
  const std::string_view name = formula.substr(0, open);
  std::string_view inside = formula.substr(open + 1);
  while (inside.ends_with(')')) inside.remove_suffix(1);
  const std::size_t dot = inside.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view column = inside.substr(dot + 1);
  if (!equals_any(name, kAggregates) || !formula.ends_with(')') || !is_column_text(column)) return std::nullopt;
  return Aggregate{std::string(name), std::string(inside.substr(0, dot)), std::string(column)};
}

// The number column whose name's pieces (3 bytes or more, trailing "s" run
// cut) stand in the title; else the only money column; else the only number
// column.
std::optional<std::string> column_for_title(const GridList& list, std::string_view title) {
  // Columns are tried in table order, so the first match wins. Column "hours_worked" is met by the
  // title "total hour count" through its piece "hour". The title must already be lowered.
  for (const std::string& column : list.number_columns) {
    std::size_t start = 0;
    while (true) {
      const std::size_t end = column.find('_', start);
      std::string_view piece =
          std::string_view(column).substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (piece.size() >= 3) {
        while (piece.ends_with('s')) piece.remove_suffix(1);
        if (contains(title, piece)) return column;
      }
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  if (list.money_columns.size() == 1) return list.money_columns.front();
  if (list.number_columns.size() == 1) return list.number_columns.front();
  return std::nullopt;
}

// Whether the tool before the change had this figure with this formula.
bool had_figure(const core::AppBlueprint* former, const core::WidgetNode& part, std::string_view formula) {
  // With no former tool there is nothing to have changed. Otherwise the id, the widget type and
  // the exact formula text must all agree.
  if (former == nullptr) return false;
  return std::any_of(former->widgets.begin(), former->widgets.end(), [&](const core::WidgetNode& w) {
    return w.id == part.id && w.widget_type == part.widget_type && w.formula && *w.formula == formula;
  });
}

// Whether the change took the figure's column out of its list's table: the
// tool had the figure and the table showed the column before the change.
bool column_taken_out(const core::AppBlueprint* former, const core::WidgetNode& part, std::string_view formula,
                      const GridList& list, const Aggregate& aggregate) {
  // had_figure has to be asked first: it is false for a null former, so the search below can read
  // former without a check of its own.
  if (!had_figure(former, part, formula) || equals_any(aggregate.column, list.columns)) return false;
  return std::any_of(former->widgets.begin(), former->widgets.end(), [&](const core::WidgetNode& w) {
    return w.widget_type == "data.grid" && w.binding_key == list.key &&
           equals_any(aggregate.column, owned_texts_of(w.props, "columns"));
  });
}

// A figure the tool had whose column is not one of figures (taken out of
// the table, say): what it works out now is said, never left under its
// title unsaid. `now_column` is empty for a count of the rows.
std::string figure_moved_note(std::string_view title, const Aggregate& was, std::string_view now_column) {
  const std::string_view does = was.name == "AVG"   ? "averages"
                                : was.name == "MAX" ? "shows the highest"
                                : was.name == "MIN" ? "shows the lowest"
                                                    : "adds up";
  // For the title "Spend", a SUM of "cost" moved to "price" reads: “Spend” now adds up “price”, as
  // the table has no column of figures called “cost”.
  std::string note = "\u201c" + std::string(title) + "\u201d now ";
  note += now_column.empty() ? std::string("counts the rows")
                             : std::string(does) + " \u201c" + spaced(now_column) + "\u201d";
  return note + ", as the table has no column of figures called \u201c" + spaced(was.column) + "\u201d.";
}

}  // namespace

// Changes the tool in place. `former` is the tool before the change and may be null, in which case
// no figure counts as moved or as having lost its column.
void set_metric_figures(core::ToolChange& tool, const core::AppBlueprint* former) {
  const std::vector<GridList> lists = grid_lists(tool.widgets);
  std::vector<std::string> dropped;
  for (core::WidgetNode& part : tool.widgets) {
    // A locked figure keeps its formula, and is never dropped.
    if (part.widget_type != "viz.metric" || is_locked(part)) continue;
    // A figure no aggregate works out (a streak, a median) is not stood in
    // for by a count or a sum under its title; the notes say it was asked.
    if (contains_any_phrase(kUnmadeFigureAskPhrases, padded_lower(part.title))) {
      // Only the id is kept here; the widgets are removed after the loop, since taking them out
      // now would upset the walk over tool.widgets.
      dropped.push_back(part.id);
      trace_build_step(
          "figure_settled",
          Value{{"title", part.title}, {"was", part.formula ? Value(*part.formula) : Value()}, {"dropped", true}});
      continue;
    }
    if (!part.formula) continue;
    const auto aggregate = read_aggregate(*part.formula);
    if (!aggregate) continue;
    const auto list =
        std::find_if(lists.begin(), lists.end(), [&](const GridList& l) { return l.key == aggregate->list; });
    if (list == lists.end()) continue;
    // The column exists as a column of figures, so the formula stands whatever the title says.
    if (!list->number_columns.empty() && equals_any(aggregate->column, list->number_columns)) {
      if (aggregate->name == "MAX" || aggregate->name == "MIN") {
        // A highest or lowest figure also records the table's first column as names_row, unless
        // that column itself holds figures.
        const std::string& first = list->columns.front();
        if (!equals_any(first, list->number_columns) && first != aggregate->column)
          props_object(part)["names_row"] = first;
      }
      continue;
    }
    // A figure whose column the person took out of the table keeps working
    // out what the rows hold of it, rather than another column its title's
    // words happen to name; the change's notes say so.
    if (column_taken_out(former, part, *part.formula, *list, *aggregate)) continue;
    const std::string title = core::unicode::to_lower(part.title);
    // Copied before the formula is overwritten, because the trace, and had_figure in its search of
    // the former tool, need the old text.
    const std::string was = *part.formula;
    // A column is tried before a count. With a number column "hours", the title "Number of hours"
    // keeps its aggregate over hours and does not become a count of rows. The aggregate's name
    // stays: SUM(orders.cost) can become SUM(orders.price), not an average.
    if (const auto column = column_for_title(*list, title)) {
      part.formula = aggregate->name + "(" + list->key + "." + *column + ")";
      trace_build_step("figure_settled", Value{{"title", part.title}, {"was", was}, {"column", *column}});
      if (had_figure(former, part, was)) tool.notes.push_back(figure_moved_note(part.title, *aggregate, *column));
    } else if (contains_any_phrase(kCountTitleWords, title)) {
      part.formula = "COUNT(" + list->key + ")";
      trace_build_step("figure_settled", Value{{"title", part.title}, {"was", was}, {"count", true}});
      if (had_figure(former, part, was)) tool.notes.push_back(figure_moved_note(part.title, *aggregate, ""));
    } else {
      // Neither a column nor a count fits the title, so the figure goes. The note is added whether
      // or not the former tool had it.
      dropped.push_back(part.id);
      trace_build_step("figure_settled", Value{{"title", part.title}, {"was", was}, {"dropped", true}});
      tool.notes.push_back(figure_left_off_note(part.title));
    }
  }
  // With nothing dropped, the layout is left as it was.
  if (dropped.empty()) return;
  remove_widgets_in_list(tool.widgets, dropped);
  group_widgets_by_page(tool.widgets);
}

// Lays out each stretch of neighbouring widgets that share a page on its own. Widgets are not
// sorted: a page that comes up again further on is handled as a separate stretch.
void group_widgets_by_page(std::vector<core::WidgetNode>& parts) {
  std::size_t start = 0;
  while (start < parts.size()) {
    const std::string_view page = part_page(parts[start]);
    std::size_t end = start + 1;
    while (end < parts.size() && part_page(parts[end]) == page) ++end;
    // The end of the run is found before anything is moved out, because `page` is only a view and
    // the comparisons need the widgets whole.
    std::vector<core::WidgetNode> run(std::make_move_iterator(parts.begin() + static_cast<std::ptrdiff_t>(start)),
                                      std::make_move_iterator(parts.begin() + static_cast<std::ptrdiff_t>(end)));
    library::flow_widget_grid(run);
    // The run goes back over the same slots, so the layout step must leave its number of widgets
    // unchanged.
    std::move(run.begin(), run.end(), parts.begin() + static_cast<std::ptrdiff_t>(start));
    start = end;
  }
}

// Whether a column's name says its figure is already given per this period. Whole pieces between
// underscores are compared: "rent_monthly" with "this_month" matches on "monthly", while "monday"
// does not match on "mo". A period outside the four names gives false.
bool figure_given_for_each(std::string_view column, std::string_view period) {
  static constexpr std::array<std::pair<std::string_view, std::array<std::string_view, 4>>, 4> kGivenFor{{
      {"day", {"daily", "day", "nightly", "night"}},
      {"week", {"weekly", "week", "wk", "fortnightly"}},
      {"month", {"monthly", "month", "mo", "pm"}},
      {"year", {"yearly", "year", "annual", "annually"}},
  }};
  if (period == "today") period = "day";
  if (period.starts_with("this_")) period.remove_prefix(5);
  for (const auto& [name, pieces] : kGivenFor) {
    if (name != period) continue;
    for (std::size_t start = 0; start <= column.size();) {
      // For the last piece find gives npos, which min turns into the column's size; start then
      // passes the size and the loop ends.
      const std::size_t end = std::min(column.find('_', start), column.size());
      if (std::find(pieces.begin(), pieces.end(), column.substr(start, end - start)) != pieces.end()) return true;
      start = end + 1;
    }
  }
  return false;
}

std::optional<std::string_view> period_in_title(std::string_view title) {
  const std::string words = blank_out(padded_lower(title), "(),.'", true);
  // The order of the table decides, not the order in the title, when a title holds more than one
  // period.
  for (const PeriodPhrase& period : kPeriodPhrases)
    if (words.find(period.phrase) != std::string::npos) return period.when;
  return std::nullopt;
}

namespace {

// The period a chart's words keep to: the row test and the words that name
// it, as they stand ("this month", "the last 30 days", "last 3 months").
struct ChartPeriod {
  core::json::Value test;
  std::string words;
};

std::optional<ChartPeriod> chart_period_in(std::string_view text) {
  const std::string words = blank_out(padded_lower(text), "(),.'", true);
  const auto test = [](std::string_view when, core::json::Value value) {
    return core::json::Value::object({{"value", std::move(value)}, {"when", std::string(when)}});
  };
  // These are looked for over the whole text before any "last" or "past", so "today" wins over
  // "the last 30 days" wherever the two stand.
  for (const auto& [phrase, when] : {std::pair<std::string_view, std::string_view>{" today", "today"},
                                     {" this week", "this_week"},
                                     {" this month", "this_month"},
                                     {" this year", "this_year"}})
    if (words.find(phrase) != std::string::npos) return ChartPeriod{test(when, ""), std::string(phrase.substr(1))};
  // "the last 30 days", "the past two weeks", "the last week".
  const std::vector<std::string_view> all = white_words(words);
  for (std::size_t i = 0; i + 1 < all.size(); ++i) {
    if (all[i] != "last" && all[i] != "past") continue;
    std::size_t at = i + 1;
    std::int64_t count = 1;
    // The number is used only if a word follows it to serve as the unit. For "last 30 days" the
    // count is 30 and `at` moves on to "days".
    if (const std::optional<std::int64_t> number = count_word_value(all[at]);
        number && *number > 0 && at + 1 < all.size()) {
      count = *number;
      ++at;
    } else if (i == 0 || all[i - 1] != "the") {
      // With no number, "the" must come before: "the last week" counts as one week, but a bare
      // "last week" is passed over.
      continue;
    }
    std::string_view unit = all[at];
    if (unit.ends_with('s')) unit.remove_suffix(1);
    // Months count as 30 days and years as 365, so "last 3 months" becomes within_last 90. Another
    // unit gives 0 and the search goes on.
    const std::int64_t days = unit == "day" ? 1 : unit == "week" ? 7 : unit == "month" ? 30 : unit == "year" ? 365 : 0;
    if (days <= 0) continue;
    std::string named;
    // The words start at "the" when it stands before "last" or "past", so they can be put into a
    // title unchanged.
    for (std::size_t w = i > 0 && all[i - 1] == "the" ? i - 1 : i; w <= at; ++w)
      named += (named.empty() ? "" : " ") + std::string(all[w]);
    return ChartPeriod{test("within_last", count * days), std::move(named)};
  }
  return std::nullopt;
}

}  // namespace

std::optional<core::json::Value> period_in_chart_title(std::string_view title) {
  std::optional<ChartPeriod> period = chart_period_in(title);
  if (!period) return std::nullopt;
  return std::move(period->test);
}

// A title that already names a period is returned as it is. Otherwise "Spend" becomes "Spend this
// month" or "Spend over the last 30 days", with "over" only before a run of days.
std::string title_with_period_of(std::string_view title, std::string_view words) {
  if (chart_period_in(title)) return std::string(title);
  const std::optional<ChartPeriod> period = chart_period_in(words);
  if (!period) return std::string(title);
  const bool days_up_to_today = period->test["when"] == "within_last";
  return std::string(title) + (days_up_to_today ? " over " : " ") + period->words;
}

// Unlike a chart's title, a figure's title takes up only today, this week, this month or this
// year; a run of days leaves it as it was.
std::string figure_title_with_period_of(std::string_view title, std::string_view words) {
  if (period_in_title(title) || chart_period_in(title)) return std::string(title);
  const std::optional<ChartPeriod> period = chart_period_in(words);
  if (!period || period->test["when"] == "within_last") return std::string(title);
  return std::string(title) + " " + period->words;
}

// True for a status phrase or a period. With words_beyond_table, it is also true for a word that
// is neither filler nor part of the table's title, such as "late" in "Late orders" over a table
// called "Orders".
bool title_has_status_word(std::string_view text, std::string_view table_title, bool words_beyond_table) {
  const std::string padded = padded_lower(text);
  if (contains_any_phrase(kStatusPhrases, padded)) return true;
  if (period_in_title(text)) return true;
  if (!words_beyond_table) return false;
  // Both sides are stemmed before they are compared, so different endings of one word can still
  // meet.
  const std::vector<std::string> table_stems = stemmed_words(core::unicode::to_lower(table_title));
  for (std::string_view word : alphanumeric_words(padded)) {
    if (equals_any(word, kCountTitleFillerWords)) continue;
    if (!equals_any(library::stem_word(word), table_stems)) return true;
  }
  return false;
}

}  // namespace quorvel::builder
