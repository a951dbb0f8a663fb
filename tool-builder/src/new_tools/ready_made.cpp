// The ready-made route of a new tool: a tool of the parts library chosen for
// the request, kept only when it fits well enough, each chosen page's table
// fitted to the person and its pieces fitted to that table, then the pages
// put together.

#include <algorithm>
#include <utility>

#include "build_kit.hpp"
#include "quorvel/builder/changes/library_placement.hpp"
#include "quorvel/builder/collections/column_choices.hpp"
#include "quorvel/builder/collections/typed_columns.hpp"
#include "quorvel/builder/decisions/template_choice.hpp"
#include "quorvel/builder/formulas/worked_out_columns.hpp"
#include "quorvel/builder/new_tools/build_prompts.hpp"
#include "quorvel/builder/new_tools/tool_build.hpp"
#include "quorvel/builder/phrases/list_views.hpp"
#include "quorvel/builder/phrases/new_lists.hpp"
#include "quorvel/builder/phrases/picked_things.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/kind_corrections.hpp"
#include "quorvel/library/key_text.hpp"
#include "quorvel/library/parts_library.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace {

namespace json = core::json;

constexpr std::uint32_t kTemplateColumnsTokens = 300;
// A request of 14 words counts as short and one of 15 does not.
constexpr std::size_t kShortRequestWords = 15;

// Unlike the question for a planned page, this one asks for at least two columns.
// fit_template_columns checks the number again, so an answer that falls short is not used.
json::Value template_columns_schema() {
  return json::Value{
      {"additionalProperties", false},
      {"properties",
       {{"columns", {{"items", outline_column_schema()}, {"maxItems", 10}, {"minItems", 2}, {"type", "array"}}}}},
      {"required", json::Value::array({"columns"})},
      {"type", "object"}};
}

// Writes the columns as one line for the model, such as "Cost (money), Notes (text)". A column
// that does not say what it holds is given as text.
std::string usual_text(std::span<const json::Value> usual) {
  std::string text;
  for (const json::Value& column : usual) {
    if (!text.empty()) text += ", ";
    const std::string holds(kit::text_of(column, "holds"));
    text += std::string(kit::text_of(column, "name")) + " (" + (holds.empty() ? std::string("text") : holds) + ")";
  }
  return text;
}

std::vector<std::string> keys_of(std::span<const json::Value> columns) {
  return snake_keys_of_names(columns);
}

// A template piece as the fit step gets it: a cleaned title, and the column
// it is about only when the table has that column as a figure.
PlacedPart working_piece(const library::Piece& piece, std::span<const json::Value> columns) {
  // The last field, the column the piece is about, starts out empty and is filled only when a
  // fitting column is found below.
  PlacedPart out{piece.kind, library::clean_first_line(piece.title), piece.shows, piece.span, {}};
  const std::string of = library::snake_key(piece.of);
  for (const json::Value& column : columns) {
    // The test for an empty key keeps a piece that is about no column from matching a column
    // without a name.
    if (library::snake_key(kit::text_of(column, "name")) != of || of.empty()) continue;
    const std::string holds(kit::text_of(column, "holds"));
    // The first column with that key decides. If it holds text or a date, the piece goes on
    // without a column, and later columns are not tried.
    if (holds != "text" && holds != "date") out.of = of;
    break;
  }
  return out;
}

// Both lists gain one entry for each fitted page, in page order and under the same page id. The
// pieces become the widgets, and the columns are used for the menu parts.
struct TemplatePages {
  std::vector<library::ChosenPage> pieces;  // per page: the fitted pieces
  std::vector<PageTable> columns;           // per page: the table's columns
};

// Works out the page's columns first and then fits the stored pieces to them, because a piece can
// only be tied to a column in its final form. It adds its page to out at the very end, after both
// questions are answered.
boost::asio::awaitable<void> fit_template_page(ToolBuildState& build, const library::Part& chosen,
                                               const core::ToolPage& page, const library::TemplatePage& stored,
                                               std::vector<json::Value> settled, TemplatePages& out) {
  const std::string words = build.about + " The person wrote: " + clip_chars(build.request_text, 400);
  auto plan_task = plan_worked_out_column(build.engine.model, words, settled);
  WorkedOutPlan plan = co_await std::move(plan_task);
  for (std::string& note : plan.notes) build.result.notes.push_back(std::move(note));
  // From here on the plan's columns count, not the settled ones passed in, whose worked-out
  // entries the plan may have rewritten.
  std::vector<json::Value> columns = std::move(plan.columns);

  const std::vector<ColumnSpec> specs = parse_column_specs(json::Value(columns));
  std::vector<PlacedPart> pieces;
  for (const library::Piece& piece : stored.parts) pieces.push_back(working_piece(piece, columns));
  // Must be read before the fit, which takes the pieces over and leaves this list without them.
  const bool had_grid =
      std::any_of(pieces.begin(), pieces.end(), [](const PlacedPart& piece) { return piece.kind == "data.grid"; });
  const std::string fit_words = clip_chars(build.request_text, 400) + " (this is its page \"" + page.title + "\")";
  const std::string fit_name = chosen.id + " / " + page.title;
  auto fit_task = fit_ready_made_group(std::move(pieces), build.engine.model, build.about, specs, fit_words, fit_name);
  const std::vector<PlacedPart> fitted = co_await std::move(fit_task);

  library::ChosenPage placed{page.id, {}};
  for (const PlacedPart& piece : fitted) placed.parts.push_back({piece.kind, piece.title, piece.shows, piece.of});
  const bool has_grid = std::any_of(placed.parts.begin(), placed.parts.end(),
                                    [](const Placement& part) { return part.kind == "data.grid"; });
  // If the stored page had a grid and the fit dropped it, a grid named by the page is put back. A
  // page stored without a grid does not get one here.
  if (had_grid && !has_grid) placed.parts.push_back({"data.grid", page.title, "none", {}});
  out.pieces.push_back(std::move(placed));
  out.columns.push_back({page.id, std::move(columns)});
}

