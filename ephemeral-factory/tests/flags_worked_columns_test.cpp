// A table's worked-out columns as the page works them out, held to the
// cases the page's own tests read (testing/data/worked-out-rows.json and
// the page values of formula-vectors.json), and the entries in use once
// the person typed a sum or changed a number in one.

#include "quorvel/factory/worked_columns.hpp"

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "flags_support.hpp"
#include "quorvel/testing/support.hpp"

namespace json = quorvel::core::json;
namespace core = quorvel::core;
namespace f = quorvel::factory;
using flags_test::D;
using flags_test::J;

namespace {

// Climbs three path components above the configured test data directory and then down into
// testing/data, so the shared JSON is found whatever directory the tests run from. A trailing
// slash in the macro would use up one of the three steps.
std::filesystem::path shared_data() {
  return std::filesystem::path(QUORVEL_FACTORY_TEST_DATA).parent_path().parent_path().parent_path() / "testing" /
         "data";
}

// A cell as the page's JSON has it: numbers compared by value.
bool same_cell(const json::Value& got, const json::Value& want) {
  // The tolerance is absolute, so 30 matches 30.0 and small rounding differences pass. A number
  // set against text or null goes on to the exact comparison below.
  if (got.is_number() && want.is_number()) return std::fabs(got.get<double>() - want.get<double>()) < 1e-9;
  return json::json_equal(got, want);
}

// Reads fixed positions, so "2026-06-15" gives 2026, 6 and 15. The separators are not checked, and
// std::stoi throws when a piece does not start with a number.
std::chrono::year_month_day day_of(const std::string& text) {
  return D(std::stoi(text.substr(0, 4)), static_cast<unsigned>(std::stoi(text.substr(5, 2))),
           static_cast<unsigned>(std::stoi(text.substr(8, 2))));
}

TEST(WorkedColumns, EveryKindAsThePageWorksItOut) {
  const json::Value shared = J(quorvel::testing::read_file(shared_data() / "worked-out-rows.json"));
  const auto today = day_of(shared["today"].get<std::string>());
  for (const json::Value& c : shared["cases"]) {
    SCOPED_TRACE(c["what"].get<std::string>());
    json::Value data = c.value("data", json::Value::object());
    // The rows reach the function twice, as its first argument and under "rows" in the data,
    // whatever the case's own data held there.
    data["rows"] = c["rows"];
    const std::vector<json::Value> rows(c["rows"].begin(), c["rows"].end());
    const std::vector<json::Value> entries(c["entries"].begin(), c["entries"].end());
    // The date comes from the shared file, not the clock, so columns that count days give the same
    // answer on any day.
    const std::vector<json::Value> out = f::work_out_rows(rows, entries, data, today);
    ASSERT_EQ(out.size(), rows.size());
    // A column absent from a row is read as null here, so an expected null accepts both a missing
    // cell and a null one.
    for (const auto& [key, values] : c["values"].items())
      for (std::size_t i = 0; i < out.size(); ++i)
        EXPECT_TRUE(same_cell(out[i].value(key, json::Value()), values[i]))
            << key << " of row " << i << ": " << out[i].value(key, json::Value()).dump() << " for " << values[i].dump();
  }
}

TEST(WorkedColumns, TheSumsOfTheBuildersEntriesAsThePageSavesThem) {
  const json::Value vectors = J(quorvel::testing::read_file(shared_data() / "formula-vectors.json"));
  for (const json::Value& c : vectors["worked_out"]["cases"]) {
    SCOPED_TRACE(c["what"].get<std::string>());
    const std::vector<json::Value> rows(c["rows"].begin(), c["rows"].end());
    const std::vector<json::Value> entries{c["entry"]};
    // One entry, empty data and a fixed date leave the row's own cells as the only varying input
    // to the sum.
    const std::vector<json::Value> out = f::work_out_rows(rows, entries, json::Value::object(), D(2026, 6, 15));
    const std::string key = c["key"].get<std::string>();
    for (std::size_t i = 0; i < out.size(); ++i)
      EXPECT_TRUE(same_cell(out[i][key], c["page"][i])) << out[i][key].dump() << " for " << c["page"][i].dump();
  }
}

TEST(WorkedColumns, TheEntriesInUse) {
  core::WidgetNode table;
  table.id = "g";
  table.widget_type = "data.grid";
  // "left" names one date where days_between needs two, and the bare string is no entry at all, so
  // neither may appear in the result.
  table.props = J(R"({"worked_out":[{"key":"pay","op":"multiply","of":["hours",25]},
                                    {"key":"next","op":"date_plus_days","of":["last",7]},
                                    {"key":"left","op":"days_between","of":["due"]},
                                    "not an entry",
                                    {"key":"net","op":"subtract","of":["gross","tax"],"steps":[{"do":"multiply","by":"1"}]}]})");
  // The table's id "g" ends both key names. A slot key reads entry, "of", position: "pay.of.1"
  // replaces the 25 in "pay", while "pay.of.0" points at the column name "hours" and is ignored.
  // The text "x" is no number, so "tip" keeps its 10.
  const json::Value data = J(R"({"__sums_g":{"net":{"op":"add","of":["gross","bonus"]},"tip":{"op":"divide","of":["pay",10]},
                                             "odd":"no"},
                                 "__figures_g":{"pay.of.1":" $30 ","next.of.1":"14","pay.of.0":"9","tip.of.1":"x"}})");
  const std::vector<json::Value> entries = f::worked_out_entries(table, data);
  // Built entries in order, the typed one in place of its own, a typed
  // column after them; slots change numbers only; incomplete ones go.
  ASSERT_EQ(entries.size(), 4u);
  // " $30 " is read as 30 despite the spaces and the currency sign.
  EXPECT_EQ(entries[0], J(R"({"key":"pay","op":"multiply","of":["hours",30.0]})"));
  EXPECT_EQ(entries[1], J(R"({"key":"next","op":"date_plus_days","of":["last",14.0]})"));
  // The typed entry replaces the built one whole, so the built "steps" are gone too.
  EXPECT_EQ(entries[2], J(R"({"key":"net","op":"add","of":["gross","bonus"]})"));
  EXPECT_EQ(entries[3], J(R"({"key":"tip","op":"divide","of":["pay",10]})"));
  // With null data nothing typed applies: "pay", "next" and the built "net" remain, and "tip"
  // never appears.
  EXPECT_TRUE(f::worked_out_entries(table, J("null")).size() == 3u);
}

}  // namespace
