// The tool builder's collection helpers over a tool of N parts (200 is a
// large tool): one pass of the filters, pickers, views, column and JSON
// collectors, word collectors and orderings that a wiring pass and a change
// run over a tool. Run at 50, 200 and 800 parts to see that the cost grows
// in step with the parts and columns.
//   cmake -S . -B build-bench -DQUORVEL_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-bench --target collections_bench && build-bench/bench/collections_bench

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "quorvel/builder/collections/column_choices.hpp"
#include "quorvel/builder/collections/column_collectors.hpp"
#include "quorvel/builder/collections/column_filters.hpp"
#include "quorvel/builder/collections/column_labels.hpp"
#include "quorvel/builder/collections/json_collectors.hpp"
#include "quorvel/builder/collections/json_filters.hpp"
#include "quorvel/builder/collections/json_strings.hpp"
#include "quorvel/builder/collections/note_droppers.hpp"
#include "quorvel/builder/collections/orderings.hpp"
#include "quorvel/builder/collections/part_filters.hpp"
#include "quorvel/builder/collections/part_pickers.hpp"
#include "quorvel/builder/collections/part_views.hpp"
#include "quorvel/builder/collections/typed_columns.hpp"
#include "quorvel/builder/collections/word_collectors.hpp"
#include "quorvel/builder/collections/word_splitters.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/part_tests.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/library/library.hpp"

namespace b = quorvel::builder;
namespace core = quorvel::core;
using Value = core::json::Value;

namespace {

// The input of a pass: lists holds one entry for each table in parts, tied to it by part_id and by
// key, which equals the table's binding_key.
struct Tool {
  std::vector<core::WidgetNode> parts;
  std::vector<b::BuilderList> lists;
};

// A tool of `n` parts on 5 pages: one table of 12 columns (with typed-column
// lists and worked-out columns) for every 10 parts; the rest buttons with
// actions, big numbers, letters, working-out sheets and text boxes.
Tool tool_of(std::size_t n) {
  // The kinds repeat every ten parts, so 200 parts give 20 tables, 40 buttons, 20 letters, 40 big
  // numbers, 20 sheets and 60 text boxes. A larger n changes the amounts but not the mix, which
  // makes the timings of different sizes comparable.
  Tool tool;
  tool.parts.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    core::WidgetNode part;
    part.id = "w_part_" + std::to_string(i + 1);
    // Ten neighbouring parts share a list: parts 0 to 9 use list_0, and part 10, the next table,
    // starts list_1. Ids count from 1 while lists and pages count from 0.
    const std::string list = "list_" + std::to_string(i / 10);
    const std::string page = "page_" + std::to_string(i % 5);
    switch (i % 10) {
      case 0: {
        part.widget_type = "data.grid";
        part.title = "Jobs by person " + std::to_string(i);
        part.binding_key = list;
        Value columns = Value::array();
        std::vector<std::string> names;
        for (int c = 0; c < 12; ++c) {
          // Every third column is a cost and the rest are dates: column_0_cost, column_1_date,
          // column_2_date, column_3_cost and so on. The typed lists and the worked-out column
          // below spell these names out, so a change to the pattern must be made there too.
          names.push_back("column_" + std::to_string(c) + (c % 3 ? "_date" : "_cost"));
          columns.push_back(names.back());
        }
        part.props = {
            {"columns", columns},
            {"date_columns", {"column_1_date", "last_seen"}},
            {"number_columns", {"column_0_cost", "column_3_cost"}},
            {"tick_columns", {"column_2_date"}},
            {"worked_out", {{{"key", "column_6_cost"}, {"op", "add"}, {"of", {"column_0_cost", "column_3_cost"}}}}},
            {"page", page}};
        // The same names, title and props go into the list's own record. They are copied, because
        // the part is still to be moved into tool.parts at the end of the loop.
        b::BuilderList builder_list;
        builder_list.part_id = part.id;
        builder_list.key = list;
        builder_list.page = page;
        builder_list.title = part.title;
        builder_list.columns = names;
        builder_list.spec = part.props;
        tool.lists.push_back(std::move(builder_list));
        break;
      }
      case 1:
      case 2:
        // Both titles occur in equal number, as i ends in 1 or 2: part 1 is "Show only unpaid" and
        // sets column_1_date, part 2 is "Mark it done" and sets column_2_date. The reveal action
        // gives the reveal filter in one_pass something to examine.
        part.widget_type = "action.press";
        part.title = i % 2 ? "Show only unpaid" : "Mark it done";
        part.props = {{"page", page},
                      {"actions",
                       {{{"do", "set"}, {"list", list}, {"column", "column_" + std::to_string(i % 12) + "_date"}},
                        {{"do", "reveal"}, {"list", list}}}}};
        break;
      case 3:
        part.widget_type = "data.letter";
        // The number makes each letter's title different, whereas the big numbers, sheets and text
        // boxes repeat theirs.
        part.title = "Letter to " + std::to_string(i);
        part.props = {{"page", page}};
        break;
      case 4:
      case 5:
        part.widget_type = "viz.metric";
        part.title = "Total spent";
        part.binding_key = list;
        part.formula = "SUM(" + list + ".column_0_cost)";
        // Of the parts that reach this case (4, 5, 14, 15, 24, ...) only 4, 24, 44 and so on
        // divide by four, so one big number in four is locked.
        part.props = {{"page", page}, {"locked", i % 4 == 0}};
        break;
      case 6:
        part.widget_type = "action.workings";
        part.title = "Sheet";
        part.props = {{"given", {{{"key", "rate"}, {"name", "Rate"}, {"value", 40}}}},
                      {"results", {{{"key", "pay"}, {"name", "Pay"}, {"sum", "=rate*2"}}}}};
        break;
      default:
        part.widget_type = "input.text";
        part.title = "Notes for the week";
        part.props = {{"page", page}};
        break;
    }
    tool.parts.push_back(std::move(part));
  }
  return tool;
}

