/*
 * Retitles big numbers and tables of totals whose title promises something their figures do not
 * work out. The data grids are first gathered into one table for each binding key, then the
 * widgets are walked once: a metric finds its grid through the list named in its formula, a pivot
 * through its own binding key. The helpers propose a title or none, and none leaves the part as it
 * is. The new title, the note to the person and the trace step are all written at the end of that
 * one loop.
 */
#include "quorvel/builder/phrases/figure_titles.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "phrase_kit.hpp"
#include "quorvel/builder/collections/word_collectors.hpp"
#include "quorvel/builder/phrases/metric_figures.hpp"
#include "quorvel/builder/recipes/title_texts.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/part_tests.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::builder {

using namespace phrase_kit;
using namespace kit;

namespace {

namespace unicode = core::unicode;

// What the titles need to know of a grid, held as copies, so renaming a widget later does not
// touch it.
struct FigureTable {
  std::string key;
  std::string title;
  std::vector<std::string> dates;
  std::vector<std::string> daily;
};

std::vector<FigureTable> figure_tables(std::span<const core::WidgetNode> parts) {
  std::vector<FigureTable> tables;
  for (const core::WidgetNode& part : parts) {
    if (part.widget_type != "data.grid") continue;
    // When two grids show the same list, the first one gives the title and the columns.
    if (std::any_of(tables.begin(), tables.end(), [&](const FigureTable& t) { return t.key == part.binding_key; }))
      continue;
    tables.push_back(FigureTable{part.binding_key, part.title, owned_texts_of(part.props, "date_columns"),
                                 owned_texts_of(part.props, "daily_columns")});
  }
  return tables;
}

// "NAME(list)" or "NAME(list.column)".
struct FigureFormula {
  std::string name;
  std::string list;
  std::string column;
};

// Reads a formula that is one plain aggregate and gives none for anything else.
// "SUM(expenses.amount)" gives SUM, expenses and amount; "COUNT(naps)" gives COUNT, naps and no
// column. "SUM(a.b) + SUM(c.d)" starts and ends like an aggregate but is refused, because the text
// between the first and the last bracket holds brackets and blanks.
std::optional<FigureFormula> figure_formula_of(const std::optional<std::string>& formula) {
  if (!formula) return std::nullopt;
  static constexpr std::array<std::string_view, 5> kNames{"SUM", "AVG", "MAX", "MIN", "COUNT"};
  const std::string_view text = unicode::trim(*formula);
  const std::size_t open = text.find('(');
  if (open == std::string_view::npos || !text.ends_with(')')) return std::nullopt;
  const std::string_view name = text.substr(0, open);
  if (!equals_any(name, kNames)) return std::nullopt;
  // The length cannot wrap below zero: an opening bracket at `open` and a closing one at the end
  // make the text at least open + 2 long. For "COUNT(naps)" it is 11 - 5 - 2 = 4.
  const std::string_view inside = text.substr(open + 1, text.size() - open - 2);
  if (inside.find_first_of("() ,") != std::string_view::npos) return std::nullopt;
  const std::size_t dot = inside.find('.');
  FigureFormula aggregate{std::string(name), std::string(inside.substr(0, dot)), ""};
  if (dot != std::string_view::npos) aggregate.column = std::string(inside.substr(dot + 1));
  // A count can do without a column, since it counts rows; the other four need one to work on.
  if (aggregate.list.empty() || (aggregate.name != "COUNT" && aggregate.column.empty())) return std::nullopt;
  return aggregate;
}

std::string words_of(std::string_view title) {
  return blank_out(padded_lower(title), "(),.'!?:;", true);
}

bool names_a_measure(std::string_view title) {
  const std::string words = words_of(title);
  for (std::string_view word : white_words(words))
    if (equals_any(word, kMeasureTitleWords)) return true;
  return false;
}

// The conditions of a row test: the test and its "also".
std::vector<const core::json::Value*> conditions_of(const core::json::Value& where) {
  std::vector<const core::json::Value*> out;
  // Follows the nested "also" objects until one is not an object, and stops after the fifth test
  // however deep they go. The pointers lead into `where`, so they hold no longer than it does.
  for (const core::json::Value* test = &where; test->is_object(); test = &json_member(*test, "also")) {
    out.push_back(test);
    if (out.size() > 4) break;
  }
  return out;
}

// Whether the figure's rows keep to the period: a test of it on a date, or
// for today a tick that is cleared every day.
bool keeps_to(std::string_view period, const core::json::Value& where, const FigureTable& table) {
  for (const core::json::Value* test : conditions_of(where)) {
    const std::string_view when = text_of(*test, "when");
    const std::string_view column = text_of(*test, "column");
    if (when == period) return true;
    // A tick says something about today when its column is among the grid's daily ones; for other
    // periods ticks prove nothing.
    if (period == "today" && (when == "ticked" || when == "not_ticked") && listed(table.daily, column)) return true;
  }
  return false;
}

// Whether the request gives amounts for a period other than this one
// ("some billed monthly and some yearly").
bool request_names_another_period(std::string_view request, std::string_view period) {
  const std::string words = words_of(request);
  return std::any_of(kPeriodPhrases.begin(), kPeriodPhrases.end(), [&](const PeriodPhrase& p) {
    return p.when != period && words.find(p.phrase) != std::string::npos;
  });
}

// The title without the words of its period ("Doses taken today" gives
// "Doses taken").
std::string without_period_words(std::string_view title) {
  // Positions are found in the lowered text but cut from the original, so both must have the same
  // length in bytes. Lower-casing can change that for some letters outside ASCII, and the size
  // test below then leaves the title uncut.
  const std::string lowered = unicode::to_lower(title);
  std::string out(title);
  for (const PeriodPhrase& period : kPeriodPhrases) {
    // The phrase's first character is dropped so that it can also match at the very start of a
    // title; the word boundaries are tested by hand instead. In "Doses taken today" the word
    // "today" is found at 12 and ends at 17, the end of the title, so it is cut.
    const std::string_view phrase = period.phrase.substr(1);
    const std::size_t at = lowered.find(phrase);
    if (at == std::string::npos) continue;
    const bool starts = at == 0 || lowered[at - 1] == ' ';
    const std::size_t end = at + phrase.size();
    const bool ends = end == lowered.size() || !unicode::is_alphabetic(static_cast<unsigned char>(lowered[end]));
    if (!starts || !ends || lowered.size() != out.size()) continue;
    out.erase(at, phrase.size());
    break;
  }
  // Joining the words again with single blanks closes the gap left by the cut. A title made of
  // nothing but its period comes out empty, and the caller then titles the count by its rows.
  std::string squeezed;
  for (std::string_view word : white_words(out)) squeezed += (squeezed.empty() ? "" : " ") + std::string(word);
  return capitalise_first(squeezed);
}

// COUNT has no word here and would give an empty title; metric_title deals with counts before it
// comes to this.
std::string aggregate_title(const FigureFormula& figure) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kWords{
      {{"SUM", "Total"}, {"AVG", "Average"}, {"MAX", "Highest"}, {"MIN", "Lowest"}}};
  for (const auto& [name, word] : kWords)
    if (figure.name == name) return std::string(word) + " " + spaced(figure.column);
  return {};
}

