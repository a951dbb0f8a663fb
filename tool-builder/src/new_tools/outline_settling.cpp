// Settling the outline before a route builds from it: a file's columns, the
// table's columns asked for, the column clean-up, worked-out columns, a
// comparison, figures over the whole list, and the fields the routes read.

#include <algorithm>
#include <utility>

#include "build_kit.hpp"
#include "quorvel/builder/decisions/table_columns.hpp"
#include "quorvel/builder/formulas/worked_out_columns.hpp"
#include "quorvel/builder/new_tools/tool_build.hpp"
#include "quorvel/builder/phrases/list_columns.hpp"
#include "quorvel/builder/phrases/new_lists.hpp"
#include "quorvel/builder/phrases/worked_out_words.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/part_tests.hpp"
#include "quorvel/builder/words/word_readers.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/library/key_text.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace {

namespace json = core::json;
using build_kit::array_member;

// The words that make a request a comparison, in the order they are looked for.
constexpr std::array<std::string_view, 4> kComparisonWords{"side by side", "compare", "comparison", "comparing"};

// The result is a copy, so a caller can hold the old list while it writes a new one to the
// outline. With no "columns" array the list is empty, which callers treat the same as an outline
// without columns.
std::vector<json::Value> outline_columns(const json::Value& outline) {
  const json::Value* columns = array_member(outline, "columns");
  return columns ? std::vector<json::Value>(columns->begin(), columns->end()) : std::vector<json::Value>{};
}

// Order counts: the same columns in another order are not the same, so clean_columns would write a
// reordered list back.
bool same_columns(std::span<const json::Value> a, std::span<const json::Value> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!json::json_equal(a[i], b[i])) return false;
  return true;
}

// A tool with no parts also passes, because all_of is true for an empty range. Callers that need
// real parts must test for an empty tool as well, as keeps_places does.
bool only_sketch_boxes(const core::AppBlueprint& tool) {
  return std::all_of(tool.widgets.begin(), tool.widgets.end(),
                     [](const core::WidgetNode& part) { return part.widget_type == "sketch.box"; });
}

bool no_pages(const json::Value& outline) {
  const json::Value* pages = array_member(outline, "pages");
  return pages == nullptr || pages->empty();
}

// The model is asked only when the needs mention a table, the outline has no pages and it holds
// fewer than two columns. No answer, or an answer of fewer than two columns, leaves the outline as
// it was.
boost::asio::awaitable<void> ask_table_columns(ToolBuildState& build) {
  json::Value& outline = build.outline;
  const json::Value* needs = array_member(outline, "needs");
  const bool mentions = needs != nullptr && mentions_table_or_list(needs) == 1;
  if (!mentions || !no_pages(outline) || outline_columns(outline).size() >= 2) co_return;
  auto task = name_table_columns(build.engine.model, build.about, clip_chars(build.request_text, 500));
  std::optional<std::vector<json::Value>> named = co_await std::move(task);
  if (!named || named->size() < 2) co_return;
  json::Value columns(*named);
  // The trace copies the columns, so it has to come before the next step moves them into the
  // outline.
  trace_build_step("columns_asked", json::Value{{"columns", columns}});
  outline["columns"] = std::move(columns);
}

// Two clean-ups run in turn, the second on the result of the first. An outline without columns is
// left alone, so no empty "columns" member is made here.
void clean_columns(json::Value& outline) {
  const std::vector<json::Value> columns = outline_columns(outline);
  if (columns.empty()) return;
  std::vector<json::Value> kept = plain_number_columns(columns);
  // The number clean-up is taken back when it leaves fewer than two columns: three columns cut
  // down to one become the first three again. The step after it has no such lower limit.
  if (kept.size() < 2) kept = columns;
  std::vector<json::Value> final_columns = drop_pick_state_columns(kept);
  if (!same_columns(final_columns, columns) && outline.is_object()) outline["columns"] = json::Value(final_columns);
}

