// A tool's file that names a key twice in one object holds two values where
// one shows: whichever a reader took, the next save would write that one
// alone and drop the other from the disk. Every reader of the store takes
// such a file for damaged: data that cannot be read (kept aside before a
// save replaces it, and said), a record that cannot be opened, a blueprint
// kept aside before the default takes its place.

#include <string>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/testing/json_text.hpp"
#include "store_support.hpp"

namespace store_test {
namespace {

using quorvel::testing::json_of;
using DoubledKeys = StoreFixture;

// Rows of the list "expenses", then the list named again, empty.
const std::string kDoubled =
    "{\n  \"expenses\": [{\"id\": \"a\", \"amount\": 5}, {\"id\": \"b\", \"amount\": 7}],\n  \"expenses\": []\n}";
constexpr const char* kWhy =
    "The tool's data file (data.json) cannot be read: duplicate key `expenses` at line 3 column 14.";

TEST_F(DoubledKeys, DataThatNamesAKeyTwiceIsReadByNoReaderAndKeptByTheSave) {
  const auto meta = make("d", core::LifespanTier::Project, json_of(R"({"expenses":[]})"));
  const fs::path file = meta.storage_dir / "data.json";
  // A page that read the data before it was changed by hand.
  const json::Value page = store->load_revised_data("d").value();
  write_file(file, kDoubled);
  const auto said = [](const auto& result) {
    return result ? std::string("(it was read)") : factory::failure_text(result.error());
  };
  EXPECT_TRUE(said(store->load_data("d")).starts_with(kWhy)) << said(store->load_data("d"));
  EXPECT_TRUE(said(store->load_revised_data("d")).starts_with(kWhy));
  EXPECT_TRUE(said(store->load_revised_data_text("d")).starts_with(kWhy));
  EXPECT_TRUE(said(factory::parse_tool_data(kDoubled)).starts_with(kWhy));
  // The store's own writers read nothing and write nothing over it.
  EXPECT_TRUE(said(run(store->append_app_record("d", "a receipt", "phone"))).starts_with(kWhy));
  EXPECT_EQ(engine->updates_started.load(), 0);
  std::string handed;
  EXPECT_FALSE(run(store->change_data(
                       "d",
                       [&](core::Result<json::Value> current, factory::IntakeRecord&) -> core::Result<json::Value> {
                         handed = said(current);
                         return std::unexpected(current.error());
                       },
                       "task"))
                   .has_value());
  EXPECT_TRUE(handed.starts_with(kWhy)) << handed;
  auto blueprint = store->load_blueprint("d").value();
  blueprint.deterministic_formulas.push_back(core::DeterministicFormula{"f", "count", "COUNT(expenses)", ""});
  EXPECT_TRUE(run(store->save_blueprint("d", blueprint)).has_value());
  EXPECT_EQ(read_file(file), kDoubled);

  // The page's save (made from the data before) keeps the file aside first.
  json::Value changed = page;
  changed["expenses"] = json_of(R"([{"id":"c","amount":1}])");
  auto saved = run(store->save_data("d", changed, "page"));
  ASSERT_TRUE(saved.has_value()) << core::format_core_error(saved.error());
  ASSERT_TRUE(saved->contains("__kept_aside")) << saved->dump();
  const fs::path kept = saved->at("__kept_aside").at("file").get<std::string>();
  EXPECT_EQ(read_file(kept), kDoubled);
  EXPECT_TRUE(kept.filename().string().starts_with("data.json.unreadable-"));
  EXPECT_NE(saved->at("__kept_aside").at("note").get<std::string>().find("duplicate key `expenses`"),
            std::string::npos);
  EXPECT_EQ(store->load_data("d").value(), json_of(R"({"expenses":[{"id":"c","amount":1}]})"));
}

// A record whose schema names a key twice is a tool that cannot be opened
// (saves find no tool, and the record stays as it is); a blueprint whose
// part settings name one twice is kept aside before the default is shown.
TEST_F(DoubledKeys, ARecordOrBlueprintThatNamesAKeyTwiceIsKeptAsItIs) {
  const auto meta = make("r");
  const fs::path manifest = meta.storage_dir / "manifest.json";
  std::string record = read_file(manifest);
  const std::string schema = "\"state_schema\": {";
  ASSERT_NE(record.find(schema), std::string::npos) << record;
  record.insert(record.find(schema) + schema.size(), "\"type\": \"array\", ");
  write_file(manifest, record);
  const auto listed = store->list_damaged_apps().value();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_TRUE(listed[0].problem.starts_with("Its record (manifest.json) cannot be read: duplicate key `type` at line "))
      << listed[0].problem;
  EXPECT_FALSE(run(store->save_data("r", json_of(R"({"rows":[]})"), "page")).has_value());
  EXPECT_EQ(read_file(manifest), record);

  const auto tool = make("b", core::LifespanTier::Project, json_of(R"({"expenses":[{"id":"a","amount":5}]})"));
  const fs::path file = tool.storage_dir / "blueprint.json";
  std::string text = read_file(file);
  const std::string props = "\"props\": {";
  ASSERT_NE(text.find(props), std::string::npos) << text;
  text.insert(text.find(props) + props.size(), "\"columns\": [\"mine\"], \"columns\": [], ");
  write_file(file, text);
  auto shown = store->load_blueprint("b");
  ASSERT_TRUE(shown.has_value());
  const auto note = store->replaced_blueprint("b", *shown);
  ASSERT_TRUE(note.has_value());
  EXPECT_EQ(read_file(note->at("file").get<std::string>()), text);
}

// An example tool whose data names its list twice is not brought up to the
// example: the refresh would have written one of the two lists alone.
TEST(DoubledKeysInExamples, TheRefreshLeavesSuchDataAsItIs) {
  TempDir dir;
  auto folders = factory::open_factory_dirs(dir / "c", dir / "d", 5, true);
  ASSERT_TRUE(folders.has_value()) << folders.error().message();
  const fs::path trip = folders->flash_apps / "app-weekend-itinerary";
  json::Value data = parse_file(trip / "data.json");
  // A copy of the stops the refresh takes away, and the stops named twice:
  // first the person's own, then the example's.
  data["expenses"] = data["activities"];
  std::string text = json::to_text(data, json::Style::Pretty).value();
  const std::string stops = "\"activities\": [";
  ASSERT_NE(text.find(stops), std::string::npos);
  text.insert(text.find(stops), "\"activities\": [{\"id\": \"mine\", \"title\": \"My own stop\"}],\n  ");
  write_file(trip / "data.json", text);
  auto again = factory::open_factory_dirs(dir / "c", dir / "d", 6, false);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(read_file(trip / "data.json"), text);
}

}  // namespace
}  // namespace store_test
