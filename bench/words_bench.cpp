// The tool builder's word layer over a tool of N parts (200 is a large
// tool): the questions a wiring pass asks of every part and every column,
// and the prompt lines of a change. Run at 50, 200 and 800 parts to see
// that the cost grows in step with the parts.
//   cmake -S . -B build-bench -DQUORVEL_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-bench --target words_bench && build-bench/bench/words_bench

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "quorvel/builder/words/column_roles.hpp"
#include "quorvel/builder/words/column_tests.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/kind_labels.hpp"
#include "quorvel/builder/words/part_finders.hpp"
#include "quorvel/builder/words/part_tests.hpp"
#include "quorvel/builder/words/prompt_lines.hpp"
#include "quorvel/core/json.hpp"

namespace b = quorvel::builder;
namespace core = quorvel::core;

namespace {

// A tool of `n` parts: one table of 12 columns for every 10 parts, the rest
// buttons, big numbers and text boxes spread over 5 pages.
std::vector<core::WidgetNode> tool_of(std::size_t n) {
  std::vector<core::WidgetNode> parts;
  parts.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    core::WidgetNode part;
    part.id = "w_part_" + std::to_string(i + 1);
    const std::string list = "list_" + std::to_string(i / 10);
    const std::string page = "page_" + std::to_string(i % 5);
    switch (i % 10) {
      case 0: {
        part.widget_type = "data.grid";
        part.title = "Jobs by person " + std::to_string(i);
        part.binding_key = list;
        core::json::Value columns = core::json::Value::array();
        for (int c = 0; c < 12; ++c) columns.push_back("column_" + std::to_string(c) + (c % 3 ? "_date" : "_cost"));
        part.props = {{"columns", columns}, {"date_columns", {"column_1_date"}}, {"page", page}};
        break;
      }
      case 1:
      case 2:
      case 3:
        part.widget_type = "action.press";
        part.title = i % 2 ? "Mark it done" : "Find the latest prices";
        part.props = {{"page", page},
                      {"actions",
                       {{{"do", "set"},
                         {"list", list},
                         {"column", "column_" + std::to_string(i % 12) + "_date"},
                         {"to", "+1"}}}}};
        break;
      case 4:
      case 5:
        part.widget_type = "viz.metric";
        part.title = "Total spent";
        part.formula = "SUM(" + list + ".column_0_cost)";
        part.props = {{"page", page}, {"locked", i % 4 == 0}};
        break;
      default:
        part.widget_type = "input.text";
        part.title = "Notes for the week";
        part.props = {{"page", page}};
        break;
    }
    parts.push_back(std::move(part));
  }
  return parts;
}

void BM_PartQuestions(benchmark::State& state) {
  const std::vector<core::WidgetNode> parts = tool_of(static_cast<std::size_t>(state.range(0)));
  const std::string prepared = " mark each job done and show only the late ones ";
  for (auto _ : state) {
    std::size_t hits = 0;
    for (const core::WidgetNode& part : parts) {
      hits += b::title_starts_with_filter_phrase(part) + b::title_speaks_of_marking(part) +
              b::title_lacks_action_verb(part, b::kActionVerbs) + b::title_group_word_in_request(part, prepared);
    }
    hits += b::any_fetch_button_part(parts) + b::position_of_fill_button(parts).value_or(0);
    hits +=
        b::any_action_uses_rows(parts) + b::part_has_action_do(parts, std::vector<std::string_view>{"deal", "pick"});
    const core::WidgetNode& button = parts[1];
    hits += b::find_same_button_on_page(parts, button.id, "page_1", button.props.at("actions")) != nullptr;
    benchmark::DoNotOptimize(b::unused_part_id("btn", parts));
    benchmark::DoNotOptimize(hits);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_PartQuestions)->Arg(50)->Arg(200)->Arg(800)->Complexity();

// Every column of every table against the request and the tool's actions,
// and the table's kind labels.
void BM_ColumnQuestions(benchmark::State& state) {
  const std::vector<core::WidgetNode> parts = tool_of(static_cast<std::size_t>(state.range(0)));
  const std::string prepared = " show the column 3 date and the cost of each job ";
  for (auto _ : state) {
    std::size_t hits = 0;
    for (const core::WidgetNode& part : parts) {
      if (part.widget_type != "data.grid") continue;
      const std::vector<std::string> columns = b::collect_json_strings(part.props.at("columns"));
      const std::vector<std::string> dates = b::collect_json_strings(part.props.at("date_columns"));
      for (const std::string& column : columns)
        hits += b::column_words_in_request(column, prepared) + b::is_date_column_of_part(column, part, {}) +
                b::is_presence_word(column);
      hits += b::column_kinds_for_rules(columns, {}, {}, {}, dates).size();
    }
    benchmark::DoNotOptimize(hits);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ColumnQuestions)->Arg(50)->Arg(200)->Arg(800)->Complexity();

// Whether a table's columns are still used by some button: each column
// against every part's actions (columns × parts by the test's own shape).
void BM_ColumnsUnusedByActions(benchmark::State& state) {
  const std::vector<core::WidgetNode> parts = tool_of(static_cast<std::size_t>(state.range(0)));
  const std::vector<std::string> columns = b::collect_json_strings(parts[0].props.at("columns"));
  for (auto _ : state) {
    std::size_t unused = 0;
    for (const std::string& column : columns) unused += b::column_unused_by_actions(column, parts);
    benchmark::DoNotOptimize(unused);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ColumnsUnusedByActions)->Arg(50)->Arg(200)->Arg(800)->Complexity();

void BM_PromptLines(benchmark::State& state) {
  const std::vector<core::WidgetNode> parts = tool_of(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(b::part_names_with_locks(parts));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_PromptLines)->Arg(50)->Arg(200)->Arg(800)->Complexity();

}  // namespace

BENCHMARK_MAIN();
