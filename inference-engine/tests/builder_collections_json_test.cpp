// The collectors over JSON arrays and objects: texts of an array, texts of a
// part's props array, an object's keys, and the rows of a state update.

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quorvel/builder/collections/json_string_collectors.hpp"
#include "quorvel/builder/collections/json_text_collectors_offered_positions_and_new_rows.hpp"
#include "quorvel/builder/collections/json_value_filters_and_collectors.hpp"
#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/regex.hpp"

namespace {

namespace builder = quorvel::builder;
namespace core = quorvel::core;
namespace json = quorvel::core::json;
using Texts = std::vector<std::string>;

// Only text elements pass. Numbers, null, objects and booleans are skipped, not turned into text.
TEST(CollectJsonStrings, KeepsTextElementsInOrderEmptyOnesIncluded) {
  const json::Value array = json::Value::array({"a", 1, nullptr, "", json::Value::object(), "b", 2.5, true});
  EXPECT_EQ(builder::collect_json_strings(array), (Texts{"a", "", "b"}));
  for (const json::Value& other : {json::Value(nullptr), json::Value("a"), json::Value{{"k", "v"}}})
    EXPECT_TRUE(builder::collect_json_strings(other).empty()) << other.dump();
}

TEST(PropTextsOfPart, ReadsOnePropsArray) {
  core::WidgetNode part;
  EXPECT_TRUE(builder::props_array_texts(part, "columns").empty());  // null props
  // The second key holds a single text instead of an array, so reading it below gives nothing; it
  // is not treated as a list of one.
  part.props = {{"columns", {"date", 3, "amount", "date"}}, {"tick_columns", "paid"}};
  EXPECT_EQ(builder::props_array_texts(part, "columns"), (Texts{"date", "amount", "date"}));
  EXPECT_EQ(builder::props_array_texts(part, "columns"), builder::props_array_texts(part, "columns"));
  EXPECT_TRUE(builder::props_array_texts(part, "tick_columns").empty());
  EXPECT_TRUE(builder::props_array_texts(part, "number_columns").empty());
  // Props that are themselves an array have no keys, so an element spelled "columns" does not
  // count as one.
  part.props = json::Value::array({"columns"});
  EXPECT_TRUE(builder::props_array_texts(part, "columns").empty());
}

// Capitals sort before small letters, and the accented letter comes last because its UTF-8 form
// starts with byte 0xC3, above all of ASCII. The keys are inserted in another order to show that
// insertion order plays no part.
TEST(JsonObjectKeys, KeysInAscendingByteOrder) {
  json::Value object = json::Value::object();
  object["b"] = 1;
  object["a"] = 2;
  object["B"] = 3;
  object["\u00e9"] = 4;
  EXPECT_EQ(builder::object_keys_copied(object), (Texts{"B", "a", "b", "\u00e9"}));
  EXPECT_TRUE(builder::object_keys_copied(json::Value::array({"a"})).empty());
  EXPECT_TRUE(builder::object_keys_copied(json::Value(nullptr)).empty());
}

TEST(RowsFromNewItems, FreshIdsAndPlaceholderDatesFilled) {
  // The bare text gives no row, so ten items make nine rows and every index after the first is one
  // lower than the item's.
  const json::Value items = json::Value::array({
      {{"id", "model-id"}, {"date", " Today"}, {"amount", 5}},
      "a bare text",
      {{"date", "yesterday"}},
      {{"date", nullptr}},
      {{"date", "UNKNOWN "}},
      {{"date", "now"}},
      {{"date", ""}},
      {{"date", 20240101}},
      {{"name", "no date"}},
      {{"name", "no date"}},
  });
  const std::vector<json::Value> rows = builder::rows_from_new_items(items, "2026-12-16");
  ASSERT_EQ(rows.size(), 9u);
  const core::Regex id_form("^row-[0-9a-f]{8}$");
  std::set<std::string> ids;
  for (const json::Value& row : rows) {
    ASSERT_TRUE(row.at("id").is_string());
    EXPECT_TRUE(id_form.contains(row.at("id").get<std::string>())) << row.at("id");
    ids.insert(row.at("id").get<std::string>());
  }
  // The set drops repeated ids, so equal sizes mean all ids differ. The last two items are
  // identical, so an id made from the contents alone would fail here.
  EXPECT_EQ(ids.size(), rows.size());
  // The placeholder is recognised despite its leading space and capital letter.
  EXPECT_EQ(rows[0].at("date"), "2026-12-16");
  EXPECT_EQ(rows[0].at("amount"), 5);
  EXPECT_EQ(rows[1].at("date"), "yesterday");
  // These rows held null, "UNKNOWN ", "now" and an empty text.
  for (int i : {2, 3, 4, 5}) EXPECT_EQ(rows[i].at("date"), "2026-12-16") << i;
  EXPECT_EQ(rows[6].at("date"), 20240101);
  // A missing date is not added; only a date that is present but a placeholder gets filled.
  EXPECT_FALSE(rows[7].contains("date"));
  EXPECT_TRUE(builder::rows_from_new_items(json::Value::object(), "d").empty());
}

}  // namespace
