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
  // The loan case shows why a balance column must not be added up. Its balances run 800, 650,
  // 1150, 950, 750 and 650, which sum to 4,950, while the debt is 1,300 lent less 650 repaid. That
  // is why the expected footer totals lent and paid_back but has no entry for balance. In the
  // invoices case the metric and the footer differ on purpose: which_rows keeps the unticked rows
  // for the metric (850.50 + 2,100 + 705), while the footer still covers all five invoices. The
  // answer that narrows one part must not narrow the table beside it.
  std::vector<FigureCase> cases;
  // Lent 800 and 500, paid back 150, 200, 200 and 100: 650 is still owed,
  // whatever the running balances add up to.
  cases.push_back(
      {.name = "LoanStillOwed",
       .request = "Money I lent my brother: the date, what I lent, what he paid back and the balance after each, "
                  "with how much he still owes me",
       .rules = rules_of(
           {{answer_rule(
                "tool_outline",
                outline("Money lent to my brother and paid back, with what he still owes.", "Loan to Tom",
                        columns_of(
                            {{"date", "date"}, {"lent", "money"}, {"paid_back", "money"}, {"balance", "worked out"}}),
                        needs_of({"a table of loans and repayments with the balance", "how much he still owes"})))},
            {one_list("Loans and repayments")},
            says("worked_out_column",
                 R"json({"a":"lent","b":"paid_back","op":"running_balance","then":[],"with_number":0,"steps":[]})json"),
            part_for("how much he still owes", "viz.metric", "Still owes", "total", "balance",
                     {"owed", "balance", "left", "total"}),
            says("which_rows", R"json({"all_rows":true,"column":"date","value":"","when":"this_year"})json"),
            says("row_rules", R"json({"rules":[]})json"),
            says("part_settings", R"json({"set":[]})json"),
            usual("Money I lent my brother", "hand-coins")}),
       .rows = R"json([
         {"id":"r1","date":"2026-01-05","lent":800,"paid_back":0},
         {"id":"r2","date":"2026-02-01","lent":0,"paid_back":150},
         {"id":"r3","date":"2026-02-20","lent":500,"paid_back":0},
         {"id":"r4","date":"2026-03-01","lent":0,"paid_back":200},
         {"id":"r5","date":"2026-04-01","lent":0,"paid_back":200},
         {"id":"r6","date":"2026-05-01","lent":0,"paid_back":100}])json",
       .figures = {{"/viz.metric|Still owes/big", R"("$650.00")"},
                   {"/data.grid|Loans and repayments/footer", R"({"lent":"$1,300.00","paid_back":"$650.00"})"}},
       .tile = R"json({"row_count":6,"total":650,"total_label":"Still owes"})json"});
  // Sam paid 234, Priya and Tom 135 each of 504 shared by three (168 each):
  // Priya and Tom owe Sam 33 each, 66 in all.
  cases.push_back(
      {.name = "FlatCostsPerPerson",
       .request =
           "Costs we share in our flat: the date, what it was, who paid and the amount, with what each of us has "
           "paid, how much is still owed in all, and who owes whom to settle up",
       .rules = rules_of(
           {{answer_rule(
                "tool_outline",
                outline("Costs shared by the three of us, who paid each and who owes whom.", "Flat costs",
                        columns_of({{"date", "date"}, {"item", "text"}, {"paid_by", "text"}, {"amount", "money"}}),
                        needs_of({"a table of shared costs", "what each of us has paid and what is still owed",
                                  "who owes whom to settle up"})))},
            {one_list("Shared costs")},
            part_for("what each of us has paid and what is still owed", "module.account_per_person",
                     "Paid by each of us", "none", "rows", {"split", "each person", "owed", "paid"}),
            says(
                "fitted_group",
                R"json({"pieces":[{"keep":true,"title":"Paid by each of us"},{"keep":true,"title":"Still owed in all"},{"keep":true,"title":"Shared costs"}]})json"),
            says("which_rows", R"json({"all_rows":true,"column":"date","value":"","when":"this_year"})json"),
            says("row_rules", R"json({"rules":[]})json"),
            says("part_settings", R"json({"set":[]})json"),
            usual("Costs we share in our flat", "receipt")}),
       .rows = R"json([
         {"id":"c1","date":"2026-03-01","item":"Groceries","paid_by":"Sam","amount":114},
         {"id":"c2","date":"2026-03-04","item":"Electricity","paid_by":"Priya","amount":120},
         {"id":"c3","date":"2026-03-08","item":"Groceries","paid_by":"Tom","amount":135},
         {"id":"c4","date":"2026-03-12","item":"Internet","paid_by":"Sam","amount":60},
         {"id":"c5","date":"2026-03-15","item":"Cleaning things","paid_by":"Priya","amount":15},
         {"id":"c6","date":"2026-03-20","item":"Water","paid_by":"Sam","amount":60}])json",
       .figures = {{"/data.pivot|Paid by each of us/groups",
                    R"([["Sam","$234.00"],["Priya","$135.00"],["Tom","$135.00"]])"},
                   {"/viz.metric|Still owed in all/big", R"("$66.00")"}},
       .tile = R"json({"row_count":6,"total":66,"total_label":"Still owed in all"})json"});
  // Anna won four game nights, Ben three and Chris one.
  cases.push_back(
      {.name = "WinsPerPlayer",
       .request = "Our game nights: the date, the game we played and who won, with a chart of how many wins each "
                  "player has",
       .rules = rules_of(
           {{answer_rule("tool_outline",
                         outline("Game nights with the game played and the winner.", "Game nights",
                                 columns_of({{"date", "date"}, {"game", "text"}, {"winner", "text"}}),
                                 needs_of({"a table of game nights", "a chart of how many wins each player has"})))},
            {one_list("Game nights")},
            part_for("a chart of how many wins each player has", "viz.bar", "Wins per player", "count", "rows",
                     {"wins", "player", "count", "chart"}),
            says("group_column", R"json({"column":"winner"})json"),
            usual("Our game nights", "dice-1")}),
       .rows = R"json([
         {"id":"g1","date":"2026-01-09","game":"Catan","winner":"Anna"},
         {"id":"g2","date":"2026-01-16","game":"Ticket to Ride","winner":"Ben"},
         {"id":"g3","date":"2026-01-23","game":"Catan","winner":"Anna"},
         {"id":"g4","date":"2026-01-30","game":"Carcassonne","winner":"Chris"},
         {"id":"g5","date":"2026-02-06","game":"Catan","winner":"Ben"},
         {"id":"g6","date":"2026-02-13","game":"Ticket to Ride","winner":"Anna"},
         {"id":"g7","date":"2026-02-20","game":"Azul","winner":"Ben"},
         {"id":"g8","date":"2026-02-27","game":"Azul","winner":"Anna"}])json",
       .figures = {{"/viz.bar|Wins per player/bars", R"([["Anna",4],["Ben",3],["Chris",1]])"},
                   {"/viz.bar|Wins per player/shown", R"(["4","3","1"])"}}});
  // Five invoices, two of them paid: 3,655.50 is unpaid of 5,455.50.
  cases.push_back(
      {.name = "UnpaidInvoices",
       .request = "Invoices I send to clients: the invoice number, the client, the date, the amount and whether it is "
                  "paid, with the total that is still unpaid",
       .rules = rules_of(
           {{answer_rule("tool_outline", outline("Invoices sent to clients and whether each is paid.", "Invoices",
                                                 columns_of({{"invoice_number", "text"},
                                                             {"client", "text"},
                                                             {"date", "date"},
                                                             {"amount", "money"},
                                                             {"paid", "tick"}}),
                                                 needs_of({"a table of invoices", "the total that is still unpaid"})))},
            {one_list("Invoices")},
            part_for("the total that is still unpaid", "viz.metric", "Unpaid total", "total", "amount",
                     {"unpaid", "total", "owed", "outstanding"}),
            says("which_rows", R"json({"all_rows":false,"column":"paid","value":"","when":"not_ticked"})json"),
            says("row_rules", R"json({"rules":[]})json"),
            says("part_settings", R"json({"set":[]})json"),
            usual("Invoices I send", "receipt")}),
       .rows = R"json([
         {"id":"i1","invoice_number":"INV-101","client":"Harbour Cafe","date":"2026-02-02","amount":1200,"paid":true},
         {"id":"i2","invoice_number":"INV-102","client":"Green Leaf","date":"2026-02-16","amount":850.5,"paid":false},
         {"id":"i3","invoice_number":"INV-103","client":"Hill & Co","date":"2026-03-01","amount":2100,"paid":false},
         {"id":"i4","invoice_number":"INV-104","client":"Harbour Cafe","date":"2026-03-09","amount":600,"paid":true},
         {"id":"i5","invoice_number":"INV-105","client":"Pine Dental","date":"2026-03-20","amount":705,"paid":false}])json",
       .figures = {{"/viz.metric|Unpaid total/big", R"("$3,655.50")"},
                   {"/data.grid|Invoices/footer", R"({"amount":"$5,455.50"})"}},
       .tile = R"json({"row_count":5,"total":3655.5,"total_label":"Unpaid total"})json"});
  // Three number columns, and none of them may get a total. Adding the top numbers gives 128 + 124
  // + 131 = 383, which says nothing about anyone's health, so the expected footer is the empty
  // object and the tile has a null total beside its count of three rows. Null is not the same as 0
  // here, since a zero would be shown as a figure. The rules hold no answer about totals, so the
  // decision to leave them out has to come from the builder itself. Compare ScreenTimePerWeek,
  // where a number column is totalled.
  cases.push_back(
      {.name = "BloodPressure",
       .request = "My blood pressure readings: the date, the time, the top number, the bottom number and my pulse",
       .rules =
           rules_of({{answer_rule("tool_outline", outline("Blood pressure readings with the pulse.", "Blood pressure",
                                                          columns_of({{"date", "date"},
                                                                      {"time", "text"},
                                                                      {"systolic", "number"},
                                                                      {"diastolic", "number"},
                                                                      {"pulse", "number"}}),
                                                          needs_of({"a table of readings"})))},
                     {one_list("Readings")},
                     usual("My blood pressure readings", "heart-pulse")}),
       .rows = R"json([
         {"id":"b1","date":"2026-03-01","time":"07:30","systolic":128,"diastolic":82,"pulse":68},
         {"id":"b2","date":"2026-03-02","time":"07:40","systolic":124,"diastolic":79,"pulse":70},
         {"id":"b3","date":"2026-03-03","time":"07:35","systolic":131,"diastolic":85,"pulse":72}])json",
       .figures = {{"/data.grid|Readings/footer", "{}"}},
       .tile = R"json({"row_count":3,"total":null})json"});
  // Weights are readings over time, so the ten values (819.5 if added up) give an empty footer and
  // a null tile total, as with blood pressure. The chart has an expectation of its own: the scale
  // runs from 81.5, the lowest weight, to 83, just above the highest at 82.6. A scale starting at
  // zero would flatten a change of about one kilogram into a straight line. The part is asked for
  // with "none" as its sum and weight_kg as its column, so the line plots each morning's value
  // instead of a total.
  cases.push_back(
      {.name = "MorningWeights",
       .request = "My weight each morning: the date and my weight in kg, with a line chart of my weight",
       .rules = rules_of(
           {{answer_rule("tool_outline", outline("Morning weights over time.", "Weight",
                                                 columns_of({{"date", "date"}, {"weight_kg", "number"}}),
                                                 needs_of({"a table of weights", "a line chart of my weight"})))},
            {one_list("Weights")},
            part_for("a line chart of my weight", "viz.line", "Weight over time", "none", "weight_kg",
                     {"weight", "line chart", "trend", "kg"}),
            says("row_rules", R"json({"rules":[]})json"),
            says("part_settings", R"json({"set":[]})json"),
            usual("My weight each morning", "scale")}),
       .rows = R"json([
         {"id":"w1","date":"2026-03-01","weight_kg":82.6},{"id":"w2","date":"2026-03-02","weight_kg":82.4},
         {"id":"w3","date":"2026-03-03","weight_kg":82.1},{"id":"w4","date":"2026-03-04","weight_kg":82.3},
         {"id":"w5","date":"2026-03-05","weight_kg":81.9},{"id":"w6","date":"2026-03-06","weight_kg":81.8},
         {"id":"w7","date":"2026-03-07","weight_kg":81.6},{"id":"w8","date":"2026-03-08","weight_kg":81.7},
         {"id":"w9","date":"2026-03-09","weight_kg":81.6},{"id":"w10","date":"2026-03-10","weight_kg":81.5}])json",
       .figures = {{"/data.grid|Weights/footer", "{}"},
                   {"/viz.line|Weight over time/scale", R"({"low":81.5,"high":83})"}},
       .tile = R"json({"row_count":10,"total":null})json"});
  // The quantities carry different units: 2 kg, 6 tins, 12 eggs, 1 litre and 4 packets. Their sum
  // of 25 would mix all five, so neither the footer nor the tile may show one, although quantity
  // is a plain number column that could be added. The table is looked up as "Food in pantry" while
  // the scripted list is called "Pantry", so the title on the page is not simply the list's name
  // in this case. Keep that in mind when changing the title, the list answer or the wording of the
  // need.
  cases.push_back(
      {.name = "PantryQuantities",
       .request = "What is in my pantry: the food, how much of it, the unit and the best before date",
       .rules = rules_of(
           {{answer_rule(
                "tool_outline",
                outline(
                    "Food in the pantry with how much there is and when it is best before.", "Pantry",
                    columns_of({{"food", "text"}, {"quantity", "number"}, {"unit", "text"}, {"best_before", "date"}}),
                    needs_of({"a table of food in the pantry"})))},
            {one_list("Pantry")},
            usual("What is in my pantry", "package")}),
       .rows = R"json([
         {"id":"p1","food":"Rice","quantity":2,"unit":"kg","best_before":"2026-11-01"},
         {"id":"p2","food":"Tinned tomatoes","quantity":6,"unit":"tins","best_before":"2027-04-01"},
         {"id":"p3","food":"Eggs","quantity":12,"unit":"eggs","best_before":"2026-03-28"},
         {"id":"p4","food":"Olive oil","quantity":1,"unit":"litre","best_before":"2026-12-01"},
         {"id":"p5","food":"Pasta","quantity":4,"unit":"packets","best_before":"2027-01-15"}])json",
       .figures = {{"/data.grid|Food in pantry/footer", "{}"}},
       .tile = R"json({"row_count":5,"total":null})json"});
  // Watered 3, 14, 9, 4, 1 and 2 days ago, every 3, 14, 7, 5, 2 and 10 days:
  // the fern and the cactus are due today and the palm is overdue; the ivy
  // and the basil are due tomorrow.
  cases.push_back(
      {.name = "PlantsDueTodayAsASoonRule",
       .request = "Plants on my balcony: the plant, when I last watered it and every how many days it needs water, "
                  "with the next watering day, and mark the ones due today",
       .rules = rules_of(
           {{answer_rule("tool_outline", outline("Balcony plants and when each needs water next.", "Balcony plants",
                                                 columns_of({{"plant", "text"},
                                                             {"last_watered", "date"},
                                                             {"every_days", "number"},
                                                             {"next_watering", "worked out"}}),
                                                 needs_of({"a table of plants with the next watering day"})))},
            {one_list("Plants")},
            says(
                "worked_out_column",
                R"json({"a":"last_watered","b":"every_days","op":"date_plus_days","then":[],"with_number":0,"steps":[]})json"),
            says(
                "row_rules",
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
  // The chart has to group dates into weeks by itself, as the rules hold no group_column answer. 2
  // March 2026 is a Monday, so the 90 minutes of the 2nd and the 60 of the 3rd fall in one week
  // and make 150, while the 45 of the 10th belong to the week that starts on the 9th. The expected
  // columns are still child, date and minutes, so the grouping must not leave a week column behind
  // in the table. Minutes can be added up, hence the footer of 195, written without a currency
  // sign because the column is a number and not money.
  cases.push_back(
      {.name = "ScreenTimePerWeek",
       .request = "Screen time for the kids: who, the date and the minutes, with a chart of the minutes per week",
       .rules =
           rules_of({{answer_rule("tool_outline",
                                  outline("The kids' screen time each day, with the minutes per week.", "Screen time",
                                          columns_of({{"child", "text"}, {"date", "date"}, {"minutes", "number"}}),
                                          needs_of({"a table of screen time", "a chart of the minutes per week"})))},
                     {one_list("Screen time")},
                     part_for("a chart of the minutes per week", "viz.bar", "Minutes per week", "total", "minutes",
                              {"minutes", "weekly", "screen time", "chart"}),
                     says("row_rules", R"json({"rules":[]})json"),
                     says("part_settings", R"json({"set":[]})json"),
                     usual("Screen time for the kids", "monitor")}),
       .rows = R"json([
         {"id":"s1","child":"Mia","date":"2026-03-02","minutes":90},
         {"id":"s2","child":"Leo","date":"2026-03-03","minutes":60},
         {"id":"s3","child":"Mia","date":"2026-03-10","minutes":45}])json",
       .figures = {{"/data.grid|Screen time/columns", R"(["child","date","minutes"])"},
                   {"/data.grid|Screen time/footer", R"({"minutes":"195"})"},
                   {"/viz.bar|Minutes per week/bars", R"([["Week of 2 Mar",150],["Week of 9 Mar",45]])"},
                   {"/viz.bar|Minutes per week/note", R"("Weeks, largest first.")"}}});
  // A list of things whose first column says who still gets a column that
  // names its rows.
  cases.push_back(
      {.name = "ChoresNamedByTheirList",
       .request = "Chores for the kids: who does it, on which day, and whether it is done",
       .rules = rules_of(
           {{answer_rule("tool_outline", outline("The kids' chores with who does each and when.", "Chores",
                                                 columns_of({{"who", "text"}, {"day", "text"}, {"done", "tick"}}),
                                                 needs_of({"a table of chores"})))},
            {one_list("Chores")},
            usual("Chores for the kids", "list-checks")}),
       .rows = R"json([{"id":"c1","chore":"Bins","who":"Mia","day":"Tuesday","done":false}])json",
       .figures = {{"/data.grid|Chores/columns", R"(["chore","who","day","done"])"}}});
  // The field names in a case's rows are the column names of its outline plus an id, so a new case
  // should keep the two in step. The chores case departs from this deliberately: its row has a
  // chore field that the outline lacks, and the expected columns put chore first. The plants case
  // writes its dates as {d-3} and the like, counted back from today, because being due today
  // depends on the day of the run. The palm, watered nine days ago on a seven day round, was due
  // two days ago and still carries the "Due today" label.
  return cases;
}

// Takes everything from FigureBuild and adds only the parameter, so that GetParam hands each test
// its FigureCase. GoogleTest makes a new fixture object for each case, which means that members
// set while one household request is built are not carried over to the next.
class HouseholdFigures : public FigureBuild, public ::testing::WithParamInterface<FigureCase> {};

// One body serves all the cases. What differs between them lives in the FigureCase, so a new kind
// of expectation needs a field there and a check in check_figures, not a branch here.
TEST_P(HouseholdFigures, TheFigureAskedForIsTheOneShown) {
  check_figures(GetParam());
}

// The name in each case becomes the end of its test name, such as
// Requests/HouseholdFigures.TheFigureAskedForIsTheOneShown/LoanStillOwed, which is what a filter
// on the command line matches. GoogleTest accepts only letters, digits and underscores there and
// wants each name once in the suite, so a case called "Loan still owed" or a second
// "LoanStillOwed" would stop the test program before the cases run. The cases are built when the
// tests are registered, before any fixture exists, so household_cases cannot depend on a running
// server or a saved tool.
INSTANTIATE_TEST_SUITE_P(Requests, HouseholdFigures, ::testing::ValuesIn(household_cases()),
                         [](const ::testing::TestParamInfo<FigureCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace shell_test