// How many pages the outline asks for: its pages, or the lists its needs name.
std::size_t wanted_pages(const ToolBuildState& build) {
  // The larger count wins: two pages in the outline and needs that name three lists give 3.
  const std::vector<std::string> needs = kit::owned_texts_of(build.outline, "needs");
  const json::Value* pages = build_kit::array_member(build.outline, "pages");
  return std::max(pages ? pages->size() : 0, list_items_from_phrase(needs).size());
}

// Whether a ready-made tool could be kept whatever the model answers; when
// not, its questions are not asked at all. A tool of one list is built from
// the words unless the request is short, and a picked thing with its details
// is a tool of its own.
bool template_may_be_kept(const ToolBuildState& build, std::size_t wanted) {
  // With one list wanted, a request of ten words may go on to the template question and one of
  // twenty may not. With two or more lists the length does not matter, but a picked thing with its
  // details rules a template out in both cases.
  const bool short_request = kit::white_words(build.request_text).size() < kShortRequestWords;
  if (wanted <= 1 && !short_request) return false;
  return !picked_thing_and_detail(build.request_text).has_value();
}

// The choice must offer at least two pages and no fewer than were wanted: with three wanted, a
// choice of two is refused. The titles of its pages are then held against the pages the outline
// names.
bool keep_template(const ToolBuildState& build, const std::optional<TemplateChoice>& choice, std::size_t wanted) {
  if (!choice || choice->template_part == nullptr || choice->pages.size() < 2 || choice->pages.size() < wanted)
    return false;
  std::vector<std::string> titles;
  for (std::size_t index : choice->pages)
    if (index < choice->template_part->pages.size()) titles.push_back(choice->template_part->pages[index].title);
  return most_lists_named_in_phrases(titles, kit::owned_texts_of(build.outline, "pages"));
}

}  // namespace

// Fits one page's usual columns to the person. keys_seen and added_keys carry over from page to
// page: the first holds the settled keys of the pages before, the second the keys that were added
// beyond the usual ones. A table with fewer than two usual columns is not asked about.
boost::asio::awaitable<std::vector<json::Value>> fit_template_columns(ToolBuildState& build,
                                                                      std::string_view page_title,
                                                                      std::span<const json::Value> usual,
                                                                      std::vector<std::vector<std::string>>& keys_seen,
                                                                      std::vector<std::string>& added_keys) {
  std::vector<json::Value> columns;
  if (usual.size() >= 2) {
    const std::string stored = usual_text(usual);
    const std::string user_text = "The tool: " + build.about +
                                  "\nThe user wrote: " + clip_chars(build.request_text, 600) +
                                  "\nThe table: " + std::string(page_title) + "\nUSUAL columns: " + stored;
    const json::Value schema = template_columns_schema();
    auto task = build.engine.model.ask_model_json(template_columns_prompt(), user_text, "template_columns", schema,
                                                  kTemplateColumnsTokens);
    const core::Result<json::Value> answer = co_await std::move(task);
    const json::Value* fitted = answer ? build_kit::array_member(*answer, "columns") : nullptr;
    // A failed answer, or one with fewer than two columns, leaves the usual columns in use, and
    // the trace then shows an empty "fitted" list.
    const bool used = fitted != nullptr && fitted->size() >= 2;
    columns = used ? std::vector<json::Value>(fitted->begin(), fitted->end())
                   : std::vector<json::Value>(usual.begin(), usual.end());
    trace_build_step("columns", json::Value{{"fitted", used ? *fitted : json::Value::array()},
                                            {"page", std::string(page_title)},
                                            {"stored", stored}});
  }
  const std::vector<std::string> usual_keys = keys_of(usual);
  // Two pages should not end up with the same table. If an earlier page settled on name and cost,
  // and this page is answered with name and cost though its usual columns are task and due, it
  // goes back to task and due. An answer equal to the page's own usual columns is let through.
  if (std::find(keys_seen.begin(), keys_seen.end(), keys_of(columns)) != keys_seen.end() &&
      keys_of(columns) != usual_keys)
    columns.assign(usual.begin(), usual.end());
  keep_wanted_columns(columns, usual_keys, added_keys);
  // The keys are read again because the step above may have changed the columns.
  const std::vector<std::string> settled_keys = keys_of(columns);
  // Notes each key that is not a usual one, once: with the usual columns name and cost and the
  // settled columns name, cost and colour, "colour" is added. The pages after this one get the
  // list too.
  for (const std::string& key : settled_keys)
    if (std::find(usual_keys.begin(), usual_keys.end(), key) == usual_keys.end() &&
        std::find(added_keys.begin(), added_keys.end(), key) == added_keys.end())
      added_keys.push_back(key);
  // Added after the comparison above, so a page is not held against its own columns.
  keys_seen.push_back(settled_keys);
  co_return columns;
}

