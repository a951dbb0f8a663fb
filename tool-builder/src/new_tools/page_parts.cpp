// A part for each need of each kept page: the part choice, the library
// part placed, the print and leave-out rule, a table for a page that shows
// rows, and the pages put together into the tool.

#include <algorithm>
#include <utility>

#include "build_kit.hpp"
#include "quorvel/builder/changes/library_placement.hpp"
#include "quorvel/builder/collections/column_choices.hpp"
#include "quorvel/builder/decisions/choose_part.hpp"
#include "quorvel/builder/decisions/table_columns.hpp"
#include "quorvel/builder/new_tools/tool_build.hpp"
#include "quorvel/builder/phrases/list_views.hpp"
#include "quorvel/builder/phrases/single_parts.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/core/unicode.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace {

namespace json = core::json;

bool has_kind(std::span<const Placement> parts, std::string_view kind) {
  return std::any_of(parts.begin(), parts.end(), [&](const Placement& part) { return part.kind == kind; });
}

// These kinds draw on rows without listing them. place_page_parts gives a page that has one of
// them a grid as well, so the rows behind it have a place.
bool shows_rows_elsewhere(std::span<const Placement> parts) {
  return std::any_of(parts.begin(), parts.end(), [](const Placement& part) {
    return part.kind.starts_with("viz.") || part.kind == "data.timeline" || part.kind == "data.pivot";
  });
}

const PageTable* table_of(const ToolBuildState& build, std::string_view page) {
  for (const PageTable& table : build.page_tables)
    if (table.name == page) return &table;
  return nullptr;
}

// The two rule columns of a page whose table could not be asked for.
std::vector<json::Value> rule_page_columns(std::string_view title) {
  const std::string lowered = core::unicode::to_lower(title);
  const auto words = kit::white_words(lowered);
  // The last word of the title names the rows, without its closing s: "Club Members" gives the
  // columns "member" and "notes". An empty title, or a word made of nothing but s, gives "item".
  std::string word = words.empty() ? std::string("item") : std::string(words.back());
  while (word.ends_with('s')) word.pop_back();
  if (word.empty()) word = "item";
  return {json::Value{{"holds", "text"}, {"name", word}}, json::Value{{"holds", "text"}, {"name", "notes"}}};
}

// Gives one page its own table columns and stores them under the page's id. Whatever the model
// answers, the page ends with at least two columns, which place_page_parts counts on when it looks
// for the table afterwards.
boost::asio::awaitable<void> ask_page_table(ToolBuildState& build, const core::ToolPage& page) {
  std::string others;
  for (const core::ToolPage& kept : build.kept_pages)
    if (kept.title != page.title) others += (others.empty() ? "" : ", ") + kept.title;
  // Naming the other pages tells the model which details belong elsewhere. When no other page has
  // a different title, the sentence is left out instead of ending in an empty list.
  const std::string clause =
      others.empty() ? std::string()
                     : " The tool's other lists keep their own details and are not this table's: " + others + ".";
  const std::string text = "The table on the page \u201C" + page.title +
                           "\u201D of this tool: one row for each of the " + core::unicode::to_lower(page.title) +
                           ", with only what is kept about each of them." + clause +
                           " The user wrote: " + clip_chars(build.request_text, 400);
  auto task = name_table_columns(build.engine.model, build.about, text);
  std::optional<std::vector<json::Value>> named = co_await std::move(task);
  // No answer, or one with fewer than two columns, gives way to the two columns made from the
  // title.
  std::vector<json::Value> columns = named && named->size() >= 2 ? std::move(*named) : rule_page_columns(page.title);
  trace_build_step("page_columns_asked", json::Value{{"columns", json::Value(columns)}, {"page", page.title}});
  // The page's old entry goes first, because table_of returns the first match and would otherwise
  // go on finding the old columns.
  std::erase_if(build.page_tables, [&](const PageTable& table) { return table.name == page.id; });
  build.page_tables.push_back({page.id, std::move(columns)});
}

}  // namespace

// Works in two steps: the model chooses a part for the need, then the library places it with the
// same columns and need. One choice may come back as several parts. The columns and the need are
// not copied here, so the caller must keep them alive until the task ends.
boost::asio::awaitable<std::vector<PlacedPart>> choose_and_place(ToolBuildState& build,
                                                                 std::span<const ColumnSpec> columns,
                                                                 std::string_view need, bool offer_all) {
  auto choose_task = choose_part(build.engine.model, build.about, columns, need, offer_all);
  const PartChoice choice = co_await std::move(choose_task);
  const library::Piece chosen{choice.kind, choice.title, choice.shows, std::nullopt, choice.of};
  auto place_task = place_library_part(chosen, build.engine.model, build.about, columns, need, choice.chosen);
  std::vector<PlacedPart> placed = co_await std::move(place_task);
  co_return placed;
}