// The request opens and closes with a space, and its first fourteen words end at "cost,".
const std::string kRequest =
    " keep a list of the jobs each person does this week with the cost, mark each job done, show only the late "
    "ones and add a total of what was spent per person ";

// The helpers one wiring pass or change runs over the whole tool; `parts` is
// a copy of the tool's parts for the filters to work on.
std::size_t one_pass(const Tool& tool, std::vector<core::WidgetNode>& parts) {
  // Adds up the sizes of the results, so that every call feeds the returned number and the
  // compiler cannot drop it as unused.
  std::size_t work = 0;
  b::SeenPairs seen;
  b::dedupe_letters(parts, seen);
  // A second, empty set, so that pairs noted for the letters cannot affect the single parts.
  b::SeenPairs singles;
  b::dedupe_single_parts(parts, singles);
  std::vector<std::string> pages;
  b::dedupe_timers_per_page(parts, pages);
  b::remove_answer_entry_inputs(parts);
  b::retain_auto_write_parts(parts);
  // The ids come from the first quarter of the untouched tool, w_part_1 to w_part_50 for 200
  // parts, some of which the filters above may already have removed from the copy.
  b::remove_widgets_in_list(parts, b::widget_ids(std::span(tool.parts).first(tool.parts.size() / 4)));
  work += parts.size();

  // From here on the helpers read tool.parts and not the filtered copy, so their load does not
  // depend on what the filters kept.
  work += b::press_titles_with_actions(tool.parts).size();
  work += b::unfiltered_grid_refs(tool.parts).size();
  work += b::filter_buttons_to_wire(tool.parts, std::nullopt).size();
  work += b::grid_views(tool.parts).size();
  work += b::grid_plain_columns(tool.parts).size();
  // The tool is compared with itself here and in the other two-list calls, so both sides have full
  // size and each id occurs on both.
  work += b::new_or_rewire_ids(tool.parts, tool.parts).size();
  work += b::ids_not_in_other_parts(tool.parts, tool.parts).size();
  work += b::locked_widget_titles_quoted(tool.parts).size();
  work += b::new_last_date_columns(tool.parts, tool.parts).size();
  work += b::new_tick_columns(tool.parts, tool.parts).size();
  work += b::collect_worked_out_keys(tool.lists).size();
  work += b::all_list_column_names(tool.lists).size();
  work += b::list_key_column_lines(tool.lists).size();

  // Every list, as the wiring pass labels and sorts its columns.
  for (const b::BuilderList& list : tool.lists) {
    // The column kinds are read from the spec once per list and shared by the calls that follow.
    const auto kinds = b::TableKinds::of(list.spec);
    work += b::column_kind_labels_except(list.columns, kinds.photo_columns, kinds.money_columns, kinds.number_columns,
                                         kinds.tick_columns, kinds.date_columns)
                .size();
    work += b::texts_not_listed(list.columns, kinds.tick_columns).size();
    work += b::props_list_texts(list.spec, b::kTypedColumnKeys).size();
  }
  // The list a change speaks of, described to the model.
  if (!tool.lists.empty()) {
    // The guard protects front() for an empty tool; any tool with at least one part has a list,
    // since part 0 is a table.
    const b::BuilderList& changed = tool.lists.front();
    work += b::column_descriptions_json(changed.columns, "", b::TableKinds::of(changed.spec)).size();
    work += b::filter_by_column_words_in_request(changed.columns, kRequest).size();
  }
  for (const core::WidgetNode& part : tool.parts) {
    if (part.widget_type != "action.press") continue;
    // A copy, because the removal below edits its argument while the tool is const. A button
    // without an actions array gives an empty vector.
    std::vector<Value> actions = b::json_member(part.props, "actions").is_array()
                                     ? b::json_member(part.props, "actions").get<std::vector<Value>>()
                                     : std::vector<Value>{};
    b::remove_reveal_actions_without_card(actions, tool.parts, tool.lists);
    // The text comes from the stored props, so it still covers the actions that the removal took
    // out of the copy.
    work += actions.size() + b::into_texts_spaced(b::json_member(part.props, "actions")).size();
  }

  work += b::first_words(kRequest, 14).size();
  work += b::alnum_words(kRequest).size();
  work += b::stemmed_words(kRequest).size();
  work += b::words_split_at_punctuation(kRequest).size();

  // Built afresh on each pass, because the two droppers remove entries from it.
  std::vector<std::string> notes = {"You asked for words to be written, translated or checked for you.",
                                    "You asked for a button, \u201cFind\u201d", "You asked to be reminded or warned."};
  b::drop_button_and_fetch_notes(notes, b::press_titles_with_actions(tool.parts));
  b::drop_reminder_notes(notes);
  work += notes.size();

  std::vector<std::string> names = b::all_list_column_names(tool.lists);
  b::sort_texts(names);
  work += names.size();
  return work;
}

