/*
 * Checks the frame around the wiring steps: reading lists from table parts, laying out the page
 * grid, making ids and new parts, and running the whole pass through wire. The smaller tests fix
 * one rule each with worked values. The generated test runs the whole pass on mixed tools and
 * checks what must hold for any of them. No model answers in these tests, so what gets wired comes
 * from fixed rules, and the trace lines show which steps ran.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <set>
#include <tuple>

#include "builder_wiring_support.hpp"
#include "quorvel/library/widgets.hpp"

namespace wiring_test {
namespace {

// An empty page name leaves the page unset instead of storing an empty one.
core::WidgetNode sized(std::string id, std::uint8_t col_span, std::uint8_t row_span, std::string_view page = "") {
  core::WidgetNode w = part(std::move(id), "text.note", "Note");
  w.grid.col_span = col_span;
  w.grid.row_span = row_span;
  if (!page.empty()) quorvel::library::set_widget_page(w, page);
  return w;
}

using Cell = std::tuple<int, int>;  // row, col

TEST(WiringFrame, ListsComeFromTablesWithTwoColumnsOncePerKey) {
  const std::vector<core::WidgetNode> parts = {
      table("t1", "one_column", "Solo", R"({"columns":["name"]})"),
      table("t2", "jobs", "Jobs", R"({"columns":["date","item","cost","paid"],"date_columns":["date"],
                                      "number_columns":["cost"],"tick_columns":["paid"],"page":"p2"})"),
      table("t3", "jobs", "Jobs again", R"({"columns":["a","b"]})"),
      table("t4", "mixed", "Mixed", R"({"columns":["a",5,"b"]})"),
  };
  // t1 has one column and makes no list, and t3 repeats the key jobs, so the earlier t2 stands for
  // it. In t4 the 5 is not text and is skipped, which still leaves two columns.
  const std::vector<b::ToolList> lists = b::tool_lists_of(parts);
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[0].part_id, "t2");
  EXPECT_EQ(lists[0].page, "p2");
  EXPECT_EQ(lists[0].column_labels, "date (date), item, cost (number), paid (tick)");
  EXPECT_EQ(lists[1].columns, (std::vector<std::string>{"a", "b"}));
}

// The request asks for counting buttons, but a table with one column is not a list, so the pass
// must stop before any step changes a part or writes a trace line.
TEST(WiringFrame, AToolWithoutAListIsLeftAloneAndTracesNothing) {
  Trace trace;
  Tool tool{{table("t1", "names", "Names", R"({"columns":["name"]})"), part("b1", "action.press", "Add one")}, {}};
  // This copy is taken before the pass, since wire changes the parts in place.
  const std::vector<core::WidgetNode> before = tool.parts;
  wire(tool, "a button to add one to each of push ups and sit ups", b::no_model());
  ASSERT_EQ(tool.parts.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) EXPECT_TRUE(core::records_equal(tool.parts[i], before[i]));
  EXPECT_TRUE(trace.lines().empty());
}

TEST(WiringFrame, LayoutFlowsEachPageOnTwelveColumns) {
  std::vector<core::WidgetNode> parts = {sized("a", 6, 1), sized("b", 0, 0), sized("c", 6, 3), sized("d", 20, 1),
                                         sized("e", 4, 2, "other")};
  b::lay_out_page_grid(parts);
  // Part b has spans of 0 that count as 1, so it fits at column 7. Part c would end at column 13
  // and goes to row 2. It is three rows high, so d, cut to 12 columns, starts at row 2 + 3 = 5.
  // Part e is on another page and starts again at the top.
  const std::vector<Cell> want = {{1, 1}, {1, 7}, {2, 1}, {5, 1}, {1, 1}};
  for (std::size_t i = 0; i < parts.size(); ++i)
    EXPECT_EQ(Cell(parts[i].grid.row, parts[i].grid.col), want[i]) << parts[i].id;
  EXPECT_EQ(parts[3].grid.col_span, 20);  // spans are read, not rewritten
}

// Each page keeps its own position while others come between: a fills rows 1 and 2 of p, so c
// starts at row 3 even though b on q was placed in the meantime.
TEST(WiringFrame, APageThatComesBackGoesOnBelowItsEarlierParts) {
  std::vector<core::WidgetNode> parts = {sized("a", 12, 2, "p"), sized("b", 6, 1, "q"), sized("c", 6, 1, "p")};
  b::lay_out_page_grid(parts);
  EXPECT_EQ(Cell(parts[2].grid.row, parts[2].grid.col), Cell(3, 1));
}

// Generated tools: after the whole pass no two parts of a page share a cell,
// no part runs past column 12, and every action names a list and a column
// that exist.
TEST(WiringFrame, GeneratedToolsNeverOverlapAndBindOnlyWhatExists) {
  // The fixed seed makes the generator give the same numbers on every run, so a failing round can
  // be met again.
  std::mt19937 random(20261217);
  // The empty page stands twice so that about half of the parts have no page of their own.
  const std::vector<std::string> pages = {"", "", "log", "people"};
  const std::vector<std::string> requests = {
      "a tracker with a button that adds one to each of push ups and sit ups",
      "trip costs, who paid, and who owes whom so we can settle up",
      "bird sightings with a voice note of each",
      "clients and the jobs I do for them",
  };
  for (int round = 0; round < 60; ++round) {
    Tool tool;
    const int lists = 1 + static_cast<int>(random() % 3);
    for (int l = 0; l < lists; ++l) {
      // In odd rounds a second list, if there is one, looks like an owing list, which gives the
      // costs step something to drop.
      const std::string key = l == 1 && round % 2 ? "who_owes" : "list" + std::to_string(l);
      // Both texts leave the object open; the page is added below together with the closing brace.
      // The later lists have a column named list0, the same as the key of the first list.
      std::string props = l == 0 ? R"({"columns":["date","push_ups","sit_ups","voice_note","paid_by","amount"],
          "date_columns":["date"],"number_columns":["push_ups","sit_ups","amount"],"photo_columns":["voice_note"])"
                                 : R"({"columns":["list0","owes","client"])";
      props += ",\"page\":\"" + pages[random() % pages.size()] + "\"}";
      core::WidgetNode t = table("t" + std::to_string(l), key, l == 1 && round % 2 ? "Who owes whom" : "List", props);
      // Spans run from 0 to 13 and heights from 0 to 3, so values below 1 and above 12 both reach
      // the layout.
      t.grid.col_span = static_cast<std::uint8_t>(random() % 14);
      t.grid.row_span = static_cast<std::uint8_t>(random() % 4);
      tool.parts.push_back(std::move(t));
    }
    const int others = static_cast<int>(random() % 6);
    for (int o = 0; o < others; ++o) {
      core::WidgetNode w = sized("x" + std::to_string(o), static_cast<std::uint8_t>(random() % 13),
                                 static_cast<std::uint8_t>(random() % 3), pages[random() % pages.size()]);
      // Every third round turns the first loose part, if any, into a settle part, without which
      // the costs step does nothing.
      if (o == 0 && round % 3 == 0) w.widget_type = "data.settle";
      tool.parts.push_back(std::move(w));
    }
    // Shuffling lets loose parts come before the lists, so no step can count on tables standing
    // first.
    std::shuffle(tool.parts.begin(), tool.parts.end(), random);
    wire(tool, requests[static_cast<std::size_t>(round) % requests.size()], b::no_model());

    std::set<std::tuple<std::string, int, int>> taken;
    for (const core::WidgetNode& w : tool.parts) {
      // The layout leaves the stored spans as they are, so the test must limit them in the same
      // way before it counts cells.
      const int span = std::clamp<int>(w.grid.col_span, 1, 12);
      const int height = std::max<int>(w.grid.row_span, 1);
      ASSERT_LE(w.grid.col + span - 1, 12) << w.id;
      for (int r = 0; r < height; ++r)
        for (int c = 0; c < span; ++c) {
          // The set refuses a cell it already holds, and the page is part of the key, so equal
          // positions on two pages don't clash.
          const bool fresh = taken.emplace(quorvel::library::widget_page(w), w.grid.row + r, w.grid.col + c).second;
          ASSERT_TRUE(fresh) << "round " << round << ": " << w.id << " shares a cell";
        }
    }
    // The lists are read again from the finished parts, because the pass can add columns and drop
    // whole lists.
    const std::vector<b::ToolList> after = b::tool_lists_of(tool.parts);
    for (const core::WidgetNode& w : tool.parts) {
      if (!w.props.is_object() || !w.props.contains("actions")) continue;
      for (const json::Value& action : w.props["actions"]) {
        // Actions that name no list have nothing to look up and are passed over.
        if (!action.is_object() || !action.contains("list") || !action["list"].is_string()) continue;
        const std::string key = action["list"].get<std::string>();
        const auto list = std::find_if(after.begin(), after.end(), [&](const b::ToolList& l) { return l.key == key; });
        // This must end the test on failure, as the column check below reads through the iterator.
        ASSERT_NE(list, after.end()) << compact(action);
        if (action.contains("column") && action["column"].is_string()) {
          const std::string column = action["column"].get<std::string>();
          EXPECT_NE(std::find(list->columns.begin(), list->columns.end(), column), list->columns.end())
              << compact(action);
        }
      }
    }
  }
}

core::WidgetNode clients() {
  return table("c", "clients", "Clients", R"({"columns":["client","phone"]})");
}
core::WidgetNode jobs() {
  return table("j", "jobs", "Jobs", R"({"columns":["date","client","price","paid"],"date_columns":["date"]})");
}

// Jobs has a client column that matches the clients list, so a rule ties its rows to clients
// without a model. That gives the one rows_of and makes clients the list to pick from.
TEST(WiringFrame, TheWiredLineCountsTheLinksAndThePickableLists) {
  Trace trace;
  Tool tool{{clients(), jobs()}, {}};
  wire(tool, "my clients and the jobs I do", b::no_model());
  const auto wired = trace.step("wired");
  ASSERT_EQ(wired.size(), 1u);
  EXPECT_EQ(compact(wired[0]), R"({"links":0,"pickable":["clients"],"rows_of":1,"step":"wired"})");
}

TEST(WiringFrame, AStoppedBuildEndsBeforeTheLoopWithoutTheWiredLine) {
  Trace trace;
  // The flag is set before the pass begins, so the stop is met at the first place that looks for
  // it.
  const std::atomic<bool> stopped{true};
  Tool tool{{clients(), jobs()}, {}};
  wire(tool, "my clients and the jobs I do", b::no_model(), std::nullopt, &stopped);
  EXPECT_TRUE(trace.step("wired").empty());
  EXPECT_EQ(trace.step("wire_belongs").size(), 0u);  // Jobs was tied by rule, so never asked about
}

const char* const kCountingRequest = "a tracker with a button that adds one to each of push ups and sit ups";

core::WidgetNode exercise_log() {
  return table("t", "log", "Log", R"({"columns":["date","push_ups","sit_ups"],"date_columns":["date"],
                                      "number_columns":["push_ups","sit_ups"]})");
}

// The list of changed part ids is what tells a change from a new tool. With none given, the table
// gains two buttons and the tool has three parts; with t given, the same request adds nothing.
TEST(WiringFrame, EarlyAdditionsRunForNewToolsOnly) {
  Tool fresh{{exercise_log()}, {}};
  wire(fresh, kCountingRequest, b::no_model());
  EXPECT_EQ(fresh.parts.size(), 3u);

  Tool changed{{exercise_log()}, {}};
  wire(changed, kCountingRequest, b::no_model(), std::vector<std::string>{"t"});
  EXPECT_EQ(changed.parts.size(), 1u);
}

// Numbering starts at the part count plus one. Four parts give 5, which w_timer_5 already holds,
// so the next number is tried.
TEST(WiringFrame, NewPartIdsSkipTakenOnes) {
  std::vector<core::WidgetNode> parts = {sized("a", 1, 1), sized("b", 1, 1), sized("w_timer_5", 1, 1),
                                         sized("d", 1, 1)};
  EXPECT_EQ(b::unused_part_id("timer", parts), "w_timer_6");
}

// Only the page is taken over from the template. Its columns, note, formula and locked title
// belong to the old part and would be wrong on a new one of another type.
TEST(WiringFrame, NewPartsAreFreshClonesOfTheirTemplate) {
  core::WidgetNode like = table("t", "log", "Log", R"({"columns":["a","b"],"page":"p"})");
  like.note = "a note";
  like.formula = "SUM(log.a)";
  like.title_locked = true;
  const core::WidgetNode made = b::new_part_like(like, "w_x_2", "action.timer", "Stopwatch", "timer_seconds", 6, 1);
  EXPECT_EQ(made.id, "w_x_2");
  EXPECT_FALSE(made.note || made.formula || made.title_locked);
  EXPECT_EQ(compact(made.props), R"({"page":"p"})");
  EXPECT_EQ(made.grid.col_span, 6);
}

TEST(WiringFrame, QuestionsQuoteTheRequestOnOneLineCut) {
  // Each run of spaces and line breaks becomes one space, and the ends are trimmed.
  EXPECT_EQ(b::user_wrote("  two\n\nlines  here ", 400), "The user wrote: two lines here");
  // The limit counts characters, not bytes: ñ takes two bytes in UTF-8 but counts once, so four
  // characters reach up to and include the space.
  EXPECT_EQ(b::user_wrote("añb cd", 4), "The user wrote: añb ");
}

}  // namespace
}  // namespace wiring_test
