// Everyday requests the builder had not met, each built against the
// stand-in playing a capable model (builder_figures_fixture.hpp), with rows
// saved and the figures read in the data, on the tile and as the page works
// them out.

#include "builder_figures_fixture.hpp"

namespace shell_test {
namespace {

using namespace new_tools;

// A case sets the person's request beside the scripted model answers, then gives the rows to save
// and the results to read back. A key in `figures` names a part by widget type and title, then
// what is read from it: "/viz.metric|Fees this year/big" is the large figure on the tile of that
// title, and its value is the expected result as JSON text. A title changed in `rules` therefore
// has to change in `figures` too. The designated initializers must follow the order in which
// FigureCase declares its members, or the case does not compile.
std::vector<FigureCase> everyday_cases() {
  // Dates written as {d-3} or {d+12} stand for days counted from the day of the run, and {dm:-2}
  // is such a day as a part shows it. They keep cases about "today", "this year" or days left true
  // whenever the tests run. Where a result shows month names, as in the first case, the rows carry
  // fixed dates instead.
  std::vector<FigureCase> cases;
  // The scripted answer offers a single metric totalling income, yet the request wants a balance
  // for each month. The expected part is therefore a pivot by month, with expenses taken from
  // income: October is 3300 - 1500 - 420.50 = 1,379.50, November 1,450.00 and December 964.75. The
  // tile holds the balance over the three months, 3794.25, and not the income of 9900. A builder
  // that followed the metric answer to the letter would fail on both.
  cases.push_back(
      {.name = "MonthlyBudget",
       .request = "A monthly budget of income and expenses with the balance for each month",
       .rules = rules_of(
           {{answer_rule("tool_outline",
                         outline("Income and expenses each month, with the balance for each month.", "Monthly budget",
                                 columns_of({{"date", "date"}, {"description", "text"}, {"category", "text"},
                                             {"income", "money"}, {"expenses", "money"}}),
                                 needs_of({"a table of income and expenses", "the balance for each month"})))},
            {one_list("Income and expenses")},
            part_for("the balance for each month", "viz.metric", "Balance for each month", "total", "income",
                     {"balance", "monthly", "net", "total"}),
            says("part_settings", R"json({"set":[]})json"),
            usual("A monthly budget", "wallet")}),
       .rows = R"json([
         {"id":"r1","date":"2025-10-01","description":"Salary","category":"Pay","income":3300,"expenses":0},
         {"id":"r2","date":"2025-10-03","description":"Rent","category":"Housing","income":0,"expenses":1500},
         {"id":"r3","date":"2025-10-12","description":"Groceries","category":"Food","income":0,"expenses":420.5},
         {"id":"r4","date":"2025-11-01","description":"Salary","category":"Pay","income":3300,"expenses":0},
         {"id":"r5","date":"2025-11-03","description":"Rent","category":"Housing","income":0,"expenses":1500},
         {"id":"r6","date":"2025-11-15","description":"Groceries","category":"Food","income":0,"expenses":350},
         {"id":"r7","date":"2025-12-01","description":"Salary","category":"Pay","income":3300,"expenses":0},
         {"id":"r8","date":"2025-12-03","description":"Rent","category":"Housing","income":0,"expenses":1500},
         {"id":"r9","date":"2025-12-20","description":"Gifts","category":"Presents","income":0,"expenses":835.25}])json",
       .figures = {{"/data.grid|Income and expenses/rows", "9"},
                   {"/data.pivot|Balance for each month/groups",
                    R"([["Oct 2025","$1,379.50"],["Nov 2025","$1,450.00"],["Dec 2025","$964.75"]])"},
                   {"/data.pivot|Balance for each month/headings", R"(["Month","Balance"])"}},
       .tile = R"json({"row_count":9,"total":3794.25})json"});
  // "Per month" here describes the price and not a grouping: monthly_cost is already a monthly
  // sum, so the total is one figure, 15.99 + 11.99 + 2.99 + 54.50 = 85.47, and a pivot by month
  // must not appear. This is the counterpart of the budget case, where similar words do ask for
  // groups. The footer adds up the cost alone; the days until renewal (12, 3, 40 and 20) would
  // make a meaningless 75, so a footer entry for them fails the case.
  cases.push_back(
      {.name = "SubscriptionsPerMonth",
       .request = "My subscriptions: the name, what each costs a month and the renewal date, with the total per month "
                  "and the days until each renews",
       .rules = rules_of(
           {{answer_rule("tool_outline",
                         outline("Subscriptions with their monthly cost and renewal date.", "Subscriptions",
                                 columns_of({{"name", "text"}, {"monthly_cost", "money"}, {"renewal_date", "date"},
                                             {"days_until_renewal", "worked out"}}),
                                 needs_of({"a table of subscriptions", "the total per month"})))},
            {one_list("Subscriptions")},
            part_for("the total per month", "viz.metric", "Total per month", "total", "monthly_cost",
                     {"total", "monthly", "sum", "cost"}),
            says("worked_out_column",
                 R"json({"a":"renewal_date","b":"today","op":"days_between","then":[],"with_number":0,"steps":[]})json"),
            says("part_settings", R"json({"set":[]})json"),
            usual("My subscriptions", "repeat")}),
       .rows = R"json([{"id":"r1","name":"Films","monthly_cost":15.99,"renewal_date":"{d+12}"},
                       {"id":"r2","name":"Music","monthly_cost":11.99,"renewal_date":"{d+3}"},
                       {"id":"r3","name":"Cloud","monthly_cost":2.99,"renewal_date":"{d+40}"},
                       {"id":"r4","name":"Gym","monthly_cost":54.5,"renewal_date":"{d+20}"}])json",
       .figures = {{"/viz.metric|Total per month/big", R"("$85.47")"},
                   {"/data.grid|Subscriptions/yearly", "[]"},
                   {"/data.grid|Subscriptions/footer", R"({"monthly_cost":"$85.47"})"}},
       .tile = R"json({"row_count":4,"total":85.47})json",
       .absent = {"data.pivot"}});
  // The next watering is the last one plus the interval, and "due today" takes in plants that are
  // overdue. Fern (3 days ago, every 3) and Cactus (14 and 14) fall due today, and Palm (9 days
  // ago, every 7) was due two days ago, which makes the three flags. Ivy and Basil are due
  // tomorrow and Orchid in eight days, so they stay unflagged. A rule matching today's date
  // exactly would count two. The empty footer checks that the intervals in days are not added up.
  cases.push_back(
      {.name = "HousePlantsDueToday",
       .request = "My house plants: the name, the day I last watered it and how often it needs water in days, with "
                  "the next watering date, and show me which are due today",
       .rules = rules_of(
           {{answer_rule("tool_outline",
                         outline("House plants and when each is next due a water.", "House plants",
                                 columns_of({{"name", "text"}, {"last_watered", "date"}, {"water_every_days", "number"},
                                             {"next_watering", "worked out"}}),
                                 needs_of({"a table of plants with the next watering date"})))},
            {one_list("Plants")},
            says("worked_out_column",
                 R"json({"a":"last_watered","b":"water_every_days","op":"date_plus_days","then":[],"with_number":0,"steps":[]})json"),
            says("row_rules",
                 R"json({"rules":[{"column":"next_watering","label":"Due today","tone":"warn","value":"","when":"today"}]})json"),
            usual("My house plants", "flower")}),
       .rows = R"json([{"id":"r1","name":"Fern","last_watered":"{d-3}","water_every_days":3},
                       {"id":"r2","name":"Cactus","last_watered":"{d-14}","water_every_days":14},
                       {"id":"r3","name":"Palm","last_watered":"{d-9}","water_every_days":7},
                       {"id":"r4","name":"Ivy","last_watered":"{d-4}","water_every_days":5},
                       {"id":"r5","name":"Basil","last_watered":"{d-1}","water_every_days":2},
                       {"id":"r6","name":"Orchid","last_watered":"{d-2}","water_every_days":10}])json",
       .figures = {{"/data.grid|Plants/flagged", R"(["Due today","Due today","Due today"])"},
                   {"/data.grid|Plants/footer", "{}"}},
       .flagged = R"([{"tone":"warn","label":"Due today","count":3}])"});
  // The outline describes feeds alone; the nappies come in through the answer that two lists are
  // kept, each with columns of its own, and the second is answered as not belonging to the first.
  // The count per day must read the feeds only: four and three, with no group for today, where
  // there is a nappy change but no feed. The tile counts the rows of both lists, 7 + 5 = 12. The
  // second list's rows are given under "Nappy changes", although the scripted answer calls that
  // list "Nappies".
  cases.push_back(
      {.name = "BabyFeedsAndNappies",
       .request = "My baby's feeds and nappies: the time and the ml she drank at each feed, the time and the kind of "
                  "each nappy change, with the number of feeds per day",
       .rules = rules_of(
           {{answer_rule("tool_outline",
                         outline("A baby's feeds and nappy changes, with the feeds counted each day.", "Baby log",
                                 columns_of({{"time", "date"}, {"amount_ml", "number"}}),
                                 needs_of({"a table of feeds", "the number of feeds per day"})))},
            says("lists_kept", R"json({"lists":["Feeds","Nappies"]})json"),
            {page_answer("Feeds", columns_of({{"time", "date"}, {"amount_ml", "number"}}),
                         needs_of({"a table of feeds", "the number of feeds per day"})),
             page_answer("Nappies", columns_of({{"time", "date"}, {"kind", "text"}}), needs_of({"a table of nappy changes"}))},
            says("second_list_belongs", R"json({"belongs":false})json"),
            part_for("the number of feeds per day", "viz.metric", "Feeds per day", "count", "rows",
                     {"count", "feeds", "daily", "number"}),
            says("part_settings", R"json({"set":[]})json"),
            usual("My baby's feeds", "baby")}),
       .rows = R"json([{"id":"f1","time":"{d-2}","amount_ml":120},{"id":"f2","time":"{d-2}","amount_ml":110},
                       {"id":"f3","time":"{d-2}","amount_ml":90},{"id":"f4","time":"{d-2}","amount_ml":100},
                       {"id":"f5","time":"{d-1}","amount_ml":130},{"id":"f6","time":"{d-1}","amount_ml":120},
                       {"id":"f7","time":"{d-1}","amount_ml":125}])json",
       .more_rows = R"json({"Nappy changes":[{"id":"n1","time":"{d-2}","kind":"wet"},{"id":"n2","time":"{d-2}","kind":"dirty"},
                       {"id":"n3","time":"{d-1}","kind":"wet"},{"id":"n4","time":"{d-1}","kind":"wet"},
                       {"id":"n5","time":"{d+0}","kind":"dirty"}]})json",
       .figures = {{"/data.pivot|Feeds per day/groups", R"([["{dm:-2}","4"],["{dm:-1}","3"]])"},
                   {"/data.pivot|Feeds per day/headings", R"(["Day","Count"])"}},
       .tile = R"json({"row_count":12})json"});
  // The words "this year" reach the metric through the which_rows answer, which limits it to rows
  // whose date falls in the current year. The three gigs are dated on the day of the run because
  // an offset such as {d-5} would land in the previous year during early January and change the
  // sum. The fees make 450 + 600.50 + 380 = 1,430.50, shown as money on the part and kept as a
  // plain number on the tile.
  cases.push_back(
      {.name = "BandGigs",
       .request = "Gigs for my band: the date, the venue and the fee, with the fees this year",
       .rules = rules_of(
           {{answer_rule("tool_outline",
                         outline("The band's gigs with the fees earned.", "Gigs",
                                 columns_of({{"date", "date"}, {"venue", "text"}, {"fee", "money"}}),
                                 needs_of({"a table of gigs", "the total of the fees this year"})))},
            {one_list("Gigs")},
            part_for("the total of the fees this year", "viz.metric", "Fees this year", "total", "fee",
                     {"fees", "total", "earned", "year"}),
            says("which_rows", R"json({"all_rows":false,"column":"date","value":"","when":"this_year"})json"),
            says("part_settings", R"json({"set":[]})json"),
            usual("Gigs for my band", "list-music")}),
       .rows = R"json([{"id":"g1","date":"{d+0}","venue":"The Vine","fee":450},
                       {"id":"g2","date":"{d+0}","venue":"Town Hall","fee":600.5},
                       {"id":"g3","date":"{d+0}","venue":"Jazz Club","fee":380}])json",
       .figures = {{"/viz.metric|Fees this year/big", R"("$1,430.50")"}},
       .tile = R"json({"row_count":3,"total":1430.5})json"});
  // The limit in the rule is exclusive, as "fewer than 5" asks: Soap with 3 and Mugs with 4 are
  // flagged, Candles with 12 and Cards with 40 are not. The footer adds the quantities, 12 + 3 + 4
  // + 40 = 59, but leaves out the price, since adding prices of single items says nothing about
  // the stock. For the same reason the tile's total is expected to be null even though the list
  // has a money column.
  cases.push_back(
      {.name = "ShopStock",
       .request = "Stock for my shop: the item, how many I have and the price of each, and flag anything with fewer than "
                  "5 left",
       .rules = rules_of(
           {{answer_rule("tool_outline",
                         outline("The shop's stock with the count and the unit price.", "Shop stock",
                                 columns_of({{"item", "text"}, {"quantity", "number"}, {"price", "money"}}),
                                 needs_of({"a table of stock"})))},
            {one_list("Stock")},
            says("row_rules",
                 R"json({"rules":[{"column":"quantity","label":"Low","tone":"warn","value":"5","when":"below"}]})json"),
            usual("Stock for my shop", "package")}),
       .rows = R"json([{"id":"s1","item":"Candles","quantity":12,"price":8.5},
                       {"id":"s2","item":"Soap","quantity":3,"price":6.2},
                       {"id":"s3","item":"Mugs","quantity":4,"price":14.95},
                       {"id":"s4","item":"Cards","quantity":40,"price":6}])json",
       .figures = {{"/data.grid|Stock/footer", R"({"quantity":"59"})"}},
       .flagged = R"([{"tone":"warn","label":"Low","count":2}])",
       .tile = R"json({"row_count":4,"total":null})json"});
  // Rows that are alternatives to choose between must not be added up. Price, weight and battery
  // life are all numeric, so a builder that totals by column type would show 2898 for two laptops
  // of which one may be bought; the empty footer and the null total on the tile guard against
  // that. The script answers the need for a table with a comparator, while the footer is read from
  // a grid titled "Laptops", so that grid has to be there as well.
  cases.push_back(
      {.name = "LaptopsCompared",
       .request = "Laptops I am comparing: the model, the price, the weight in kg and the battery life in hours",
       .rules = rules_of(
           {{answer_rule("tool_outline",
                         outline("Laptops compared side by side.", "Laptops",
                                 columns_of({{"model", "text"}, {"price", "money"}, {"weight_kg", "number"},
                                             {"battery_hours", "number"}}),
                                 needs_of({"a table of laptops to compare"})))},
            {one_list("Laptops")},
            part_for("a table of laptops to compare", "data.comparator", "Laptops compared", "none", "rows",
                     {"compare", "laptops", "table", "side by side"}),
            usual("Laptops I am comparing", "laptop")}),
       .rows = R"json([{"id":"l1","model":"Air","price":1599,"weight_kg":1.24,"battery_hours":18},
                       {"id":"l2","model":"Book","price":1299,"weight_kg":1.4,"battery_hours":12}])json",
       .figures = {{"/data.grid|Laptops/footer", "{}"}},
       .tile = R"json({"row_count":2,"total":null})json"});

  // A table that keeps a tick for each habit on each day, as the one list or
  // as check-ins beside a list of habits: a tick grid would keep ticks of its
  // own (down the side the table's dates, or the habits, every square
  // unticked while the table shows ticks), so only the tables are made.
  cases.push_back(
      {.name = "HabitTrackerOneList",
       .request = "A habit tracker: tick off my habits each day",
       .rules = rules_of(
           {{answer_rule("tool_outline",
                         outline("Daily habits, ticked off on each day they are done.", "Habit tracker",
                                 columns_of({{"date", "date"}, {"habit", "text"}, {"done", "tick"}}),
                                 needs_of({"a table of habit check-ins", "a grid to tick off each habit each day"})))},
            {one_list("Habit check-ins")},
            part_for("a table of habit check-ins", "data.grid", "Habit check-ins", "none", "rows",
                     {"habits", "check-ins", "daily", "table"}),
            part_for("a grid to tick off each habit each day", "input.tick_grid", "Habit grid", "none", "rows",
                     {"grid", "habits", "days", "tick off"}),
            says("part_settings", R"json({"set":[]})json"),
            usual("A habit tracker", "list-checks")}),
       .rows = R"json([{"id":"h1","date":"{d-1}","habit":"Walk","done":true},
                       {"id":"h2","date":"{d-1}","habit":"Read","done":false},
                       {"id":"h3","date":"{d+0}","habit":"Walk","done":true},
                       {"id":"h4","date":"{d+0}","habit":"Read","done":true},
                       {"id":"h5","date":"{d+0}","habit":"Stretch","done":false}])json",
       .figures = {{"/data.grid|Habit check-ins/rows", "5"},
                   {"/data.grid|Habit check-ins/columns", R"(["date","habit","done"])"}},
       .tile = R"json({"row_count":5})json",
       .absent = {"input.tick_grid"}});

  // The same request as the case before, but the model splits it into habits and dated check-ins
  // and says that the second list belongs with the first. The need for a tick grid sits with
  // Habits, while the ticks are stored in Check-ins, so the builder has to look across both lists
  // to leave the grid out. The table_columns answer adds a goal column that the page answer for
  // Habits lacks, and the saved rows fill it. The tile counts two habits and two check-ins, making
  // 4.
  cases.push_back(
      {.name = "HabitTrackerTwoLists",
       .request = "A habit tracker: tick off my habits each day",
       .rules = rules_of(
           {{answer_rule("tool_outline",
                         outline("Daily habits, ticked off on each day they are done.", "Habit tracker",
                                 columns_of({{"habit", "text"}, {"date", "date"}, {"done", "tick"}}),
                                 needs_of({"a table of habits", "a grid to tick off each habit each day"})))},
            says("lists_kept", R"json({"lists":["Habits","Check-ins"]})json"),
            {page_answer("Habits", columns_of({{"habit", "text"}}),
                         needs_of({"a table of habits", "a grid to tick off each habit each day"})),
             page_answer("Check-ins", columns_of({{"date", "date"}, {"habit", "text"}, {"done", "tick"}}),
                         needs_of({"a table of check-ins"}))},
            says("second_list_belongs", R"json({"belongs":true})json"),
            says("table_columns",
                 R"json({"columns":[{"holds":"text","name":"habit"},{"holds":"text","name":"goal"}]})json"),
            part_for("a grid to tick off each habit each day", "input.tick_grid", "Habit grid", "none", "rows",
                     {"grid", "habits", "days", "tick off"}),
            says("part_settings", R"json({"set":[]})json"),
            usual("A habit tracker", "list-checks")}),
       .rows = R"json([{"id":"a","habit":"Walk","goal":"30 minutes"},
                       {"id":"b","habit":"Read","goal":"a chapter"}])json",
       .more_rows = R"json({"Check-ins":[{"id":"c1","date":"{d-1}","habit":"Walk","done":true},
                       {"id":"c2","date":"{d+0}","habit":"Read","done":true}]})json",
       .figures = {{"/data.grid|Habits/rows", "2"}, {"/data.grid|Check-ins/rows", "2"}},
       .tile = R"json({"row_count":4})json",
       .absent = {"input.tick_grid"}});

  // What no part does is said plainly, and no part stands in for it.
  cases.push_back(
      {.name = "HabitStreaks",
       .request = "Habits I keep: tick off each day I do them, and show my current streak for each habit",
       .rules = rules_of(
           {{answer_rule("tool_outline",
                         outline("Habits ticked off each day, with the current streak.", "Habits",
                                 columns_of({{"date", "date"}, {"habit", "text"}, {"done", "tick"}}),
                                 needs_of({"a table of habits ticked each day", "the current streak for each habit"})))},
            {one_list("Habit days")},
            part_for("a table of habits ticked each day", "data.grid", "Habit days", "none", "rows",
                     {"habits", "ticks", "daily", "table"}),
            part_for("the current streak for each habit", "viz.metric", "Current streak", "count", "rows",
                     {"streak", "days", "in a row", "count"}),
            usual("Habits I keep", "list-checks")}),
       .rows = R"json([{"id":"h1","date":"{d-1}","habit":"Walk","done":true},
                       {"id":"h2","date":"{d+0}","habit":"Walk","done":true}])json",
       .figures = {{"/data.grid|Habit days/rows", "2"}},
       .note = builder::kUnmadeFigureNote.data(),
       .absent = {"viz.metric", "data.pivot"}});
  // The presets are the piece that cannot be met here: the part_settings answer sets nothing, and
  // the expected note has to tell the person about it. Unlike the streak case, this one lists no
  // part as absent, because a timer still answers the rest of the request. The log must be built
  // too, which the single saved workout shows.
  cases.push_back(
      {.name = "TimerPresets",
       .request = "A workout timer with presets for 30, 45 and 60 seconds, and a log of each workout",
       .rules = rules_of(
           {{answer_rule("tool_outline",
                         outline("A workout timer with preset times.", "Workout timer",
                                 columns_of({{"date", "date"}, {"exercise", "text"}, {"seconds", "number"}}),
                                 needs_of({"a timer with presets for 30, 45 and 60 seconds", "a table of workouts"})))},
            {one_list("Workouts")},
            part_for("a timer with presets for 30, 45 and 60 seconds", "action.timer", "Workout timer", "none", "rows",
                     {"timer", "countdown", "presets", "seconds"}),
            says("part_settings", R"json({"set":[]})json"),
            usual("A workout timer", "timer")}),
       .rows = R"json([{"id":"w1","date":"{d-1}","exercise":"Plank","seconds":45}])json",
       .figures = {{"/data.grid|Workouts/rows", "1"}},
       .note = builder::kPresetsNote.data()});
  // The table can hold who drives on which day, but the script has no worked-out column that would
  // move the drivers on from week to week. The case therefore expects the note about turning rotas
  // along with a plain table of the two saved rows. If the builder dropped the note, the person
  // would be left to think that the names change by themselves.
  cases.push_back(
      {.name = "CarPoolTurningWeekly",
       .request = "A car-pool rota for the school run: who drives each weekday, turning each week",
       .rules = rules_of(
           {{answer_rule("tool_outline",
                         outline("Who drives the school run each weekday, in turn.", "Car pool",
                                 columns_of({{"day", "text"}, {"driver", "text"}}),
                                 needs_of({"a table of who drives each weekday"})))},
            {one_list("Rota")},
            part_for("a table of who drives each weekday", "data.grid", "Rota", "none", "rows",
                     {"rota", "drivers", "weekdays", "table"}),
            usual("A car-pool rota", "car")}),
       .rows = R"json([{"id":"c1","day":"Monday","driver":"Sam"},{"id":"c2","day":"Tuesday","driver":"Jo"}])json",
       .figures = {{"/data.grid|Rota/rows", "2"}},
       .note = builder::kTurningRotaNote.data()});
  // The order of the vector sets the order of the tests but not their names, which come from the
  // `name` of each case, so a case can be added or moved without renaming the others.
  return cases;
}

// WithParamInterface is added by itself, and not through TestWithParam, because a fixture used
// with TEST_P must already derive from ::testing::Test through FigureBuild. TestWithParam would
// bring in a second Test base and make the class ambiguous.
class EverydayFigures : public FigureBuild, public ::testing::WithParamInterface<FigureCase> {};

// One body serves the whole list, since what differs between requests is data. GoogleTest makes a
// new fixture object for each case, so members set up for one request are not carried into the
// next. A new kind of check belongs in FigureCase and check_figures, not here.
TEST_P(EverydayFigures, EachPartWorksOutWhatItsWordsSay) {
  check_figures(GetParam());
}

// GoogleTest calls everyday_cases() while it registers the tests, before any of them runs, so
// building the list must not rely on fixture state. The last argument names each test after its
// case, which gives, for example,
// Requests/EverydayFigures.EachPartWorksOutWhatItsWordsSay/BandGigs for use in a filter. Names
// must be unique and made of letters, digits or underscores; a space or a repeated name stops the
// test program at registration.
INSTANTIATE_TEST_SUITE_P(Requests, EverydayFigures, ::testing::ValuesIn(everyday_cases()),
                         [](const ::testing::TestParamInfo<FigureCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace shell_test
