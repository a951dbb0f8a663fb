// Which lists a tool's parts show, where the rows of a dropped file or a
// phone's note go, and that the engine is told so.

#include "quorvel/factory/examples.hpp"
#include "quorvel/factory/shown_lists.hpp"
#include "store_support.hpp"

namespace store_test {
namespace {

using ShownLists = StoreFixture;

core::WidgetNode shown_part(std::string type, std::string binding, json::Value props = json::Value::object()) {
  core::WidgetNode part;
  part.id = "w_" + binding;
  part.widget_type = std::move(type);
  part.binding_key = std::move(binding);
  part.props = std::move(props);
  return part;
}

TEST_F(ShownLists, TheExamplesShowTheirOwnList) {
  ASSERT_TRUE(factory::install_example_tools(folders(), true).has_value());
  struct Case {
    const char* app_id;
    std::vector<std::string> shown;
    core::RowPlace place;
  };
  // The trip's stops come before its packing list: rows from outside are
  // stops, in the columns of its schedule, and the packing list is the
  // other list a list of things may go to. Both count Australian dollars.
  const Case cases[] = {{"app-renovation-tracker",
                         {"expenses"},
                         {.list = "expenses", .lists = {"expenses"}, .table = true, .currency = "AUD"}},
                        {"app-weekend-itinerary",
                         {"activities", "packing"},
                         {.list = "activities",
                          .lists = {"activities", "packing"},
                          .columns = {"day", "title", "location", "cost", "details"},
                          .number_columns = {"cost"},
                          .money_columns = {"cost"},
                          .table = true,
                          .currency = "AUD",
                          .other_lists = {{.list = "packing"}}}}};
  for (const Case& c : cases) {
    auto blueprint = store->load_blueprint(c.app_id);
    auto data = store->load_data(c.app_id);
    ASSERT_TRUE(blueprint && data) << c.app_id;
    EXPECT_EQ(factory::shown_lists(*blueprint, *data), c.shown) << c.app_id;
    EXPECT_EQ(factory::row_place(*blueprint, *data), c.place) << c.app_id;
  }
}

TEST_F(ShownLists, PartsInTheirOrderAndTheFirstTablesColumns) {
  core::AppBlueprint tool;
  tool.widgets = {
      shown_part("text.banner", "subtitle"),
      shown_part("viz.metric", "total_fee"),
      shown_part("viz.bar", "notes"),  // bound to a text: no list
      shown_part("data.checklist", "jobs"),
      shown_part(
          "data.grid", "jobs",
          {{"columns", {"job", "fee", "hours", "done"}}, {"money_columns", {"fee"}}, {"number_columns", {"hours"}}}),
      shown_part("data.grid", "visits", {{"columns", {"when"}}}),  // not in the data yet
      shown_part("viz.line", "readings"),                          // neither: no list part
  };
  const json::Value data = {{"subtitle", "Jobs"}, {"total_fee", 40}, {"notes", "x"}, {"jobs", json::Value::array()}};
  EXPECT_EQ(factory::shown_lists(tool, data), (std::vector<std::string>{"jobs", "visits"}));
  EXPECT_EQ(factory::row_place(tool, data),
            (core::RowPlace{.list = "jobs",
                            .lists = {"jobs", "visits"},
                            .columns = {"job", "fee", "hours", "done"},
                            .number_columns = {"fee", "hours"},
                            .money_columns = {"fee"},
                            .table = true,
                            .other_lists = {{.list = "visits", .columns = {"when"}}}}));
  // The parts that show a figure against a target the person sets: a
  // gauge, a bullet, a progress bar of a figure of its own; not one of
  // ticks, nor one of the spending, whose target is the budget.
  tool.widgets.push_back(shown_part("viz.progress", "saved"));
  tool.widgets.back().id = "goal";
  tool.widgets.back().formula = "SUM(deposits.amount)";
  tool.widgets.push_back(shown_part("viz.gauge", "steps"));
  tool.widgets.back().id = "steps-gauge";
  tool.widgets.push_back(shown_part("viz.progress", "budget_total"));
  tool.widgets.push_back(shown_part("viz.progress", "packing", {{"target_field", "done"}}));
  tool.widgets.back().formula = "COUNT(packing)";
  EXPECT_EQ(factory::row_place(tool, data).targets, (std::vector<std::string>{"goal", "steps-gauge"}));
  tool.widgets.resize(3);
  EXPECT_EQ(factory::row_place(tool, data), core::RowPlace{});
  // A tool whose money is US dollars writes its dates month first.
  tool.widgets[1].props = {{"unit", "USD"}};
  EXPECT_EQ(factory::row_place(tool, data), (core::RowPlace{.month_first_dates = true, .currency = "USD"}));
  // The currency is the code a part names, in any case; a unit of another
  // kind is none.
  for (const auto& [props, code] : std::vector<std::pair<json::Value, std::string>>{
           {{{"unit", "eur"}}, "EUR"}, {{{"currency", "CHF"}}, "CHF"}, {{{"unit", "kg"}}, ""}, {{{"unit", "AUDs"}}, ""},
           {{{"unit", "XYZ"}}, ""}}) {
    tool.widgets[1].props = props;
    EXPECT_EQ(factory::tool_currency(tool), code) << props.dump();
  }
}

TEST_F(ShownLists, AnAppendedRecordIsMeantForTheListTheToolShows) {
  make("t", core::LifespanTier::Project,
       json::Value{{"expenses", json::Value::array()}, {"jobs", json::Value::array()}});
  core::AppBlueprint tool = *store->load_blueprint("t");
  tool.widgets = {shown_part("data.grid", "jobs", {{"columns", {"job", "fee"}}})};
  ASSERT_TRUE(run(store->save_blueprint("t", tool)).has_value());
  ASSERT_TRUE(run(store->append_app_record("t", "Fix the tap 80", "desktop-dropzone")).has_value());
  EXPECT_EQ(engine->last_place(),
            (core::RowPlace{.list = "jobs", .lists = {"jobs"}, .columns = {"job", "fee"}, .table = true}));
}

}  // namespace
}  // namespace store_test
