/*
 * Builds small parts libraries by hand, and full ones from the built-in documents plus a folder,
 * then checks what later steps get from them. Parts enter through add_library_part, which keeps
 * one entry per id, while build_parts_library reads a folder and passes problems to a callback.
 * Other tests take a library as given and check option merging, sorting and grid placement against
 * worked results. The process-wide library is built once from an environment variable, so its test
 * sets that variable first and runs in a child process.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "quorvel/library/orderings.hpp"
#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/library/library.hpp"
#include "quorvel/library/widgets.hpp"
#include "quorvel/testing/support.hpp"

namespace {

using namespace quorvel::library;
using quorvel::core::WidgetNode;
using quorvel::testing::EnvGuard;
using quorvel::testing::TempDir;
using quorvel::testing::write_file;

// The defaults, a span of 6 by 2 and rank 6, equal what the record reader fills in for a part that
// gives neither.
Part make_part(std::string id, std::string level, Span span = {6, 2}, std::uint8_t rank = 6) {
  Part p;
  p.id = std::move(id);
  p.level = std::move(level);
  p.name = "N";
  p.about = "A";
  p.span = span;
  p.rank = rank;
  return p;
}

PartOption option(std::string prop, std::string name = "") {
  PartOption o;
  o.prop = std::move(prop);
  o.name = std::move(name);
  o.takes = "text";
  return o;
}

Piece pc(std::string kind) {
  Piece p;
  p.kind = std::move(kind);
  return p;
}

TemplatePage page(std::string title, std::vector<Piece> pieces) {
  TemplatePage p;
  p.title = std::move(title);
  p.parts = std::move(pieces);
  return p;
}

std::vector<std::string> props(const std::vector<PartOption>& list) {
  std::vector<std::string> out;
  for (const auto& o : list) out.push_back(o.prop + (o.name.empty() ? "" : "=" + o.name));
  return out;
}

TEST(PartsLibrary, BuiltInDocumentsReadAndBuild) {
  for (auto doc : {builtin_parts_document(), builtin_modules_document(), builtin_templates_document()}) {
    EXPECT_TRUE(read_library_file(doc).has_value()) << doc;
    EXPECT_TRUE(doc.ends_with("\n"));
  }
  EXPECT_TRUE(read_options_file(builtin_options_document()).has_value());
  EXPECT_TRUE(builtin_parts_library().has_value());
  EXPECT_TRUE(parse_options_file().has_value());
}

TEST(PartsLibrary, AddingAnIdAgainKeepsItsPlace) {
  PartsLibrary lib;
  add_library_part(lib, make_part("a", "control"));
  add_library_part(lib, make_part("b", "visual"));
  Part again = make_part("a", "visual");
  again.name = "Again";
  add_library_part(lib, again);
  ASSERT_EQ(lib.parts.size(), 2U);
  EXPECT_EQ(lib.parts[0].name, "Again");
  // find_part returns a pointer into lib.parts and not a copy, so a result should not be held
  // across a later add that may move the entries. Ids match by exact case.
  EXPECT_EQ(find_part(lib, "a"), &lib.parts[0]);
  EXPECT_EQ(find_part(lib, "b"), &lib.parts[1]);
  EXPECT_EQ(find_part(lib, "A"), nullptr);
  EXPECT_EQ(find_part(PartsLibrary{}, "a"), nullptr);
}

TEST(PartsLibrary, DropStepTrimsGroupsAndPages) {
  Part group = make_part("module.m", "module");
  group.parts = {pc("viz.scatter"), pc("data.grid"), pc("action.calculator")};
  // viz.scatter and action.calculator are dropped and only data.grid stays. A module needs two
  // remaining pieces, so the whole part yields no value; adding viz.metric brings it to two, and
  // the pieces keep their order.
  EXPECT_FALSE(drop_undrawn_template_parts(group).has_value());  // one piece left
  group.parts.push_back(pc("viz.metric"));
  auto kept = drop_undrawn_template_parts(group);
  ASSERT_TRUE(kept.has_value());
  ASSERT_EQ(kept->parts.size(), 2U);
  EXPECT_EQ(kept->parts[0].kind, "data.grid");
  EXPECT_EQ(kept->parts[1].kind, "viz.metric");

  // For a module the pieces decide, not the id: this one shares its id with a visual that is
  // dropped, yet it is kept. At the levels "visual" and "odd" the id itself decides.
  Part named_like_left_out = make_part("viz.heatmap", "module");
  named_like_left_out.parts = {pc("data.grid"), pc("viz.metric")};
  EXPECT_TRUE(drop_undrawn_template_parts(named_like_left_out).has_value());
  EXPECT_FALSE(drop_undrawn_template_parts(make_part("viz.heatmap", "visual")).has_value());
  EXPECT_FALSE(drop_undrawn_template_parts(make_part("viz.heatmap", "odd")).has_value());
  EXPECT_TRUE(drop_undrawn_template_parts(make_part("viz.gauge", "visual")).has_value());

  Part tool = make_part("template.t", "template");
  EXPECT_FALSE(drop_undrawn_template_parts(tool).has_value());  // no pages
  // Help holds only text.accordion and goes entirely, Main loses the calculator but stays with
  // data.grid alone, and Notes is untouched. One piece is enough to keep a page, unlike the two a
  // module needs.
  tool.pages = {page("Help", {pc("text.accordion")}), page("Main", {pc("action.calculator"), pc("data.grid")}),
                page("Notes", {pc("input.markdown")})};
  auto trimmed = drop_undrawn_template_parts(tool);
  ASSERT_TRUE(trimmed.has_value());
  ASSERT_EQ(trimmed->pages.size(), 2U);
  EXPECT_EQ(trimmed->pages[0].title, "Main");
  ASSERT_EQ(trimmed->pages[0].parts.size(), 1U);
  EXPECT_EQ(trimmed->pages[1].title, "Notes");
}

TEST(PartsLibrary, FolderIsMergedAndEachProblemIsLogged) {
  TempDir dir;
  write_file(dir / "notes.json", "{");
  write_file(dir / "pages.json", R"({"parts": [
      {"id": "ext.clock", "level": "control", "name": "Clock", "about": "a clock", "frame": "clock.html",
       "options": [{"prop": "settings.size", "name": "Size", "says": "How big", "takes": "number"}]},
      {"id": "my.gauge", "level": "control", "name": "G", "about": "a"}]})");
  write_file(dir / "clock.html", "<p>tick</p>");
  std::vector<std::string> warnings;
  auto lib = build_parts_library(dir.path(), [&](std::string_view w) { warnings.emplace_back(w); });
  ASSERT_TRUE(lib.has_value()) << lib.error().message();
  // One unreadable file does not stop the next from being read. In pages.json, ext.clock brings a
  // frame page and is kept, while my.gauge is a control without a frame and is left out on its
  // own.
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "parts library: notes.json: EOF while parsing an object at line 1 column 1",
                          "parts library: pages.json: \"my.gauge\" was left out; it needs a control this version cannot draw",
                      }));
  ASSERT_EQ(lib->file_reports.size(), 2U);
  EXPECT_EQ(lib->file_reports[0].file, "notes.json");
  EXPECT_EQ(part_page_text(*lib, "ext.clock"), "<p>tick</p>");
  EXPECT_EQ(part_page_text(*lib, "ext.none"), std::nullopt);

  const OptionsMap none;
  const OptionsMap all = all_part_options(*lib, none);
  ASSERT_EQ(all.size(), 1U);
  EXPECT_EQ(props(all.at("ext.clock")), std::vector<std::string>{"settings.size=Size"});

  std::vector<std::string> quiet;
  // A folder that does not exist counts as an empty one: no error, no warning and no report, just
  // the built-in parts.
  auto empty = build_parts_library(dir / "missing", [&](std::string_view w) { quiet.emplace_back(w); });
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(quiet.empty());
  EXPECT_TRUE(empty->file_reports.empty());
  EXPECT_EQ(empty->parts.size(), builtin_parts_library()->parts.size());
}

TEST(PartsLibrary, PartSettingsReplaceTheMapsByProp) {
  PartsLibrary lib;
  Part metric = make_part("viz.metric", "visual");
  metric.options = {option("unit", "Mine"), option("extra", "first"), option("extra", "later")};
  add_library_part(lib, metric);
  add_library_part(lib, make_part("data.grid", "control"));
  const OptionsMap settings{
      {"viz.metric", {option("@shows"), option("@of"), option("unit"), option("names_row")}},
      {"data.grid", {option("sort.column")}},
      {"layout.tabs", {option("tabs")}},
  };
  // The map's options come first, without those whose prop the part declares itself; the part's
  // own follow. So the map's "unit" gives way to "unit=Mine" after names_row, and of the two
  // "extra" options the later one wins.
  EXPECT_EQ(props(options_of_part(lib, settings, "viz.metric")),
            (std::vector<std::string>{"@shows", "@of", "names_row", "unit=Mine", "extra=later"}));
  EXPECT_EQ(props(options_of_part(lib, settings, "layout.tabs")), std::vector<std::string>{"tabs"});
  EXPECT_TRUE(options_of_part(lib, settings, "nothing").empty());
  const OptionsMap all = all_part_options(lib, settings);
  EXPECT_EQ(all.size(), 1U);  // data.grid declares no settings of its own
  EXPECT_EQ(all.count("viz.metric"), 1U);
}

TEST(PartsLibrary, SortByRankKeepsTiesInOrder) {
  PartsLibrary lib;
  add_library_part(lib, make_part("a.low", "control", {6, 2}, 1));
  add_library_part(lib, make_part("a.high", "visual", {6, 2}, 12));
  add_library_part(lib, make_part("a.group", "module", {6, 2}, 0));
  add_library_part(lib, make_part("a.nine", "control", {6, 2}, 9));
  std::vector<ChosenPart> entries;
  for (const char* kind : {"unknown", "a.high", "a.group", "a.nine", "a.low", "unknown"})
    entries.push_back({kind, std::to_string(entries.size() + 1), "none", ""});
  quorvel::library::sort_parts_by_kind(lib, entries);
  std::vector<std::string> order;
  for (const auto& e : entries) order.push_back(e.title);
  // a.low (1) comes first and a.high (12) last. Between them the two unknown kinds, the module
  // a.group and a.nine keep their starting order 1, 3, 4, 6. A stable sort gives that only if all
  // four compare equal, so an unknown kind and a module of rank 0 both sort as 9.
  EXPECT_EQ(order, (std::vector<std::string>{"5", "1", "3", "4", "6", "2"}));
}

TEST(PartsLibrary, PlacesWidgetsRowByRow) {
  PartsLibrary lib;
  add_library_part(lib, make_part("wide", "control", {8, 3}));
  add_library_part(lib, make_part("half", "visual", {6, 2}));
  add_library_part(lib, make_part("group", "module", {12, 4}));
  const auto widget = [](std::string type, std::uint8_t cols, std::uint8_t rows) {
    WidgetNode w;
    w.widget_type = std::move(type);
    w.grid.col_span = cols;
    w.grid.row_span = rows;
    return w;
  };
  std::vector<WidgetNode> ws{widget("wide", 1, 1),  widget("other", 4, 1), widget("half", 1, 1),
                             widget("group", 0, 0), widget("odd", 20, 2),  widget("half", 1, 1)};
  place_parts_in_rows(lib, ws, 0);
  struct Want {
    int row, col, w, h;
  };
  // Rows run over 12 columns. A control or visual takes its library size, so "wide" becomes 8 by
  // 3; "other", unknown to the library, keeps 4 by 1 and fills columns 9 to 12. The next row
  // starts below the tallest, 1 + 3 = 4. There "half" takes columns 1 to 6, and the module "group"
  // keeps its own size, with 0 by 0 raised to 1 by 1. "odd" is cut from 20 to 12 columns and
  // starts row 4 + 2 = 6; the last goes to 6 + 2 = 8.
  const Want want[] = {{1, 1, 8, 3}, {1, 9, 4, 1}, {4, 1, 6, 2}, {4, 7, 1, 1}, {6, 1, 12, 2}, {8, 1, 6, 2}};
  for (std::size_t i = 0; i < ws.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ws[i].grid.row, want[i].row);
    EXPECT_EQ(ws[i].grid.col, want[i].col);
    EXPECT_EQ(ws[i].grid.col_span, want[i].w);
    EXPECT_EQ(ws[i].grid.row_span, want[i].h);
  }
  std::vector<WidgetNode> later{widget("half", 0, 0)};
  // A start of 7 is used as it stands, while the 0 above became row 1, the lowest row of the grid.
  place_parts_in_rows(lib, later, 7);
  EXPECT_EQ(later[0].grid.row, 7);
  std::vector<WidgetNode> empty;
  place_parts_in_rows(lib, empty, 3);
  EXPECT_TRUE(empty.empty());
}

// The run's library is built once, from QUORVEL_LIBRARY_DIR, and shared.
// Checked in a fresh run of this program: an earlier test of the same run
// may have built the library already, from another folder.
TEST(PartsLibrary, TheRunsLibraryIsBuiltOnceAndShared) {
  // The threadsafe style runs this program again for the child instead of only forking, so a
  // library built by an earlier test is not carried over. The child repeats the lines up to
  // EXPECT_EXIT and so has its own folder and variable before the first parts_library() call.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  write_file(dir / "clock.json", R"({"parts": [{"id": "ext.clock", "level": "control", "name": "Clock",
      "about": "a clock", "frame": "clock.html"}], "pages": {"clock.html": "<p>tick</p>"}})");
  EnvGuard env("QUORVEL_LIBRARY_DIR", dir.path().string());
  // Four threads race for the first call, and each must get the address that later calls return.
  // std::_Exit ends the child at once with the result, without running static destructors or exit
  // handlers.
  EXPECT_EXIT(
      {
        const PartsLibrary* seen[4] = {};
        std::vector<std::thread> threads;
        for (auto& s : seen) threads.emplace_back([&s] { s = &parts_library(); });
        for (auto& t : threads) t.join();
        bool shared = true;
        for (const auto* s : seen) shared = shared && s == &parts_library();
        const bool read = find_part("ext.clock") != nullptr &&
                          part_page_text(parts_library(), "ext.clock") == "<p>tick</p>" &&
                          options_of_part("ext.clock").empty() && all_part_options().empty();
        std::_Exit(shared && read ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(PartsLibrary, LibraryFolderComesFromTheEnvironment) {
  {
    EnvGuard env("QUORVEL_LIBRARY_DIR", std::string("/some/where"));
    EXPECT_EQ(library_dir(), "/some/where");
  }
  // An empty variable counts as unset, so the folder falls back to "library" under
  // QUORVEL_DATA_DIR.
  EnvGuard env("QUORVEL_LIBRARY_DIR", std::string(""));
  EnvGuard data("QUORVEL_DATA_DIR", std::string("/data/here"));
  EXPECT_EQ(library_dir(), std::filesystem::path("/data/here") / "library");
}

}  // namespace
