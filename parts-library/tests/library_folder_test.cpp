/*
 * Drives the library folder loader from real temporary folders down to single parts, settings and
 * themes, and pins the exact sentences given for whatever is refused. Folder tests write files to
 * disk and read back both the returned problems and the library's file reports. Most of the others
 * hand JSON text to the file check, or parse it first and ask the part or setting check for a
 * reason, where no reason means accepted. The theme value rule is shared by the whole process, so
 * a test that swaps it puts the library's own rule back at its end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/json.hpp"
#include "quorvel/library/theme_checks.hpp"
#include "quorvel/library/user_folder.hpp"
#include "quorvel/testing/support.hpp"

namespace {

using namespace quorvel::library;
namespace fs = std::filesystem;
namespace json = quorvel::core::json;
using quorvel::testing::TempDir;
using quorvel::testing::write_file;

// A stand-in for the theme value rules: colours "#" and three hex digits or
// more, sizes ending "px", typefaces without quotes.
bool test_theme_rule(std::string_view key, std::string_view value) {
  // Just these two exact texts pass, so "8 px" with its space is refused in the theme test below.
  if (key == "border_radius") return value == "8px" || value == "12px";
  // The quote ban is what turns away the typeface 'Segoe UI' in single quotes, while Segoe UI,
  // sans-serif without them passes.
  if (key == "font_family" || key == "heading_font") return !value.empty() && value.find('\'') == std::string_view::npos;
  // Other keys are treated as colours, and only the length and first character count: "#fff" has
  // exactly the four characters needed. The length test must come first, because value[0] on an
  // empty view is undefined.
  return value.size() >= 4 && value[0] == '#';
}

// The banner is added as a full part, not only as a kind, so that a file bringing the same id has
// something to replace. "ext.clock" is left out of the kinds on purpose: a clock part gets in only
// through the page it brings.
PartsLibrary library_with_kinds() {
  PartsLibrary lib;
  lib.drawable_kinds = {"viz.metric", "data.grid", "viz.gauge", "viz.heatmap", "text.banner"};
  Part banner;
  banner.id = "text.banner";
  banner.level = "control";
  banner.name = "Banner";
  banner.about = "a heading";
  add_library_part(lib, banner);
  return lib;
}

// The fixed name "f.json" becomes the prefix of each line added to problems, while the report
// holds the same sentences without it. The folder is where pages not given in the text are looked
// for.
LibraryFileReport check(PartsLibrary& lib, std::string_view text, const fs::path& folder,
                        std::vector<std::string>& problems) {
  return check_library_file(lib, "f.json", text, folder, problems);
}

// The literal ends in a comma, so extra must hold at least one complete field; an empty one would
// leave a trailing comma and invalid JSON.
std::string clock_part(std::string_view extra) {
  return std::string(R"({"id": "ext.clock", "level": "control", "name": "Clock", "about": "a clock", )") +
         std::string(extra) + "}";
}

// Reports come for each file with a .json ending in either case, sorted by raw bytes, so "B.json"
// (0x42) stands before "a.json" (0x61). A refused file still gets its report, and the files after
// it are still loaded.
TEST(LibraryFolder, FilesLoadInByteOrderAndEachFaultCostsOnlyItsFile) {
  TempDir dir;
  TempDir outside;
  write_file(dir / "B.json", "{}");
  write_file(dir / "a.json", R"({"parts": 5})");
  write_file(dir / "notes.JSON", "{}");
  write_file(dir / "readme.txt", "not looked at");
  fs::create_directory(dir / "x.json");
  // The byte 0xff cannot occur in UTF-8, so this file fails at reading, before its layout is
  // looked at.
  write_file(dir / "bad.json", std::string("{\"parts\": [], \"x\": \"\xff\"}"));
  // Two braces and 3,999,999 spaces make 4,000,001 bytes, one over the limit; the next file has
  // exactly 4,000,000 and loads. Padding with spaces keeps both valid JSON, so size alone decides.
  write_file(dir / "big.json", "{}" + std::string(4'000'000 - 1, ' '));
  write_file(dir / "exact.json", "{}" + std::string(4'000'000 - 2, ' '));
  write_file(outside / "far.json", "{}");
  // Where a link leads decides, not that it is a link: this one leaves the folder and is refused,
  // the next one stays inside and loads like the file it points to.
  fs::create_symlink(outside / "far.json", dir / "link_out.json");
  fs::create_symlink(dir / "B.json", dir / "link_in.json");

  PartsLibrary lib;
  const auto problems = load_library_folder(lib, dir.path());
  std::vector<std::string> files;
  for (const auto& r : lib.file_reports) files.push_back(r.file);
  EXPECT_EQ(files, (std::vector<std::string>{"B.json", "a.json", "bad.json", "big.json", "exact.json",
                                             "link_in.json", "link_out.json", "notes.JSON", "x.json"}));
  // In {"parts": 5} the 5 is the eleventh character, hence column 11. The same wording ends up
  // both in the problem line and, behind a longer opening, in the file's report.
  const std::string type_error = "invalid type: integer `5`, expected a sequence at line 1 column 11";
  EXPECT_EQ(problems, (std::vector<std::string>{"a.json: " + type_error, "bad.json: could not be read",
                                                "big.json: could not be read", "link_out.json: could not be read",
                                                "x.json: could not be read"}));
  const std::vector<std::string> unread{"The file could not be read."};
  EXPECT_EQ(lib.file_reports[1].left_out,
            (std::vector<std::string>{"The file is not laid out as a library file: " + type_error}));
  // These indexes follow the sorted list above: bad.json, big.json, link_out.json and the folder
  // x.json. Adding a file to this test shifts them.
  for (std::size_t i : {2U, 3U, 6U, 8U}) EXPECT_EQ(lib.file_reports[i].left_out, unread) << files[i];
  for (std::size_t i : {0U, 4U, 5U, 7U}) EXPECT_TRUE(lib.file_reports[i].left_out.empty()) << files[i];
}

TEST(LibraryFolder, FileNamesThatAreNotUtf8AreShownWithReplacements) {
  TempDir dir;
  // A lone 0xe9 followed by a dot is not valid UTF-8, which a Linux file name may still contain.
  // The file must be opened under its true bytes; only the name shown is changed.
  write_file(dir / "caf\xe9.json", R"({"connectors": [{"id": "crm"}]})");
  PartsLibrary lib;
  EXPECT_TRUE(load_library_folder(lib, dir.path()).empty());
  ASSERT_EQ(lib.file_reports.size(), 1U);
  // The one bad byte becomes the three bytes EF BF BD, which are U+FFFD in UTF-8.
  EXPECT_EQ(lib.file_reports[0].file, "caf\xef\xbf\xbd.json");
  EXPECT_EQ(lib.file_reports[0].connections.size(), 1U);
}

TEST(LibraryFolder, MissingFolderLoadsNothing) {
  TempDir dir;
  PartsLibrary lib;
  EXPECT_TRUE(load_library_folder(lib, dir / "none").empty());
  // A path that exists but is a plain file is treated like a missing folder: no problem, no
  // report.
  write_file(dir / "plain", "x");
  EXPECT_TRUE(load_library_folder(lib, dir / "plain").empty());
  EXPECT_TRUE(lib.file_reports.empty());
}

// The module uses "ext.clock" as a piece, though that kind is unknown until the clock earlier in
// the same file is accepted. Kinds must therefore be added part by part, or the module would be
// left out for a control that cannot be drawn.
TEST(LibraryFolder, PagePartsJoinTheDrawableKinds) {
  TempDir dir;
  PartsLibrary lib = library_with_kinds();
  std::vector<std::string> problems;
  const auto report = check(lib,
                            "{\"parts\": [" + clock_part(R"("frame": "clock.html")") +
                                R"(, {"id": "module.c", "level": "module", "name": "C", "about": "a",
                                      "parts": [{"kind": "ext.clock"}, {"kind": "viz.metric"}]}],
                                "pages": {"clock.html": "<p>tick</p>"}})",
                            dir.path(), problems);
  // The streamed text is evaluated only when the expectation fails, so front() is not reached on
  // an empty list.
  EXPECT_TRUE(problems.empty()) << problems.front();
  ASSERT_EQ(report.parts.size(), 2U);
  // Each accepted part is reported as id, level and name, in that order.
  EXPECT_EQ(report.parts[0], (std::array<std::string, 3>{"ext.clock", "control", "Clock"}));
  EXPECT_EQ(lib.drawable_kinds.back(), "ext.clock");
  ASSERT_NE(find_part(lib, "ext.clock"), nullptr);
  // No clock.html exists on disk here, so the text can only have come from the file's own "pages"
  // object.
  EXPECT_EQ(find_part(lib, "ext.clock")->page_text, "<p>tick</p>");
}

// Each case is one part whose page is either given under "pages" in the library file or looked up
// in the folder. The size limit is tried on both routes, one byte over and exactly on it.
TEST(LibraryFolder, PagePartsThatFailTheirPageStep) {
  TempDir dir;
  TempDir outside;
  write_file(dir / "empty.html", "");
  // The limit is 300 × 1,024 = 307,200 bytes, so this page is one byte too large and edge.html
  // just fits.
  write_file(dir / "big.html", std::string(307'201, 'x'));
  write_file(dir / "edge.html", std::string(307'200, 'x'));
  // 0xc3 opens a two-byte UTF-8 sequence, but "(" cannot continue it, so the page counts as
  // unreadable.
  write_file(dir / "bad.html", "\xc3(");
  fs::create_directory(dir / "dir.html");
  write_file(outside / "far.html", "<p>far</p>");
  fs::create_symlink(outside / "far.html", dir / "far.html");
  const std::string big_given(307'201, 'y');
  const std::string edge_given(307'200, 'y');

  struct Case {
    std::string part;
    std::string reason;  // empty: accepted
  };
  // Pairs worth noticing: a blank page given in the file is called empty, while an empty file on
  // disk ends in the reason for a kind that cannot be drawn. "GIVEN.HTML" passes because the
  // ending is matched in either case, but an upper-case letter in the id, as in "ext.Clock", is
  // refused.
  const Case cases[] = {
      {clock_part(R"("frame": "pages/clock.html")"), "its page must be an .html file in the same folder"},
      {clock_part(R"("frame": "clock.htm")"), "its page must be an .html file in the same folder"},
      {clock_part(R"("frame": "..")"), "its page must be an .html file in the same folder"},
      {R"({"id": "ext.Clock", "level": "control", "name": "C", "about": "a", "frame": "given.html"})",
       "a part that brings its own page needs an id starting \"ext.\" in lower case"},
      {R"({"id": "my.clock", "level": "control", "name": "C", "about": "a", "frame": "given.html"})",
       "a part that brings its own page needs an id starting \"ext.\" in lower case"},
      {R"({"id": "ext.clock", "level": "module", "name": "C", "about": "a", "frame": "given.html"})",
       "only a control or a visual can bring a page"},
      {clock_part(R"("frame": "spaces.html")"), "its page is empty"},
      {clock_part(R"("frame": "big_given.html")"), "its page is larger than 300 KB"},
      {clock_part(R"("frame": "edge_given.html")"), ""},
      {clock_part(R"("frame": "GIVEN.HTML")"), ""},
      {clock_part(R"("frame": "missing.html")"), "its page was not found"},
      {clock_part(R"("frame": "big.html")"), "its page is larger than 300 KB"},
      {clock_part(R"("frame": "edge.html")"), ""},
      {clock_part(R"("frame": "bad.html")"), "its page could not be read"},
      {clock_part(R"("frame": "dir.html")"), "its page could not be read"},
      {clock_part(R"("frame": "far.html")"), "its page could not be read"},
      {clock_part(R"("frame": "empty.html")"), "it needs a control this version cannot draw"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.part);
    json::Value pages = json::Value::object();
    // Whitespace alone counts as empty, so the length of the text is not what is tested.
    pages["spaces.html"] = " \n\t ";
    pages["big_given.html"] = big_given;
    pages["edge_given.html"] = edge_given;
    pages["given.html"] = "<p>x</p>";
    pages["GIVEN.HTML"] = "<p>X</p>";
    const std::string text = "{\"parts\": [" + c.part + "], \"pages\": " + *json::to_text(pages) + "}";
    // A fresh library for each case keeps an accepted "ext.clock" from becoming a drawable kind
    // for the cases after it.
    PartsLibrary lib = library_with_kinds();
    std::vector<std::string> problems;
    const auto report = check(lib, text, dir.path(), problems);
    if (c.reason.empty()) {
      EXPECT_TRUE(problems.empty()) << problems.front();
      EXPECT_EQ(report.parts.size(), 1U);
    } else {
      // The id is read back from the case itself because the refused ids differ: "ext.Clock",
      // "my.clock" and "ext.clock".
      auto id = json::parse(c.part)->at("id").get<std::string>();
      // For the blank page this gives: "ext.clock" was left out; its page is empty. The problems
      // list carries that sentence behind "f.json: ", the report without it.
      const std::string left = "\"" + id + "\" was left out; " + c.reason;
      EXPECT_EQ(problems, std::vector<std::string>{"f.json: " + left});
      EXPECT_EQ(report.left_out, std::vector<std::string>{left});
      EXPECT_TRUE(report.parts.empty());
      // A refused part must not be half added: it is missing from the report's parts and cannot be
      // found in the library.
      EXPECT_EQ(find_part(lib, id), nullptr);
    }
  }
}

// Calls the part check directly on parsed parts, with no folder or library involved, so each case
// depends only on the part and the list of kinds.
TEST(LibraryFolder, PartChecks) {
  const std::vector<std::string> kinds{"viz.metric", "data.grid", "viz.gauge"};
  const std::string opt = R"({"prop": "p", "name": "N", "says": "S", "takes": "text"})";
  std::string seventeen;
  // Seventeen is one over the limit of sixteen. The comma is put before each setting but the
  // first, which keeps the joined list valid JSON.
  for (int i = 0; i < 17; ++i) seventeen += (i ? "," : "") + opt;
  const std::string two_pieces = R"("parts": [{"kind": "viz.metric"}, {"kind": "data.grid"}])";
  // Nine drawable pieces, one more than a group may hold, so the count is the only thing wrong.
  const std::string nine_pieces = R"("parts": [{"kind": "viz.metric"},{"kind": "viz.metric"},{"kind": "viz.metric"},
      {"kind": "viz.metric"},{"kind": "viz.metric"},{"kind": "viz.metric"},{"kind": "viz.metric"},
      {"kind": "viz.metric"},{"kind": "viz.metric"}])";
  // The comma before rest is added only when there is something to add, so a part with no further
  // fields stays valid JSON.
  const auto part = [](std::string_view id, std::string_view level, std::string_view rest) {
    return std::string(R"({"id": ")") + std::string(id) + R"(", "level": ")" + std::string(level) +
           R"(", "name": "N", "about": "A")" + (rest.empty() ? "" : ", ") + std::string(rest) + "}";
  };
  // Starts with one valid piece, so a page built here fails only for what the case adds.
  const auto page = [](std::string_view rest) {
    return std::string(R"({"title": "P", "parts": [{"kind": "viz.metric"}])") + (rest.empty() ? "" : ", ") +
           std::string(rest) + "}";
  };
  // The caller joins several pages with commas; an empty string gives an empty array, which is the
  // case of a template with no pages.
  const auto tpl = [&](std::string_view pages) { return part("t.x", "template", "\"pages\": [" + std::string(pages) + "]"); };
  struct Case {
    std::string part;
    std::string reason;
  };
  // Some cases fix the order of checks: a module with seventeen settings is told about the number,
  // though a module with even one is refused for having settings at all. Names are compared and
  // shown trimmed, so " paid " finds the column "paid" and " owes " is reported as "owes". A
  // worked-out column is accepted beside a date column but not beside text alone.
  const Case cases[] = {
      {part("viz.gauge", "control", ""), ""},
      {part("my.gauge", "control", ""), "it needs a control this version cannot draw"},
      {R"({"id": " ", "level": "control", "name": "N", "about": "A"})", "it needs an id, a name and a line saying what it is"},
      {R"({"id": "viz.gauge", "level": "control", "name": "N", "about": "\t"})",
       "it needs an id, a name and a line saying what it is"},
      {part("m.x", "module", "\"options\": [" + seventeen + "], " + two_pieces), "a part has at most sixteen settings"},
      {part("m.x", "module", "\"options\": [" + opt + "], " + two_pieces), "only a control or a visual has settings"},
      {part("viz.gauge", "visual", "\"options\": [" + opt + "]"), ""},
      {part("viz.gauge", "visual", R"("options": [{"prop": "a.b.c", "name": "N", "says": "S", "takes": "text"}])"),
       "the setting \"a.b.c\" is kept under a plain name, with at most one dot"},
      {part("m.x", "module", two_pieces), ""},
      {part("m.x", "module", ""), "a group needs between one and eight pieces"},
      {part("m.x", "module", nine_pieces), "a group needs between one and eight pieces"},
      {part("m.x", "module", R"("parts": [{"kind": "my.thing"}])"),
       "it needs a control this version cannot draw (my.thing)"},
      {part("m.x", "module", R"("parts": [{"kind": "viz.metric", "shows": "lowest"}, {"kind": "viz.metric", "shows": "sum"}])"),
       "\"sum\" is not something a figure can show"},
      {part("x.y", "widget", ""), "\"widget\" is not a level (control, visual, module or template)"},
      {tpl(""), "a template needs between one and six pages"},
      {tpl(page("") + "," + page("") + "," + page("") + "," + page("") + "," + page("") + "," + page("") + "," + page("")),
       "a template needs between one and six pages"},
      {tpl(page("")), ""},
      {tpl(R"({"title": " ", "parts": [{"kind": "viz.metric"}]})"), "every page of a template needs a name"},
      {tpl(page(R"("show_as": "Tab")")), "a page opens as a tab, a popup or a panel, not \"Tab\""},
      {tpl(page(R"("show_as": "panel")")), ""},
      {tpl(R"({"title": "P"})"), "page \"P\": a group needs between one and eight pieces"},
      {tpl(page(R"("columns": [{"name": "a", "holds": "text"}])")), "page \"P\": a table has between two and eight columns"},
      {tpl(page(R"("columns": [{"name": "a", "holds": "text"}, {"name": " ", "holds": "text"}])")),
       "page \"P\": a column needs a name and holds text, number, money, date, tick, photo or worked out"},
      {tpl(page(R"("columns": [{"name": "a", "holds": "text"}, {"name": "b", "holds": "Money"}])")),
       "page \"P\": a column needs a name and holds text, number, money, date, tick, photo or worked out"},
      {tpl(page(R"("columns": [{"name": "a", "holds": "text"}, "b"])")),
       "page \"P\": a column needs a name and holds text, number, money, date, tick, photo or worked out"},
      {tpl(page(R"("columns": [{"name": "a", "holds": "text"}, {"name": " owes ", "holds": "worked out"}])")),
       "page \"P\": the worked-out column \"owes\" needs a number column or a date to be worked out from"},
      {tpl(page(R"("columns": [{"name": "a", "holds": "date"}, {"name": "owes", "holds": "worked out"}])")), ""},
      {tpl(R"({"title": "P", "columns": [{"name": "paid", "holds": "money"}, {"name": "b", "holds": "text"}],
              "parts": [{"kind": "viz.metric", "title": "Paid", "of": " paid "}, {"kind": "data.grid", "title": "G", "of": " earned"}]})"),
       "page \"P\": \"G\" reads the column \"earned\", which the page does not have"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.part);
    auto file = read_library_file("{\"parts\": [" + c.part + "]}");
    // Malformed cases have to survive reading, since judging them is left to the part check; even
    // the plain "b" among the columns must load here. A failure at this point ends the whole test,
    // not just the case.
    ASSERT_TRUE(file.has_value()) << file.error().message();
    const auto reason = check_part(kinds, file->parts.at(0));
    if (c.reason.empty()) {
      EXPECT_FALSE(reason.has_value()) << *reason;
    } else {
      EXPECT_EQ(reason.value_or("(passes)"), c.reason);
    }
  }
}

// The page flag says whether the part brings its own page, which adds the rule that its settings
// live under "settings.".
TEST(LibraryFolder, SettingChecks) {
  struct Case {
    std::string_view prop;
    bool page;
    std::string_view rest;  // more fields, after name/says
    std::string_view reason;
  };
  // The braces mark where the loop below puts the setting's name; nothing formats this text by
  // itself.
  const std::string_view plain = "the setting \"{}\" is kept under a plain name, with at most one dot";
  // With a page, "@settings.x" gets the plain-name reason although it does not start with
  // "settings." either. A blank choice does not count towards the two needed, so "a" and " " are
  // refused like a single "a". Thirteen short askings and one asking of 46 characters share the
  // same sentence.
  const Case cases[] = {
      {"@shows", false, R"("takes": "text")", ""},
      {"rounds.count", false, R"("takes": "number")", ""},
      {"a.b.c", false, R"("takes": "text")", plain},
      {"a..b", false, R"("takes": "text")", plain},
      {"a-b", false, R"("takes": "text")", plain},
      {"", false, R"("takes": "text")", plain},
      {"settings.colour", true, R"("takes": "text")", ""},
      {"colour", true, R"("takes": "text")",
       "the setting \"{}\" of a part with its own page is kept under \"settings.\""},
      {"other.colour", true, R"("takes": "text")",
       "the setting \"{}\" of a part with its own page is kept under \"settings.\""},
      {"settings.Colour", true, R"("takes": "text")", plain},
      {"@settings.x", true, R"("takes": "text")", plain},
      {"x", false, R"("takes": "Text")",
       "the setting \"{}\" takes a number, yes_no, a choice, a column, text, words, a date or a time, not \"Text\""},
      {"x", false, R"("takes": "choice", "choices": ["a"])", "the setting \"{}\" lists between two and twelve choices"},
      {"x", false, R"("takes": "choice", "choices": ["a", " "])", "the setting \"{}\" lists between two and twelve choices"},
      {"x", false, R"("takes": "choice", "choices": ["a", "b"])", ""},
      {"x", false, R"("takes": "text", "ask": ["1","2","3","4","5","6","7","8","9","10","11","12","13"])",
       "the setting \"{}\" lists at most twelve short ways of asking for it"},
      {"x", false, R"("takes": "text", "ask": ["a very long way of asking for this setting ..."])",
       "the setting \"{}\" lists at most twelve short ways of asking for it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prop);
    // An options file maps a name to a list of settings, so each case is wrapped as the single
    // setting under "p".
    auto file = read_options_file("{\"options\": {\"p\": [{\"prop\": \"" + std::string(c.prop) +
                                  R"(", "name": "N", "says": "S", )" + std::string(c.rest) + "}]}}");
    ASSERT_TRUE(file.has_value()) << file.error().message();
    const auto reason = check_option(file->options.at("p").at(0), c.page);
    std::string expected(c.reason);
    // Accepted cases have an empty reason and no braces, so nothing is replaced and the comparison
    // below is against an empty text.
    if (auto at = expected.find("{}"); at != std::string::npos) expected.replace(at, 2, c.prop);
    EXPECT_EQ(reason.value_or(""), expected);
  }
  // Built by hand instead of parsed, with valid takes and says, so that the name is the only field
  // at fault in the loop.
  PartOption o;
  o.prop = "x";
  o.takes = "text";
  o.says = "S";
  // Empty, blank and 41 characters fail alike; the next check shows that 40 is the longest name
  // allowed.
  for (const std::string& name : std::vector<std::string>{"", "  ", std::string(41, 'n')}) {
    o.name = name;
    EXPECT_EQ(check_option(o, false), "the setting \"x\" needs a short name and one line saying what it does");
  }
  o.name = std::string(40, 'n');
  EXPECT_EQ(check_option(o, false), std::nullopt);
  // The name is valid again by now, so the refusal comes from the line of 201 characters alone.
  o.says = std::string(201, 's');
  EXPECT_EQ(check_option(o, false), "the setting \"x\" needs a short name and one line saying what it does");
}

TEST(LibraryFolder, ThemesConnectorsAndReplacedParts) {
  // The rule belongs to the process, not to a library object, so it must be set before the file is
  // checked and reset once the test is done.
  set_theme_value_check(&test_theme_rule);
  TempDir dir;
  PartsLibrary lib = library_with_kinds();
  std::vector<std::string> problems;
  // The spaces around " #fff " matter: the test rule wants "#" as the first character, so the
  // theme passes only if values are trimmed before the rule sees them.
  const std::string colours = R"("canvas_bg": " #fff ", "card_bg": "#ffff", "text_color": "#1F2937",
      "muted_color": "#1F2937AA", "accent_color": "#abc", "border_color": "#abc")";
  const auto theme = [&](std::string_view fields) { return "{" + colours + ", " + std::string(fields) + "}"; };
  // Entries without a usable id sit between good ones to show that they do not stop the rest.
  // Connectors without an id are skipped silently, while a theme with an empty id and the bare 7
  // each earn a line in the report.
  const std::string text = R"({"parts": [{"id": "text.banner", "level": "control", "name": "Mine", "about": "a"}],
    "connectors": [{"id": "crm"}, {"name": "CRM"}, {"id": "mail", "name": "Mail"}, {"id": ""}, 4],
    "themes": [)" + theme(R"("id": "dusk", "name": " Dusk ", "font_family": "Segoe UI, sans-serif", "border_radius": "8px",
                              "style": {"card_style": "ink", "density": "huge", "heading_font": "Poppins", "x": 1})") +
                           "," + theme(R"("id": "plain", "name": "Plain", "font_family": "Sans", "border_radius": "12px",
                                         "style": {"density": "huge"})") +
                           "," + theme(R"("id": "bad", "name": "Bad", "font_family": "'Segoe UI'", "border_radius": "8px")") +
                           "," + theme(R"("id": "bad", "name": "Bad", "font_family": "Sans", "border_radius": "8 px")") +
                           R"(, {"id": "nocolour", "name": "N"}, {"id": "x y", "name": "N"}, {"id": "", "name": "N"}, 7,)" +
                           theme(R"("id": "dusk", "name": "Dusk 2", "font_family": "Sans", "border_radius": "8px")") + "]}";
  const auto report = check_library_file(lib, "t.json", text, dir.path(), problems);
  // "crm" has no name, so its id serves as one.
  EXPECT_EQ(report.connections, (std::vector<std::array<std::string, 2>>{{"crm", "crm"}, {"mail", "Mail"}}));
  // The report lists each accepted theme, including the first dusk that the later one displaces,
  // while the library keeps only two.
  EXPECT_EQ(report.themes, (std::vector<std::string>{"Dusk", "Plain", "Dusk 2"}));
  EXPECT_EQ(report.left_out, (std::vector<std::string>{
                                 "theme \"bad\": font_family must be a list of typeface names",
                                 "theme \"bad\": border_radius must be a size such as 8px",
                                 "theme \"nocolour\": canvas_bg must be a colour such as #1F2937",
                                 "theme \"x y\": the id may hold only letters, digits, - _ and .",
                                 "a theme needs an id and a short name",
                                 "a theme needs an id and a short name",
                             }));
  EXPECT_EQ(problems.front(), "t.json: theme \"bad\": font_family must be a list of typeface names");
  ASSERT_EQ(lib.themes.size(), 2U);
  // The second dusk does not take over the first one's slot: the old entry goes and the new one is
  // added at the end, which moves "plain" to the front.
  EXPECT_EQ(lib.themes[0].id, "plain");
  // Its only style entry has a value that is not accepted, and a style with nothing left becomes
  // null, not an empty object.
  EXPECT_TRUE(lib.themes[0].style.is_null());
  EXPECT_EQ(lib.themes[1].name, "Dusk 2");
  EXPECT_EQ(lib.themes[1].canvas_bg, "#fff");

  // What the first dusk kept of its style, without the later one.
  std::vector<std::string> none;
  // A separate library is needed because in the first one the later dusk, which has no style, has
  // already replaced this theme.
  PartsLibrary only_first = library_with_kinds();
  check_library_file(only_first, "t.json",
                     "{\"themes\": [" + theme(R"("id": "dusk", "name": "Dusk", "font_family": "A", "border_radius": "8px",
                              "style": {"card_style": "ink", "density": "huge", "heading_font": "Poppins", "x": 1})") + "]}",
                     dir.path(), none);
  // Style entries are dropped one at a time: "density" for its value "huge" and "x" as an unknown
  // key, while the theme and its other entries stay.
  EXPECT_EQ(*json::to_text(only_first.themes.at(0).style), R"({"card_style":"ink","heading_font":"Poppins"})");

  // The user's banner takes the built-in banner's place.
  ASSERT_EQ(lib.parts.size(), 1U);
  EXPECT_EQ(find_part(lib, "text.banner")->name, "Mine");
  EXPECT_EQ(report.parts.size(), 1U);
  // Taking the place of the banner already in the library is not noted here.
  EXPECT_TRUE(report.replaces.empty());
  set_theme_value_check(&theme_value_allowed);
}

// Sets no rule of its own, so it depends on the library's rule being in force, at start-up or
// after another test has restored it.
TEST(LibraryFolder, TheLibrarysThemeRulesDecideByDefault) {
  TempDir dir;
  std::vector<std::string> problems;
  const auto theme = [](std::string_view id, std::string_view accent) {
    return std::string(R"({"id": ")") + std::string(id) +
           R"(", "name": "T", "canvas_bg": "#fff", "card_bg": "#fff", "text_color": "#1F2937",
              "muted_color": "#6B7280", "accent_color": ")" + std::string(accent) +
           R"(", "border_color": "#E5E7EB", "font_family": "Segoe UI, sans-serif", "border_radius": "8px"})";
  };
  PartsLibrary lib = library_with_kinds();
  // The two themes differ only in id and accent colour. The second colour would close a style
  // block and open a script, and it costs the whole theme, not just that value.
  check_library_file(lib, "t.json",
                     "{\"themes\": [" + theme("fine", "#2563EB") + "," + theme("sly", "red;}</style><script>x") + "]}",
                     dir.path(), problems);
  ASSERT_EQ(lib.themes.size(), 1U);
  EXPECT_EQ(lib.themes[0].id, "fine");
}

TEST(LibraryFolder, WithoutThemeRulesNoThemeGetsIn) {
  // With no rule set, values are refused, not let through. The colours below are of the form the
  // library's own rule accepts, so the missing rule is the only cause.
  set_theme_value_check(nullptr);
  PartsLibrary lib;
  std::vector<std::string> problems;
  TempDir dir;
  check_library_file(lib, "t.json",
                     R"({"themes": [{"id": "a", "name": "A", "canvas_bg": "#fff", "card_bg": "#fff", "text_color": "#fff",
                         "muted_color": "#fff", "accent_color": "#fff", "border_color": "#fff",
                         "font_family": "Sans", "border_radius": "8px"}]})",
                     dir.path(), problems);
  EXPECT_TRUE(lib.themes.empty());
  // One line is given for the theme although no value could pass: checking stops at the first
  // refused field, canvas_bg.
  EXPECT_EQ(problems, std::vector<std::string>{"t.json: theme \"a\": canvas_bg must be a colour such as #1F2937"});
  set_theme_value_check(&theme_value_allowed);
}

}  // namespace