// Returns Passed before the outline or the result has been touched, so another route can start
// from the same state. Once the pages are being fitted it ends in Done or Stopped, and after a
// stop the notes of the pages fitted so far stay in the result.
boost::asio::awaitable<StageEnd> build_from_template(ToolBuildState& build) {
  const std::size_t wanted = wanted_pages(build);
  if (!template_may_be_kept(build, wanted)) co_return StageEnd::Passed;
  // Asks for at least two pages even when none or one is wanted, in line with keep_template, which
  // refuses a choice of fewer than two.
  auto choose_task = choose_template(build.engine.model, build.request_text, std::max<std::size_t>(2, wanted));
  const std::optional<TemplateChoice> choice = co_await std::move(choose_task);
  if (!keep_template(build, choice, wanted)) co_return StageEnd::Passed;

  const library::Part& chosen = *choice->template_part;
  // These point into the chosen library part, which has to stay in place until the last page is
  // fitted.
  std::vector<const library::TemplatePage*> stored_pages;
  std::vector<core::ToolPage> tool_pages;
  for (std::size_t index : choice->pages) {
    // An index the part does not have is skipped for both lists at once, so a position means the
    // same page in each.
    if (index >= chosen.pages.size()) continue;
    const library::TemplatePage& stored = chosen.pages[index];
    // Only "popup" and "panel" are carried over; whatever else is stored becomes a tab.
    const std::string show_as = stored.show_as == "popup" || stored.show_as == "panel" ? stored.show_as : "tab";
    stored_pages.push_back(&stored);
    // The number comes from the pages added so far, so the ids run from "page_1" without gaps even
    // when an index was skipped.
    tool_pages.push_back(
        {"page_" + std::to_string(tool_pages.size() + 1), library::clean_first_line(stored.title), show_as});
  }
  const auto total = static_cast<std::uint32_t>(tool_pages.size());
  TemplatePages done;
  std::vector<std::vector<std::string>> keys_seen;
  std::vector<std::string> added_keys;
  // The pages are fitted one after another, because each needs the keys the earlier ones left in
  // keys_seen and added_keys.
  for (std::size_t i = 0; i < tool_pages.size(); ++i) {
    if (build.engine.stopped()) co_return StageEnd::Stopped;
    const core::ToolPage& page = tool_pages[i];
    build.report(static_cast<std::uint32_t>(i + 1), total,
                 "Fitting the page \u201C" + page.title + "\u201D to your tool");
    auto columns_task = fit_template_columns(build, page.title, stored_pages[i]->columns, keys_seen, added_keys);
    std::vector<json::Value> settled = co_await std::move(columns_task);
    auto fit_task = fit_template_page(build, chosen, page, *stored_pages[i], std::move(settled), done);
    co_await std::move(fit_task);
  }
  if (build.engine.stopped()) co_return StageEnd::Stopped;
  build.report(total, total, "Putting the pages together");

  const std::string banner = build.untitled && !build.title.empty() ? build.title : build.tool.title;
  const std::string first_line(build_kit::first_line_trimmed(build.request_text));
  // A ready-made tool may have no grid on any page, so this is looked up. place_page_parts can
  // pass true instead, since it adds a grid when no page has one.
  const bool any_grid = std::any_of(done.pieces.begin(), done.pieces.end(), [](const library::ChosenPage& page) {
    return std::any_of(page.parts.begin(), page.parts.end(),
                       [](const Placement& part) { return part.kind == "data.grid"; });
  });
  build.result.widgets = library::page_widgets_from_parts(done.pieces, false, banner, first_line, any_grid);
  build.result.regions.clear();
  add_menu_parts_for_lists(build.result, done.columns, false, nullptr);
  // The pages are handed over only now, after the loop that reads them by reference has ended.
  build.result.pages = std::move(tool_pages);
  title_from_request_if_blank(build.result, build.tool, build.about);
  // As in place_page_parts, this follows the title taken from the request, so an untitled tool
  // ends up with the outline's title when there is one.
  if (build.untitled && !build.title.empty()) build.result.title = build.title;
  co_return StageEnd::Done;
}

}  // namespace quorvel::builder
