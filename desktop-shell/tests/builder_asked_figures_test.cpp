// Requests whose figures ask for what the tool's columns cannot give (a
// cost per month of prices billed monthly and yearly, the hours slept from
// times typed as text, who did the most, a budget per person), built with
// the stand-in playing a capable model (builder_figures_fixture.hpp): each
// figure is read on the page and on the tile, titled for what it works out,
// and the notes say what was asked and could not be made.

#include "builder_figures_fixture.hpp"

namespace shell_test {
namespace {

using namespace new_tools;

std::vector<FigureCase> asked_cases() {
  std::vector<FigureCase> cases;
  cases.push_back(
      {.name = "SubscriptionsMonthlyAndYearly",
       .request = "my subscriptions, some billed monthly and some yearly, with what they all cost me per month",
       .rules = rules_of(
           {{answer_rule("tool_outline",
                         outline("Subscriptions billed monthly or yearly, with what they cost per month.", "Subscriptions",
                                 columns_of({{"name", "text"}, {"price", "money"}, {"billing", "text"},
                                             {"cost_per_month", "worked out"}}),
                                 needs_of({"a table of subscriptions", "what they all cost per month"})))},
            {one_list("Subscriptions")},
            says("worked_out_column",
                 R"json({"a":"price","b":"a fixed number","op":"divide","then":[],"with_number":12,"steps":[]})json"),
            part_for("what they all cost per month", "viz.metric", "Cost per month", "total", "price",
                     {"cost", "monthly", "total", "subscriptions"}),
            says("which_rows", R"json({"all_rows":true,"column":"none","value":"","when":"empty"})json"),
            says("part_settings", R"json({"set":[]})json"),
            usual("my subscriptions", "repeat")}),
       .rows = R"json([
         {"id":"s1","name":"Films","price":15.99,"billing":"monthly"},
         {"id":"s2","name":"Music","price":11.99,"billing":"monthly"},
         {"id":"s3","name":"Cloud","price":2.99,"billing":"monthly"},
         {"id":"s4","name":"Gym","price":54.5,"billing":"monthly"},
         {"id":"s5","name":"News","price":9.99,"billing":"monthly"},
         {"id":"s6","name":"Antivirus","price":39.99,"billing":"yearly"},
         {"id":"s7","name":"Domain","price":14.99,"billing":"yearly"},
         {"id":"s8","name":"Photo app","price":119,"billing":"yearly"},
         {"id":"s9","name":"Magazine","price":59,"billing":"yearly"}])json",
       .figures = {{"/viz.metric|Total price/big", R"("$328.44")"}},
       .tile = R"json({"total":328.44,"total_label":"Total price"})json",
       .notes = {"Quorvel could not tell how to work out \u201ccost per month\u201d from the other columns, so it is not "
                 "in the table.",
                 "You asked for a figure the tool cannot work out from its columns, \u201cCost per month\u201d, so it "
                 "shows \u201cTotal price\u201d instead."}});