// Adds the wish to compare to the need that names the table, so that the later steps, which work
// from the needs, see it too. Nothing changes when the request has none of the comparison words,
// when there are no needs, or when no need is found to be a table.
void reword_comparison(ToolBuildState& build) {
  const std::string lower = core::unicode::to_lower(build.request_text);
  const auto found = std::find_if(kComparisonWords.begin(), kComparisonWords.end(),
                                  [&](std::string_view word) { return lower.find(word) != std::string::npos; });
  if (found == kComparisonWords.end()) return;
  // The outline may be something other than an object, so that is tested before a member is looked
  // up by name.
  json::Value* needs = build.outline.is_object() ? &build.outline["needs"] : nullptr;
  if (needs == nullptr || !needs->is_array() || needs->empty()) return;
  const std::vector<json::Value> items(needs->begin(), needs->end());
  // A need that already speaks of comparing is enough. The phrase added below contains "side by
  // side", one of the four words looked for here, so the wording is not meant to be added twice.
  if (any_text_has_one_of_four(items, kComparisonWords[0], kComparisonWords[1], kComparisonWords[2],
                               kComparisonWords[3]))
    return;
  const json::Value* table = find_table_of_phrase(items);
  if (table == nullptr) return;
  // The table pointer must point into items, because its distance from the first item is the
  // index. The same index is right for needs, since items was copied from it in order and needs
  // has not changed since.
  const std::size_t at = static_cast<std::size_t>(table - items.data());
  // Full stops at the end go first so the added words continue the sentence: "A table of phones."
  // becomes "A table of phones, compared side by side".
  std::string text = table->get<std::string>();
  while (text.ends_with('.')) text.pop_back();
  (*needs)[at] = text + ", compared side by side";
}

// A balance asked of a list of money coming in and going out is what came
// in less what went out: the list gets that column, worked out in each row,
// so a figure of it (in all, or for each month) adds up the balance, not
// the one column a figure's answer can name.
void add_balance_column(ToolBuildState& build) {
  json::Value* columns = build.outline.is_object() ? &build.outline["columns"] : nullptr;
  if (columns == nullptr || !columns->is_array()) return;
  // The needs are searched along with the request, so a balance named only in the outline counts
  // too. Each need starts on a new line, which keeps its first word apart from the last word
  // before it.
  std::string words = build.request_text;
  for (const std::string& need : kit::owned_texts_of(build.outline, "needs")) words += "\n" + need;
  if (!asks_for_balance(words)) return;
  const std::vector<json::Value> present(columns->begin(), columns->end());
  // Names are compared as snake keys, so case and spacing do not hide a column that is there
  // already. A take-home or left-over column counts as a balance as well, and then no second one
  // is added.
  const bool has_one = std::any_of(present.begin(), present.end(), [](const json::Value& column) {
    const std::string key = library::snake_key(kit::text_of(column, "name"));
    return key == "balance" || asks_take_home_or_left_over(key);
  });
  // The order of the pair matters: the first is the money in and the second the money out. Without
  // such a pair there is nothing to subtract, and the list stays as it is.
  const auto in_and_out = money_in_and_out(present);
  if (has_one || !in_and_out) return;
  // The column is written with its sum already filled in: "a" less "b", so a row with 500 in and
  // 120 out shows 380. Swapping the two names would turn the sign of each balance.
  columns->push_back(json::Value{{"holds", "money"},
                                 {"name", "balance"},
                                 {"worked",
                                  {{"a", in_and_out->first},
                                   {"b", in_and_out->second},
                                   {"more", json::Value::array()},
                                   {"op", "subtract"},
                                   {"steps", json::Value::array()}}}});
  trace_build_step("balance_column", json::Value{{"in", in_and_out->first}, {"out", in_and_out->second}});
}

// Collects the figures the worked-out plan suggests and those the request asks for, then adds to
// the needs the ones not covered yet. An outline with pages, or with no needs at all, is left
// alone.
void add_figure_needs(ToolBuildState& build, std::vector<std::string> figure_phrases) {
  json::Value& outline = build.outline;
  if (!outline.is_object() || !no_pages(outline)) return;
  const json::Value* needs = array_member(outline, "needs");
  if (needs == nullptr || needs->empty()) return;
  const std::vector<std::string> texts = kit::owned_texts_of(outline, "needs");
  const json::Value columns = outline.contains("columns") ? outline["columns"] : json::Value();
  for (std::string& text : figure_needs_from_request(build.request_text, texts, columns))
    figure_phrases.push_back(std::move(text));

  // The phrases are added to a copy, because needs points into the outline and the outline's list
  // is replaced in one go at the end.
  json::Value grown = *needs;
  const std::size_t before = grown.size();
  for (const std::string& phrase : figure_phrases) {
    const auto words = kit::white_words(phrase);
    // The second word stands for the figure: "The average cost" is looked for as "average". A
    // phrase of fewer than two words is looked for as "total".
    const std::string key = words.size() < 2 ? std::string("total") : std::string(words[1]);
    // A need that starts with "a table" does not count, since a table may mention the word without
    // showing the figure. The search runs over the grown list, so of two phrases with the same
    // second word, such as "The total cost" and "The total hours", just the first is added.
    const bool named = std::any_of(grown.begin(), grown.end(), [&](const json::Value& need) {
      if (!need.is_string()) return false;
      const std::string lower = core::unicode::to_lower(need.get<std::string>());
      return !std::string_view(core::unicode::trim_start(lower)).starts_with("a table") &&
             lower.find(key) != std::string::npos;
    });
    // The list grows to eight needs at most: with seven there, one more fits, and with eight the
    // phrase is dropped. A list that was longer from the start is not cut.
    if (named || grown.size() > 7) continue;
    grown.push_back(phrase);
  }
  if (grown.size() > before) outline["needs"] = std::move(grown);
}

