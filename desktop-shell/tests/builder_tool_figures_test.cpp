// The figures of new tools with rows in them, each built from a request
// against the stand-in playing a capable model (builder_figures_fixture.hpp).

#include "builder_figures_fixture.hpp"

namespace shell_test {
namespace {

using namespace new_tools;

// Lists requests for new tools, with the model's scripted answers, the rows to put in and the
// figures expected back, and runs them as one parameterised test in which check_figures does the
// work. A case hangs together by its strings: the opening words of the request go to usual, the
// words of a need go to part_asked, and the part's title comes back in the figure's path as kind,
// bar, title, slash and value, so a change to one needs the same change in the others. Dates are
// written relative to today in braces, so expectations hold whenever the tests run. The designated
// initialisers must keep the order of FigureCase's fields, as C++ requires.
std::vector<FigureCase> figure_cases() {
  std::vector<FigureCase> cases;
  // The birthdays are stored with their birth years, so the flag and the countdown must look at
  // the next yearly return. Ben's date is 30 years back and 5 days on: he is inside the 14 days of
  // the rule and gives the countdown its 5. Cleo, 40 days off, is outside the rule but is the one
  // entry in the calendar month that month_of names. Ben falls 35 days before her, more than the
  // longest month, so the two cannot share that month and the count stays 1. Dan's day passed 40
  // days ago and must not be flagged.
  cases.push_back(
      {.name = "Birthdays",
       .request = "Birthdays of my family and friends: the name and the birthday, with a calendar of the birthdays, "
                  "a countdown to the next one, and the birthdays in the next two weeks flagged",
       .rules = rules_of(
           {{answer_rule("tool_outline",
                         outline("Birthdays of family and friends, with the ones coming up.", "Birthdays",
                                 columns_of({{"name", "text"}, {"birthday", "date"}}),
                                 needs_of({"a table of people with their birthdays", "a calendar of the birthdays",
                                           "a countdown to the next birthday"})))},
            {one_list("People")},
            part_asked("a calendar of the birthdays", "data.calendar", "Birthday calendar", "rows"),
            part_asked("a countdown to the next birthday", "input.countdown", "Next birthday", "rows"),
            says("row_rules",
                 R"json({"rules":[{"column":"birthday","label":"Coming up","tone":"warn","value":"14","when":"soon"}]})json"),
            says("part_settings", R"json({"set":[]})json"),
            usual("Birthdays of my family", "cake")}),
       .rows = R"json([{"id":"r1","name":"Ben","birthday":"{d+5-30y}"},
                       {"id":"r2","name":"Cleo","birthday":"{d+40-25y}"},
                       {"id":"r3","name":"Dan","birthday":"{d-40-33y}"}])json",
       .figures = {{"/data.grid|People/flagged", R"(["Coming up"])"},
                   {"/data.calendar|Birthday calendar/count", R"("1 {shown:40}")"},
                   {"/input.countdown|Next birthday/days", "5"},
                   {"/input.countdown|Next birthday/label", R"("Ben")"}},
       .flagged = R"([{"tone":"warn","label":"Coming up","count":1}])",
       .month_of = "{d+40}"});
  // A renewal date is a yearly day too, even when the stored one is last year's. Films was stored
  // a year ago and comes round in 10 days, and Paper carries a coming date 20 days off, so both
  // fall within the rule's 30 days; Gym comes round in 100 days and stays unflagged. Reading the
  // dates as single days would lose Films and leave a count of 1 instead of 2. The footer adds the
  // price of all three rows, flagged or not: 15 + 40 + 12.5 = 67.50.
  cases.push_back(
      {.name = "Renewals",
       .request = "My subscriptions: the name, the price and the renewal date, with the renewals in the next 30 days "
                  "flagged",
       .rules = rules_of(
           {{answer_rule("tool_outline",
                         outline("Subscriptions with their renewal dates.", "Subscriptions",
                                 columns_of({{"name", "text"}, {"price", "money"}, {"renewal_date", "date"}}),
                                 needs_of({"a table of subscriptions"})))},
            {one_list("Subscriptions")},
            says("row_rules",
                 R"json({"rules":[{"column":"renewal_date","label":"Renews soon","tone":"warn","value":"30","when":"soon"}]})json"),
            usual("My subscriptions", "repeat")}),
       .rows = R"json([{"id":"r1","name":"Films","price":15,"renewal_date":"{d+10-1y}"},
                       {"id":"r2","name":"Gym","price":40,"renewal_date":"{d+100-1y}"},
                       {"id":"r3","name":"Paper","price":12.5,"renewal_date":"{d+20}"}])json",
       .figures = {{"/data.grid|Subscriptions/flagged", R"(["Renews soon","Renews soon"])"},
                   {"/data.grid|Subscriptions/footer", R"({"price":"$67.50"})"}},
       .flagged = R"([{"tone":"warn","label":"Renews soon","count":2}])"});
  // The list named for its own date column: the anniversary stays a date.
  cases.push_back(
      {.name = "AnniversariesAndGifts",
       .request = "Anniversaries: who and the day, with a countdown to the next one, and flag the ones in the next "
                  "three weeks so I know when to buy a gift",
       .rules = rules_of(
           {{answer_rule("tool_outline",
                         outline("Anniversaries with a reminder of when to buy a gift.", "Anniversaries",
                                 columns_of({{"who", "text"}, {"anniversary", "date"}, {"gift_idea", "text"}}),
                                 needs_of({"a table of anniversaries", "a countdown to the next anniversary"})))},
            {one_list("Anniversaries")},
            part_asked("a countdown to the next anniversary", "input.countdown", "Next anniversary", "rows"),
            says("row_rules",
                 R"json({"rules":[{"column":"anniversary","label":"Buy a gift","tone":"warn","value":"21","when":"soon"}]})json"),
            says("part_settings", R"json({"set":[]})json"),
            usual("Anniversaries: who and the day", "gift")}),
       .rows = R"json([{"id":"r1","who":"Mum and Dad","anniversary":"{d+10-35y}","gift_idea":"flowers"},
                       {"id":"r2","who":"Us","anniversary":"{d+60-5y}","gift_idea":"a trip"},
                       {"id":"r3","who":"Sam and Jo","anniversary":"{d-3-2y}","gift_idea":""}])json",
       .figures = {{"/data.grid|Anniversaries/flagged", R"(["Buy a gift"])"},
                   {"/input.countdown|Next anniversary/days", "10"},
                   {"/input.countdown|Next anniversary/label", R"("Mum and Dad")"}},
       .flagged = R"([{"tone":"warn","label":"Buy a gift","count":1}])"});
  // A list of birthdays whose date column has a plain name: its rows are
  // yearly days all the same.
  cases.push_back(
      {.name = "BirthdaysByTheirDate",
       .request = "Birthdays of my family: the name and the date, with a calendar and a countdown, and the birthdays "
                  "in the next two weeks flagged",
       .rules = rules_of(
           {{answer_rule("tool_outline",
                         outline("Birthdays of family.", "Birthdays", columns_of({{"name", "text"}, {"date", "date"}}),
                                 needs_of({"a table of birthdays", "a calendar of the birthdays",
                                           "a countdown to the birthdays"})))},
            {one_list("Birthdays")},
            part_asked("a calendar of the birthdays", "data.calendar", "Birthday calendar", "rows"),
            part_asked("a countdown to the birthdays", "input.countdown", "Birthday countdown", "rows"),
            says(
                "row_rules",
                R"json({"rules":[{"column":"date","label":"Coming up","tone":"warn","value":"14","when":"soon"}]})json"),
            says("part_settings", R"json({"set":[]})json"),
            usual("Birthdays of my family", "cake")}),
       .rows = R"json([{"id":"r1","name":"Ben","date":"{d+5-30y}"},{"id":"r2","name":"Cleo","date":"{d+40-25y}"}])json",
       .figures = {{"/data.grid|Birthdays/flagged", R"(["Coming up"])"},
                   {"/data.calendar|Birthday calendar/count", R"("1 {shown:40}")"},
                   {"/input.countdown|Birthday countdown/days", "5"},
                   {"/input.countdown|Birthday countdown/label", R"("Ben")"}},
       .flagged = R"([{"tone":"warn","label":"Coming up","count":1}])",
       .month_of = "{d+40}"});
  // A rule on a worked-out count of days: the tile counts what the table
  // flags today, not what was stored on the day the rows were saved.
  cases.push_back(
      {.name = "DaysUntilEachBirthday",
       .request = "Birthdays: the name, the date of birth and the days until each birthday, and flag the ones less "
                  "than two weeks away",
       .rules = rules_of(
           {{answer_rule("tool_outline",
                         outline("Birthdays with the days until each.", "Birthdays",
                                 columns_of({{"name", "text"}, {"date_of_birth", "date"},
                                             {"days_until_birthday", "worked out"}}),
                                 needs_of({"a table of people with the days until each birthday"})))},
            {one_list("People")},
            says("worked_out_column",
                 R"json({"a":"date_of_birth","b":"none","op":"days_until_yearly","then":[],"with_number":0,"steps":[]})json"),
            says("row_rules",
                 R"json({"rules":[{"column":"days_until_birthday","label":"Soon","tone":"warn","value":"14","when":"below"}]})json"),
            says("part_settings", R"json({"set":[]})json"),
            usual("Birthdays: the name", "cake")}),
       .rows = R"json([{"id":"r1","name":"Ben","date_of_birth":"{d+5-30y}","days_until_birthday":300},
                       {"id":"r2","name":"Cleo","date_of_birth":"{d+40-25y}","days_until_birthday":2},
                       {"id":"r3","name":"Dan","date_of_birth":"{d+10-33y}"}])json",
       .figures = {{"/data.grid|People/flagged", R"(["Soon","Soon"])"}},
       .flagged = R"([{"tone":"warn","label":"Soon","count":2}])"});
  // Counting by the day means that a tap goes to today's row and leaves earlier days alone.
  // Yesterday's row holds 3, and two taps make a second row with 2, so the counter reads 2 while
  // the footer reads 3 + 2 = 5 and the chart has a bar for each of the two days. A counter that
  // kept one running total would read 5 over a single row. The daily setting comes from the
  // part_settings answer tied to the words of the tap counter; the general answer after it, which
  // sets nothing, serves the other questions of that schema.
  cases.push_back(
      {.name = "CoffeesEachDay",
       .request = "Count how many coffees I drink each day",
       .rules = rules_of(
           {{answer_rule("tool_outline",
                         outline("Coffees drunk, counted each day.", "Coffee count",
                                 columns_of({{"date", "date"}, {"coffees", "number"}}),
                                 needs_of({"a tap counter for each coffee", "a chart of the coffees by day"})))},
            {one_list("Days")},
            part_asked("a tap counter for each coffee", "input.tap_counter", "Tap for a coffee", "rows"),
            part_asked("a chart of the coffees by day", "viz.bar", "Coffees by day", "coffees"),
            says("part_settings", R"json({"set":[{"because":"each day","option":"daily","value":"yes"}]})json",
                 "PART: tap counter"),
            says("part_settings", R"json({"set":[]})json"),
            usual("Count how many coffees", "coffee")}),
       .rows = R"json([{"id":"r1","date":"{d-1}","coffees":3}])json",
       .taps = {"input.tap_counter|Tap for a coffee=Coffees", "input.tap_counter|Tap for a coffee=Coffees"},
       .figures = {{"/input.tap_counter|Tap for a coffee/counters", R"([["Coffees",2]])"},
                   {"/data.grid|Days/rows", "2"},
                   {"/data.grid|Days/footer/coffees", R"("5")"},
                   {"/viz.bar|Coffees by day/bars", R"([["{dm:-1}",3],["{dm:0}",2]])"}}});
  // A counter over a list with no column to keep its counts in: the list
  // gets one, named for what is counted, and a date column when the counts
  // are by the day.
  cases.push_back(
      {.name = "CoffeesWithoutACountColumn",
       .request = "Count how many coffees I drink each day",
       .rules =
           rules_of({{answer_rule("tool_outline", outline("Coffees drunk, counted each day.", "Coffee count",
                                                          columns_of({{"date", "date"}, {"note", "text"}}),
                                                          needs_of({"a tap counter for each coffee"})))},
                     {one_list("Days")},
                     part_asked("a tap counter for each coffee", "input.tap_counter", "Tap for a coffee", "rows"),
                     says("part_settings", R"json({"set":[{"because":"each day","option":"daily","value":"yes"}]})json",
                          "PART: tap counter"),
                     usual("Count how many coffees", "coffee")}),
       .rows = R"json([{"id":"r1","date":"{d-1}","note":"","coffees":3}])json",
       .taps = {"input.tap_counter|Tap for a coffee=Coffees", "input.tap_counter|Tap for a coffee=Coffees"},
       .figures = {{"/input.tap_counter|Tap for a coffee/counters", R"([["Coffees",2]])"},
                   {"/data.grid|Days/columns", R"(["date","note","coffees"])"},
                   {"/data.grid|Days/rows", "2"},
                   {"/data.grid|Days/footer/coffees", R"("5")"}},
       .note = "Added a “coffees” column to “Days”, so that “Tap for a coffee” keeps its counts there."});
  // The reverse of the case above: the list has a number column for the counts but no date to tell
  // the days apart. The scripted settings answer sets nothing, so the daily counting has to come
  // about without it. The date column is added after the outline's own columns, and the note tells
  // the user why. The row saved with no date keeps its 4 glasses and is not taken for today's: two
  // taps open a second row, the counter reads 2, and the footer gives 4 + 2 = 6.
  cases.push_back(
      {.name = "GlassesEachDayWithoutADate",
       .request = "Tap for each glass of water I drink, counted each day",
       .rules = rules_of({{answer_rule("tool_outline", outline("Glasses of water, counted each day.", "Water",
                                                               columns_of({{"note", "text"}, {"glasses", "number"}}),
                                                               needs_of({"a tap counter for each glass"})))},
                          {one_list("Water")},
                          part_asked("a tap counter for each glass", "input.tap_counter", "Glasses today", "rows"),
                          says("part_settings", R"json({"set":[]})json"),
                          usual("Tap for each glass", "glass-water")}),
       .rows = R"json([{"id":"r1","note":"before the dates","glasses":4}])json",
       .taps = {"input.tap_counter|Glasses today=Glasses", "input.tap_counter|Glasses today=Glasses"},
       .figures = {{"/input.tap_counter|Glasses today/counters", R"([["Glasses",2]])"},
                   {"/data.grid|Water/columns", R"(["note","glasses","date"])"},
                   {"/data.grid|Water/rows", "2"},
                   {"/data.grid|Water/footer/glasses", R"("6")"}},
       .note = "Added a “date” column to “Water”, so that “Glasses today” keeps each day's count in a row of its "
               "own."});
  // One need is answered here with a module, a group of pieces, instead of a single part. The
  // fitted_group answer keeps all three pieces and titles them, and the taps and figures find the
  // pieces by those titles, which is why the table is looked up as “Daily counts” and not by its
  // list's name, “Days”. Three taps today leave the 7 cars of two days ago as they were and make a
  // second row with 3. The day between has no row, and the chart shows no bar for it.
  cases.push_back(
      {.name = "CarsTalliedByDay",
       .request = "A tally of the cars that pass my house, counted by day",
       .rules = rules_of(
           {{answer_rule("tool_outline", outline("Cars passing, tallied by day.", "Car tally",
                                                 columns_of({{"date", "date"}, {"cars", "number"}}),
                                                 needs_of({"a tally by day of the cars"})))},
            {one_list("Days")},
            part_asked("a tally by day of the cars", "module.tally_by_day", "Tally by day", "rows"),
            says(
                "fitted_group",
                R"json({"pieces":[{"keep":true,"title":"Tap to count"},{"keep":true,"title":"Count by day"},{"keep":true,"title":"Daily counts"}]})json"),
            says("part_settings", R"json({"set":[]})json"),
            usual("A tally of the cars", "car")}),
       .rows = R"json([{"id":"r1","date":"{d-2}","cars":7}])json",
       .taps = {"input.tap_counter|Tap to count=Cars", "input.tap_counter|Tap to count=Cars",
                "input.tap_counter|Tap to count=Cars"},
       .figures = {{"/input.tap_counter|Tap to count/counters", R"([["Cars",3]])"},
                   {"/data.grid|Daily counts/rows", "2"},
                   {"/viz.bar|Count by day/bars", R"([["{dm:-2}",7],["{dm:0}",3]])"}}});
  // With a text column for the kind and no date, the counter keeps one running count for each kind
  // instead of one for each day. The tap on Robin raises its row from 2 to 3. No row holds Wren,
  // so that tap adds one starting at 1, which brings the table to three rows, and Sparrow keeps
  // its 1. The chart must agree with the counter pair by pair, since both read the same list; a
  // tap that always added a row would give four rows.
  cases.push_back(
      {.name = "BirdsByKind",
       .request = "Birds I see at the feeder: tap to count each kind, and a chart of the count by kind",
       .rules = rules_of(
           {{answer_rule("tool_outline",
                         outline("Birds seen at the feeder, counted by kind.", "Bird tally",
                                 columns_of({{"kind", "text"}, {"count", "number"}}),
                                 needs_of({"a tap counter for each kind of bird", "a bar chart of the count by kind"})))},
            {one_list("Birds")},
            part_asked("a tap counter for each kind of bird", "input.tap_counter", "Birds seen", "rows"),
            part_asked("a bar chart of the count by kind", "viz.bar", "Birds by kind", "count"),
            says("part_settings", R"json({"set":[]})json"),
            usual("Birds I see", "bird")}),
       .rows = R"json([{"id":"r1","kind":"Robin","count":2},{"id":"r2","kind":"Sparrow","count":1}])json",
       .taps = {"input.tap_counter|Birds seen=Robin", "input.tap_counter|Birds seen=Wren"},
       .figures = {{"/input.tap_counter|Birds seen/counters", R"([["Robin",3],["Sparrow",1],["Wren",1]])"},
                   {"/data.grid|Birds/rows", "3"},
                   {"/viz.bar|Birds by kind/bars", R"([["Robin",3],["Sparrow",1],["Wren",1]])"}}});
  // The period in a chart's title limits what the chart draws but not what the table adds up. The
  // run of 45 days ago lies outside the 30 days, so the points are 8 and 5, the older run first,
  // while the footer still gives 12 + 8 + 5 = 25. The rows sit well away from the edge of the
  // period, so the case does not settle whether the thirtieth day itself counts. The empty
  // row_rules answer means that the period is not turned into a flag on the rows.
  cases.push_back(
      {.name = "RunsOverTheLast30Days",
       .request = "My runs: the date and the kilometres, with a chart of the kilometres over the last 30 days",
       .rules = rules_of(
           {{answer_rule("tool_outline",
                         outline("Runs with the distance over the last 30 days.", "Runs",
                                 columns_of({{"date", "date"}, {"kilometres", "number"}}),
                                 needs_of({"a table of runs", "a line chart of the kilometres over the last 30 days"})))},
            {one_list("Runs")},
            part_asked("a line chart of the kilometres over the last 30 days", "viz.line",
                     "Kilometres over the last 30 days", "kilometres"),
            says("row_rules", R"json({"rules":[]})json"),
            says("part_settings", R"json({"set":[]})json"),
            usual("My runs", "footprints")}),
       .rows = R"json([{"id":"r1","date":"{d-45}","kilometres":12},{"id":"r2","date":"{d-10}","kilometres":8},
                       {"id":"r3","date":"{d-3}","kilometres":5}])json",
       .figures = {{"/viz.line|Kilometres over the last 30 days/points", "[8,5]"},
                   {"/data.grid|Runs/footer/kilometres", R"("25")"}}});
  // The period named in the words the chart was made for, not in the title
  // the model gave it: the title gets the period, and the chart keeps to it.
  cases.push_back(
      {.name = "RunsOverTheLast30DaysByTheirWords",
       .request = "My runs: the date and the kilometres, with a chart of the kilometres over the last 30 days",
       .rules = rules_of(
           {{answer_rule("tool_outline", outline("Runs with the distance over the last 30 days.", "Runs",
                                                 columns_of({{"date", "date"}, {"kilometres", "number"}}),
                                                 needs_of({"a table of runs",
                                                           "a line chart of the kilometres over the last 30 days"})))},
            {one_list("Runs")},
            part_asked("a line chart of the kilometres over the last 30 days", "viz.line", "Kilometres run",
                       "kilometres"),
            says("row_rules", R"json({"rules":[]})json"),
            says("part_settings", R"json({"set":[]})json"),
            usual("My runs", "footprints")}),
       .rows = R"json([{"id":"r1","date":"{d-45}","kilometres":12},{"id":"r2","date":"{d-10}","kilometres":8},
                       {"id":"r3","date":"{d-3}","kilometres":5}])json",
       .figures = {{"/viz.line|Kilometres run over the last 30 days/points", "[8,5]"}}});
  // A period and a grouping work together here: the rows of this month are picked first and then
  // added up by category. Food comes to 10 + 20 = 30; with last month's row let in it would be 60.
  // Fuel was bought last month alone, so it gets no bar at all, not a bar of zero. The table's
  // footer ignores the period: 10 + 20 + 30 + 50 = 110. The dates are given by the month because a
  // fixed number of days back could land in either month, depending on the day the test runs.
  cases.push_back(
      {.name = "SpendingThisMonth",
       .request = "My spending: the date, the shop, the category and the amount, with a chart of spending by category "
                  "this month",
       .rules = rules_of(
           {{answer_rule("tool_outline",
                         outline("Spending with a chart by category for this month.", "Spending",
                                 columns_of({{"date", "date"}, {"shop", "text"}, {"category", "text"}, {"amount", "money"}}),
                                 needs_of({"a table of spending", "a bar chart of spending by category this month"})))},
            {one_list("Spending")},
            part_asked("a bar chart of spending by category this month", "viz.bar", "Spending by category this month",
                     "amount"),
            says("part_settings", R"json({"set":[]})json"),
            usual("My spending", "wallet")}),
       .rows = R"json([{"id":"r1","date":"{m0}","shop":"Grocer","category":"Food","amount":10},
                       {"id":"r2","date":"{d+0}","shop":"Baker","category":"Food","amount":20},
                       {"id":"r3","date":"{m-1}","shop":"Grocer","category":"Food","amount":30},
                       {"id":"r4","date":"{m-1}","shop":"Garage","category":"Fuel","amount":50}])json",
       .figures = {{"/viz.bar|Spending by category this month/bars", R"([["Food",30]])"},
                   {"/data.grid|Spending/footer/amount", R"("$110.00")"}}});
  // The tool starts as a plain table with no date, and the change then asks for a chart that
  // cannot work without one. The words in the tool_changes answer are the very words part_asked is
  // given, so the two must be edited together. The date column goes after the outline's columns,
  // and the rows here carry a date that the first outline did not know. Emma and Dubliners share
  // this month, 400 + 200 = 600, and Ulysses puts 500 in the month before. The note has to ask for
  // the dates, since rows written before the change have none.
  cases.push_back(
      {.name = "PagesPerMonthByChange",
       .request = "Books I read: the title, the author and the pages",
       .rules = rules_of(
           {{answer_rule("tool_outline",
                         outline("Books read.", "Reading",
                                 columns_of({{"title", "text"}, {"author", "text"}, {"pages", "number"}}),
                                 needs_of({"a table of books"})))},
            {one_list("Books")},
            says("tool_changes",
                 R"json({"changes":[{"change":"add_part","list":"none","part":"none","words":"a chart of pages per month"}]})json"),
            part_asked("a chart of pages per month", "viz.bar", "Pages per month", "pages"),
            says("part_settings", R"json({"set":[]})json"),
            usual("Books I read", "book")}),
       .change = "show a chart of pages per month",
       .rows = R"json([{"id":"r1","title":"Emma","author":"Austen","pages":400,"date":"{d+0}"},
                       {"id":"r2","title":"Dubliners","author":"Joyce","pages":200,"date":"{m0}"},
                       {"id":"r3","title":"Ulysses","author":"Joyce","pages":500,"date":"{m-1}"}])json",
       .figures = {{"/viz.bar|Pages per month/bars", R"([["{mon:0}",600],["{mon:-1}",500]])"},
                   {"/data.grid|Books/columns", R"(["title","author","pages","date"])"}},
       .note = "Added a “date” column to “Books”, so that “Pages per month” can put each row in its month. Fill in "
               "the date of each row to see it there."});
  // A chart per month of a list that has a date: by the month of that date.
  cases.push_back(
      {.name = "PagesPerMonth",
       .request = "Books I read: the title, the day I finished it and the pages, with a chart of pages per month",
       .rules =
           rules_of({{answer_rule("tool_outline",
                                  outline("Books read.", "Reading",
                                          columns_of({{"title", "text"}, {"finished", "date"}, {"pages", "number"}}),
                                          needs_of({"a table of books", "a chart of pages per month"})))},
                     {one_list("Books")},
                     part_asked("a chart of pages per month", "viz.bar", "Pages per month", "pages"),
                     says("part_settings", R"json({"set":[]})json"),
                     usual("Books I read", "book")}),
       .rows = R"json([{"id":"r1","title":"Emma","finished":"{d+0}","pages":400},
                       {"id":"r2","title":"Dubliners","finished":"{m0}","pages":200},
                       {"id":"r3","title":"Ulysses","finished":"{m-1}","pages":500}])json",
       .figures = {{"/viz.bar|Pages per month/bars", R"([["{mon:0}",600],["{mon:-1}",500]])"}}});
  // A chart added by words that name a period its title leaves out.
  cases.push_back(
      {.name = "SpendingThisWeekByChange",
       .request = "My spending: the date, the shop and the amount",
       .rules = rules_of(
           {{answer_rule("tool_outline", outline("Spending.", "Spending",
                                                 columns_of({{"date", "date"}, {"shop", "text"}, {"amount", "money"}}),
                                                 needs_of({"a table of spending"})))},
            {one_list("Spending")},
            says(
                "tool_changes",
                R"json({"changes":[{"change":"add_part","list":"none","part":"none","words":"a bar chart of spending by shop this week"}]})json"),
            part_asked("a bar chart of spending by shop this week", "viz.bar", "Spending by shop", "amount"),
            says("part_settings", R"json({"set":[]})json"),
            usual("My spending", "wallet")}),
       .change = "add a bar chart of spending by shop this week",
       .rows = R"json([{"id":"r1","date":"{d+0}","shop":"Baker","amount":20},
                       {"id":"r2","date":"{d-30}","shop":"Baker","amount":30},
                       {"id":"r3","date":"{d-40}","shop":"Grocer","amount":5}])json",
       .figures = {{"/viz.bar|Spending by shop this week/bars", R"([["Baker",20]])"},
                   {"/data.grid|Spending/footer/amount", R"("$55.00")"}}});
  // The worked-out column takes two moves, in order: the cost divided by the kilometres, then the
  // step that multiplies by 100. For the first fill that is 78 / 500 = 0.156, then 15.6 per 100
  // km; without the step the column would show the cost of one kilometre. The footer adds amounts
  // and leaves rates out: 40 + 45 litres, 500 + 600 kilometres and 78 + 87.75 of cost have totals,
  // but adding up two prices per litre or two costs per 100 km would mean nothing, though the
  // price is a money column like the cost.
  cases.push_back(
      {.name = "FuelFills",
       .request = "Fuel fills: the date, the litres, the kilometres, the price per litre, the cost, and the cost per "
                  "100 km of each fill",
       .rules = rules_of(
           {{answer_rule("tool_outline",
                         outline("Fuel fills with the cost per 100 km.", "Fuel",
                                 columns_of({{"date", "date"}, {"litres", "number"}, {"kilometres", "number"},
                                             {"price_per_litre", "money"}, {"cost", "money"},
                                             {"cost_per_100_km", "worked out"}}),
                                 needs_of({"a table of fills"})))},
            {one_list("Fills")},
            says("worked_out_column",
                 R"json({"a":"cost","b":"kilometres","op":"divide","then":[],"with_number":0,"steps":[{"do":"multiply","by":"a fixed number","number":100}]})json"),
            usual("Fuel fills", "fuel")}),
       .rows = R"json([{"id":"r1","date":"{d-20}","litres":40,"kilometres":500,"price_per_litre":1.95,"cost":78},
                       {"id":"r2","date":"{d-5}","litres":45,"kilometres":600,"price_per_litre":1.95,"cost":87.75}])json",
       .figures = {{"/data.grid|Fills/footer", R"({"litres":"85","kilometres":"1100","cost":"$165.75"})"}}});
  // Mood and hours slept are both number columns in the outline, yet just one of them may have a
  // total. The hours add up to 7.5 + 6 = 13.5, while a mood on a scale from 1 to 10 is a score,
  // and a sum of 13 would say nothing. The expected footer is the whole object, not one entry of
  // it, so it also states that mood has no total. No chart or counter is asked for, so the script
  // needs no part_choice answer beyond what usual brings.
  cases.push_back(
      {.name = "MoodEachDay",
       .request = "My mood each day: the date, my mood from 1 to 10, how many hours I slept and a note",
       .rules = rules_of(
           {{answer_rule(
                "tool_outline",
                outline("Mood and sleep each day.", "Mood",
                        columns_of({{"date", "date"}, {"mood", "number"}, {"hours_slept", "number"}, {"note", "text"}}),
                        needs_of({"a table of days"})))},
            {one_list("Days")},
            usual("My mood each day", "calendar-days")}),
       .rows = R"json([{"id":"r1","date":"{d-1}","mood":7,"hours_slept":7.5,"note":"ok"},
                       {"id":"r2","date":"{d+0}","mood":6,"hours_slept":6,"note":""}])json",
       .figures = {{"/data.grid|Days/footer", R"({"hours_slept":"13.5"})"}}});
  // The same rule for a score, this time beside a money column: the stars are numbers but get no
  // total, so 4 + 5 = 9 must not appear, while the tickets add up to 14 + 12.5 = 26.50. The footer
  // writes money with its sign and two decimals even though the rows hold a bare 14 and 12.5, so
  // the expected text is a formatted string and not a number.
  cases.push_back(
      {.name = "FilmRatings",
       .request = "Films I have watched: the title, the date, my star rating and what the ticket cost",
       .rules = rules_of({{answer_rule("tool_outline",
                                       outline("Films watched with a rating.", "Films",
                                               columns_of({{"title", "text"}, {"date", "date"}, {"rating", "number"},
                                                           {"ticket", "money"}}),
                                               needs_of({"a table of films"})))},
                          {one_list("Films")},
                          usual("Films I have watched", "film")}),
       .rows = R"json([{"id":"r1","title":"Heat","date":"{d-9}","rating":4,"ticket":14},
                       {"id":"r2","title":"Alien","date":"{d-2}","rating":5,"ticket":12.5}])json",
       .figures = {{"/data.grid|Films/footer", R"({"ticket":"$26.50"})"}}});
  // A due date is a single day, not one that returns each year like a birthday: read as yearly,
  // Alien's date of two days ago would lie almost a year ahead and could never be past due. The
  // rule looks at the date column itself, not at the worked-out days, and flags that one book; the
  // books due in 5 and 10 days stay plain. The footer is expected to be empty because the days
  // left on separate books, though they are numbers, do not add up to anything.
  cases.push_back(
      {.name = "DaysLeftOnLibraryBooks",
       .request = "Library books I have out: the title, the date it is due back, and the days left on each, and mark "
                  "the ones past due in red",
       .rules = rules_of(
           {{answer_rule("tool_outline",
                         outline("Library books on loan with the days left on each.", "Library books",
                                 columns_of({{"title", "text"}, {"due_back", "date"}, {"days_left", "worked out"}}),
                                 needs_of({"a table of books with the days left on each"})))},
            {one_list("Books")},
            says("worked_out_column",
                 R"json({"a":"due_back","b":"today","op":"days_between","then":[],"with_number":0,"steps":[]})json"),
            says("row_rules",
                 R"json({"rules":[{"column":"due_back","label":"Overdue","tone":"bad","value":"","when":"past"}]})json"),
            usual("Library books", "book")}),
       .rows = R"json([{"id":"r1","title":"Emma","due_back":"{d+5}"},{"id":"r2","title":"Heat","due_back":"{d+10}"},
                       {"id":"r3","title":"Alien","due_back":"{d-2}"}])json",
       .figures = {{"/data.grid|Books/footer", "{}"}, {"/data.grid|Books/flagged", R"(["Overdue"])"}},
       .flagged = R"([{"tone":"bad","label":"Overdue","count":1}])"});
  // The word “day” in a request must not by itself bring in a grid of days to tick. Here the day
  // is a weekday's name and the time is plain text, both of them facts about a class, and nothing
  // is to be ticked off. The case therefore names the tick grid as a part the tool must not have,
  // and checks that the table still holds its two classes. Neither column is a date, so no
  // question about row rules is scripted.
  cases.push_back(
      {.name = "ClassTimetable",
       .request = "My class timetable: the subject, the day and the time of each class",
       .rules = rules_of({{answer_rule("tool_outline",
                                       outline("Classes with their day and time.", "Timetable",
                                               columns_of({{"subject", "text"}, {"day", "text"}, {"time", "text"}}),
                                               needs_of({"a table of classes"})))},
                          {one_list("Classes")},
                          usual("My class timetable", "calendar")}),
       .rows = R"json([{"id":"r1","subject":"Maths","day":"Monday","time":"9:00"},
                       {"id":"r2","subject":"Art","day":"Friday","time":"13:00"}])json",
       .figures = {{"/data.grid|Classes/rows", "2"}},
       .absent = {"input.tick_grid"}});
  // A harder form of the same rule, since this request speaks of days, of a week and of ticking
  // off. The ticking belongs to the job: the outline has a tick column named done, so one tick in
  // the chore's own row is enough, and a grid of seven days beside it would keep a second record
  // of the same thing. The grid is named as absent, and the table keeps its one chore. The habits
  // in the next case are where the grid does belong.
  cases.push_back(
      {.name = "ChoreRota",
       .request = "A chore list for the house: the job, who does it and on which day, ticked off when done, as a "
                  "weekly rota",
       .rules = rules_of({{answer_rule("tool_outline",
                                       outline("Chores with who does each and when.", "Chores",
                                               columns_of({{"job", "text"}, {"who", "text"}, {"day", "text"},
                                                           {"done", "tick"}}),
                                               needs_of({"a table of chores"})))},
                          {one_list("Chores")},
                          usual("A chore list", "list-checks")}),
       .rows = R"json([{"id":"r1","job":"Bins","who":"Sam","day":"Tuesday","done":false}])json",
       .figures = {{"/data.grid|Chores/rows", "1"}},
       .absent = {"input.tick_grid"}});
  // The counterpart of the two cases before it: one of the outline's needs asks for a tracker to
  // tick each day, so the grid must be there. Its rows are the habits, named from the first text
  // column and not from the reasons in the second, and its columns are the seven days of a week.
  // Three habits over seven days make 21 boxes, and as the case ticks none of them the summary
  // reads 0 of 21 with 21 to go. Adding a row here moves both numbers by 7.
  cases.push_back(
      {.name = "HabitsTickedEachDay",
       .request = "Habits I want to keep, ticked off each day of the week: the habit and why",
       .rules = rules_of(
           {{answer_rule("tool_outline", outline("Habits with a tick for each day.", "Habits",
                                                 columns_of({{"habit", "text"}, {"why", "text"}}),
                                                 needs_of({"a table of habits", "a habit tracker to tick each day"})))},
            {one_list("Habits")},
            part_asked("a habit tracker to tick each day", "input.tick_grid", "Habit week", "rows"),
            says("part_settings", R"json({"set":[]})json"),
            usual("Habits I want to keep", "list-checks")}),
       .rows = R"json([{"id":"r1","habit":"Walk","why":"health"},{"id":"r2","habit":"Read","why":"calm"},
                       {"id":"r3","habit":"Stretch","why":"back"}])json",
       .figures = {{"/input.tick_grid|Habit week/rows", R"(["Walk","Read","Stretch"])"},
                   {"/input.tick_grid|Habit week/cols", "7"},
                   {"/input.tick_grid|Habit week/count", R"("0 of 21 ticked, 21 to go.")"}}});
  // The list goes out by value, and ValuesIn keeps its own copy of the cases for the tests to draw
  // on, so nothing may depend on the address of an entry in this vector.
  return cases;
}

// The parameter comes in through WithParamInterface and not through TestWithParam, because
// FigureBuild already brings GoogleTest's Test class with it; TestWithParam would add a second
// Test base and make its members ambiguous.
class ToolFigures : public FigureBuild, public ::testing::WithParamInterface<FigureCase> {};

// GoogleTest makes a fresh fixture object for each case, so members set while one tool is built do
// not carry over to the next. The body holds no expectations of its own: what a case asserts is
// decided by the fields it fills in, and a new kind of check belongs in check_figures, where all
// the cases share it.
TEST_P(ToolFigures, EachPartWorksOutWhatItsWordsSay) {
  check_figures(GetParam());
}

// The last argument names each test after its case instead of its index, so a failure tells which
// request went wrong and one case can be picked with a filter, as in
// Requests/ToolFigures.EachPartWorksOutWhatItsWordsSay/FuelFills. GoogleTest accepts letters,
// digits and underscores in such a name and refuses duplicates, so a new case needs a name that is
// unique and has no spaces or hyphens.
INSTANTIATE_TEST_SUITE_P(Requests, ToolFigures, ::testing::ValuesIn(figure_cases()),
                         [](const ::testing::TestParamInfo<FigureCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace shell_test