  cases.push_back(
      {.name = "NapHours",
       .request = "my baby's naps with the start and end time, and the total hours she slept each day",
       .rules = rules_of(
           {{answer_rule("tool_outline",
                         outline("A baby's naps with when each started and ended, and the hours slept each day.", "Naps",
                                 columns_of({{"date", "date"}, {"start_time", "text"}, {"end_time", "text"},
                                             {"hours_slept", "worked out"}}),
                                 needs_of({"a table of naps", "the total hours she slept each day"})))},
            {one_list("Naps")},
            says("worked_out_column",
                 R"json({"a":"none","b":"none","op":"subtract","then":[],"with_number":0,"steps":[]})json"),
            part_for("the total hours she slept each day", "viz.metric", "Hours slept per day", "total", "rows",
                     {"hours", "sleep", "daily", "total"}),
            says("part_settings", R"json({"set":[]})json"),
            usual("my baby's naps", "baby")}),
       .rows = R"json([
         {"id":"n1","date":"{d-2}","start_time":"09:00","end_time":"10:15"},
         {"id":"n2","date":"{d-2}","start_time":"12:30","end_time":"14:00"},
         {"id":"n3","date":"{d-2}","start_time":"16:00","end_time":"16:30"},
         {"id":"n4","date":"{d-1}","start_time":"09:15","end_time":"10:30"},
         {"id":"n5","date":"{d-1}","start_time":"13:00","end_time":"14:45"},
         {"id":"n6","date":"{d-1}","start_time":"16:10","end_time":"16:40"},
         {"id":"n7","date":"{d+0}","start_time":"09:30","end_time":"10:45"},
         {"id":"n8","date":"{d+0}","start_time":"13:00","end_time":"14:00"}])json",
       .figures = {{"/data.pivot|Naps per day/groups", R"([["{dm:-2}","3"],["{dm:-1}","3"],["{dm:0}","2"]])"},
                   {"/data.pivot|Naps per day/headings", R"(["Day","Count"])"}},
       .notes = {"Quorvel could not tell how to work out \u201chours slept\u201d from the other columns, so it is not in "
                 "the table.",
                 "You asked for a figure the tool cannot work out from its columns, \u201cHours slept per day\u201d, so "
                 "it shows \u201cNaps per day\u201d instead."}});
  cases.push_back(
      {.name = "TabletsTakenToday",
       .request = "my mum's tablets with the time each one is due and a tick when she takes it, and how many doses "
                  "she has taken today",
       .rules = rules_of(
           {{answer_rule("tool_outline",
                         outline("Mum's tablets with the time each is due, ticked when taken, and the doses taken today.",
                                 "Mum's tablets",
                                 columns_of({{"date", "date"}, {"tablet", "text"}, {"time_due", "text"}, {"taken", "tick"}}),
                                 needs_of({"a checklist of tablets to tick when she takes each",
                                           "how many doses she has taken today"})))},
            {one_list("Tablets")},
            part_for("a checklist of tablets to tick when she takes each", "data.checklist", "Tablets to take", "none",
                     "rows", {"checklist", "tablets", "tick", "taken"}),
            part_for("how many doses she has taken today", "viz.metric", "Doses taken today", "count", "rows",
                     {"doses", "taken", "today", "count"}),
            says("which_rows", R"json({"all_rows":false,"column":"taken","value":"","when":"ticked"})json"),
            says("row_rules", R"json({"rules":[]})json"),
            says("part_settings", R"json({"set":[]})json"),
            usual("my mum's tablets", "pill")}),
       .rows = R"json([
         {"id":"t1","date":"{d-1}","tablet":"Metformin","time_due":"08:00","taken":true},
         {"id":"t2","date":"{d-1}","tablet":"Ramipril","time_due":"08:00","taken":true},
         {"id":"t3","date":"{d-1}","tablet":"Metformin","time_due":"18:00","taken":true},
         {"id":"t4","date":"{d-1}","tablet":"Atorvastatin","time_due":"21:00","taken":true},
         {"id":"t5","date":"{d+0}","tablet":"Metformin","time_due":"08:00","taken":true},
         {"id":"t6","date":"{d+0}","tablet":"Ramipril","time_due":"08:00","taken":true},
         {"id":"t7","date":"{d+0}","tablet":"Metformin","time_due":"18:00","taken":false},
         {"id":"t8","date":"{d+0}","tablet":"Atorvastatin","time_due":"21:00","taken":false}])json",
       .taps = {"data.checklist|Tablets to take=t7"},
       .figures = {{"/viz.metric|Doses taken today/big", R"("3")"},
                   {"/data.checklist|Tablets to take/items",
                    R"(["Metformin","Ramipril","Metformin","Atorvastatin","Metformin","Ramipril","Metformin","Atorvastatin"])"},
                   {"/data.checklist|Tablets to take/ticked", "7"},
                   {"/data.grid|Tablets/columns", R"(["date","tablet","time_due","taken"])"}},
       .tile = R"json({"total":2,"total_label":"Doses taken today"})json",
       .absent = {"action.timer"}});
  cases.push_back(
      {.name = "WhoDidTheMostChores",
       .request = "chores at home: the chore, who did it and the date, and who did the most chores this month",
       .rules = rules_of(
           {{answer_rule("tool_outline",
                         outline("Chores done at home, who did each and when, and who did the most this month.",
                                 "Chores",
                                 columns_of({{"chore", "text"}, {"who", "text"}, {"date", "date"}}),
                                 needs_of({"a table of chores done", "who did the most chores this month"})))},
            {one_list("Chores done")},
            part_for("who did the most chores this month", "viz.metric", "Most chores this month", "highest", "rows",
                     {"most", "chores", "who", "month"}),
            says("group_column", R"json({"column":"who"})json"),
            says("part_settings", R"json({"set":[]})json"),
            usual("chores at home", "list-checks")}),
       .rows = R"json([
         {"id":"c1","chore":"Dishes","who":"Mia","date":"{m0}"},
         {"id":"c2","chore":"Bins","who":"Leo","date":"{m0}"},
         {"id":"c3","chore":"Dishes","who":"Mia","date":"{m0}"},
         {"id":"c4","chore":"Hoovering","who":"Sam","date":"{m0}"},
         {"id":"c5","chore":"Dishes","who":"Leo","date":"{m0}"},
         {"id":"c6","chore":"Laundry","who":"Mia","date":"{m0}"},
         {"id":"c7","chore":"Bins","who":"Leo","date":"{m-1}"},
         {"id":"c8","chore":"Dishes","who":"Leo","date":"{m-1}"},
         {"id":"c9","chore":"Laundry","who":"Leo","date":"{m-1}"}])json",
       .figures = {{"/data.pivot|Who did the most chores this month/groups", R"([["Mia","3"],["Leo","2"],["Sam","1"]])"},
                   {"/data.pivot|Who did the most chores this month/headings", R"(["Who","Count"])"}}});
  cases.push_back(
      {.name = "GiftBudgetPerPerson",
       .request = "Christmas gifts: the person, the gift and what I paid, with a $50 budget per person, and flag anyone "
                  "I have spent more than that on",
       .rules = rules_of(
           {{answer_rule("tool_outline",
                         outline("Christmas gifts for each person with what they cost, against a budget per person.",
                                 "Christmas gifts",
                                 columns_of({{"person", "text"}, {"gift", "text"}, {"price", "money"}}),
                                 needs_of({"a table of gifts", "a $50 budget per person",
                                           "flag anyone I have spent more than $50 on"})))},
            {one_list("Gifts")},
            part_for("a $50 budget per person", "input.number", "Budget per person", "none", "rows",
                     {"budget", "per person", "limit", "amount"}),
            part_for("flag anyone I have spent more than $50 on", "data.pivot", "Spent per person", "total", "price",
                     {"spent", "per person", "over budget", "flag"}),
            says("group_column", R"json({"column":"person"})json"),
            says("row_rules",
                 R"json({"rules":[{"column":"price","label":"Over budget","tone":"warn","value":"50","when":"above"}]})json"),
            says("part_settings", R"json({"set":[]})json"),
            usual("Christmas gifts", "gift")}),
       .rows = R"json([
         {"id":"g1","person":"Mum","gift":"Scarf","price":35},
         {"id":"g2","person":"Mum","gift":"Book","price":22},
         {"id":"g3","person":"Dad","gift":"Headphones","price":79},
         {"id":"g4","person":"Ana","gift":"Puzzle","price":18},
         {"id":"g5","person":"Ana","gift":"Paints","price":25},
         {"id":"g6","person":"Tom","gift":"Lego","price":45},
         {"id":"g7","person":"Tom","gift":"Socks","price":12},
         {"id":"g8","person":"Gran","gift":"Plant","price":30}])json",
       .figures = {{"/data.grid|Gifts/flagged", R"(["Over budget"])"},
                   {"/data.pivot|Spent per person/groups",
                    R"([["Dad","$79.00"],["Mum","$57.00"],["Tom","$57.00"],["Ana","$43.00"],["Gran","$30.00"]])"}},
       .flagged = R"([{"tone":"warn","label":"Over budget","count":1}])",
       .notes = {"A table flags one row at a time: \u201cOver budget\u201d flags each row whose price is above 50, not "
                 "what the rows of each person add up to. \u201cSpent per person\u201d shows what each comes to."},
       .absent = {"input.number"}});
  // Marks out of 100 are scores of one test each: they are averaged, not
  // added up, and a table of averages has no shares and no total.
  cases.push_back(
      {.name = "MarksOutOfAHundred",
       .request = "my students' marks in each test, out of 100, with the average mark for each student",
       .rules = rules_of(
           {{answer_rule("tool_outline",
                         outline("Students' test marks out of 100, with each student's average.", "Marks",
                                 columns_of({{"student", "text"}, {"test", "text"}, {"date", "date"}, {"marks", "number"}}),
                                 needs_of({"a table of marks", "the average mark for each student"})))},
            {one_list("Marks")},
            part_for("the average mark for each student", "viz.metric", "Average mark", "average", "marks",
                     {"average", "marks", "student", "mean"}),
            says("group_column", R"json({"column":"student"})json"),
            says("part_settings", R"json({"set":[]})json"),
            usual("my students' marks", "graduation-cap")}),
       .rows = R"json([
         {"id":"m1","student":"Aisha","test":"Spelling","date":"2026-02-02","marks":92},
         {"id":"m2","student":"Ben","test":"Spelling","date":"2026-02-02","marks":74},
         {"id":"m3","student":"Chloe","test":"Spelling","date":"2026-02-02","marks":81},
         {"id":"m4","student":"Aisha","test":"Maths","date":"2026-02-09","marks":88},
         {"id":"m5","student":"Ben","test":"Maths","date":"2026-02-09","marks":69},
         {"id":"m6","student":"Chloe","test":"Maths","date":"2026-02-09","marks":95},
         {"id":"m7","student":"Aisha","test":"Science","date":"2026-02-16","marks":90},
         {"id":"m8","student":"Ben","test":"Science","date":"2026-02-16","marks":83},
         {"id":"m9","student":"Chloe","test":"Science","date":"2026-02-16","marks":77}])json",
       .figures = {{"/data.grid|Marks/footer", "{}"},
                   {"/data.pivot|Average mark for each student/groups",
                    R"([["Aisha","90"],["Chloe","84.33"],["Ben","75.33"]])"},
                   {"/data.pivot|Average mark for each student/shares", "null"},
                   {"/data.pivot|Average mark for each student/total_label", R"("Average of all rows")"},
                   {"/data.pivot|Average mark for each student/total", R"("83.22")"}}});
  // A harvest's weights add up, though "weight" names a reading elsewhere;
  // two crops of the same weight have the same share.
  cases.push_back(
      {.name = "HarvestWeights",
       .request = "what I harvest from the garden: the crop, the date and the weight in kg, with the total per crop",
       .rules = rules_of(
           {{answer_rule("tool_outline",
                         outline("Crops harvested from the garden with their weight.", "Harvest",
                                 columns_of({{"crop", "text"}, {"date", "date"}, {"weight_kg", "number"}}),
                                 needs_of({"a table of harvests", "the total weight per crop"})))},
            {one_list("Harvest")},
            part_for("the total weight per crop", "viz.metric", "Total per crop", "total", "weight_kg",
                     {"total", "weight", "crop", "kg"}),
            says("part_settings", R"json({"set":[]})json"),
            usual("what I harvest", "sprout")}),
       .rows = R"json([
         {"id":"h1","crop":"Beans","date":"2026-01-10","weight_kg":1.8},
         {"id":"h2","crop":"Peas","date":"2026-01-11","weight_kg":2.1},
         {"id":"h3","crop":"Potatoes","date":"2026-01-12","weight_kg":3.4},
         {"id":"h4","crop":"Beans","date":"2026-01-17","weight_kg":2.5},
         {"id":"h5","crop":"Peas","date":"2026-01-18","weight_kg":2.2},
         {"id":"h6","crop":"Kale","date":"2026-01-19","weight_kg":0.9},
         {"id":"h7","crop":"Potatoes","date":"2026-01-24","weight_kg":2.2},
         {"id":"h8","crop":"Kale","date":"2026-01-25","weight_kg":1}])json",
       .figures = {{"/data.grid|Harvests/footer", R"({"weight_kg":"16.1"})"},
                   {"/data.pivot|Total per crop/groups",
                    R"([["Potatoes","5.6"],["Beans","4.3"],["Peas","4.3"],["Kale","1.9"]])"},
                   {"/data.pivot|Total per crop/shares", "[35,26,26,12]"},
                   {"/data.pivot|Total per crop/total_label", R"("Total")"}}});
  return cases;
}

class AskedFigures : public FigureBuild, public ::testing::WithParamInterface<FigureCase> {};

TEST_P(AskedFigures, TheFigureIsWhatItsTitleSays) {
  check_figures(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Requests, AskedFigures, ::testing::ValuesIn(asked_cases()),
                         [](const ::testing::TestParamInfo<FigureCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace shell_test