// "Naps" gives "Number of naps"; a grid with a blank title gives "Number of rows".
std::string count_title(const FigureTable& table) {
  const std::string rows = unicode::to_lower(unicode::trim(table.title));
  return rows.empty() ? std::string("Number of rows") : "Number of " + rows;
}

// The title a big number is shown under when its own asks for what it does
// not work out, or none.
std::optional<std::string> metric_title(const core::WidgetNode& part, const FigureFormula& figure,
                                        const FigureTable& table, std::string_view request) {
  const bool counts = figure.name == "COUNT";
  // This comes before the period tests: a count under the words of a measure is wrong whatever its
  // period, so it is named for its rows even when the list has dates.
  if (counts && names_a_measure(part.title)) return count_title(table);
  const std::optional<std::string_view> period = period_in_title(part.title);
  // A list with a date keeps its figures to their period by that date.
  if (!period || !table.dates.empty() || keeps_to(*period, json_member(part.props, "where"), table))
    return std::nullopt;
  // A count stays true once the period is taken out of its title, so the person's other words are
  // kept.
  if (counts) {
    std::string title = without_period_words(part.title);
    return title.empty() ? count_title(table) : title;
  }
  // Other figures keep their title unless the request itself speaks of another period. With "some
  // billed monthly and some yearly", a SUM of cost titled for the month becomes "Total cost",
  // unless the column is one given for each such period.
  if (figure_given_for_each(figure.column, *period) || !request_names_another_period(request, *period))
    return std::nullopt;
  return aggregate_title(figure);
}

