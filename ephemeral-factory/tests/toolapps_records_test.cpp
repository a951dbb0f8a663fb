/*
 * Checks the text and folder side of tool apps: requests parsed from JSON, made.json written and
 * read back, ids judged and turned into folder names, and single files written. Most cases are
 * tables of input and expected result, so a new rule usually means a new row. A record passes
 * through write_made_record and parse_made_record unchanged, while read_made_record also compares
 * it with the disk and corrects what it reports.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quorvel/factory/tool_apps.hpp"
#include "quorvel/testing/support.hpp"
#include "toolapps_support.hpp"

namespace quorvel::factory {
namespace {

namespace fs = std::filesystem;

using toolapps_test::put_file;

// A request may be an object, with keys in any order and unknown keys ignored, or an array whose
// values are taken by position.
TEST(ToolAppsRecords, RequestInObjectAndArrayForm) {
  const auto full = tool_app_request_from_json(
      R"({"app_id":"app-1","name":"N","pngs":[{"size":16,"data":"QQ=="},{"data":"Qg==","size":256,"x":1}],)"
      R"("rgba_64":"R","start_menu":true,"desktop":false,"extra":[1,2]})");
  ASSERT_TRUE(full) << full.error().message();
  EXPECT_EQ(full->app_id, "app-1");
  EXPECT_EQ(full->name, "N");
  ASSERT_EQ(full->pngs.size(), 2u);
  EXPECT_EQ(full->pngs[1].size, 256u);
  EXPECT_EQ(full->pngs[1].data, "Qg==");
  EXPECT_EQ(full->rgba_64, "R");
  EXPECT_TRUE(full->start_menu);
  EXPECT_FALSE(full->desktop);

  // The array stops after the pictures, so the last three fields take their defaults: empty text
  // and two false flags. The picture is an array as well, size first and then data.
  const auto short_array = tool_app_request_from_json(R"(["app-2","M",[[32,"QQ=="]]])");
  ASSERT_TRUE(short_array) << short_array.error().message();
  EXPECT_EQ(short_array->pngs[0].size, 32u);
  EXPECT_EQ(short_array->rgba_64, "");
  EXPECT_FALSE(short_array->start_menu || short_array->desktop);

  // The same rules apply when the JSON has already been parsed; "rgba_64" and "start_menu" may be
  // left out.
  const auto value =
      tool_app_request_from_value(*core::json::parse(R"({"app_id":"a","name":"b","pngs":[],"desktop":true})"));
  ASSERT_TRUE(value) << value.error().message();
  EXPECT_TRUE(value->desktop);
}

// Malformed requests fail with a message naming the problem; just its start is compared.
TEST(ToolAppsRecords, RequestRefusals) {
  struct Case {
    std::string text;
    std::string error_start;
  };
  // 4294967296 is 2^32, one more than a 32-bit size can hold. An array that is too short is
  // reported by its length, while a seventh element counts as trailing characters, as does text
  // after a complete object.
  const std::vector<Case> cases = {
      {R"({"app_id":"a","pngs":[]})", "missing field `name`"},
      {R"({"app_id":"a","name":"b"})", "missing field `pngs`"},
      {R"({"app_id":"a","app_id":"b","name":"b","pngs":[]})", "duplicate field `app_id`"},
      {R"({"app_id":5,"name":"b","pngs":[]})", "invalid type: integer `5`, expected a string"},
      {R"({"app_id":"a","name":"b","pngs":[{"size":-1,"data":""}]})", "invalid value: integer `-1`"},
      {R"({"app_id":"a","name":"b","pngs":[{"size":4294967296,"data":""}]})", "invalid value: integer `4294967296`"},
      {R"({"app_id":"a","name":"b","pngs":[{"size":1}]})", "missing field `data`"},
      {R"({"app_id":"a","name":"b","pngs":[],"desktop":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"(["a","b"])", "invalid length 2, expected struct ToolAppRequest with 6 elements"},
      {R"(["a","b",[],"",false,false,7])", "trailing characters"},
      {R"({"app_id":"a","name":"b","pngs":[]} x)", "trailing characters"},
  };
  for (const auto& c : cases) {
    const auto r = tool_app_request_from_json(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_TRUE(r.error().message().starts_with(c.error_start)) << c.text << " -> " << r.error().message();
  }
}

TEST(ToolAppsRecords, MadeRecordForms) {
  // The quotes in the name show that both writers escape text.
  const ToolAppState state{true, "Budget \"Q1\"", {"Start menu", "Desktop"}, {"/a/x.desktop", "/b/y.desktop"}};
  EXPECT_EQ(write_made_record(state),
            "{\n"
            "  \"made\": true,\n"
            "  \"name\": \"Budget \\\"Q1\\\"\",\n"
            "  \"places\": [\n"
            "    \"Start menu\",\n"
            "    \"Desktop\"\n"
            "  ],\n"
            "  \"shortcuts\": [\n"
            "    \"/a/x.desktop\",\n"
            "    \"/b/y.desktop\"\n"
            "  ]\n"
            "}");
  // Empty lists stay on one line as [] even in the indented form, and the text has no newline at
  // its end.
  EXPECT_EQ(write_made_record(ToolAppState{}),
            "{\n  \"made\": false,\n  \"name\": \"\",\n  \"places\": [],\n  \"shortcuts\": []\n}");
  // The compact form has the same fields in the same order as the record file, without the
  // spacing.
  EXPECT_EQ(
      tool_app_state_to_json(state),
      R"({"made":true,"name":"Budget \"Q1\"","places":["Start menu","Desktop"],"shortcuts":["/a/x.desktop","/b/y.desktop"]})");
  EXPECT_EQ(tool_app_state_to_json(ToolAppState{}), R"({"made":false,"name":"","places":[],"shortcuts":[]})");
  EXPECT_EQ(parse_made_record(write_made_record(state)), state);
}

TEST(ToolAppsRecords, MadeRecordParsingTable) {
  const ToolAppState some{false, "N", {"Desktop"}, {"/p"}};
  struct Case {
    std::string text;
    std::optional<ToolAppState> state;
  };
  // Parsing is all or nothing. Key order, outer whitespace and unknown keys do not matter, but a
  // missing field, text after the value, 0 in place of false or a byte that is not UTF-8 gives no
  // state. Unlike a request, the array form needs all its elements.
  const std::vector<Case> cases = {
      {R"({"made":false,"name":"N","places":["Desktop"],"shortcuts":["/p"]})", some},
      {R"(  {"shortcuts":["/p"],"places":["Desktop"],"name":"N","made":false,"other":{}} )"
       "\n",
       some},
      {R"([false,"N",["Desktop"],["/p"]])", some},
      {R"({"made":false,"name":"N","places":["Desktop"]})", std::nullopt},
      {R"({"made":false,"name":"N","places":["Desktop"],"shortcuts":["/p"]} x)", std::nullopt},
      {R"({"made":false,"name":"N","places":["Desktop"],"shortcuts":["/p"]}{})", std::nullopt},
      {R"({"made":0,"name":"N","places":["Desktop"],"shortcuts":["/p"]})", std::nullopt},
      {R"([false,"N",["Desktop"]])", std::nullopt},
      {"{\"made\":false,\"name\":\"\xff\",\"places\":[],\"shortcuts\":[]}", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_made_record(c.text), c.state) << c.text;
}

TEST(ToolAppsRecords, ReadMadeRecordKeepsWhatExists) {
  testing::TempDir tmp;
  const fs::path base = tmp / "data" / "project_apps";
  EXPECT_EQ(read_made_record(base, "never-made"), ToolAppState{});
  put_file(tmp / "here.desktop", "x");
  // The record says not made and lists one file that exists and one that does not.
  const ToolAppState stored{
      false, "N", {"Start menu", "Desktop"}, {(tmp / "gone.desktop").string(), (tmp / "here.desktop").string()}};
  put_file(tool_app_dir(base, "app-1") / "made.json", write_made_record(stored));
  // "made" is worked out from the disk: one surviving shortcut turns the stored false into true.
  // The missing path is dropped, but both places stay, so after reading the two lists may differ
  // in length.
  EXPECT_EQ(read_made_record(base, "app-1"),
            (ToolAppState{true, "N", {"Start menu", "Desktop"}, {(tmp / "here.desktop").string()}}));
  // A record without its shortcuts field does not parse, and reads the same as an app that was
  // never made.
  put_file(tool_app_dir(base, "app-1") / "made.json", R"({"made":true,"name":"N","places":[]})");
  EXPECT_EQ(read_made_record(base, "app-1"), ToolAppState{});
}

TEST(ToolAppsRecords, ToolAppFolderTable) {
  struct Case {
    fs::path base;
    std::string app_id;
    fs::path folder;
  };
  // Characters other than ASCII letters, digits, "-" and "_" each become one hyphen, so "a b/c"
  // gives "a-b-c", and ".." becomes "--" and cannot climb out of tool-apps. Different ids can
  // therefore share a folder: "a b" and "a/b" would both give "a-b".
  const std::vector<Case> cases = {
      {"/d/project_apps", "app-k3x9", "/d/tool-apps/app-k3x9"},
      {"/d/project_apps", "a b/c", "/d/tool-apps/a-b-c"},
      {"/d/project_apps", "caf\u00e9", "/d/tool-apps/caf-"},  // one hyphen for one character
      {"/d/project_apps", "..", "/d/tool-apps/--"},
      {"/d/project_apps", "x_Y-9", "/d/tool-apps/x_Y-9"},
      {"/d/project_apps/", "a", "/d/tool-apps/a"},
      {"project_apps", "a", "project_apps/tool-apps/a"},  // no parent: inside the base
      {"/", "a", "/tool-apps/a"},
  };
  for (const auto& c : cases) EXPECT_EQ(tool_app_dir(c.base, c.app_id), c.folder) << c.base << " " << c.app_id;
}

TEST(ToolAppsRecords, AppIdTable) {
  for (const char* id : {"app-1", "A", "a_b-C9", "app-k3x9zz"}) EXPECT_TRUE(is_valid_tool_app_id(id)) << id;
  // These ids are refused, not cleaned. An id that passes has no character tool_app_dir would
  // replace, so accepted ids keep separate folder names.
  for (const char* id : {"", "a b", "a/b", "..", "a.b", "caf\u00e9", "a\nb", "$x"}) {
    EXPECT_FALSE(is_valid_tool_app_id(id)) << id;
  }
}

TEST(ToolAppsRecords, WriteToolAppFileNamesTheFile) {
  testing::TempDir tmp;
  ASSERT_TRUE(write_tool_app_file(tmp.path(), "icon.png", "bytes"));
  EXPECT_EQ(testing::read_file(tmp / "icon.png"), "bytes");
  // The target folder is not created on the way; a missing one is a failure.
  const auto failed = write_tool_app_file(tmp / "missing", "made.json", "{}");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), core::CoreError::Kind::Storage);
  EXPECT_EQ(failed.error().mark(), core::CoreError::Mark::Worded);
  // The message names the file that was being written, so that a failure among several files can
  // be told apart.
  EXPECT_TRUE(failed.error().text().starts_with("Quorvel could not write made.json: ")) << failed.error().text();
}

}  // namespace
}  // namespace quorvel::factory