json::Value value_or_null(const json::Value& outline, std::string_view key) {
  return json_member(outline, key);
}

}  // namespace

// Runs before a route builds, because it fills what the routes read: the settled outline, about,
// title, untitled, keeps_places and list_columns. The order of the steps matters, since each reads
// the outline as the ones before it left it.
boost::asio::awaitable<void> settle_tool_outline(ToolBuildState& build) {
  json::Value& outline = build.outline;
  const bool from_file = build.file_columns != nullptr;
  // The file's columns replace the outline's for a new tool or one that holds nothing but sketch
  // boxes. A tool with other parts keeps the columns the outline gave.
  if (from_file && (build.new_tool || only_sketch_boxes(build.tool)) && outline.is_object())
    outline["columns"] = json::Value(*build.file_columns);

  // Set before the first question to the model, because ask_table_columns and the worked-out plan
  // both send it along.
  build.about = kit::text_of(outline, "about");

  if (!from_file && build.new_tool) {
    auto ask_task = ask_table_columns(build);
    co_await std::move(ask_task);
  }
  // Columns taken from a file stay as they are, so the clean-up is skipped for them.
  if (!from_file) clean_columns(outline);

  std::vector<std::string> figure_phrases;
  // Read after the asking and the clean-up, so the worked-out plan gets the settled columns and
  // not the first answer.
  const std::vector<json::Value> columns = outline_columns(outline);
  const bool worked_out = std::any_of(columns.begin(), columns.end(), [](const json::Value& column) {
    return kit::text_of(column, "holds") == "worked out";
  });
  // The model is asked for a plan only when some column holds "worked out". The plan's columns
  // then replace the whole list, and its summary phrases wait for add_figure_needs.
  if (worked_out) {
    const std::string words = build.about + " The person wrote: " + clip_chars(build.request_text, 400);
    auto plan_task = plan_worked_out_column(build.engine.model, words, columns);
    WorkedOutPlan plan = co_await std::move(plan_task);
    if (outline.is_object()) outline["columns"] = json::Value(std::move(plan.columns));
    for (std::string& note : plan.notes) build.result.notes.push_back(std::move(note));
    figure_phrases = std::move(plan.summary_phrases);
  }

  if (!from_file) {
    // The balance column comes after the plan above, so its finished sum is not planned again, and
    // before add_figure_needs, which reads the columns to find the figures asked for.
    add_balance_column(build);
    reword_comparison(build);
    add_figure_needs(build, std::move(figure_phrases));
  }

  trace_build_step("outline", json::Value{{"about", build.about},
                                          {"columns", value_or_null(outline, "columns")},
                                          {"description", clip_chars(build.request_text, 600)},
                                          {"needs", value_or_null(outline, "needs")},
                                          {"pages", value_or_null(outline, "pages")}});

  build.title = library::clean_first_line(kit::text_of(outline, "title"));
  // Trimmed and lowered first, so " Untitled tool" counts as untitled. The view is used within
  // this one statement, while the lowered text it reads still exists.
  build.untitled =
      std::string_view(core::unicode::to_lower(core::unicode::trim(build.tool.title))).starts_with("untitled");
  const auto& parts = build.tool.widgets;
  // Never true for a new tool, an empty one or one of sketch boxes only. Otherwise a single part
  // bound to "activities", or a single map, is enough.
  build.keeps_places = !parts.empty() && !only_sketch_boxes(build.tool) && !build.new_tool &&
                       std::any_of(parts.begin(), parts.end(), [](const core::WidgetNode& part) {
                         return part.binding_key == "activities" || part.widget_type == "data.map";
                       });
  // Comes last because it reads the settled outline and the keeps_places value set just above.
  build.list_columns = pick_list_columns(outline, build.tool, build.keeps_places);
}

}  // namespace quorvel::builder
