// Household requests (a loan paid back bit by bit, costs shared in a flat,
// wins at game nights, invoices of which some are paid, readings and
// weights, screen time, plants due today), each built against the stand-in
// playing a capable model (builder_figures_fixture.hpp), with rows saved and
// the figure the person asked for read on the page and on the tile.

#include "builder_figures_fixture.hpp"

namespace shell_test {
namespace {

using namespace new_tools;

std::vector<FigureCase> household_cases() {
  std::vector<FigureCase> cases;
  // Watered 3, 14, 9, 4, 1 and 2 days ago, every 3, 14, 7, 5, 2 and 10 days:
  // the fern and the cactus are due today and the palm is overdue; the ivy
  // and the basil are due tomorrow.
  cases.push_back(
      {.name = "PlantsDueTodayAsASoonRule",
       .request = "Plants on my balcony: the plant, when I last watered it and every how many days it needs water, "
                  "with the next watering day, and mark the ones due today",
       .rules = rules_of(
           {{answer_rule("tool_outline",
                         outline("Balcony plants and when each needs water next.", "Balcony plants",
                                 columns_of({{"plant", "text"}, {"last_watered", "date"}, {"every_days", "number"},
                                             {"next_watering", "worked out"}}),
                                 needs_of({"a table of plants with the next watering day"})))},
            {one_list("Plants")},
            says("worked_out_column",
                 R"json({"a":"last_watered","b":"every_days","op":"date_plus_days","then":[],"with_number":0,"steps":[]})json"),
            says("row_rules",
                 R"json({"rules":[{"column":"next_watering","label":"Due today","tone":"warn","value":"1","when":"soon"}]})json"),
            usual("Plants on my balcony", "flower")}),
       .rows = R"json([{"id":"r1","plant":"Fern","last_watered":"{d-3}","every_days":3},
                       {"id":"r2","plant":"Cactus","last_watered":"{d-14}","every_days":14},
                       {"id":"r3","plant":"Palm","last_watered":"{d-9}","every_days":7},
                       {"id":"r4","plant":"Ivy","last_watered":"{d-4}","every_days":5},
                       {"id":"r5","plant":"Basil","last_watered":"{d-1}","every_days":2},
                       {"id":"r6","plant":"Orchid","last_watered":"{d-2}","every_days":10}])json",
       .figures = {{"/data.grid|Plants/flagged", R"(["Due today","Due today","Due today"])"}},
       .flagged = R"([{"tone":"warn","label":"Due today","count":3}])"});
  return cases;
}

class HouseholdFigures : public FigureBuild, public ::testing::WithParamInterface<FigureCase> {};

TEST_P(HouseholdFigures, TheFigureAskedForIsTheOneShown) {
  check_figures(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Requests, HouseholdFigures, ::testing::ValuesIn(household_cases()),
                         [](const ::testing::TestParamInfo<FigureCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace shell_test
