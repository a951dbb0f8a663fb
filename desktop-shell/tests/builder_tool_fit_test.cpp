// Tools that fit the words: new tools built through the command
// compile_app_blueprint_patch against the stand-in model server, each with a
// script of the answers a capable model gives, keyed by each question's
// schema name. Every tool is checked for its pages, lists, columns, parts,
// figures and settings, and for holding nothing another tool would: no data
// key, figure or part that its own parts do not read. The same requests
// against a server that answers {} to every question get the rule's tool
// with the note that the model's answer could not be used.

#include <algorithm>
#include <string>
#include <vector>

#include "builder_new_tools_fixture.hpp"
#include "quorvel/builder/phrases/user_notes.hpp"

namespace shell_test {
namespace {

namespace builder = quorvel::builder;
using namespace new_tools;

// A setting of one part: the JSON at `pointer` in the part; null when the
// part has no such setting.
struct PartSetting {
  // Kind and title are joined because a title alone may not be unique: BeeHives has both a metric
  // and a grid titled "Inspections". The text must equal the built title exactly, since the lookup
  // compares whole strings.
  std::string part;  // "kind|title"
  // The path starts at the part itself, not at its props, so a pointer to a filter is written
  // "/props/where".
  std::string pointer;
  // This is JSON text, parsed before it is compared, so a string keeps its own quotes:
  // "price_per_kilo" has to be written with the quote marks inside the raw literal, while null is
  // written bare.
  std::string value;
};

// One request with the answers scripted for it and the tool expected from them. The fields are
// filled by position in fit_cases(), so a new field or a changed order has to be carried through
// each case there.
struct FitCase {
  // Becomes the last piece of the test's name, so it has to be unique among the cases and made of
  // characters GoogleTest accepts there, which rules out spaces and dashes.
  const char* name;
  const char* request;
  // The answers for the scripted server. A chat question that matches none of them fails the first
  // test, so when a change makes the builder ask something new, the cases it touches need one more
  // rule.
  std::vector<std::string> rules;
  std::size_t pages;                  // pages of the tool (0: none)
  // Compared as a whole with the keys of updated_state, in the order that object is walked, so a
  // missing key and an extra key both fail.
  std::vector<std::string> lists;     // the data keys, each a list
  // Order counts, and worked-out columns are listed with the typed ones, as days_left is in
  // BooksDue. Later tables, such as Walks in DogWalking, are not checked through this field.
  std::vector<std::string> columns;   // the first table's columns
  std::vector<std::string> parts;     // "kind|title" of every part but the banner, in order
  // A filter is not part of the formula. WeeklySteps expects a plain SUM here and finds the limit
  // to this week in the part's "where" setting, so a filtered figure needs an entry in both
  // fields.
  std::vector<std::string> formulas;  // "title = formula" of each part with a figure
  std::vector<PartSetting> settings;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FitCase. Without it a failing case would be printed as raw bytes instead of its name.
void PrintTo(const FitCase& c, std::ostream* out) {
  *out << c.name;
}

// Builds the cases shared by both tests. Some expectations hold throughout: the first list's key
// is "expenses" whatever the request is about, a second page's list is "rows_page_2", and within a
// page the metrics come first, then the table, then charts, cards and other parts. The outline's
// needs may be in another order, so do not copy their order into the expected parts.
std::vector<FitCase> fit_cases() {
  std::vector<FitCase> cases;
  // A figure over a stretch of time. The word "weekly" has to end up as a filter on the date
  // column, taken from the which_rows answer, while the formula stays a sum of all steps. Of that
  // answer the column, value and when are kept; all_rows is not part of the expected filter.
  cases.push_back(
      {"WeeklySteps",
       "My walking: the date and the steps I walked, and a big number of my weekly steps",
       rules_of({{answer_rule("tool_outline", outline("The steps walked each day, with the weekly steps.", "Walking",
                                                      columns_of({{"date", "date"}, {"steps", "number"}}),
                                                      needs_of({"a table of walks with the date and the steps",
                                                                "a big number of the weekly steps"})))},
                 {says("lists_kept", R"json({"lists":["Walks"]})json")},
                 part_for("a big number of the weekly steps", "viz.metric", "Weekly steps", "total", "steps",
                          {"weekly", "steps", "steps"}),
                 {says("which_rows", R"json({"all_rows":false,"column":"date","value":"","when":"this_week"})json")},
                 icon_for(R"json({"pictures":["shoe","foot","walk"]})json", "footprints")}),
       0,
       {"expenses"},
       {"date", "steps"},
       {"viz.metric|Weekly steps", "data.grid|Walks"},
       {"Weekly steps = SUM(expenses.steps)"},
       {{"viz.metric|Weekly steps", "/props/where", R"json({"column":"date","value":"","when":"this_week"})json"}}});
  // Here the finished part differs from the model's choice. The script answers viz.metric with a
  // total, but spending per month is one figure for each month, so a data.pivot is expected,
  // grouped by date with a span of month and price as its value. No formula is expected, and the
  // null for agg says that the pivot carries no such setting. The extra part_settings answer
  // belongs to that summary table.
  cases.push_back({"SpentPerMonth",
                   "What I spend on coffee: the date, the cafe and the price, with how much I spent per month",
                   rules_of({{answer_rule("tool_outline",
                                          outline("Coffees bought, with the spending per month.", "Coffee spending",
                                                  columns_of({{"date", "date"}, {"cafe", "text"}, {"price", "money"}}),
                                                  needs_of({"a table of coffees with the date, the cafe and the price",
                                                            "a big number of the spending per month"})))},
                             {says("lists_kept", R"json({"lists":["Coffees"]})json")},
                             part_for("a big number of the spending per month", "viz.metric", "Spent per month",
                                      "total", "price", {"spending", "per", "month"}),
                             {says("part_settings", R"json({"set":[]})json", "PART: summary table")},
                             icon_for(R"json({"pictures":["coffee","cup","money"]})json", "coffee")}),
                   0,
                   {"expenses"},
                   {"date", "cafe", "price"},
                   {"data.grid|Coffees", "data.pivot|Spent per month"},
                   {},
                   {{"data.pivot|Spent per month", "/props/fields",
                     R"json({"date":"date","group":"date","label":"date","span":"month","value":"price"})json"},
                    {"data.pivot|Spent per month", "/props/agg", R"json(null)json"}}});
  // The date-like column is called "time" here, so the filter for today has to name that column
  // and not a fixed "date". The script also answers search_words and template_choice; the choice
  // "none" leaves the tool to be made from the outline's own columns and needs.
  cases.push_back(
      {"TodaysWater",
       "Glasses of water I drink: the time and the glasses, with today's total",
       rules_of({{answer_rule("tool_outline", outline("Glasses of water drunk, with the total for today.", "Water",
                                                      columns_of({{"time", "date"}, {"glasses", "number"}}),
                                                      needs_of({"a table of drinks with the time and the glasses",
                                                                "the total glasses today"})))},
                 {says("lists_kept", R"json({"lists":["Drinks"]})json")},
                 {says("search_words", R"json({"words":["water","drinks","glasses"]})json",
                       "The user wants: Glasses of water")},
                 {says("template_choice", R"json({"template":"none"})json")},
                 part_for("the total glasses today", "viz.metric", "Today's glasses", "total", "glasses",
                          {"total", "glasses", "today"}),
                 {says("which_rows", R"json({"all_rows":false,"column":"time","value":"","when":"today"})json")},
                 icon_for(R"json({"pictures":["water","glass","drop"]})json", "glass-water")}),
       0,
       {"expenses"},
       {"time", "glasses"},
       {"viz.metric|Today's glasses", "data.grid|Drinks"},
       {"Today's glasses = SUM(expenses.glasses)"},
       {{"viz.metric|Today's glasses", "/props/where", R"json({"column":"time","value":"","when":"today"})json"}}});
  // The price per kilo looks like a ratio of two columns, but the outline gives it as money typed
  // in by the user, so no worked_out_column answer is scripted and no worked_out setting is
  // expected. The chart plots that column as it stands. The null for group says the line is not
  // split by fruit, although a text column is there to split by.
  cases.push_back(
      {"PricePerKilo",
       "Fruit I buy at the market: the date, the fruit, the kilos and the price per kilo, with a chart of the price "
       "per kilo",
       rules_of(
           {{answer_rule(
                "tool_outline",
                outline(
                    "Fruit bought at the market, with the price per kilo over time.", "Market fruit",
                    columns_of({{"date", "date"}, {"fruit", "text"}, {"kilos", "number"}, {"price_per_kilo", "money"}}),
                    needs_of({"a table of fruit with the date, the kilos and the price per kilo",
                              "a line chart of the price per kilo"})))},
            {says("lists_kept", R"json({"lists":["Fruit"]})json")},
            part_for("a line chart of the price per kilo", "viz.line", "Price per kilo", "none", "price_per_kilo",
                     {"price", "per", "kilo"}),
            icon_for(R"json({"pictures":["apple","fruit","scale"]})json", "apple")}),
       0,
       {"expenses"},
       {"date", "fruit", "kilos", "price_per_kilo"},
       {"data.grid|Fruit", "viz.line|Price per kilo"},
       {},
       {{"viz.line|Price per kilo", "/props/fields/value", R"json("price_per_kilo")json"},
        {"viz.line|Price per kilo", "/props/fields/group", R"json(null)json"}}});
  // A worked-out column with a second step: litres divided by kilometres, then multiplied by 100.
  // A fill of 40 litres after 500 km gives 40 / 500 = 0.08, then 8 litres per 100 km. The model's
  // step names "a fixed number" and holds 100 separately; the stored step folds both into by: 100.
  // The empty "then" and the zero with_number leave no trace in the setting.
  cases.push_back(
      {"FuelUse",
       "Fuel fills for my car: the date, the litres and the kilometres since the last fill, and the litres per 100 km "
       "of each fill",
       rules_of(
           {{answer_rule("tool_outline", outline("Fuel fills with the litres per 100 km of each.", "Fuel use",
                                                 columns_of({{"date", "date"},
                                                             {"litres", "number"},
                                                             {"kilometres", "number"},
                                                             {"litres_per_100_km", "worked out"}}),
                                                 needs_of({"a table of fills with the litres per 100 km of each"})))},
            {says("lists_kept", R"json({"lists":["Fills"]})json")},
            {says(
                "worked_out_column",
                R"json({"a":"litres","b":"kilometres","op":"divide","then":[],"with_number":0,"steps":[{"do":"multiply","by":"a fixed number","number":100}]})json")},
            icon_for(R"json({"pictures":["fuel","car","pump"]})json", "fuel")}),
       0,
       {"expenses"},
       {"date", "litres", "kilometres", "litres_per_100_km"},
       {"data.grid|Fills"},
       {},
       {{"data.grid|Fills", "/props/worked_out",
         R"json([{"key":"litres_per_100_km","of":["litres","kilometres"],"op":"divide","steps":[{"by":100,"do":"multiply"}]}])json"}}});
  // A figure that reads a worked-out column. Each charge is hours times hourly rate, so 3 hours at
  // 40 come to 120, and the metric sums charge as if it were typed in. The column therefore has to
  // exist under that key before the metric can refer to it. With no further steps in the answer,
  // the stored setting has no "steps" key at all.
  cases.push_back(
      {"CleaningCharges",
       "My cleaning jobs: the client, the hours and my hourly rate, what each job comes to, and the total I have "
       "earned",
       rules_of(
           {{answer_rule(
                "tool_outline",
                outline("Cleaning jobs with what each comes to and the total earned.", "Cleaning jobs",
                        columns_of({{"client", "text"},
                                    {"date", "date"},
                                    {"hours", "number"},
                                    {"hourly_rate", "money"},
                                    {"charge", "worked out"}}),
                        needs_of({"a table of jobs with what each comes to", "a big number of the total earned"})))},
            {says("lists_kept", R"json({"lists":["Jobs"]})json")},
            {says("worked_out_column",
                  R"json({"a":"hours","b":"hourly_rate","op":"multiply","then":[],"with_number":0,"steps":[]})json")},
            part_for("a big number of the total earned", "viz.metric", "Total earned", "total", "charge",
                     {"total", "earned", "earned"}),
            icon_for(R"json({"pictures":["broom","money","house"]})json", "brush-cleaning")}),
       0,
       {"expenses"},
       {"client", "date", "hours", "hourly_rate", "charge"},
       {"viz.metric|Total earned", "data.grid|Jobs"},
       {"Total earned = SUM(expenses.charge)"},
       {{"data.grid|Jobs", "/props/worked_out",
         R"json([{"key":"charge","of":["hours","hourly_rate"],"op":"multiply"}])json"}}});
  // The second operand, "today", is not a column of the table, yet it has to be kept in "of"
  // beside due_back. The red mark is a separate row rule that tests due_back itself, not the
  // worked-out days_left. Its empty value stays an empty string, whereas the number of days in the
  // BillReminders rule is turned into a number.
  cases.push_back(
      {"BooksDue",
       "Library books I have out: the title, the date it is due back, and the days left on each, and mark the ones "
       "past due in red",
       rules_of(
           {{answer_rule("tool_outline",
                         outline("Library books on loan with the days left on each.", "Library books",
                                 columns_of({{"title", "text"}, {"due_back", "date"}, {"days_left", "worked out"}}),
                                 needs_of({"a table of books with the days left on each"})))},
            {says("lists_kept", R"json({"lists":["Books"]})json")},
            {says("worked_out_column",
                  R"json({"a":"due_back","b":"today","op":"days_between","then":[],"with_number":0,"steps":[]})json")},
            {says(
                "row_rules",
                R"json({"rules":[{"column":"due_back","label":"Overdue","tone":"bad","value":"","when":"past"}]})json")},
            icon_for(R"json({"pictures":["book","library","calendar"]})json", "book")}),
       0,
       {"expenses"},
       {"title", "due_back", "days_left"},
       {"data.grid|Books"},
       {},
       {{"data.grid|Books", "/props/row_rules",
         R"json([{"column":"due_back","label":"Overdue","tone":"bad","value":"","when":"past"}])json"},
        {"data.grid|Books", "/props/worked_out",
         R"json([{"key":"days_left","of":["due_back","today"],"op":"days_between"}])json"}}});
  // No answer picks the card's kind or title, so both have to come from the wording of the need:
  // "a card showing one word at a time with its meaning hidden" gives data.card and "Card showing
  // one word". The card_columns answer then splits the columns, with the word in show and the
  // meaning in reveal, so the meaning is not shown openly too.
  cases.push_back(
      {"FrenchCards",
       "Flash cards for my French: the word and what it means, shown one at a time with the meaning hidden until I tap",
       rules_of({{answer_rule("tool_outline",
                              outline("French words shown one at a time as cards.", "French words",
                                      columns_of({{"word", "text"}, {"meaning", "text"}}),
                                      needs_of({"a table of words with their meanings",
                                                "a card showing one word at a time with its meaning hidden"})))},
                 {says("lists_kept", R"json({"lists":["Words"]})json")},
                 {says("card_columns", R"json({"in_turn":false,"reveal":["meaning"],"show":["word"]})json")},
                 icon_for(R"json({"pictures":["card","flag","book"]})json", "playing-card")}),
       0,
       {"expenses"},
       {"word", "meaning"},
       {"data.grid|Words", "data.card|Card showing one word"},
       {},
       {{"data.card|Card showing one word", "/props/show", R"json(["word"])json"},
        {"data.card|Card showing one word", "/props/reveal", R"json(["meaning"])json"}}});
  // The counterpart of FrenchCards with nothing to hide: both columns are in show and the model's
  // reveal list is empty. Only show is compared here. The title is again cut from the need,
  // stopping before "at a time".
  cases.push_back({"QuoteCards",
                   "Sayings I like, one shown at a time on a card, with who said it",
                   rules_of({{answer_rule("tool_outline", outline("Sayings shown one at a time on a card.", "Sayings",
                                                                  columns_of({{"saying", "text"}, {"who", "text"}}),
                                                                  needs_of({"a table of sayings with who said each",
                                                                            "a card showing one saying at a time"})))},
                             {says("lists_kept", R"json({"lists":["Sayings"]})json")},
                             {says("card_columns", R"json({"in_turn":false,"reveal":[],"show":["saying","who"]})json")},
                             icon_for(R"json({"pictures":["quote","speech","card"]})json", "quote")}),
                   0,
                   {"expenses"},
                   {"saying", "who"},
                   {"data.grid|Sayings", "data.card|Card showing one saying"},
                   {},
                   {{"data.card|Card showing one saying", "/props/show", R"json(["saying","who"])json"}}});
  // One need gives two parts. A button that picks at random needs somewhere to put its pick, so a
  // data.card titled "Picked" is expected before the button. The model's action has many fields
  // filled with "none" or an empty string; the stored action keeps just do and list, so those
  // fillers must not be mistaken for real columns or services.
  cases.push_back(
      {"DinnerPick",
       "My list of dinners we like, and a button that picks one at random for tonight",
       rules_of(
           {{answer_rule("tool_outline",
                         outline("Dinners we like, with one picked at random.", "Dinners",
                                 columns_of({{"dinner", "text"}, {"cook_time", "number"}}),
                                 needs_of({"a table of dinners", "a button that picks a dinner at random"})))},
            {says("lists_kept", R"json({"lists":["Dinners"]})json")},
            {says(
                "button_actions",
                R"json({"actions":[{"column":"none","do":"pick_random","into":"none","job":"none","list":"expenses","service":"none","to":"none","with":""}]})json")},
            icon_for(R"json({"pictures":["plate","dice","food"]})json", "cooking-pot")}),
       0,
       {"expenses"},
       {"dinner", "cook_time"},
       {"data.grid|Dinners", "data.card|Picked", "action.press|Picks a dinner at random"},
       {},
       {{"action.press|Picks a dinner at random", "/props/actions",
         R"json([{"do":"pick_random","list":"expenses"}])json"}}});
  // The wheel is recognised from the words of the need, as no part answer is scripted for it. Both
  // columns are text, so the label has to be the name and not the group. The title is the need's
  // first five words after the article, "Wheel to spin that lands".
  cases.push_back(
      {"NameDraw",
       "The names of the kids in the class, and a wheel to spin that lands on one name",
       rules_of({{answer_rule("tool_outline",
                              outline("The kids in a class, with a wheel that picks whose turn it is.", "Class turns",
                                      columns_of({{"name", "text"}, {"group", "text"}}),
                                      needs_of({"a table of kids", "a wheel to spin that lands on one name"})))},
                 {says("lists_kept", R"json({"lists":["Kids"]})json")},
                 icon_for(R"json({"pictures":["wheel","child","school"]})json", "ferris-wheel")}),
       0,
       {"expenses"},
       {"name", "group"},
       {"data.grid|Kids", "data.wheel|Wheel to spin that lands"},
       {},
       {{"data.wheel|Wheel to spin that lands", "/props/fields/label", R"json("name")json"}}});
  // Neither need mentions a table, yet a grid of the list is expected, since the taps and the
  // figure both work on its rows. The figure sums the coffees column for today instead of counting
  // rows: two rows holding 1 and 3 coffees give 4. The counter itself has no figure, so it adds
  // nothing to the formulas.
  cases.push_back(
      {"CoffeeCounter",
       "Count the coffees I drink with a tap each time, and a big number of the coffees today",
       rules_of(
           {{answer_rule("tool_outline",
                         outline("Coffees counted with a tap, with the count for today.", "Coffee count",
                                 columns_of({{"date", "date"}, {"coffees", "number"}}),
                                 needs_of({"a tap counter for each coffee", "a big number of the coffees today"})))},
            {says("lists_kept", R"json({"lists":["Coffees"]})json")},
            part_for("a tap counter for each coffee", "input.tap_counter", "Tap for a coffee", "none", "rows",
                     {"tap", "counter", "coffee"}),
            part_for("a big number of the coffees today", "viz.metric", "Coffees today", "total", "coffees",
                     {"coffees", "today", "today"}),
            {says("which_rows", R"json({"all_rows":false,"column":"date","value":"","when":"today"})json")},
            {says("part_settings", R"json({"set":[]})json", "PART: tap counter")},
            icon_for(R"json({"pictures":["coffee","cup","counter"]})json", "coffee")}),
       0,
       {"expenses"},
       {"date", "coffees"},
       {"viz.metric|Coffees today", "data.grid|Coffees", "input.tap_counter|Tap for a coffee"},
       {"Coffees today = SUM(expenses.coffees)"},
       {{"viz.metric|Coffees today", "/props/where", R"json({"column":"date","value":"","when":"today"})json"}}});
  // Tapping by kind and charting by kind share one list. The chart has to group by the text column
  // and add up the count column; with those two exchanged it would have nothing to measure. As in
  // CoffeeCounter a grid is expected without being asked for.
  cases.push_back({"BirdTally",
                   "Birds I see at the feeder: tap to count each kind, and a chart of the count by kind",
                   rules_of({{answer_rule("tool_outline",
                                          outline("Birds seen at the feeder, counted by kind.", "Bird tally",
                                                  columns_of({{"date", "date"}, {"kind", "text"}, {"count", "number"}}),
                                                  needs_of({"a tap counter for each kind of bird",
                                                            "a bar chart of the count by kind"})))},
                             {says("lists_kept", R"json({"lists":["Sightings"]})json")},
                             part_for("a tap counter for each kind of bird", "input.tap_counter", "Birds seen", "none",
                                      "rows", {"tap", "counter", "kind", "bird"}),
                             part_for("a bar chart of the count by kind", "viz.bar", "Birds by kind", "none", "count",
                                      {"count", "by", "kind"}),
                             icon_for(R"json({"pictures":["bird","feather","tree"]})json", "bird")}),
                   0,
                   {"expenses"},
                   {"date", "kind", "count"},
                   {"data.grid|Sightings", "viz.bar|Birds by kind", "input.tap_counter|Birds seen"},
                   {},
                   {{"viz.bar|Birds by kind", "/props/fields/group", R"json("kind")json"},
                    {"viz.bar|Birds by kind", "/props/fields/value", R"json("count")json"}}});
  // Settling up needs to know who paid and how much. The part_settings answer sets nothing, so
  // paid_by and amount have to be found from the columns themselves, even though "what" is a text
  // column too. The title keeps five words of the need and drops the final "up".
  cases.push_back(
      {"HouseCosts",
       "Shared house costs: who paid, what for and how much, and who owes whom so we can settle up",
       rules_of({{answer_rule(
                     "tool_outline",
                     outline("Costs shared in a house, with who owes whom.", "House costs",
                             columns_of({{"date", "date"}, {"paid_by", "text"}, {"what", "text"}, {"amount", "money"}}),
                             needs_of({"a table of costs with who paid each", "who owes whom to settle up"})))},
                 {says("lists_kept", R"json({"lists":["Costs"]})json")},
                 {says("part_settings", R"json({"set":[]})json", "PART: settle up")},
                 icon_for(R"json({"pictures":["house","money","scale"]})json", "house")}),
       0,
       {"expenses"},
       {"date", "paid_by", "what", "amount"},
       {"data.grid|Costs", "data.settle|Who owes whom to settle"},
       {},
       {{"data.settle|Who owes whom to settle", "/props/payer_column", R"json("paid_by")json"},
        {"data.settle|Who owes whom to settle", "/props/amount_column", R"json("amount")json"}}});
  // Settling up next to an ordinary total over the same amount column: the figure has a formula,
  // the settle part does not. The need ends in "at the end", which is left out of the title, so
  // this one is three words long where HouseCosts has five.
  cases.push_back(
      {"TripKitty",
       "A kitty for our camping trip: what each of us paid for, the total spent, and settle up at the end",
       rules_of({{answer_rule(
                     "tool_outline",
                     outline("Costs of a camping trip shared between friends, settled at the end.", "Trip kitty",
                             columns_of({{"date", "date"}, {"paid_by", "text"}, {"item", "text"}, {"amount", "money"}}),
                             needs_of({"a table of costs with who paid", "a big number of the total spent",
                                       "who owes whom at the end"})))},
                 {says("lists_kept", R"json({"lists":["Costs"]})json")},
                 part_for("a big number of the total spent", "viz.metric", "Total spent", "total", "amount",
                          {"total", "spent", "spent"}),
                 {says("part_settings", R"json({"set":[]})json", "PART: settle up")},
                 icon_for(R"json({"pictures":["tent","money","fire"]})json", "tent")}),
       0,
       {"expenses"},
       {"date", "paid_by", "item", "amount"},
       {"viz.metric|Total spent", "data.grid|Costs", "data.settle|Who owes whom"},
       {"Total spent = SUM(expenses.amount)"},
       {{"data.settle|Who owes whom", "/props/payer_column", R"json("paid_by")json"}}});
  // The model picks a module, which stands for a group of parts, so no part of kind
  // module.chore_chart may remain in the tool. The fitted_group answer says which pieces to keep
  // and what to call them, but their order in the tool is metric, table, checklist and not the
  // order of the answer. The all_rows answer goes with a plain COUNT of the list.
  cases.push_back(
      {"ChoreChart",
       "A chore chart for the kids: the jobs, who does each and on which day, to tick off",
       rules_of(
           {{answer_rule("tool_outline",
                         outline("Household jobs with who does each and when, ticked off.", "Chores",
                                 columns_of({{"job", "text"}, {"who", "text"}, {"day", "text"}, {"done", "tick"}}),
                                 needs_of({"a chore chart of jobs to tick off"})))},
            {says("lists_kept", R"json({"lists":["Chores"]})json")},
            part_for("a chore chart of jobs to tick off", "module.chore_chart", "Chore chart", "none", "rows",
                     {"chore", "jobs", "tick", "off"}),
            {says(
                "fitted_group",
                R"json({"pieces":[{"keep":true,"title":"Chores set"},{"keep":true,"title":"Chores to tick off"},{"keep":true,"title":"Chores and who does them"}]})json")},
            {says("which_rows", R"json({"all_rows":true,"column":"none","value":"","when":"equals"})json")},
            icon_for(R"json({"pictures":["broom","check","child"]})json", "list-checks")}),
       0,
       {"expenses"},
       {"job", "who", "day", "done"},
       {"viz.metric|Chores set", "data.grid|Chores and who does them", "data.checklist|Chores to tick off"},
       {"Chores set = COUNT(expenses)"},
       {{"data.checklist|Chores to tick off", "/props/label_field", R"json("job")json"}}});
  // A module whose pieces need different settings. The sum still to pay is limited to rows where
  // paid is not ticked: with an unpaid bill of 50 and a paid one of 80 it should show 50. The row
  // rule arrives with "7" as text and has to be stored as the number 7. JSON comparison tells the
  // two apart, so the expected value is written without quotes.
  cases.push_back(
      {"BillReminders",
       "Bill reminders: the bills that come in, when each is due, how much, and the total still to pay",
       rules_of(
           {{answer_rule("tool_outline",
                         outline("Bills with when each is due and the total still to pay.", "Bills",
                                 columns_of({{"bill", "text"}, {"due", "date"}, {"amount", "money"}, {"paid", "tick"}}),
                                 needs_of({"bill reminders with the total still to pay"})))},
            {says("lists_kept", R"json({"lists":["Bills"]})json")},
            part_for("bill reminders with the total still to pay", "module.bill_reminders", "Bill reminders", "none",
                     "rows", {"bill", "reminders", "total", "still"}),
            {says(
                "fitted_group",
                R"json({"pieces":[{"keep":true,"title":"Still to pay"},{"keep":true,"title":"Due dates"},{"keep":true,"title":"Paid this month"},{"keep":true,"title":"Bills"}]})json")},
            {says(
                "row_rules",
                R"json({"rules":[{"column":"due","label":"Due soon","tone":"warn","value":"7","when":"soon"}]})json")},
            {says("which_rows", R"json({"all_rows":false,"column":"paid","value":"","when":"not_ticked"})json")},
            {says("part_settings", R"json({"set":[]})json", "PART: calendar")},
            icon_for(R"json({"pictures":["bill","calendar","money"]})json", "receipt")}),
       0,
       {"expenses"},
       {"bill", "due", "amount", "paid"},
       {"viz.metric|Still to pay", "data.grid|Bills", "data.checklist|Paid this month", "data.calendar|Due dates"},
       {"Still to pay = SUM(expenses.amount)"},
       {{"viz.metric|Still to pay", "/props/where", R"json({"column":"paid","value":"","when":"not_ticked"})json"},
        {"data.grid|Bills", "/props/row_rules",
         R"json([{"column":"due","label":"Due soon","tone":"warn","value":7,"when":"soon"}])json"}}});
  // A short request met by a template with two pages. The first table has the columns of the
  // template_columns answer, client, dog and phone, not the outline's client, date and fee.
  // Questions with the same schema name are asked once for each page, so each of those answers
  // carries words of its own question to tell them apart. The Walks table links to the Clients
  // list by client, and the fee total has to read rows_page_2, not the first list.
  cases.push_back(
      {"DogWalking",
       "Dog walks for my clients",
       rules_of(
           {{answer_rule("tool_outline", outline("Dog walks for clients.", "Dog walks",
                                                 columns_of({{"client", "text"}, {"date", "date"}, {"fee", "money"}}),
                                                 needs_of({"a table of walks"}), pages_of({"Clients", "Walks"})))},
            {says("template_choice", R"json({"template":"template.dog_walking_round"})json")},
            {says("template_pages", R"json({"use":["Clients","Walks"]})json")},
            {says("search_words", R"json({"words":["dogs","walks","clients"]})json", "The user wants: Dog walks")},
            {says(
                "template_columns",
                R"json({"columns":[{"name":"client","holds":"text"},{"name":"dog","holds":"text"},{"name":"phone","holds":"text"}]})json",
                "The table: Clients")},
            {says(
                "template_columns",
                R"json({"columns":[{"name":"date","holds":"date"},{"name":"client","holds":"text"},{"name":"dog","holds":"text"},{"name":"fee","holds":"money"}]})json",
                "The table: Walks")},
            {says(
                "fitted_group",
                R"json({"pieces":[{"keep":true,"title":"Clients"},{"keep":true,"title":"Clients and their dogs"}]})json",
                "this is its page \"Clients\"")},
            {says(
                "fitted_group",
                R"json({"pieces":[{"keep":true,"title":"Fees so far"},{"keep":true,"title":"Fees by week"},{"keep":true,"title":"Walks done"}]})json",
                "this is its page \"Walks\"")},
            icon_for(R"json({"pictures":["dog","leash","walk"]})json", "dog")}),
       2,
       {"expenses", "rows_page_2"},
       {"client", "dog", "phone"},
       {"viz.metric|Clients", "data.grid|Clients and their dogs", "viz.metric|Fees so far", "data.grid|Walks done",
        "viz.line|Fees by week"},
       {"Clients = COUNT(expenses)", "Fees so far = SUM(rows_page_2.fee)"},
       {{"data.grid|Walks done", "/props/link",
         R"json({"by":"client","from":"expenses","from_column":"client","kind":"rows_of"})json"}}});
  // The measure "average" has to become AVG over the top column alone, although bottom and pulse
  // are numbers as well. No which_rows answer is scripted, so a question about limiting the rows
  // would fail the test: the words ask for no period.
  cases.push_back(
      {"BloodPressure",
       "My blood pressure readings: the date, the top and bottom numbers and the pulse, with the average top reading",
       rules_of(
           {{answer_rule(
                "tool_outline",
                outline("Blood pressure readings with the average top number.", "Blood pressure",
                        columns_of({{"date", "date"}, {"top", "number"}, {"bottom", "number"}, {"pulse", "number"}}),
                        needs_of({"a table of readings", "a big number of the average top reading"})))},
            {says("lists_kept", R"json({"lists":["Readings"]})json")},
            part_for("a big number of the average top reading", "viz.metric", "Average top reading", "average", "top",
                     {"average", "top", "reading"}),
            icon_for(R"json({"pictures":["heart","pulse","doctor"]})json", "heart-pulse")}),
       0,
       {"expenses"},
       {"date", "top", "bottom", "pulse"},
       {"viz.metric|Average top reading", "data.grid|Readings"},
       {"Average top reading = AVG(expenses.top)"},
       {}});
  // Two figures over the same price column that differ just in their measure. The GST included in
  // a total is one eleventh of it, rounded to cents: quotes adding up to 250 give 250 / 11 =
  // 22.73. Taking a tenth of the total instead would give 25, which is the tax to add to a price
  // without it.
  cases.push_back(
      {"QuotesWithGst",
       "Quotes I send to customers: the customer, the job and the price, with the total quoted and the GST in it",
       rules_of({{answer_rule("tool_outline",
                              outline("Quotes sent with the total and the GST included.", "Quotes",
                                      columns_of({{"customer", "text"}, {"job", "text"}, {"price", "money"}}),
                                      needs_of({"a table of quotes", "a big number of the total quoted",
                                                "a big number of the GST included"})))},
                 {says("lists_kept", R"json({"lists":["Quotes"]})json")},
                 part_for("a big number of the total quoted", "viz.metric", "Total quoted", "total", "price",
                          {"total", "quoted", "quoted"}),
                 part_for("a big number of the GST included", "viz.metric", "GST included", "gst", "price",
                          {"gst", "included", "included"}),
                 icon_for(R"json({"pictures":["quote","money","tax"]})json", "banknote")}),
       0,
       {"expenses"},
       {"customer", "job", "price"},
       {"viz.metric|Total quoted", "viz.metric|GST included", "data.grid|Quotes"},
       {"Total quoted = SUM(expenses.price)", "GST included = ROUND(SUM(expenses.price) / 11, 2)"},
       {}});
  // The table takes its title from the need, "Books to read", although the list was named "Books"
  // in the lists_kept answer. The read column has to be listed in tick_columns, because the plain
  // list of columns does not say that it is ticked and not typed.
  cases.push_back({"ReadingList",
                   "Books I want to read: the title, the author and whether I have read it",
                   rules_of({{answer_rule("tool_outline",
                                          outline("Books to read, ticked off when read.", "Reading list",
                                                  columns_of({{"title", "text"}, {"author", "text"}, {"read", "tick"}}),
                                                  needs_of({"a table of books to read"})))},
                             {says("lists_kept", R"json({"lists":["Books"]})json")},
                             icon_for(R"json({"pictures":["book","read","shelf"]})json", "book")}),
                   0,
                   {"expenses"},
                   {"title", "author", "read"},
                   {"data.grid|Books to read"},
                   {},
                   {{"data.grid|Books to read", "/props/tick_columns", R"json(["read"])json"}}});
  // The same shape as WeeklySteps with another period: "yearly" has to give this_year on the date
  // column. Both cases are needed to show that the period follows the words and is not fixed.
  cases.push_back(
      {"YearlyRain",
       "The rain in my gauge each morning: the date and the millimetres, with a big number of the yearly rainfall",
       rules_of(
           {{answer_rule("tool_outline", outline("Rain measured each morning, with the yearly rainfall.", "Rain gauge",
                                                 columns_of({{"date", "date"}, {"millimetres", "number"}}),
                                                 needs_of({"a table of readings with the date and the millimetres",
                                                           "a big number of the yearly rainfall"})))},
            {says("lists_kept", R"json({"lists":["Readings"]})json")},
            part_for("a big number of the yearly rainfall", "viz.metric", "Yearly rainfall", "total", "millimetres",
                     {"yearly", "rainfall", "rainfall"}),
            {says("which_rows", R"json({"all_rows":false,"column":"date","value":"","when":"this_year"})json")},
            icon_for(R"json({"pictures":["rain","cloud","gauge"]})json", "cloud-rain")}),
       0,
       {"expenses"},
       {"date", "millimetres"},
       {"viz.metric|Yearly rainfall", "data.grid|Readings"},
       {"Yearly rainfall = SUM(expenses.millimetres)"},
       {{"viz.metric|Yearly rainfall", "/props/where", R"json({"column":"date","value":"","when":"this_year"})json"}}});
  // The outline names two pages but gives no needs, so each page is asked about separately with
  // page_needs, and the columns and parts come from those answers. The count has to read
  // rows_page_2, the inspections, and not the hives. Each inspection belongs to a hive, so its
  // table links to the first list through the hive column that both tables have.
  cases.push_back(
      {"BeeHives",
       "My bees: each hive with where it stands, and every inspection with the date, the hive and what I saw, and how "
       "many inspections",
       rules_of(
           {{answer_rule("tool_outline", outline("Bee hives and a record of each inspection.", "Bee hives",
                                                 columns_of({{"hive", "text"}, {"where_it_stands", "text"}}),
                                                 needs_of({}), pages_of({"Hives", "Inspections"})))},
            {says("search_words", R"json({"words":["bees","hives","inspections"]})json", "The user wants: My bees")},
            {says("template_choice", R"json({"template":"none"})json")},
            {says(
                "page_needs",
                R"json({"columns":[{"name":"hive","holds":"text"},{"name":"where_it_stands","holds":"text"}],"needs":["a table of hives"]})json",
                "This page: Hives")},
            {says(
                "page_needs",
                R"json({"columns":[{"name":"date","holds":"date"},{"name":"hive","holds":"text"},{"name":"what_i_saw","holds":"text"}],"needs":["a table of inspections","how many inspections"]})json",
                "This page: Inspections")},
            part_for("how many inspections", "viz.metric", "Inspections", "count", "rows",
                     {"how", "many", "inspections"}),
            icon_for(R"json({"pictures":["bee","hive","honey"]})json", "inspection-panel")}),
       2,
       {"expenses", "rows_page_2"},
       {"hive", "where_it_stands"},
       {"data.grid|Hives", "viz.metric|Inspections", "data.grid|Inspections"},
       {"Inspections = COUNT(rows_page_2)"},
       {{"data.grid|Inspections", "/props/link",
         R"json({"by":"hive","from":"expenses","from_column":"hive","kind":"rows_of"})json"}}});
  return cases;
}

// The shared fixture supplies the server and the build step, and the parameter supplies the case.
// Both tests below run over all cases, so a case added to fit_cases() is also tried against the
// server that answers {}.
class ToolsFitTheWords : public NewToolBuild, public ::testing::WithParamInterface<FitCase> {};

// Titles that are only the name of a part's kind.
constexpr std::string_view kBareKindTitles[] = {"Card", "Rows",      "Table",   "Wheel",      "Board",
                                                "Plan", "Signature", "Details", "Big number", "Chart"};
// The data keys of the rule's expense tool.
constexpr std::string_view kOtherToolKeys[] = {"total_spent", "gst_total", "budget_total",
                                               "activities",  "records",   "pending_approvals"};

// Runs the whole build with the scripted answers and then compares the result in stages: the
// questions asked, the notes, the data, the parts and their settings. Most checks are EXPECT, so
// one run shows several differences; ASSERT is kept for places where the next line could not go
// on.
TEST_P(ToolsFitTheWords, EachToolHoldsWhatItsWordsAskAndNothingElse) {
  const FitCase& c = GetParam();
  // The server has to be running with its script before build() is called, since the build asks
  // its questions while it runs.
  start(script_of(c.rules));
  auto built = build(new_tool(), c.request);
  // Stops the test here on failure, because the next line reads the result through built.
  ASSERT_TRUE(built.has_value()) << quorvel::core::shown_text(built.error());
  const json::Value answer = j(built->json_text());
  // A reference into answer, as first_table is later, so answer has to stay alive and unchanged
  // until the end of the test.
  const json::Value& tool = answer["blueprint"];

  // Every question had its scripted answer, and every answer was used.
  for (const auto& request : server->requests()) {
    // Requests to other paths are not questions to the model and have no scripted answer, so they
    // are left out of the check.
    if (request.path != "/v1/chat/completions") continue;
    // Catches a question the script does not foresee, printing the start of its body to show which
    // one. It works from the requests, so a scripted answer that no question asked for is not
    // reported by this loop.
    EXPECT_TRUE(request.rule.has_value()) << request.body.substr(0, 300);
  }
  // The notes are searched as one piece of JSON text, so it does not matter at which place in the
  // array a note stands.
  const std::string notes = answer["file_notes"].dump();
  // Comparing the first 40 characters is enough to recognise a note, and it still finds one whose
  // later text differs. The opening of both notes therefore has to stay distinctive.
  for (std::string_view note : {builder::kAnswersUnusableNote, builder::kOutlineUnusableNote})
    EXPECT_EQ(notes.find(std::string(note).substr(0, 40)), std::string::npos) << notes;

  // A tool with one list has no pages, so 0 is the usual expected size; the cases with two lists
  // expect 2.
  EXPECT_EQ(tool["pages"].size(), c.pages);
  std::vector<std::string> keys;
  // Each value has to be an array as well: a total or other single figure stored in the state
  // would fail here even under an expected key.
  for (const auto& [key, value] : answer["updated_state"].items()) {
    keys.push_back(key);
    EXPECT_TRUE(value.is_array()) << key;
  }
  EXPECT_EQ(keys, c.lists);
  // The comparison of keys above already rejects these, but this one names the leftover key in the
  // failure message.
  for (std::string_view key : kOtherToolKeys) EXPECT_FALSE(answer["updated_state"].contains(std::string(key))) << key;
  // Figures belong to the parts that show them, in their own formula field, so the tool's shared
  // list of formulas has to be present and empty.
  EXPECT_EQ(tool["deterministic_formulas"], json::Value::array());

  std::vector<std::string> parts, formulas;
  const json::Value* first_table = nullptr;
  for (const json::Value& widget : tool["widgets"]) {
    const std::string kind = widget["widget_type"].get<std::string>();
    const std::string title = widget["title"].get<std::string>();
    // Keeps the first grid in widget order. With two pages that is the first page's table, which
    // is the one c.columns describes.
    if (kind == "data.grid" && first_table == nullptr) first_table = &widget;
    // A formula that is absent or null counts as no figure. This stands before the banner is
    // skipped, so a banner carrying a formula would still show up as an unexpected one.
    if (widget.contains("formula") && widget["formula"].is_string())
      formulas.push_back(title + " = " + widget["formula"].get<std::string>());
    // Banners are left out of the expected parts, so their titles are free to change without
    // touching the cases.
    if (kind == "text.banner") continue;
    parts.push_back(kind + "|" + title);
    // A title that merely repeats the kind tells the user nothing about the part. The match is on
    // the whole title: "Card" fails, while "Card showing one word" passes.
    EXPECT_EQ(std::find(std::begin(kBareKindTitles), std::end(kBareKindTitles), title), std::end(kBareKindTitles))
        << kind;
  }
  // Both lists are compared in order and in full, so an extra part fails as surely as a missing or
  // moved one.
  EXPECT_EQ(parts, c.parts);
  EXPECT_EQ(formulas, c.formulas);
  // Guards the dereference on the next line: a tool without a grid ends the test here.
  ASSERT_NE(first_table, nullptr);
  EXPECT_EQ((*first_table)["props"]["columns"], json::Value(c.columns));

  // Checks just the settings a case names. Others on the same part are not compared, so a case has
  // to list each setting it depends on.
  for (const PartSetting& setting : c.settings) {
    SCOPED_TRACE(setting.part + " " + setting.pointer);
    // Takes the first widget with this kind and title; if two parts shared both, the second would
    // not be looked at.
    const auto part = std::find_if(tool["widgets"].begin(), tool["widgets"].end(), [&](const json::Value& w) {
      return w["widget_type"].get<std::string>() + "|" + w["title"].get<std::string>() == setting.part;
    });
    // A missing part ends the test, so settings listed after it are not checked in that run.
    ASSERT_NE(part, tool["widgets"].end());
    const json::Value::json_pointer pointer(setting.pointer);
    // Parsed so that both sides are compared as JSON values: the order of keys in an object does
    // not matter, the order in an array does, and 7 is not equal to "7".
    const json::Value expected = j(setting.value);
    // null: the setting is not there, or is null.
    EXPECT_EQ(part->value(pointer, json::Value()), expected) << (*part)["props"].dump();
  }
}

// A server that ignores the schema answers {} to every question: no request
// is taken for its outline, and every tool says that the model's answer could
// not be used.
TEST_P(ToolsFitTheWords, ASchemaIgnoringServerGivesEveryToolTheNote) {
  // Just the name and the request are used here. The case's rules and expected parts do not apply,
  // because the tool is not made from the scripted answers.
  const FitCase& c = GetParam();
  start("{}");
  auto built = build(new_tool(), c.request);
  // An unusable answer must not make the build fail; the user still gets a tool, along with the
  // note.
  ASSERT_TRUE(built.has_value()) << quorvel::core::shown_text(built.error());
  const json::Value answer = j(built->json_text());
  const auto& notes = answer["file_notes"];
  // Unlike the first test, this looks for the complete note as one element of the array, so a
  // shortened or merged note fails.
  EXPECT_NE(std::find(notes.begin(), notes.end(), json::Value(std::string(builder::kOutlineUnusableNote))), notes.end())
      << notes.dump();
  // The contents are left open, as they follow from the rule and not from the case; the tool just
  // has to have something in it.
  EXPECT_FALSE(answer["blueprint"]["widgets"].empty());
}

// The name generator uses each case's own name, so a failure reads as WeeklySteps or BeeHives
// instead of an index, and adding a case in the middle does not rename the others.
INSTANTIATE_TEST_SUITE_P(Requests, ToolsFitTheWords, ::testing::ValuesIn(fit_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace shell_test
