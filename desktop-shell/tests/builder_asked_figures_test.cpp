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
  // Rows whose dates matter use placeholders, so the cases hold on whatever day they run: {d+0} is
  // today, {d-1} yesterday, {m0} a date in this month and {m-1} one in the month before. {dm:-2}
  // in an expected figure is the label of the day two days back. A figure's key names a part type,
  // its title and the field to read, so the title is part of what is checked. The value is JSON
  // text: a string keeps its own quotes, as in "$328.44", while a number such as 7 has none.
  // Designated initialisers must follow the order in which FigureCase declares its fields.
  std::vector<FigureCase> cases;
  // The scripted formula divides every price by 12, which suits the yearly rows but not the
  // monthly ones. The monthly prices come to 95.46 and the yearly ones to 232.98, so the true
  // monthly cost is 95.46 + 232.98 / 12, about 114.88, while the formula would give 328.44 / 12 =
  // 27.37. The column must therefore be dropped. What remains is the plain sum of the prices,
  // 328.44, and it must be titled "Total price", since "Cost per month" would be untrue of it.
  // There is one note for the dropped column and another for the retitled figure, and the tile
  // carries the same total and label.
  cases.push_back(
      {.name = "SubscriptionsMonthlyAndYearly",
       .request = "my subscriptions, some billed monthly and some yearly, with what they all cost me per month",
       .rules = rules_of(
           {{answer_rule(
                "tool_outline",
                outline(
                    "Subscriptions billed monthly or yearly, with what they cost per month.", "Subscriptions",
                    columns_of(
                        {{"name", "text"}, {"price", "money"}, {"billing", "text"}, {"cost_per_month", "worked out"}}),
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
       .notes = {
           "Quorvel could not tell how to work out \u201ccost per month\u201d from the other columns, so it is not "
           "in the table.",
           "You asked for a figure the tool cannot work out from its columns, \u201cCost per month\u201d, so it "
           "shows \u201cTotal price\u201d instead."}});

  // Start and end are text columns, so the model finds nothing to subtract and answers "none" for
  // both sides. The metric is then a total of "rows" with no column of hours behind it. The page
  // shows a count of naps by day in its place: 3, 3 and 2, with the oldest day first. The hours
  // really slept are 3.25, 3.5 and 2.25, which shows why the count must not keep the title "Hours
  // slept per day". The headings "Day" and "Count" are checked for the same reason, and the notes
  // report both the missing column and the replaced figure.
  cases.push_back(
      {.name = "NapHours",
       .request = "my baby's naps with the start and end time, and the total hours she slept each day",
       .rules = rules_of(
           {{answer_rule(
                "tool_outline",
                outline("A baby's naps with when each started and ended, and the hours slept each day.", "Naps",
                        columns_of({{"date", "date"},
                                    {"start_time", "text"},
                                    {"end_time", "text"},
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
       .notes = {
           "Quorvel could not tell how to work out \u201chours slept\u201d from the other columns, so it is not in "
           "the table.",
           "You asked for a figure the tool cannot work out from its columns, \u201cHours slept per day\u201d, so "
           "it shows \u201cNaps per day\u201d instead."}});
  // The which_rows answer asks for ticked rows and says nothing of the day, so the limit to today
  // has to come from the request and the date column. Six rows start ticked, two of them today.
  // Tapping t7 makes seven ticks in the checklist and three for today, which is what the page must
  // show. The tile expects 2, the count in the rows as they were given, before the tap. Without
  // the limit the page would say 7. The checklist names its items by tablet although date is the
  // first column, and the words "time each one is due" must not bring in a timer.
  cases.push_back(
      {.name = "TabletsTakenToday",
       .request = "my mum's tablets with the time each one is due and a tick when she takes it, and how many doses "
                  "she has taken today",
       .rules = rules_of(
           {{answer_rule(
                "tool_outline",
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
       .figures =
           {{"/viz.metric|Doses taken today/big", R"("3")"},
            {"/data.checklist|Tablets to take/items",
             R"(["Metformin","Ramipril","Metformin","Atorvastatin","Metformin","Ramipril","Metformin","Atorvastatin"])"},
            {"/data.checklist|Tablets to take/ticked", "7"},
            {"/data.grid|Tablets/columns", R"(["date","tablet","time_due","taken"])"}},
       .tile = R"json({"total":2,"total_label":"Doses taken today"})json",
       .absent = {"action.timer"}});
  // The model asks for a single "highest" number, but a number cannot answer "who", so a table
  // grouped by person is expected, with the largest count first. This month's rows give Mia 3 (c1,
  // c3, c6), Leo 2 (c2, c5) and Sam 1. Last month's three rows are all Leo's: if they were counted
  // he would lead with 5, so the case fails when the month is ignored. The scripted answers name
  // the grouping column but no limit on the month. The title follows the words of the need, "who
  // did the most chores this month", and not the model's shorter one.
  cases.push_back(
      {.name = "WhoDidTheMostChores",
       .request = "chores at home: the chore, who did it and the date, and who did the most chores this month",
       .rules = rules_of(
           {{answer_rule("tool_outline",
                         outline("Chores done at home, who did each and when, and who did the most this month.",
                                 "Chores", columns_of({{"chore", "text"}, {"who", "text"}, {"date", "date"}}),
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
       .figures = {
           {"/data.pivot|Who did the most chores this month/groups", R"([["Mia","3"],["Leo","2"],["Sam","1"]])"},
           {"/data.pivot|Who did the most chores this month/headings", R"(["Who","Count"])"}}});
  // The rule the model gives compares a single row's price with 50, while the request is about
  // what each person's gifts come to. Only the headphones at 79 pass 50 on their own, so one row
  // is flagged. By person, three are over: Dad 79, Mum 35 + 22 = 57 and Tom 45 + 12 = 57. The
  // table by person must show those sums, and the note must explain that the flag reads one row at
  // a time, or a reader would take Mum and Tom to be within the budget. The budget input the model
  // proposes must not appear on the page.
  cases.push_back(
      {.name = "GiftBudgetPerPerson",
       .request =
           "Christmas gifts: the person, the gift and what I paid, with a $50 budget per person, and flag anyone "
           "I have spent more than that on",
       .rules = rules_of(
           {{answer_rule(
                "tool_outline",
                outline("Christmas gifts for each person with what they cost, against a budget per person.",
                        "Christmas gifts", columns_of({{"person", "text"}, {"gift", "text"}, {"price", "money"}}),
                        needs_of({"a table of gifts", "a $50 budget per person",
                                  "flag anyone I have spent more than $50 on"})))},
            {one_list("Gifts")},
            part_for("a $50 budget per person", "input.number", "Budget per person", "none", "rows",
                     {"budget", "per person", "limit", "amount"}),
            part_for("flag anyone I have spent more than $50 on", "data.pivot", "Spent per person", "total", "price",
                     {"spent", "per person", "over budget", "flag"}),
            says("group_column", R"json({"column":"person"})json"),
            says(
                "row_rules",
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
           {{answer_rule(
                "tool_outline",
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
       .rules =
           rules_of({{answer_rule("tool_outline",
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
  // Requests of the same kinds with answers and rows of their own.
  cases.push_back(
      {.name = "BillsPerWeek",
       .request = "my bills: the name, the amount and how often it is paid (weekly, fortnightly or monthly), with what "
                  "they come to per week",
       .rules = rules_of(
           {{answer_rule("tool_outline",
                         outline("Bills with how often each is paid, and what they come to per week.", "Bills",
                                 columns_of({{"bill", "text"},
                                             {"amount", "money"},
                                             {"how_often", "text"},
                                             {"cost_per_week", "worked out"}}),
                                 needs_of({"a table of bills", "what they come to per week"})))},
            {one_list("Bills")},
            says(
                "worked_out_column",
                R"json({"a":"amount","b":"a fixed number","op":"divide","then":[],"with_number":4.33,"steps":[]})json"),
            part_for("what they come to per week", "viz.metric", "Bills per week", "total", "amount",
                     {"weekly", "total", "bills", "cost"}),
            says("which_rows", R"json({"all_rows":true,"column":"none","value":"","when":"empty"})json"),
            says("part_settings", R"json({"set":[]})json"),
            usual("my bills", "receipt")}),
       .rows = R"json([
         {"id":"b1","bill":"Rent","amount":450,"how_often":"weekly"},
         {"id":"b2","bill":"Power","amount":180,"how_often":"monthly"},
         {"id":"b3","bill":"Phone","amount":45,"how_often":"monthly"},
         {"id":"b4","bill":"Gym","amount":30,"how_often":"fortnightly"},
         {"id":"b5","bill":"Internet","amount":75,"how_often":"monthly"},
         {"id":"b6","bill":"Groceries","amount":220,"how_often":"weekly"},
         {"id":"b7","bill":"Insurance","amount":96,"how_often":"monthly"},
         {"id":"b8","bill":"Water","amount":60,"how_often":"monthly"}])json",
       .figures = {{"/viz.metric|Total amount/big", R"("$1,156.00")"}},
       .tile = R"json({"total":1156,"total_label":"Total amount"})json",
       .notes = {
           "Quorvel could not tell how to work out \u201ccost per week\u201d from the other columns, so it is not "
           "in the table.",
           "You asked for a figure the tool cannot work out from its columns, \u201cBills per week\u201d, so it "
           "shows \u201cTotal amount\u201d instead."}});
  // As with the naps, the times are text and the hours cannot be worked out, but here no count
  // takes the figure's place. The page must hold the table of shifts and neither a metric nor a
  // table by group, and the second note ends with "is not on the tool" where the naps case names a
  // replacement. The one figure checked is the number of rows, 8, which does not depend on the
  // weekday of the run. A count for this week would depend on it, because {d-1} falls in the week
  // before when today is the first day of a week.
  cases.push_back(
      {.name = "ShiftHoursThisWeek",
       .request = "my work shifts: the date, the start time, the end time and the hours worked, with the total hours "
                  "this week",
       .rules =
           rules_of({{answer_rule("tool_outline",
                                  outline("Work shifts with their start and end times and the hours worked.", "Shifts",
                                          columns_of({{"date", "date"},
                                                      {"start_time", "text"},
                                                      {"end_time", "text"},
                                                      {"hours_worked", "worked out"}}),
                                          needs_of({"a table of shifts", "the total hours this week"})))},
                     {one_list("Shifts")},
                     says("worked_out_column",
                          R"json({"a":"none","b":"none","op":"subtract","then":[],"with_number":0,"steps":[]})json"),
                     part_for("the total hours this week", "viz.metric", "Hours this week", "total", "rows",
                              {"hours", "week", "total", "worked"}),
                     says("which_rows", R"json({"all_rows":false,"column":"date","value":"","when":"this_week"})json"),
                     says("part_settings", R"json({"set":[]})json"),
                     usual("my work shifts", "clock")}),
       .rows = R"json([
         {"id":"w1","date":"{d+0}","start_time":"09:00","end_time":"17:00"},
         {"id":"w2","date":"{d-1}","start_time":"12:00","end_time":"20:00"},
         {"id":"w3","date":"{d-8}","start_time":"09:00","end_time":"13:00"},
         {"id":"w4","date":"{d-9}","start_time":"09:00","end_time":"17:30"},
         {"id":"w5","date":"{d-15}","start_time":"10:00","end_time":"16:00"},
         {"id":"w6","date":"{d-16}","start_time":"08:00","end_time":"12:00"},
         {"id":"w7","date":"{d-22}","start_time":"09:00","end_time":"17:00"},
         {"id":"w8","date":"{d-23}","start_time":"13:00","end_time":"21:00"}])json",
       .figures = {{"/data.grid|Shifts/rows", "8"}},
       .notes =
           {"Quorvel could not tell how to work out \u201chours worked\u201d from the other columns, so it is not in "
            "the table.",
            "You asked for a figure the tool cannot work out from its columns, \u201cHours this week\u201d, so it "
            "is not on the tool."},
       .absent = {"viz.metric", "data.pivot"}});
  // The which_rows answer picks the ticked rows and leaves out the week, so the limit has to come
  // from the request and the date column. Six walks have a treat but only k1 is from this week, so
  // the answer is 1; a figure that ignored the week would show 6. The dates are chosen to hold on
  // any weekday: {d+0} is always in the current week, and {d-7} and earlier are always outside it.
  // The second walk of today has no treat, so counting this week's walks without the tick would
  // give 2. Nothing is tapped, so the page and the tile agree.
  cases.push_back(
      {.name = "WalksWithATreatThisWeek",
       .request = "my dog's walks: the date, who walked him and a tick if he got a treat, with how many walks got a "
                  "treat this week",
       .rules =
           rules_of({{answer_rule("tool_outline",
                                  outline("The dog's walks, who walked him and whether he got a treat.", "Dog walks",
                                          columns_of({{"date", "date"}, {"walker", "text"}, {"treat", "tick"}}),
                                          needs_of({"a table of walks", "how many walks got a treat this week"})))},
                     {one_list("Walks")},
                     part_for("how many walks got a treat this week", "viz.metric", "Walks with a treat this week",
                              "count", "rows", {"treat", "walks", "week", "count"}),
                     says("which_rows", R"json({"all_rows":false,"column":"treat","value":"","when":"ticked"})json"),
                     says("row_rules", R"json({"rules":[]})json"),
                     says("part_settings", R"json({"set":[]})json"),
                     usual("my dog's walks", "dog")}),
       .rows = R"json([
         {"id":"k1","date":"{d+0}","walker":"Sam","treat":true},
         {"id":"k2","date":"{d+0}","walker":"Ana","treat":false},
         {"id":"k3","date":"{d-7}","walker":"Sam","treat":true},
         {"id":"k4","date":"{d-8}","walker":"Ana","treat":true},
         {"id":"k5","date":"{d-9}","walker":"Sam","treat":true},
         {"id":"k6","date":"{d-10}","walker":"Sam","treat":true},
         {"id":"k7","date":"{d-15}","walker":"Ana","treat":false},
         {"id":"k8","date":"{d-16}","walker":"Ana","treat":true}])json",
       .figures = {{"/viz.metric|Walks with a treat this week/big", R"("1")"}},
       .tile = R"json({"total":1,"total_label":"Walks with a treat this week"})json"});
  // "Highest" of the km column could be read as the longest single run, which this month is Zoe's
  // 21. The request asks who ran the most in all, so the km are added up by runner: Ivy 10 + 8 + 6
  // = 24, Zoe 21, and Max 5 + 12 = 17. Last month's rows would turn the order round, with Max at
  // 47, Zoe at 26 and Ivy at 24, so the case also fails if the month is ignored. The metric the
  // model chose must be gone, since the grouped table answers the question in its place.
  cases.push_back(
      {.name = "WhoRanTheMostKm",
       .request = "my running club: the runner, the date and the km, with who ran the most km this month",
       .rules = rules_of(
           {{answer_rule("tool_outline", outline("The club's runs with the runner and the distance.", "Running club",
                                                 columns_of({{"runner", "text"}, {"date", "date"}, {"km", "number"}}),
                                                 needs_of({"a table of runs", "who ran the most km this month"})))},
            {one_list("Runs")},
            part_for("who ran the most km this month", "viz.metric", "Top runner this month", "highest", "km",
                     {"most", "km", "runner", "month"}),
            says("group_column", R"json({"column":"runner"})json"),
            says("part_settings", R"json({"set":[]})json"),
            usual("my running club", "footprints")}),
       .rows = R"json([
         {"id":"r1","runner":"Ivy","date":"{m0}","km":10},{"id":"r2","runner":"Max","date":"{m0}","km":5},
         {"id":"r3","runner":"Ivy","date":"{m0}","km":8},{"id":"r4","runner":"Zoe","date":"{m0}","km":21},
         {"id":"r5","runner":"Max","date":"{m0}","km":12},{"id":"r6","runner":"Max","date":"{m-1}","km":30},
         {"id":"r7","runner":"Zoe","date":"{m-1}","km":5},{"id":"r8","runner":"Ivy","date":"{m0}","km":6}])json",
       .figures = {{"/data.pivot|Who ran the most km this month/groups",
                    R"([["Ivy","24"],["Zoe","21"],["Max","17"]])"}},
       .absent = {"viz.metric"}});
  // The same mismatch as in the gifts case, but here the model picks a single metric for the sums
  // by child, and a grouped table is still expected. The sums are Leo 25 + 3 + 8 = 36, Mia 6 + 4.5
  // + 12 = 22.50 and Sam 9 + 5 = 14. Mia is over the limit of 20 although her dearest item costs
  // 12, so no row of hers is flagged; the only flagged row is Leo's game at 25. That gap is what
  // the note has to explain, with the names of this tool's own label, column and table. The limit
  // input must not appear.
  cases.push_back(
      {.name = "PocketMoneyLimit",
       .request = "my kids' pocket money spending: the child, the item and the price, with a $20 limit per child, and "
                  "flag any child who has spent more than that",
       .rules = rules_of(
           {{answer_rule(
                "tool_outline",
                outline("What the kids buy with their pocket money, against a limit per child.", "Pocket money",
                        columns_of({{"child", "text"}, {"item", "text"}, {"price", "money"}}),
                        needs_of({"a table of spending", "a $20 limit per child", "what each child has spent"})))},
            {one_list("Spending")},
            part_for("a $20 limit per child", "input.number", "Limit per child", "none", "rows",
                     {"limit", "per child", "budget", "amount"}),
            part_for("what each child has spent", "viz.metric", "Spent by each child", "total", "price",
                     {"spent", "each child", "total", "price"}),
            says("group_column", R"json({"column":"child"})json"),
            says(
                "row_rules",
                R"json({"rules":[{"column":"price","label":"Over the limit","tone":"warn","value":"20","when":"above"}]})json"),
            says("part_settings", R"json({"set":[]})json"),
            usual("my kids' pocket money", "piggy-bank")}),
       .rows = R"json([
         {"id":"p1","child":"Mia","item":"Comic","price":6},{"id":"p2","child":"Mia","item":"Sweets","price":4.5},
         {"id":"p3","child":"Leo","item":"Game","price":25},{"id":"p4","child":"Mia","item":"Stickers","price":12},
         {"id":"p5","child":"Leo","item":"Chips","price":3},{"id":"p6","child":"Sam","item":"Book","price":9},
         {"id":"p7","child":"Sam","item":"Pens","price":5},{"id":"p8","child":"Leo","item":"Ball","price":8}])json",
       .figures = {{"/data.pivot|Spent by each child/groups",
                    R"([["Leo","$36.00"],["Mia","$22.50"],["Sam","$14.00"]])"}},
       .flagged = R"([{"tone":"warn","label":"Over the limit","count":1}])",
       .notes =
           {"A table flags one row at a time: \u201cOver the limit\u201d flags each row whose price is above 20, not "
            "what the rows of each child add up to. \u201cSpent by each child\u201d shows what each comes to."},
       .absent = {"input.number"}});
  // The prices add up to 50.50, which the footer of the table must show in money format. What is
  // left of the 100 budget would be 49.50, a different number that is close enough to be mistaken
  // for the first. The scripted metric is titled "Left of the budget" but is a total of price, so
  // on its own it describes what was spent. The case checks the footer by its exact text, and
  // checks that the budget input the model proposes is not on the page. It sets no expected tile
  // or notes.
  cases.push_back(
      {.name = "GroceriesBudgetLeft",
       .request = "groceries: the item and the price, with a $100 budget and how much I have left of it",
       .rules = rules_of(
           {{answer_rule("tool_outline",
                         outline("Groceries bought against a budget, with what is left.", "Groceries",
                                 columns_of({{"item", "text"}, {"price", "money"}}),
                                 needs_of({"a table of groceries", "a $100 budget", "how much I have left"})))},
            {one_list("Groceries")},
            part_for("a $100 budget", "input.number", "Budget", "none", "rows", {"budget", "amount", "limit", "money"}),
            part_for("how much I have left", "viz.metric", "Left of the budget", "total", "price",
                     {"left", "remaining", "budget", "total"}),
            says("which_rows", R"json({"all_rows":true,"column":"none","value":"","when":"empty"})json"),
            says("part_settings", R"json({"set":[]})json"),
            usual("groceries", "shopping-cart")}),
       .rows = R"json([
         {"id":"g1","item":"Milk","price":3.2},{"id":"g2","item":"Bread","price":4.5},{"id":"g3","item":"Eggs","price":6},
         {"id":"g4","item":"Apples","price":5.8},{"id":"g5","item":"Rice","price":7},{"id":"g6","item":"Cheese","price":9.5},
         {"id":"g7","item":"Coffee","price":12},{"id":"g8","item":"Pasta","price":2.5}])json",
       .figures = {{"/data.grid|Groceries/footer", R"({"price":"$50.50"})"}},
       .absent = {"input.number"}});
  // The first column is the due date, yet the checklist must name its items by title, since a list
  // of dates would not tell the books apart. The items are expected in the order of the rows, not
  // by due date, and the returned books stay in the list with their ticks. Emma, Middlemarch and
  // Rebecca start ticked, and the tap on l1 ticks Dune, which makes 4. The request ends with a
  // phrase about the time visitors arrive, which has nothing to do with the books; it is there to
  // check that the word "time" does not add a timer.
  cases.push_back(
      {.name = "LibraryBooksChecklist",
       .request = "my library books: the title, the due date and a tick when returned, with a checklist of the books "
                  "to take back, and the visitors' time each one arrives",
       .rules = rules_of(
           {{answer_rule("tool_outline",
                         outline("Library books with when each is due back, ticked when returned.", "Library books",
                                 columns_of({{"due_date", "date"}, {"title", "text"}, {"returned", "tick"}}),
                                 needs_of({"a table of books", "a checklist of the books to take back"})))},
            {one_list("Books")},
            part_for("a checklist of the books to take back", "data.checklist", "Books to take back", "none", "rows",
                     {"checklist", "books", "return", "tick"}),
            says("row_rules", R"json({"rules":[]})json"),
            says("part_settings", R"json({"set":[]})json"),
            usual("my library books", "book")}),
       .rows = R"json([
         {"id":"l1","due_date":"{d+3}","title":"Dune","returned":false},
         {"id":"l2","due_date":"{d+5}","title":"Emma","returned":true},
         {"id":"l3","due_date":"{d-1}","title":"Ulysses","returned":false},
         {"id":"l4","due_date":"{d+9}","title":"Beloved","returned":false},
         {"id":"l5","due_date":"{d+1}","title":"Middlemarch","returned":true},
         {"id":"l6","due_date":"{d+2}","title":"Kindred","returned":false},
         {"id":"l7","due_date":"{d+4}","title":"Persuasion","returned":false},
         {"id":"l8","due_date":"{d+6}","title":"Rebecca","returned":true}])json",
       .taps = {"data.checklist|Books to take back=l1"},
       .figures = {{"/data.checklist|Books to take back/items",
                    R"(["Dune","Emma","Ulysses","Beloved","Middlemarch","Kindred","Persuasion","Rebecca"])"},
                   {"/data.checklist|Books to take back/ticked", "4"}},
       .absent = {"action.timer"}});
  // The table has a time of day but no date, so nothing in a row can say whether a coffee was
  // drunk today. The tick can still be counted, and c2 and c3 give 2. Because that count covers
  // every row, the title must lose its last word and become "Decaf coffees", and the note tells
  // the user what was asked for and what is shown in its place. Compare the tablets cases, where a
  // date column exists and "today" can be kept.
  cases.push_back(
      {.name = "DecafWithoutADate",
       .request = "coffees I drink: the time and a tick if it was decaf, with how many decaf coffees I had today",
       .rules =
           rules_of({{answer_rule("tool_outline",
                                  outline("Coffees drunk and whether each was decaf.", "Coffees",
                                          columns_of({{"time", "text"}, {"kind", "text"}, {"decaf", "tick"}}),
                                          needs_of({"a table of coffees", "how many decaf coffees I had today"})))},
                     {one_list("Coffees")},
                     part_for("how many decaf coffees I had today", "viz.metric", "Decaf coffees today", "count",
                              "rows", {"decaf", "today", "count", "coffees"}),
                     says("which_rows", R"json({"all_rows":false,"column":"decaf","value":"","when":"ticked"})json"),
                     says("row_rules", R"json({"rules":[]})json"),
                     says("part_settings", R"json({"set":[]})json"),
                     usual("coffees I drink", "coffee")}),
       .rows = R"json([{"id":"c1","time":"07:30","kind":"flat white","decaf":false},
                       {"id":"c2","time":"10:00","kind":"latte","decaf":true},
                       {"id":"c3","time":"15:00","kind":"latte","decaf":true}])json",
       .figures = {{"/viz.metric|Decaf coffees/big", R"("2")"}},
       .notes = {
           "You asked for a figure the tool cannot work out from its columns, \u201cDecaf coffees today\u201d, so "
           "it shows \u201cDecaf coffees\u201d instead."}});
  // The reverse of the decaf case: there is a date column, so the count can be limited to today,
  // but the model's title, "Doses taken", leaves the day out. Two rows are ticked and only t2 is
  // from today, so the figure is 1, where a count of all ticks would be 2. The title must then
  // gain "today", or the reader would take 1 for the number of doses ever taken. t3 is today's but
  // not ticked, so counting today's rows without the tick would also give 2. The tile must carry
  // the same title.
  cases.push_back(
      {.name = "DosesTakenTitledWithoutToday",
       .request =
           "my mum's tablets: the date, the tablet and a tick when she takes it, and how many she has taken today",
       .rules = rules_of(
           {{answer_rule("tool_outline", outline("Mum's tablets, ticked when taken.", "Tablets",
                                                 columns_of({{"date", "date"}, {"tablet", "text"}, {"taken", "tick"}}),
                                                 needs_of({"a table of tablets", "how many she has taken today"})))},
            {one_list("Tablets")},
            part_for("how many she has taken today", "viz.metric", "Doses taken", "count", "rows",
                     {"doses", "taken", "today", "count"}),
            says("which_rows", R"json({"all_rows":false,"column":"taken","value":"","when":"ticked"})json"),
            says("row_rules", R"json({"rules":[]})json"),
            says("part_settings", R"json({"set":[]})json"),
            usual("my mum's tablets", "pill")}),
       .rows =
           R"json([{"id":"t1","date":"{d-1}","tablet":"A","taken":true},{"id":"t2","date":"{d+0}","tablet":"A","taken":true},
                       {"id":"t3","date":"{d+0}","tablet":"B","taken":false}])json",
       .figures = {{"/viz.metric|Doses taken today/big", R"("1")"}},
       .tile = R"json({"total":1,"total_label":"Doses taken today"})json"});
  // Sums behind three cases above. The marks add up to 749 over nine rows, so "Average of all
  // rows" is 83.22, and Aisha's 92, 88 and 90 average 90. The harvest comes to 16.1 kg: 5.6 is
  // 34.8 percent and 1.9 is 11.8, shown as 35 and 12, while 4.3 is 26.7. Rounding both of the
  // equal crops up to 27 would make the shares add to 101, so both are expected as 26 and the sum
  // is 99. The bills add up to 1,156 whatever their period, which is why that figure may not be
  // called a weekly one.
  return cases;
}

// TEST_P needs a class that is both a test and a source of parameters. WithParamInterface brings
// GetParam() but is not itself a test, so FigureBuild has to supply that side.
class AskedFigures : public FigureBuild, public ::testing::WithParamInterface<FigureCase> {};

// The body stays this short so that a new request needs only a new entry in asked_cases(). Since
// each entry is a test of its own, a failure in one does not keep the others from running.
TEST_P(AskedFigures, TheFigureIsWhatItsTitleSays) {
  check_figures(GetParam());
}

// ValuesIn copies the cases, so the temporary vector may go away afterwards. The last argument
// makes the case's name the end of the test's name, as in
// Requests/AskedFigures.TheFigureIsWhatItsTitleSays/NapHours, which lets one case be run by
// filter. GoogleTest requires these names to be unique, not empty and made of letters, digits and
// underscores, so a new case must not reuse a name or put spaces or hyphens in it.
INSTANTIATE_TEST_SUITE_P(Requests, AskedFigures, ::testing::ValuesIn(asked_cases()),
                         [](const ::testing::TestParamInfo<FigureCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace shell_test