void BM_OneBuildPass(benchmark::State& state) {
  const Tool tool = tool_of(static_cast<std::size_t>(state.range(0)));
  (void)quorvel::library::parts_library();  // built once per run, as in the program
  // one_pass shrinks the list it is given, so each round needs a fresh copy; otherwise later
  // rounds would filter parts that are already filtered.
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<core::WidgetNode> parts = tool.parts;  // the copy is not the helpers' work
    state.ResumeTiming();
    benchmark::DoNotOptimize(one_pass(tool, parts));
  }
  // Gives Complexity() the N to fit the growth of the time against, over the 50, 200 and 800 runs.
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_OneBuildPass)->Arg(50)->Arg(200)->Arg(800)->Unit(benchmark::kMicrosecond)->Complexity();

void BM_SortRowsByAmount(benchmark::State& state) {
  std::vector<Value> rows;
  for (int i = 0; i < state.range(0); ++i)
    rows.push_back(i % 7 == 0 ? Value{{"name", "x"}} : Value{{"amount", (i * 37) % 101 + 0.5}});
  for (auto _ : state) {
    // The sort works in place, so each round starts from the unsorted rows. Unlike in
    // BM_OneBuildPass the timer keeps running, and the copy is part of the figure.
    std::vector<Value> work = rows;
    b::sort_rows_by_amount(work);
    benchmark::DoNotOptimize(work.data());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SortRowsByAmount)->Arg(200)->Arg(5000)->Unit(benchmark::kMicrosecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