// A table of totals that counts rows under the words of a measure ("Hours
// slept per day" of naps) is titled for the rows it counts.
std::optional<std::string> totals_title(const core::WidgetNode& part, const FigureTable& table) {
  const core::json::Value& fields = json_member(part.props, "fields");
  // Totals count rows when they say so, or when their fields name no value column to add up.
  const bool counts =
      text_of(part.props, "agg") == "count" || (fields.is_object() && !json_member(fields, "value").is_string());
  if (!counts || !names_a_measure(part.title)) return std::nullopt;
  // The span comes before the group: naps with the span "day" become "Naps per day" even if a
  // group is set. With neither, there is nothing to put after "per" and the title stays.
  std::string by(text_of(fields, "span"));
  if (by.empty()) by = spaced(text_of(fields, "group"));
  const std::string rows(unicode::trim(table.title));
  if (rows.empty() || by.empty()) return std::nullopt;
  return rows + " per " + by;
}

// The note must hold at least one "{}", as replace throws when the first search finds nothing. The
// second text is used when another "{}" is left.
std::string filled(std::string_view note, std::string_view first, std::string_view second = {}) {
  std::string out(note);
  out.replace(out.find("{}"), 2, first);
  if (const std::size_t at = out.find("{}"); at != std::string::npos) out.replace(at, 2, second);
  return out;
}

}  // namespace

std::string figure_left_off_note(std::string_view title) {
  return filled(kFigureLeftOffNote, unicode::trim(title));
}

void title_figures_for_what_they_work_out(core::ToolChange& tool, std::string_view request) {
  const std::vector<FigureTable> tables = figure_tables(tool.widgets);
  // The pointer leads into `tables`, which is not changed after it is built, so it stays good for
  // the whole loop.
  const auto table_of = [&](std::string_view key) -> const FigureTable* {
    const auto found = std::find_if(tables.begin(), tables.end(), [&](const FigureTable& t) { return t.key == key; });
    return found == tables.end() ? nullptr : &*found;
  };
  for (core::WidgetNode& part : tool.widgets) {
    if (is_locked(part) || part.title_locked) continue;
    std::optional<std::string> title;
    if (part.widget_type == "viz.metric") {
      const std::optional<FigureFormula> figure = figure_formula_of(part.formula);
      const FigureTable* table = figure ? table_of(figure->list) : nullptr;
      if (table != nullptr) title = metric_title(part, *figure, *table, request);
    } else if (part.widget_type == "data.pivot") {
      if (const FigureTable* table = table_of(part.binding_key)) title = totals_title(part, *table);
    }
    if (!title || title->empty() || *title == part.title) continue;
    // The trace and the note both quote the old title and the new one, so they must come before
    // the move that replaces the one and empties the other.
    trace_build_step("figure_retitled", Value{{"was", part.title}, {"title", *title}});
    tool.notes.push_back(filled(kFigureRetitledNote, part.title, *title));
    part.title = std::move(*title);
  }
}

}  // namespace quorvel::builder