// Turns the placed parts into what the page keeps for this need: all of them, one other piece in
// their stead, or nothing. In the last case the list is empty and a note, if there is one, goes
// into the result for the person to read.
std::vector<Placement> keep_for_need(ToolBuildState& build, std::string_view need, std::span<const PlacedPart> placed) {
  std::vector<Placement> kept;
  const SinglePartOutcome outcome = print_or_note_for_single_part(need, build.request_text, placed);
  switch (outcome.kind) {
    case SinglePartOutcome::Kind::Keep:
      for (const PlacedPart& part : placed) kept.push_back({part.kind, part.title, part.shows, part.of});
      break;
    case SinglePartOutcome::Kind::Replace:
      kept.push_back({outcome.piece.kind, outcome.piece.title, outcome.piece.shows, outcome.piece.of});
      break;
    case SinglePartOutcome::Kind::PlaceNothing:
      trace_build_step("left_out", json::Value{{"note", outcome.note ? json::Value(*outcome.note) : json::Value()},
                                               {"words", clip_chars(need, 120)}});
      if (outcome.note) build.result.notes.push_back(*outcome.note);
      break;
  }
  return kept;
}

boost::asio::awaitable<StageEnd> place_page_parts(ToolBuildState& build) {
  std::uint32_t total = 0;
  for (const PageNeeds& page : build.needs_by_page) total += static_cast<std::uint32_t>(page.needs.size());
  std::uint32_t done = 0;
  std::vector<library::ChosenPage> page_parts;
  // Needs and pages are paired by position, so both lists must be in the same order.
  // leave_out_repeats sees to that by dropping the same ids from both; the smaller size keeps the
  // index inside both lists.
  const std::size_t count = std::min(build.needs_by_page.size(), build.kept_pages.size());
  for (std::size_t i = 0; i < count; ++i) {
    const core::ToolPage page = build.kept_pages[i];
    library::ChosenPage placed{page.id, {}};
    for (const std::string& need : build.needs_by_page[i].needs) {
      // Tested before each need, so a stop takes effect before the next question to the model.
      // Notes gathered up to then stay in the result, but its widgets and pages have not been set.
      if (build.engine.stopped()) co_return StageEnd::Stopped;
      ++done;
      build.report(done, total, page.title + ": choosing a part for: " + clip_chars(need, 60));
      const PageTable* table = table_of(build, page.id);
      std::vector<ColumnSpec> columns =
          table ? parse_column_specs(json::Value(table->columns)) : std::vector<ColumnSpec>{};
      // A table of one column or none says too little to choose a part from, so the columns of the
      // whole tool stand in for it.
      if (columns.size() < 2) columns = build.list_columns;
      auto need_task = choose_and_place(build, columns, need, true);
      const std::vector<PlacedPart> chosen = co_await std::move(need_task);
      for (Placement& part : keep_for_need(build, need, chosen)) placed.parts.push_back(std::move(part));
    }
    // Worked out anew at each use, because ask_page_table may add the table between the two tests
    // below. A value stored once would be out of date by the second.
    const auto own_table = [&] {
      const PageTable* table = table_of(build, page.id);
      return table != nullptr && table->columns.size() > 1;
    };
    // A grid was chosen but the page has no columns of its own for it, so they are asked for now.
    // A page that planned two or more columns costs no further question.
    if (!own_table() && has_kind(placed.parts, "data.grid")) {
      auto table_task = ask_page_table(build, page);
      co_await std::move(table_task);
    }
    // A page with its own columns, or with a chart, timeline or pivot, gets a grid if none was
    // chosen. The first test keeps a page from getting a second one.
    if (!has_kind(placed.parts, "data.grid") && (own_table() || shows_rows_elsewhere(placed.parts)))
      placed.parts.push_back({"data.grid", page.title, "none", {}});
    page_parts.push_back(std::move(placed));
  }

  // A tool of pages without a table gets one on its first page, named by
  // that page.
  const bool any_table = std::any_of(page_parts.begin(), page_parts.end(),
                                     [](const library::ChosenPage& page) { return has_kind(page.parts, "data.grid"); });
  if (!any_table && !page_parts.empty() && !build.kept_pages.empty())
    page_parts.front().parts.push_back({"data.grid", build.kept_pages.front().title, "none", {}});
  build.report(total, total, "Putting the pages together");
  // An untitled tool takes the outline's title when there is one; a tool with a title of its own
  // keeps it.
  const std::string banner = build.untitled && !build.title.empty() ? build.title : build.tool.title;
  const std::string first_line(build_kit::first_line_trimmed(build.request_text));
  build.result.widgets = library::page_widgets_from_parts(page_parts, build.keeps_places, banner, first_line, true);
  build.result.regions.clear();
  build.result.pages = build.kept_pages;
  add_menu_parts_for_lists(build.result, build.page_tables, build.keeps_places, &build.outline);
  title_from_request_if_blank(build.result, build.tool, build.about);
  // Done after the title is filled from the request, so that for an untitled tool the outline's
  // title has the last word.
  if (build.untitled && !build.title.empty()) build.result.title = build.title;
  // A stop during the last questions is still reported as one, even though the result has been
  // filled in by now.
  co_return build.engine.stopped() ? StageEnd::Stopped : StageEnd::Done;
}

}  // namespace quorvel::builder
