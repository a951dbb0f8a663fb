// The records that cross the command boundary: what a blueprint or change
// request argument may hold, the reasons a refused one gives inside the
// frame's text, and the forms the answers write back.

#include "shell_support.hpp"

namespace shell_test {
namespace {

// The members carry no braces so that save() can add more after them; added text must be empty or
// begin with a comma. These four alone make an accepted blueprint, as the last test shows with
// save("").
constexpr std::string_view kHead = R"("app_id":"a","title":"t","description":"d","updated_at":"2026-01-01T00:00:00+00:00")";
constexpr std::string_view kGrid = R"({"col":1,"row":1,"col_span":4,"row_span":1})";

std::string widget(std::string_view extra) {
  return R"({"id":"w1","widget_type":"data.grid","title":"T","binding_key":"rows","grid":)" + std::string(kGrid) +
         std::string(extra) + "}";
}

class RecordBoundaryTest : public ShellFixture {
 protected:
  std::string tool;
  void SetUp() override {
    ShellFixture::SetUp();
    tool = make_tool("app-r-000001");
  }
  // The outer appId names the tool made in SetUp, while the record inside says app_id "a". The
  // accepted saves below pass with the two different, so a mismatch is no ground for refusal.
  std::string save(std::string_view blueprint_members) {
    return R"({"appId":")" + tool + R"(","blueprint":{)" + std::string(kHead) + std::string(blueprint_members) + "}}";
  }
};

// Each case adds members to a head that is accepted by itself, so the refusal comes from the added
// text. Number limits follow the field's type: col 256 is one above the u8 maximum of 255, and
// step_index -1 lies below the range of u64. A page given as an array is read by position, so
// ["only-id"] ends after one of three elements.
TEST_F(RecordBoundaryTest, RefusedBlueprintsGiveTheReadersReason) {
  struct Case {
    std::string members;
    std::string reason;
  };
  const Case cases[] = {
      {R"(,"widgets":[{"id":"w1","widget_type":"k","title":"T","grid":)" + std::string(kGrid) + "}]",
       "missing field `binding_key`"},
      {R"(,"regions":[{"id":"r","title":"R","note":null,"widget_ids":[],"bounds":)" + std::string(kGrid) + "}]",
       "invalid type: null, expected a string"},
      {R"(,"widgets":[{"id":"w1","widget_type":"k","title":"T","binding_key":"b","grid":{"col":256,"row":1,"col_span":1,"row_span":1}}])",
       "invalid value: integer `256`, expected u8"},
      {R"(,"widgets":[{"id":"w1","widget_type":"k","title":"T","binding_key":"b","grid":{"col":1.5,"row":1,"col_span":1,"row_span":1}}])",
       "invalid type: floating point `1.5`, expected u8"},
      {R"(,"connector_pipes":[{"step_index":-1,"connector_id":"c","summary":"s","depends_on":[],"raw_intent":"r"}])",
       "invalid value: integer `-1`, expected u64"},
      // a wrong grid is reported before a wrong title: keys are read in byte order
      {R"(,"widgets":[{"id":"w1","widget_type":"k","title":5,"binding_key":"b","grid":"x"}])",
       "invalid type: string \"x\", expected struct WidgetGridRect"},
      {R"(,"mode":"draft")", "unknown variant `draft`, expected `Draft` or `Committed`"},
      {R"(,"mode":{})", "invalid value: map, expected map with a single key"},
      {R"(,"notify_flagged":"true")", "invalid type: string \"true\", expected a boolean"},
      {R"(,"icon":"star")", "invalid type: string \"star\", expected struct ToolIcon"},
      {R"(,"icon":{"glyph":null})", "invalid type: null, expected a string"},
      {R"(,"global_prompt":null)", "invalid type: null, expected a string"},
      {R"(,"pages":[["only-id"]])", "invalid length 1, expected struct ToolPage with 3 elements"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members);
    EXPECT_EQ(fails("save_app_blueprint", save(c.members)),
              "invalid args `blueprint` for command `save_app_blueprint`: " + c.reason);
  }
  // Both app_id and updated_at are absent, yet the message names app_id alone. The appId "x" is
  // not the tool made in SetUp, and the answer still concerns the blueprint.
  EXPECT_EQ(fails("save_app_blueprint", R"({"appId":"x","blueprint":{"title":"t","description":"d"}})"),
            "invalid args `blueprint` for command `save_app_blueprint`: missing field `app_id`");
}

TEST_F(RecordBoundaryTest, RefusedRequestsGiveTheReadersReason) {
  struct Case {
    const char* request;
    const char* reason;
  };
  // A scope given as an array takes its first element as the kind, and the reported length counts
  // what follows: ["region"] leaves 0 elements where 1 is needed. The request given as an array is
  // refused for its six elements, not for being an array.
  const Case cases[] = {
      {R"({"app_id":"a","scope":{"kind":"global"},"prompt":"p","attached_files":null})",
       "invalid type: null, expected a sequence"},
      {R"({"app_id":"a","scope":{"kind":5},"prompt":"p"})", "invalid type: integer `5`, expected variant identifier"},
      {R"({"app_id":"a","scope":{"region_id":"r"},"prompt":"p"})", "missing field `kind`"},
      {R"({"app_id":"a","scope":["region"],"prompt":"p"})",
       "invalid length 0, expected struct variant PatchScope::Region with 1 element"},
      {R"({"app_id":"a","scope":"global","prompt":"p"})",
       "invalid type: string \"global\", expected internally tagged enum PatchScope"},
      {R"(["a",{"kind":"global"},"p",[],[],"extra"])", "invalid length 6, expected fewer elements in array"},
      {R"({"app_id":"a","scope":{"kind":"global"},"prompt":"p","attached_files":[{"filename":"f","content":"c","purpose":null}]})",
       "invalid type: null, expected a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(fails("compile_app_blueprint_patch", std::string(R"({"request":)") + c.request + "}"),
              std::string("invalid args `request` for command `compile_app_blueprint_patch`: ") + c.reason);
  }
  // Checked after the loop, so a single refused request that still reached the engine fails the
  // test.
  EXPECT_TRUE(engine->change_requests.empty());
}

TEST_F(RecordBoundaryTest, AcceptedFormsAndWhatTheAnswerWritesBack) {
  const std::string theme =
      R"("theme":{"id":"t","name":"T","canvas_bg":"#fff","card_bg":"#fff","text_color":"#000","muted_color":"#555",)"
      R"("accent_color":"#07f","border_color":"#ddd","font_family":"Figtree","border_radius":"8px"})";
  // Several forms here sit close to refused ones: null passes for a widget's note but not for a
  // region's, and ["star"] is an icon while a bare "star" is not. In the bounds array the second
  // element is the row, and its 300 passes where a col of 256 fails.
  const std::string members = "," + theme + R"(,"pages":[{"id":"p1","title":"One"}],"widgets":[)" +
                              widget(R"(,"note":null,"props":{"z":1,"a":2})") +
                              R"(],"regions":[{"id":"r","title":"R","note":"n","widget_ids":["w1"],"bounds":[1,300,1,1]}],)"
                              R"("mode":{"Committed":null},"icon":["star"],"state_schema":[1,2])";
  const std::string text = ok("save_app_blueprint", save(members));
  const json::Value saved = j(text);
  EXPECT_EQ(saved["mode"], "Committed");
  EXPECT_EQ(saved["pages"], j(R"([{"id":"p1","title":"One","show_as":"tab"}])"));
  // An absent style is left out of the answer, whereas an absent formula is written as null.
  EXPECT_FALSE(saved["theme"].contains("style"));
  EXPECT_EQ(saved["icon"], j(R"({"glyph":"star","color":"","image":""})"));
  EXPECT_EQ(saved["regions"][0]["bounds"]["row"], 300);
  EXPECT_EQ(saved["state_schema"], j("[1,2]"));
  // This needs the raw text, since it checks key order: props sent as z, a come back as a, z,
  // while the widget's own fields keep a fixed order with props before note.
  EXPECT_NE(text.find(R"("props":{"a":2,"z":1},"note":null,"connector_pipes":[],"formula":null})"), std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("theme":{"id":"t","name":"T","canvas_bg":"#fff",)"), std::string::npos) << text;

  // The least blueprint takes every default.
  const json::Value least = ok_value("save_app_blueprint", save(""));
  // The same tool was saved just above as Committed with a widget, so these values show that
  // omitted members return to their defaults and do not keep what was stored.
  EXPECT_EQ(least["mode"], "Draft");
  EXPECT_EQ(least["global_prompt"], "");
  EXPECT_TRUE(least["icon"].is_null());
  EXPECT_EQ(least["notify_flagged"], false);
  EXPECT_EQ(least["shared_on_network"], false);
  EXPECT_EQ(least["widgets"], json::Value::array());
}

}  // namespace
}  // namespace shell_test
