// New tools built with the model: whole builds through the command
// compile_app_blueprint_patch and the real dispatcher, against the stand-in
// model server answering by each question's schema. Each tool is checked
// for its pages, lists, columns and parts; the progress of a build comes in
// order; a stop at any pass answers the stop error and changes nothing; a
// model that fails leaves the rule twin's tool with a note that says so.

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "builder_new_tools_fixture.hpp"
#include "quorvel/builder/build_stop.hpp"
#include "quorvel/core/events.hpp"
#include "quorvel/engine/engine_service.hpp"
#include "quorvel/library/library.hpp"

namespace shell_test {
namespace {

namespace builder = quorvel::builder;
using namespace new_tools;

// ---- one tool per request -------------------------------------------------------

struct ToolCase {
  // Also the end of the test's name, so it must be unique among the cases and hold only letters,
  // digits and underscores.
  const char* name;
  const char* prompt;
  std::vector<std::string> rules;
  json::Value files = json::Value::array();
  // What the tool must have.
  std::size_t pages = 0;                   // pages of the tool (0: none)
  // Checked as a subset, so a tool may hold further parts without failing. Order and repeats do
  // not count either: two metrics satisfy one "viz.metric".
  std::vector<std::string> kinds;          // part kinds it holds, at least these
  std::vector<std::string> first_columns;  // the first table's columns, exactly
  // Used twice: as the binding key expected of the first table, and as the key into updated_state
  // when rows are counted. It is "expenses" in each case below, whatever the list is titled, so it
  // is not a name made from the request.
  std::string first_key;                   // the first table's list
  std::vector<std::string> notes_with;     // texts some note holds
  // Empty means the count is not looked at, which differs from 0. The example file case sets 0 to
  // demand that no row was saved, and the rows file case sets 3.
  std::optional<std::size_t> rows;         // rows under the first list
};

// GoogleTest finds this by argument lookup when it prints a parameter, so it has to stay in the
// namespace of ToolCase. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const ToolCase& c, std::ostream* out) {
  *out << c.name;
}

// Two parameterised tests hang on this fixture, one with the scripted model and one without any,
// so each ToolCase is run twice.
class NewToolRequests : public NewToolBuild, public ::testing::WithParamInterface<ToolCase> {};

// Pages, lists with their columns, and the kinds of the parts, in one line.
std::string tool_summary(const json::Value& tool) {
  // Makes a line for reading by eye, used only when QUORVEL_SHOW_TOOLS is set. The coffee tool
  // would come out along the lines of: pages 0; lists expenses["date","cups"]; parts text.banner
  // viz.metric data.grid. A table with no columns property is written with an empty list instead
  // of stopping the printout.
  std::string text = "pages " + std::to_string(tool["pages"].size()) + "; lists";
  for (const json::Value& widget : tool["widgets"])
    if (widget["widget_type"] == "data.grid")
      text += " " + widget["binding_key"].get<std::string>() +
              widget["props"].value("columns", json::Value::array()).dump();
  text += "; parts";
  for (const json::Value& widget : tool["widgets"]) text += " " + widget["widget_type"].get<std::string>();
  return text;
}

// Keeps the order of the widgets and any repeats. The caller only searches the result, so neither
// matters to it today.
std::vector<std::string> kinds_of(const json::Value& widgets) {
  std::vector<std::string> kinds;
  for (const json::Value& widget : widgets) kinds.push_back(widget["widget_type"].get<std::string>());
  return kinds;
}

// Runs one whole build from the words of the case and compares the answer with what the case
// lists. Fields left at their defaults mostly switch their check off: empty first_columns skips
// the table checks, including the one on first_key, and an empty rows skips the count. The page
// count is the exception, as 0 is itself checked and means a tool with no pages array entries.
TEST_P(NewToolRequests, BuildsTheToolTheModelPlanned) {
  const ToolCase& c = GetParam();
  start(script_of(c.rules));
  const std::string id = new_tool();
  auto built = build(id, c.prompt, c.files);
  // Has to be an ASSERT, because the lines below read the reply through the pointer and there is
  // no reply to read when the command failed. The error text is printed in its place.
  ASSERT_TRUE(built.has_value()) << quorvel::core::shown_text(built.error());
  const json::Value answer = j(built->json_text());
  const json::Value& tool = answer["blueprint"];
  const std::vector<std::string> kinds = kinds_of(tool["widgets"]);
  if (std::getenv("QUORVEL_SHOW_TOOLS")) std::cout << "model " << c.name << ": " << tool_summary(tool) << "\n";
  EXPECT_EQ(tool["pages"].size(), c.pages) << built->json_text();
  for (const std::string& kind : c.kinds)
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), kind), kinds.end()) << kind << " in " << built->json_text();
  // The first table in widget order, which for a tool of several pages need not be on the first
  // page. In the newsletter case the Write page plans no columns, and the table expected here is
  // the one of past issues.
  const auto grid = std::find_if(tool["widgets"].begin(), tool["widgets"].end(),
                                 [](const json::Value& w) { return w["widget_type"] == "data.grid"; });
  if (!c.first_columns.empty()) {
    // Stops the test before the iterator is read. With no table in the tool it equals end, and
    // reading through it would be undefined.
    ASSERT_NE(grid, tool["widgets"].end()) << built->json_text();
    // Compared whole, so order, a missing column and an extra column each fail. The expected list
    // is not always the outline's: the file cases gain shop from the header of the file, and the
    // ready-made tools bring columns of their own.
    EXPECT_EQ((*grid)["props"]["columns"], json::Value(c.first_columns)) << built->json_text();
    EXPECT_EQ((*grid)["binding_key"], c.first_key);
  }
  for (const std::string& words : c.notes_with) {
    const auto& notes = answer["file_notes"];
    // Looks for the words inside any one note, so the rest of the note's wording can change
    // without touching the case. The file cases search for the file's name.
    EXPECT_TRUE(
        std::any_of(notes.begin(), notes.end(),
                    [&](const json::Value& n) { return n.get<std::string>().find(words) != std::string::npos; }))
        << words << " in " << notes.dump();
  }
  if (c.rows) {
    EXPECT_EQ(answer["updated_state"][c.first_key].size(), *c.rows) << answer["updated_state"].dump();
  }
  // Never the rule twin's note: the model built this tool.
  EXPECT_EQ(answer["file_notes"].dump().find("Built by rule"), std::string::npos);
  // The names of the questions in the order they reached the server. The check for an empty list
  // comes first because front on an empty vector is undefined.
  const std::vector<std::string> names = asked();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "tool_outline");
  // Compared with an empty list instead of testing for emptiness, so that a failure prints which
  // grammars were refused.
  EXPECT_EQ(grammars_the_server_would_not_take(), std::vector<std::string>{});
}

// The cases fall into four groups: tools of one page, pages planned by the model, ready-made tools
// from the parts library, and tables that start from an attached file. The first group shares the
// helper below, and the others spell out their fields because their pages, files or row counts
// differ.
std::vector<ToolCase> tool_cases() {
  using V = json::Value;
  // A header and three rows. Both file cases attach this same text, so the difference between 3
  // saved rows and none comes from the purpose given with the file ("rows" or "example") and not
  // from its contents.
  const char* kExpensesCsv =
      "date,shop,amount\n2024-01-02,Grocer,45.50\n2024-01-03,Baker,6.20\n2024-01-05,Grocer,30.00\n";
  std::vector<ToolCase> cases;
  // Fills in what the one-page cases have in common: no files, no pages, no notes to find and no
  // row count. The title does double duty as the name of the one list, so the outline and the list
  // answer cannot drift apart. A case that needs any of those fields has to be pushed by hand like
  // the ones further down.
  const auto one_page = [&](const char* name, const char* prompt, const char* about, const char* title, V columns,
                            V needs, std::vector<std::string> kinds, std::vector<std::string> table) {
    cases.push_back(
        {name,
         prompt,
         {answer_rule("tool_outline", outline(about, title, std::move(columns), std::move(needs))), one_list(title)},
         V::array(),
         0,
         std::move(kinds),
         std::move(table),
         "expenses",
         {},
         std::nullopt});
  };
  // The prompt asks for a count each day, and the case wants a metric and a banner as well as the
  // table.
  one_page("CoffeesADay", "count how many coffees I drink each day", "A list of coffees with how many each day.",
           "Coffees", columns_of({{"date", "date"}, {"cups", "number"}}),
           needs_of({"a table of coffees", "how many coffees today"}), {"text.banner", "viz.metric", "data.grid"},
           {"date", "cups"});
  // Two needs here, the total and the average, both lead to the kind "viz.metric". As kinds are
  // only searched for, the case is content with one such part.
  one_page(
      "CarCosts", "Keep track of what the car costs me, fuel, servicing and rego, with a total and the average",
      "A list of car costs with a total and an average.", "Car costs",
      columns_of({{"date", "date"}, {"vendor", "text"}, {"category", "text"}, {"amount", "money"}, {"notes", "text"}}),
      needs_of({"a table of car costs", "the total spent", "the average cost"}), {"data.grid", "viz.metric"},
      {"date", "vendor", "category", "amount", "notes"});
  // The same list is wanted in two forms, a table with its columns and a checklist to tick films
  // off, though the outline names a checklist alone among its needs.
  one_page("FilmsToWatch", "A simple list of the films we want to watch", "A list of films to watch and tick off.",
           "Films to watch", columns_of({{"film", "text"}, {"suggested_by", "text"}}),
           needs_of({"a checklist of films to tick off"}), {"data.grid", "data.checklist"}, {"film", "suggested_by"});
  // The outline plans a fifth column, charge, marked as worked out, yet the table is expected to
  // list four. The rules script no worked_out_column answer for it, so nothing says how charge
  // would be reckoned from hours and hourly_rate, and it is not among the columns.
  one_page("CleaningJobs",
           "My cleaning jobs: the client, the hours and my hourly rate, what that comes to, and what I am owed",
           "Cleaning jobs with what each comes to.", "Cleaning jobs",
           columns_of({{"client", "text"},
                       {"date", "date"},
                       {"hours", "number"},
                       {"hourly_rate", "money"},
                       {"charge", "worked out"}}),
           needs_of({"a table of jobs", "the total owed"}), {"data.grid", "viz.metric"},
           {"client", "date", "hours", "hourly_rate"});
  // A need that is no table at all: the stopwatch has to become an action.timer next to the list
  // of laps.
  one_page("LapStopwatch", "A stopwatch for my laps and a table of each lap time", "Laps timed with a stopwatch.",
           "Laps", columns_of({{"lap", "number"}, {"seconds", "number"}}), needs_of({"a stopwatch", "a table of laps"}),
           {"action.timer", "data.grid"}, {"lap", "seconds"});
  // The prompt also asks for a reminder, but the scripted outline plans just the table, and the
  // case holds the tool to that plan.
  one_page("PlantsToFeed",
           "Plants in the garden with where each is and when I last fed it, and remind me when one is due",
           "Plants with where each is and when it was fed.", "Plants",
           columns_of({{"plant", "text"}, {"where", "text"}, {"last_fed", "date"}}), needs_of({"a table of plants"}),
           {"data.grid"}, {"plant", "where", "last_fed"});
  // Three needs that must end up as three kinds of part: the table of words, a card for one word
  // and a button that moves to the next.
  one_page("FrenchCards", "Flash cards for my French: the word and what it means, one at a time",
           "French words shown one at a time as cards.", "French flash cards",
           columns_of({{"word", "text"}, {"meaning", "text"}, {"known", "tick"}}),
           needs_of({"a table of words with their meanings", "a card showing one word", "a button for the next word"}),
           {"data.grid", "data.card", "action.press"}, {"word", "meaning", "known"});

  // Pages planned by the model.
  cases.push_back(
      {"BeeHives",
       "My bees: each hive with where it stands, and every inspection with the date, the hive and what I saw",
       {answer_rule("tool_outline", outline("Bee hives and a record of each inspection.", "Bee hives",
                                            columns_of({{"hive", "text"}, {"where_it_stands", "text"}}), V::array(),
                                            pages_of({"Hives", "Inspections"}))),
        page_answer("Hives", columns_of({{"hive", "text"}, {"where_it_stands", "text"}}),
                    needs_of({"a table of hives"})),
        page_answer("Inspections", columns_of({{"date", "date"}, {"hive", "text"}, {"what_i_saw", "text"}}),
                    needs_of({"a table of inspections", "how many inspections"})),
        answer_rule("template_choice", V{{"template", "none"}})},
       V::array(),
       2,
       {"data.grid", "viz.metric"},
       {"hive", "where_it_stands"},
       "expenses",
       {},
       std::nullopt});
  // Each page_answer is tied to its page by name, so the names here must match those in pages_of.
  // The Write page plans no columns and a single box to type in, which is where the layout.card
  // comes from. Answering "none" to template_choice keeps a ready-made tool from taking the place
  // of the planned pages.
  cases.push_back(
      {"Newsletter",
       "A newsletter editor: one page to write the next issue, one page listing past issues with the date each was "
       "sent, and a page showing subscriber numbers by month",
       {answer_rule("tool_outline", outline("A newsletter editor with past issues and subscriber numbers.",
                                            "Newsletter", columns_of({{"issue", "text"}, {"date_sent", "date"}}),
                                            V::array(), pages_of({"Write", "Past issues", "Subscribers"}))),
        page_answer("Write", V::array(), needs_of({"a large box to write the next issue in"})),
        page_answer("Past issues", columns_of({{"issue", "text"}, {"date_sent", "date"}}),
                    needs_of({"a table of past issues"})),
        page_answer(
            "Subscribers", columns_of({{"month", "text"}, {"subscribers", "number"}}),
            needs_of({"a table of subscriber numbers by month", "a line chart of subscriber numbers by month"})),
        answer_rule("template_choice", V{{"template", "none"}})},
       V::array(),
       3,
       {"layout.card", "data.grid", "viz.line"},
       {"issue", "date_sent"},
       "expenses",
       {},
       std::nullopt});
  // The outline plans no pages here. The two pages come from the lists_kept answer, which splits
  // the tool into Jobs and People, and each list is then planned by its own page_answer. That is
  // also why the first table has last_done, a column found in the answer for Jobs but not in the
  // outline.
  cases.push_back({"JobsAndPeople",
                   "The jobs around the house and whose turn each one is, with a button for done that passes the job "
                   "to the next of us",
                   {answer_rule("tool_outline", outline("Jobs around the house and whose turn each is.", "House jobs",
                                                        columns_of({{"job", "text"}, {"whose_turn", "text"}}),
                                                        needs_of({"a table of jobs"}))),
                    answer_rule("lists_kept", V{{"lists", V::array({"Jobs", "People"})}}),
                    page_answer("Jobs", columns_of({{"job", "text"}, {"whose_turn", "text"}, {"last_done", "date"}}),
                                needs_of({"a table of jobs and whose turn each is"})),
                    page_answer("People", columns_of({{"person", "text"}, {"notes", "text"}}),
                                needs_of({"a table of the people, in the order they take turns"})),
                    answer_rule("template_choice", V{{"template", "none"}})},
                   V::array(),
                   2,
                   {"data.grid", "data.card", "action.press"},
                   {"job", "whose_turn", "last_done"},
                   "expenses",
                   {},
                   std::nullopt});

  // Ready-made tools of the parts library.
  cases.push_back(
      {"DogWalks",
       "Dog walks for my clients",
       {answer_rule("tool_outline", outline("Dog walks for clients.", "Dog walks",
                                            columns_of({{"client", "text"}, {"date", "date"}, {"fee", "money"}}),
                                            needs_of({"a table of walks"}), pages_of({"Clients", "Walks"}))),
        answer_rule("template_choice", V{{"template", "template.dog_walking_round"}}),
        answer_rule("template_pages", V{{"use", V::array({"Clients", "Walks"})}})},
       V::array(),
       2,
       {"viz.metric", "data.grid", "viz.line"},
       {"client", "dog", "phone"},
       "expenses",
       {},
       std::nullopt});
  // No page_answer is scripted, since the pages come from the chosen template. The outline names
  // date, item and amount, and the expected table also has category, which shows that the
  // template's own columns were kept.
  cases.push_back(
      {"HouseholdBudget",
       "Our household budget: spending, income and bills",
       {answer_rule("tool_outline", outline("A household budget.", "Household budget",
                                            columns_of({{"date", "date"}, {"item", "text"}, {"amount", "money"}}),
                                            V::array(), pages_of({"Spending", "Income", "Bills"}))),
        answer_rule("template_choice", V{{"template", "template.household_budget"}}),
        answer_rule("template_pages", V{{"use", V::array({"Spending", "Income", "Bills"})}})},
       V::array(),
       3,
       {"viz.donut", "viz.bar", "data.checklist", "data.calendar"},
       {"date", "item", "category", "amount"},
       "expenses",
       {},
       std::nullopt});

  // A table from an attached file.
  cases.push_back({"RowsFile",
                   "Keep my shopping costs",
                   {answer_rule("tool_outline", outline("Shopping costs.", "Shopping",
                                                        columns_of({{"date", "date"}, {"amount", "money"}}),
                                                        needs_of({"a table of costs"}))),
                    one_list("Costs")},
                   V::array({file("costs.csv", kExpensesCsv, "rows")}),
                   0,
                   {"data.grid"},
                   {"date", "shop", "amount"},
                   "expenses",
                   {"costs.csv"},
                   3});
  // The example file lends its columns to the table but not its rows, so the list must exist with
  // the three file columns and hold nothing. The note still has to name the file, so the person
  // can see it was read.
  cases.push_back({"ExampleFile",
                   "Keep my shopping costs like this example",
                   {answer_rule("tool_outline", outline("Shopping costs.", "Shopping",
                                                        columns_of({{"date", "date"}, {"amount", "money"}}),
                                                        needs_of({"a table of costs"}))),
                    one_list("Costs")},
                   V::array({file("example.csv", kExpensesCsv, "example")}),
                   0,
                   {"data.grid"},
                   {"date", "shop", "amount"},
                   "expenses",
                   {"example.csv"},
                   0});
  // A case added above is picked up by both tests of the suite, so its prompt must also give a
  // tool with at least one part when there is no model.
  return cases;
}

// The same request with no model: the rule twin answers, with its note.
TEST_P(NewToolRequests, TheRuleTwinAnswersWithoutAModel) {
  // The expectations of the case are not applied here. Its pages, columns and kinds describe what
  // the scripted model plans, and the rules are free to arrive at something else. All that is
  // asked is a tool that is not empty and a note that owns up to how it was built.
  const ToolCase& c = GetParam();
  // Taken before build_state, so that the state is made without a server address from the
  // developer's own environment. Otherwise a model running on that machine could answer, and the
  // note about rules would be missing.
  EnvGuard no_url_here{"QUORVEL_LLAMA_URL", std::nullopt};
  build_state();
  ASSERT_TRUE(state);
  const std::string id = new_tool();
  auto built = build(id, c.prompt, c.files);
  ASSERT_TRUE(built.has_value()) << quorvel::core::shown_text(built.error());
  const json::Value answer = j(built->json_text());
  if (std::getenv("QUORVEL_SHOW_TOOLS"))
    std::cout << "rules " << c.name << ": " << tool_summary(answer["blueprint"]) << "\n";
  EXPECT_FALSE(answer["blueprint"]["widgets"].empty());
  // The mirror of the check in the test above: the same text must be absent when the model built
  // the tool and present when it did not.
  EXPECT_NE(answer["file_notes"].dump().find("Built by rule"), std::string::npos);
}

// One instantiation covers both tests of the fixture, and the cases are listed once when the tests
// are registered.
INSTANTIATE_TEST_SUITE_P(Requests, NewToolRequests, ::testing::ValuesIn(tool_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- drawn boxes, progress, stop ------------------------------------------------------

json::Value sketch_box(std::string id, std::uint8_t row, std::string note) {
  // A box as the drawing board would save it, with the wish written in its note. Each box is two
  // rows high, so boxes placed at rows 0 and 2 sit under each other without overlapping.
  return json::Value{{"id", std::move(id)},
                     {"widget_type", "sketch.box"},
                     {"title", "Box"},
                     {"title_locked", false},
                     {"binding_key", ""},
                     {"grid", {{"col", 0}, {"row", row}, {"col_span", 6}, {"row_span", 2}}},
                     {"props", json::Value::object()},
                     {"note", std::move(note)}};
}

// The boxes are saved into the tool first and the build is then started with no words, so their
// notes are the only description there is. The build must turn each box into a part in place,
// keeping the box's id, and the test follows the boxes by those ids.
TEST_F(NewToolBuild, DrawnBoxesBecomeTheirParts) {
  start(script_of(
      {answer_rule("tool_outline", json::Value{{"about", "A choir membership list with a count."},
                                               {"columns", columns_of({{"name", "text"}, {"voice_part", "text"}})},
                                               {"data_kind", "costs"},
                                               {"title", "Choir members"}})}));
  const std::string id = new_tool();
  auto loaded = call("load_app_blueprint", json::Value{{"appId", id}}.dump());
  ASSERT_TRUE(loaded.has_value()) << quorvel::core::shown_text(loaded.error());
  json::Value tool = j(loaded->json_text());
  // Replaces the widgets of the loaded tool and leaves its other fields as they were loaded, so
  // what is saved is still a complete blueprint.
  tool["widgets"] = json::Value::array({sketch_box("box_1", 0, "a table of choir members with their voice part"),
                                        sketch_box("box_2", 2, "a stopwatch for the warm up")});
  auto saved = call("save_app_blueprint", json::Value{{"appId", id}, {"blueprint", tool}}.dump());
  ASSERT_TRUE(saved.has_value()) << quorvel::core::shown_text(saved.error());

  auto built = build(id, "");
  ASSERT_TRUE(built.has_value()) << quorvel::core::shown_text(built.error());
  const json::Value widgets = j(built->json_text())["blueprint"]["widgets"];
  // Maps id to kind. Looking up an id that did not survive gives an empty string, so a lost box
  // shows up as a failed comparison with the widgets printed beside it.
  std::map<std::string, std::string> kind_of;
  for (const json::Value& widget : widgets) kind_of[widget["id"].get<std::string>()] = widget["widget_type"];
  EXPECT_EQ(kind_of["box_1"], "data.grid") << widgets.dump();
  EXPECT_EQ(kind_of["box_2"], "action.timer") << widgets.dump();
  const std::vector<std::string> names = asked();
  ASSERT_FALSE(names.empty());
  // The boxes' needs: no needs, pages or columns asked of the outline.
  EXPECT_EQ(names.front(), "tool_outline");
}

// A change by words keeps the tool's look: "invoices" holds "ice", which
// once gave the renovation example the Nordic frost look in place of its own.
TEST_F(NewToolBuild, AChangeByWordsKeepsTheToolsLookUnlessItsWordsAskForOne) {
  // Sets up the server and the state separately instead of calling start, because the state needs
  // the example tools installed and that option has to be set before it is built.
  start_server(script_of({answer_rule(
      "tool_changes",
      j(R"({"changes":[{"change":"add_part","part":"none","list":"expenses","words":"a calendar of the invoices by date"}]})"))}));
  ASSERT_FALSE(HasFatalFailure());
  shell::AppStateOptions options = state_options();
  options.install_examples = true;
  // No wait before a second try of the outline, so that a failed answer would not slow the test.
  options.engine_options.outline_retry_pause = std::chrono::milliseconds(0);
  build_state(std::move(options));
  ASSERT_TRUE(state);
  const std::string id = "app-renovation-tracker";
  const json::Value before = j(call("load_app_blueprint", json::Value{{"appId", id}}.dump())->json_text());
  // Fixes the starting point. If the example were given another look, the comparisons below would
  // no longer test the one this case is about, so the test stops here.
  ASSERT_EQ(before["theme"]["id"], "emerald-ledger");

  auto changed = build(id, "Add a calendar of the invoices by date");
  ASSERT_TRUE(changed.has_value()) << quorvel::core::shown_text(changed.error());
  const json::Value blueprint = j(changed->json_text())["blueprint"];
  // Shows that the change really happened. Without it a build that altered nothing would pass the
  // comparison of looks that follows.
  EXPECT_GT(blueprint["widgets"].size(), before["widgets"].size()) << "the calendar was added";
  EXPECT_EQ(blueprint["theme"], before["theme"]);
  // Reads the tool back through the command as well, since the look in the answer and the look of
  // the stored tool could differ.
  EXPECT_EQ(j(call("load_app_blueprint", json::Value{{"appId", id}}.dump())->json_text())["theme"]["id"],
            "emerald-ledger");
  ASSERT_FALSE(asked().empty()) << "the model was asked";

  // Words that ask for another look get it.
  auto recoloured = build(id, "use the ocean look");
  ASSERT_TRUE(recoloured.has_value()) << quorvel::core::shown_text(recoloured.error());
  // The script still answers with a calendar change and names no look, so the new one has to be
  // found in the person's words.
  EXPECT_EQ(j(recoloured->json_text())["blueprint"]["theme"]["id"], "ocean-expedition");
}

// A change whose every answer the model server could not read, or did not
// give, left the tool as it was because of the model: the one note says
// so, never that the words asked for nothing.
TEST_F(NewToolBuild, AChangeTheModelsAnswersFailedBlamesNoWords) {
  // Two ways to fail: a reply whose bytes are not valid text, and a server that answers 503 to
  // everything. Both apply to the whole chat route, so no question of the build gets a usable
  // answer.
  const std::string answers[] = {
      R"({"routes":{"POST /v1/chat/completions":{"content_hex":"7b22c3","not_utf8":"unreadable"}}})",
      R"({"routes":{"POST /v1/chat/completions":{"status":503}}})",
  };
  for (const std::string& script : answers) {
    SCOPED_TRACE(script);
    start_server(script);
    ASSERT_FALSE(HasFatalFailure());
    shell::AppStateOptions options = state_options();
    options.engine_options.outline_retry_pause = std::chrono::milliseconds(0);
    build_state(std::move(options));
    ASSERT_TRUE(state);
    const std::string id = new_tool();
    // This first build fails to get answers too, and so leaves a tool put together by rule. It is
    // needed because only a tool that already has parts can be changed by the second build.
    ASSERT_TRUE(build(id, "Renovation costs for the kitchen").has_value());
    auto changed = build(id, "make it feel nicer somehow");
    ASSERT_TRUE(changed.has_value()) << quorvel::core::shown_text(changed.error());
    // Compares the whole array, so one further note fails as surely as a wrong one. The words
    // asked for are vague, which would make a note blaming them an easy mistake.
    EXPECT_EQ(j(changed->json_text())["file_notes"],
              json::Value::array({std::string(engine::kNothingChangedAnswersUnusableNote)}));
  }
}

TEST_F(NewToolBuild, ProgressComesInOrderForTheTool) {
  start(script_of({answer_rule("tool_outline", outline("Coffees each day.", "Coffees",
                                                       columns_of({{"date", "date"}, {"cups", "number"}}),
                                                       json::Value::array({"a table of coffees", "a stopwatch"}))),
                   answer_rule("lists_kept", json::Value{{"lists", json::Value::array({"Coffees"})}})}));
  // Subscribed before the build starts, so the first steps are not missed.
  core::EventReceiver events = core::subscribe_events(state->events);
  const std::string id = new_tool();
  auto built = build(id, "count the coffees I drink, with a stopwatch");
  ASSERT_TRUE(built.has_value()) << quorvel::core::shown_text(built.error());
  std::vector<std::string> lines;
  // The build has returned by now, so its events are already waiting and a wait of zero is enough
  // to drain them. The loop ends at the first empty read.
  while (auto next = events.next_event_for(std::chrono::milliseconds(0))) {
    const auto* event = std::get_if<core::SystemEvent>(&*next);
    if (event == nullptr) continue;
    // Events of other kinds, and progress of any other tool, are passed over. The lines kept read
    // like "1/2 Choosing a part for: a table of coffees".
    if (const auto* progress = std::get_if<core::events::BuildProgress>(event); progress && progress->app_id == id)
      lines.push_back(std::to_string(progress->done) + "/" + std::to_string(progress->total) + " " + progress->label);
  }
  // The total stays 0 until the outline has said how many needs there are. Two needs then give the
  // steps 1/2 and 2/2, and putting the page together keeps 2/2 since it settles no further need.
  const std::vector<std::string> expected = {"0/0 Working out what the tool needs",
                                             "0/0 Looking for a ready-made tool like this",
                                             "1/2 Choosing a part for: a table of coffees",
                                             "2/2 Choosing a part for: a stopwatch", "2/2 Putting the page together"};
  EXPECT_EQ(lines, expected);
}

// Two windows build two tools at the same moment: each answer carries the
// notes of its own build (which name its own file), never the other's, and
// never none.
TEST_F(NewToolBuild, TwoBuildsAtOnceAreEachAnsweredTheirOwnNotes) {
  start(script_of({answer_rule("tool_outline", outline("Shopping costs.", "Shopping",
                                                       columns_of({{"date", "date"}, {"amount", "money"}}),
                                                       needs_of({"a table of costs"}))),
                   one_list("Costs")}));
  const char* kCsv = "date,shop,amount\n2024-01-02,Grocer,45.50\n";
  // Whether two builds overlap at the wrong moment is a matter of timing, so one round proves
  // little. Repeating it makes a mix-up likely to show.
  constexpr int kRounds = 50;
  int mixed = 0;
  for (int round = 0; round < kRounds; ++round) {
    const std::string ids[2] = {new_tool(), new_tool()};
    // The round is part of the file name, so a note left over from an earlier round cannot pass
    // for one of this round. Neither name is contained in the other, which the plain text search
    // below relies on.
    const std::string names[2] = {"first-" + std::to_string(round) + ".csv",
                                  "second-" + std::to_string(round) + ".csv"};
    shell::CommandReply answers[2] = {shell::reply_null(), shell::reply_null()};
    // Each thread writes its own element of answers and only reads the shared names and ids, so no
    // lock is needed. Nothing between here and the join may leave the function, as destroying a
    // thread that was not joined ends the program.
    std::thread other([&] {
      answers[1] = build(ids[1], "Keep my shopping costs", json::Value::array({file(names[1], kCsv, "rows")}));
    });
    answers[0] = build(ids[0], "Keep my shopping costs", json::Value::array({file(names[0], kCsv, "rows")}));
    // Makes the other thread's answer visible here. Reading answers[1] any earlier would be a data
    // race.
    other.join();
    for (int k = 0; k < 2; ++k) {
      ASSERT_TRUE(answers[k].has_value()) << quorvel::core::shown_text(answers[k].error());
      const std::string notes = j(answers[k]->json_text())["file_notes"].dump();
      const bool own = notes.find(names[k]) != std::string::npos;
      const bool others = notes.find(names[1 - k]) != std::string::npos;
      // Counts both faults together, a build that lacks its own note and one that shows the
      // other's. The check inside the loop does not stop the test, so the rounds go on and a
      // failure lists each mixed answer.
      if (!own || others) ++mixed;
      EXPECT_TRUE(own && !others) << "round " << round << ": " << names[k] << " answered " << notes;
    }
  }
  EXPECT_EQ(mixed, 0);
}

// The ready-made questions are asked only when their answer could be kept:
// not for a tool of one list that the request lays out at length, and then
// only of tools with as many pages as the outline asks for.
TEST_F(NewToolBuild, ReadyMadeToolsAreAskedForOnlyWhenOneCouldBeKept) {
  // The first request is long and describes one list, so the question must not come up. The second
  // is short with no pages planned, and tools of two or more pages may be offered. The third plans
  // three pages, which raises the least number to three.
  const struct {
    const char* request;
    json::Value pages;
    std::size_t fewest_pages;  // 0: no ready-made question at all
  } cases[] = {
      {"My jobs with the fee and the due date and flag the overdue ones in red before the end of the week",
       json::Value::array(), 0},
      {"Jobs for my clients", json::Value::array(), 2},
      {"Jobs for my clients", pages_of({"Clients", "Jobs", "Invoices"}), 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    // The scripted choice is "none", so the follow-up question about which pages to use has no
    // reason to come. That is why asked_pages is expected to be false in each case.
    start(script_of({answer_rule("tool_outline", outline("Jobs with a fee and a due date.", "Jobs",
                                                         columns_of({{"job", "text"}, {"due", "date"}}),
                                                         needs_of({"a table of jobs"}), c.pages)),
                     one_list("Jobs"), answer_rule("template_choice", json::Value{{"template", "none"}})}));
    const std::string id = new_tool();
    ASSERT_TRUE(build(id, c.request).has_value());
    std::vector<std::string> offered;
    bool asked_choice = false, asked_pages = false;
    for (const Question& question : questions()) {
      asked_pages = asked_pages || question.schema == "template_pages";
      if (question.schema != "template_choice") continue;
      asked_choice = true;
      // Reads the offered tools out of the question's text, where each stands on a line that
      // starts with a dash. The id runs from three characters past the line break to the next
      // space, so the line "- template.household_budget ..." yields template.household_budget. A
      // change to how the list is worded has to be followed here.
      for (std::size_t at = question.user.find("\n- "); at != std::string::npos;
           at = question.user.find("\n- ", at + 1))
        offered.push_back(question.user.substr(at + 3, question.user.find(' ', at + 3) - at - 3));
    }
    EXPECT_EQ(asked_choice, c.fewest_pages > 0);
    EXPECT_FALSE(asked_pages);
    // Guards the loop below, which would pass without checking anything if the list had been
    // parsed as empty.
    EXPECT_EQ(offered.empty(), c.fewest_pages == 0);
    for (const std::string& template_id : offered) {
      // Looks each id up in the real parts library, so the page count compared is that of the tool
      // itself and not a number stated in the question.
      const quorvel::library::Part* tool = quorvel::library::find_part(template_id);
      ASSERT_NE(tool, nullptr) << template_id;
      EXPECT_GE(tool->pages.size(), c.fewest_pages) << template_id;
    }
  }
}

// ---- requests longer than the model's context -----------------------------------

// The outline request of a build, as the stand-in logged it.
std::optional<engine::testing::LoggedRequest> outline_request(const FakeLlamaServer& server, std::size_t nth = 0) {
  // Counts matching requests in the order of the log, with nth starting at 0: 0 gives the first
  // outline request, 1 the second. The tests use 1 or 2 with EXPECT_FALSE to say that no further
  // try was made.
  for (const auto& request : server.requests()) {
    if (request.path != "/v1/chat/completions" || request.body.find("\"name\":\"tool_outline\"") == std::string::npos)
      continue;
    // The count goes down only at a match, as other requests were skipped above. With nth 1 the
    // first match lowers it to 0 and the second one is returned. It is returned as a copy, so it
    // outlives the log it came from.
    if (nth-- == 0) return request;
  }
  return std::nullopt;
}

// The notes as one JSON text. Quotation marks inside a note come out escaped there, so the texts
// searched for are chosen without any.
std::string note_text(const json::Value& answer) {
  return answer["file_notes"].dump();
}

// A description that does not fit the context cannot be made to fit: the
// outline is asked once, and the note says why, with the server's counts,
// instead of asking to build again.
TEST_F(NewToolBuild, ARequestTooLongForTheContextIsAskedOnceAndTheNoteSaysSo) {
  // The second argument goes to the server: a context of 512 tokens, too small for the outline's
  // question. The scripted answer is therefore not reached.
  start(script_of({answer_rule(
            "tool_outline", outline("Coffees each day.", "Coffees", columns_of({{"date", "date"}, {"cups", "number"}}),
                                    json::Value::array({"a table of coffees"})))}),
        {"-c", "512"});
  const std::string id = new_tool();
  auto built = build(id, "count the coffees I drink each day, and how many cups in all");
  ASSERT_TRUE(built.has_value()) << quorvel::core::shown_text(built.error());
  const json::Value answer = j(built->json_text());
  const auto outline_ask = outline_request(*server);
  // The note is compared with the token count from the log, so the log must hold one before it is
  // read.
  ASSERT_TRUE(outline_ask && outline_ask->prompt_tokens);
  EXPECT_EQ(outline_ask->status, 400);
  EXPECT_FALSE(outline_request(*server, 1)) << "the same text asked again";
  // Built from the logged count instead of a fixed number, so the test keeps working when the
  // wording of the question, and with it its length, changes.
  const std::string said = "Your description and its files are too long for the model's context (they take " +
                           std::to_string(*outline_ask->prompt_tokens) +
                           " tokens; it holds 512), so this tool was put together by rule";
  EXPECT_NE(note_text(answer).find(said), std::string::npos) << note_text(answer);
  // The other explanation must not appear as well, because a person told that the model did not
  // answer would simply try again.
  EXPECT_EQ(note_text(answer).find("did not answer"), std::string::npos) << note_text(answer);
}

// An outline that ran past its token limit is only the start of one: it is
// not read, and the note says the answer was cut off.
TEST_F(NewToolBuild, AnOutlineCutAtItsLimitLeavesTheRuleToolWithItsNote) {
  // The 4,000 letters sit in the outline's description and push the answer past its limit. The
  // title in the script is "Coffees", which the last check uses.
  start(script_of({answer_rule(
      "tool_outline", outline(std::string(4000, 'x'), "Coffees", columns_of({{"date", "date"}, {"cups", "number"}}),
                              json::Value::array({"a table of coffees"})))}));
  auto built = build(new_tool(), "count the coffees I drink each day");
  ASSERT_TRUE(built.has_value()) << quorvel::core::shown_text(built.error());
  const json::Value answer = j(built->json_text());
  const auto outline_ask = outline_request(*server);
  ASSERT_TRUE(outline_ask);
  // A cut answer still comes with status 200, so the status alone cannot tell it from a complete
  // one.
  EXPECT_EQ(outline_ask->status, 200);
  EXPECT_FALSE(outline_request(*server, 1)) << "the same text asked again";
  EXPECT_NE(note_text(answer).find("The model's answer was cut off before it was complete, so this tool was put "
                                   "together by rule"),
            std::string::npos)
      << note_text(answer);
  // The title the model planned must not turn up, which shows that no piece of the cut outline was
  // used.
  EXPECT_NE(answer["blueprint"]["title"], "Coffees");
}

// With a plain ChatML template the server's own JSON grammar lets the model
// open a code fence, and an outline its limit cuts inside the fence is
// answered 500 ("does not match the expected peg-native format"), not
// "length", as output the server could not read is whether the limit cut it
// or not. That is no refused schema: the same outline is not asked again,
// under a grammar or not, and the note gives the server's words.
TEST_F(NewToolBuild, AnOutlineTheServerCouldNotReadIsAskedOnceAndTheNoteSaysWhy) {
  const json::Value fenced =
      outline(std::string(12000, 'x'), "Coffees", columns_of({{"date", "date"}, {"cups", "number"}}),
              json::Value::array({"a table of coffees"}));
  // Written out by hand instead of through answer_rule because the content has to be raw text with
  // the code fence around it, not a bare JSON answer.
  const std::string rule = json::Value{{"name", "tool_outline"},
                                       {"when", {{"schema", "\"name\":\"tool_outline\""}}},
                                       {"answer", {{"content", "```json\n" + fenced.dump() + "\n```"}}}}
                               .dump();
  // Splices one more key into the script. Dropping the first character removes the script's
  // opening brace, and the text in front brings its own brace and the template setting.
  start(R"({"template":"chatml",)" + script_of({rule}).substr(1));
  auto built = build(new_tool(), "count the coffees I drink each day");
  ASSERT_TRUE(built.has_value()) << quorvel::core::shown_text(built.error());
  const json::Value answer = j(built->json_text());
  const auto outline_ask = outline_request(*server);
  ASSERT_TRUE(outline_ask);
  EXPECT_EQ(outline_ask->status, 500);
  EXPECT_FALSE(outline_request(*server, 1)) << "the same outline asked again";
  // Goes through the whole log and not just the outline, so a retry under a grammar would be
  // caught wherever it came.
  for (const auto& request : server->requests())
    EXPECT_EQ(request.body.find("\"grammar\":\"root ::="), std::string::npos) << "asked under a grammar";
  EXPECT_NE(note_text(answer).find("The model server could not read the model's answer (it said: The model produced "
                                   "output that does not match the expected peg-native format), so this tool was put "
                                   "together by rule"),
            std::string::npos)
      << note_text(answer);
}

// A change of one part whose model answer its limit cut comes back with a
// note that says so.
TEST_F(NewToolBuild, APartChangeWhoseAnswerWasCutOffSaysSo) {
  // The long explanation stands before the option and its value, so the limit cuts the answer
  // before the setting itself has arrived. Were the order turned round, the useful part might get
  // through first.
  const std::string long_settings = R"({"set":[{"because":")" + std::string(4000, 'x') + R"(","option":"count_down_minutes","value":"4"}]})";
  start(script_of({json::Value{{"name", "part_settings"},
                               {"when", {{"schema", "\"name\":\"part_settings\""}}},
                               {"answer", {{"content", long_settings}}}}
                       .dump()}));
  const std::string id = new_tool();
  // A small finished tool, saved directly so that no earlier build has to ask the model anything.
  // The table and the timer share one list, and the timer is the part the change is aimed at.
  const json::Value blueprint{
      {"app_id", id},
      {"title", "Eggs"},
      {"description", "Boiling eggs"},
      {"updated_at", "2020-01-01T00:00:00+00:00"},
      {"widgets",
       json::Value::array({json::Value{{"id", "w_grid_1"},
                                       {"widget_type", "data.grid"},
                                       {"title", "Eggs"},
                                       {"binding_key", "eggs"},
                                       {"grid", {{"col", 1}, {"row", 1}, {"col_span", 12}, {"row_span", 4}}},
                                       {"props", {{"columns", json::Value::array({"egg"})}}}},
                           json::Value{{"id", "w_timer_2"},
                                       {"widget_type", "action.timer"},
                                       {"title", "Egg timer"},
                                       {"binding_key", "eggs"},
                                       {"grid", {{"col", 1}, {"row", 5}, {"col_span", 6}, {"row_span", 2}}}}})}};
  auto saved = call("save_app_blueprint", json::Value{{"appId", id}, {"blueprint", blueprint}}.dump());
  ASSERT_TRUE(saved.has_value()) << quorvel::core::shown_text(saved.error());
  // The last argument points the build at one part, so the words are about that timer and not
  // about the whole tool.
  auto built = build(id, "count down from four minutes", json::Value::array(),
                     json::Value{{"kind", "control"}, {"widget_id", "w_timer_2"}});
  ASSERT_TRUE(built.has_value()) << quorvel::core::shown_text(built.error());
  const json::Value answer = j(built->json_text());
  EXPECT_EQ(answer["file_notes"],
            json::Value::array({"Some of the model's answers were cut off before they were complete, so parts of this "
                                "tool were settled by rule and may not be what you described."}));
  // The first question is the one about the part's settings, so no outline was asked for on the
  // way.
  EXPECT_EQ(asked().front(), "part_settings");
}

// Stop closes the model request in flight: a build whose outline the model
// would take 8 seconds to write, or whose choice between parts the decision
// adapter would take 8 seconds over, ends within a second of the press, with
// the stop's own words, and the server sees its client go. A stop during the
// pause before the outline's second try ends the pause, and the outline is
// not asked again.
TEST_F(NewToolBuild, StopEndsABuildWithinASecondWhileTheModelIsStillWriting) {
  // Holds for this test alone and is put back at its end. It selects the adapter for decisions,
  // which the second case needs in order to have a decision request to stop.
  quorvel::testing::EnvGuard decisions("QUORVEL_DECISIONS", "adapter");
  const json::Value jobs = outline("Jobs with a fee.", "Jobs", columns_of({{"job", "text"}, {"fee", "money"}}),
                                   json::Value::array({"a table of jobs", "the total of the fees"}));
  std::string deciding = script_of({answer_rule("tool_outline", jobs)});
  // Takes off the script's closing brace so that routes can be added as a further key. The text
  // appended next closes the object again.
  deciding.pop_back();
  // The server reports an adapter as loaded, and its completion route takes eight seconds. The
  // outline itself is answered at once, so the build gets as far as a decision and hangs there.
  deciding += R"(,"routes":{"GET /lora-adapters":{"json":[{"id":0,"path":"/models/tarvo-adapter.gguf","scale":0.0}]},)"
              R"("POST /completion":{"delay_ms":8000}}})";
  const struct {
    const char* name;
    std::string script;
    const char* path;       // the press waits for the request to this path
    std::size_t nth = 1;    // of this number
    bool in_flight = true;  // which is still under way then
    // Given to the engine as the wait before the outline's second try. The last case sets 30
    // seconds, far above the one second allowed, so a stop that did not end the pause could not go
    // unnoticed.
    std::chrono::milliseconds pause{0};
  } cases[] = {
      {"the outline", script_of({answer_rule("tool_outline", jobs, {}, 8000)}), "/v1/chat/completions"},
      {"a decision", deciding, "/completion"},
      // Refused with the schema, then under the grammar.
      {"the pause before the second outline", R"({"routes":{"POST /v1/chat/completions":{"status":500}}})",
       "/v1/chat/completions", 2, false, std::chrono::seconds(30)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with a server and a state of its own, so the requests counted below belong
    // to that case alone.
    server.reset();
    state.reset();
    start_server(c.script);
    ASSERT_TRUE(server);
    shell::AppStateOptions options = state_options();
    options.engine_options.outline_retry_pause = c.pause;
    build_state(std::move(options));
    const std::string id = new_tool();
    // Finds the request of the wanted number by counting those to the path. It reports that the
    // request has arrived, not that it is still open, which is why the case says separately
    // whether it should be.
    const auto in_flight = [&]() -> std::optional<engine::testing::LoggedRequest> {
      std::size_t seen = 0;
      for (const auto& request : server->requests())
        if (request.path == c.path && ++seen == c.nth) return request;
      return std::nullopt;
    };
    // Lets the stopper give up if the request is never sent. Without it the join below would wait
    // for ever after a build that ended early.
    std::atomic<bool> done{false};
    std::optional<std::chrono::steady_clock::time_point> pressed;
    // Presses Stop from a second thread because the build holds this one until it ends. It looks
    // at the log every five milliseconds, which is little beside the one second being measured.
    std::thread stopper([&] {
      while (!done.load()) {
        if (in_flight()) {
          pressed = std::chrono::steady_clock::now();
          builder::request_build_stop(id);
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    auto built = build(id, "My jobs with the fee");
    const auto ended = std::chrono::steady_clock::now();
    done = true;
    // Joined before the first ASSERT, since leaving the loop with the thread still joinable would
    // end the program. The join also makes pressed safe to read here without a lock.
    stopper.join();
    ASSERT_TRUE(pressed) << "the request never reached the server";
    ASSERT_FALSE(built.has_value()) << "built after a stop";
    EXPECT_NE(quorvel::core::shown_text(built.error()).find("The build was stopped. Nothing was changed."),
              std::string::npos)
        << quorvel::core::shown_text(built.error());
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(ended - *pressed);
    // Measured from the press and not from the start of the build, so the time to reach the
    // awaited request does not count against the limit.
    EXPECT_LT(took.count(), 1000) << "the build ended " << took.count() << " ms after the press";
    const auto asked = in_flight();
    ASSERT_TRUE(asked);
    std::size_t sent = 0;
    for (const auto& request : server->requests()) sent += request.path == c.path ? 1 : 0;
    // The request waited for must also be the last to that path. In the pause case the count is
    // two, and a third would mean that the stop was not heeded.
    EXPECT_EQ(sent, c.nth) << "asked again after the stop";
    // The pause case ends here, as its request had already been answered and there is no open
    // connection to give up.
    if (!c.in_flight) continue;
    // The server may notice the closed connection a moment after the build has ended, so it is
    // given up to two seconds. That is still well short of the eight it would take to finish the
    // answer.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    auto gone = [&] {
      const auto ends = server->log().ends;
      // Matches by the request's own sequence number, so the end of another connection cannot be
      // mistaken for this one.
      return std::any_of(ends.begin(), ends.end(),
                         [&](const auto& end) { return end.seq == asked->seq && end.how == "client gone"; });
    };
    while (!gone() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(gone()) << "the request stayed open";
  }
}

// Attached files are what the outline may shorten: a request that does not
// fit is asked once more with shorter excerpts of them, and the model's
// outline builds the tool.
TEST_F(NewToolBuild, FilesTooLongForTheContextAreShortenedToFit) {
  // Shared by both servers of this test, so the two builds differ in the size of the context and
  // nothing else.
  const std::vector<std::string> rules = {
      answer_rule("tool_outline",
                  outline("Costs of the car.", "Car costs", columns_of({{"date", "date"}, {"amount", "money"}}),
                          json::Value::array({"a table of car costs"}))),
      one_list("Car costs")};
  // Three bytes a character: each excerpt is 2700 bytes.
  std::string euros;
  // 1,200 signs of three bytes make 3,600 bytes, longer than an excerpt, so each file is already
  // shortened once for the ordinary question.
  for (int i = 0; i < 1200; ++i) euros += "\xE2\x82\xAC";
  const json::Value files =
      json::Value::array({file("a.txt", euros, "notes"), file("b.txt", euros, "notes"), file("c.txt", euros, "notes")});
  const std::string prompt = "keep the costs of my car";
  // A first run with room to spare, there to learn how many tokens the whole question takes. The
  // context for the second run is worked out from that count, so it follows any change in the
  // question's wording.
  start(script_of(rules));
  ASSERT_TRUE(build(new_tool(), prompt, files).has_value());
  const auto whole = outline_request(*server);
  ASSERT_TRUE(whole && whole->prompt_tokens);
  EXPECT_EQ(whole->status, 200);

  // A context a little short of the whole request, with room for the answer
  // once the excerpts are shorter (the server makes it a whole number of 256
  // tokens).
  const std::uint64_t context = (*whole->prompt_tokens - 300) / 256 * 256;
  // As an example of the sum above, a question of 5,000 tokens gives 4,700, which whole division
  // by 256 and back brings to 4,608. The context is thus at least 300 tokens short of the question
  // and never more than 555.
  server.reset();
  state.reset();
  start(script_of(rules), {"-c", std::to_string(context)});
  auto built = build(new_tool(), prompt, files);
  ASSERT_TRUE(built.has_value()) << quorvel::core::shown_text(built.error());
  // The log belongs to the new server, so number 0 is the first try at the full length and number
  // 1 the shortened one.
  const auto refused = outline_request(*server);
  const auto shorter = outline_request(*server, 1);
  ASSERT_TRUE(refused && shorter);
  EXPECT_EQ(refused->status, 400);
  EXPECT_EQ(shorter->status, 200);
  // One shortening must be enough. The build may not feel its way down with try after try.
  EXPECT_FALSE(outline_request(*server, 2));
  ASSERT_TRUE(shorter->prompt_tokens);
  // The shorter question has to leave 700 tokens free. Fitting it in alone would not do, as the
  // answer is written into the same context.
  EXPECT_LT(*shorter->prompt_tokens + 700, context) << "room for the answer";
  // Each file still has its excerpt, shorter.
  for (const char* name : {"a.txt", "b.txt", "c.txt"})
    EXPECT_NE(shorter->body.find(std::string("Attached file ") + name), std::string::npos) << name;
  const json::Value answer = j(built->json_text());
  EXPECT_EQ(answer["blueprint"]["title"], "Car costs") << answer.dump();
  // With the title above, this shows that the outline of the second try was used and not merely
  // received.
  EXPECT_EQ(note_text(answer).find("put together by rule"), std::string::npos) << note_text(answer);
}

// A stop pressed while the model answers a given question: the command
// answers the stop error and the tool stays as it was.
class StopDuringBuild : public NewToolBuild, public ::testing::WithParamInterface<const char*> {};

// The parameter is the schema of the question during which Stop is pressed, so the same test
// covers each pass from the outline to the icon. The tool is read before and after, and its
// widgets must be equal.
TEST_P(StopDuringBuild, TheToolStaysAsItWas) {
  const std::string schema = GetParam();
  // Only the question under test is slow. Its 400 milliseconds give the other thread time to see
  // it in the log and press Stop while the answer is still awaited, and the other scripted
  // questions are answered without that delay.
  std::vector<std::string> rules = {
      answer_rule("tool_outline",
                  outline("Jobs with a fee and a due date.", "Jobs",
                          columns_of({{"job", "text"}, {"due", "date"}, {"fee", "money"}}),
                          json::Value::array({"a table of jobs", "a stopwatch"})),
                  {}, schema == "tool_outline" ? 400 : 0),
      answer_rule("lists_kept", json::Value{{"lists", json::Value::array({"Jobs"})}}, {},
                  schema == "lists_kept" ? 400 : 0)};
  // The remaining schemas get an empty object as their answer. It is not meant to be used, since
  // the stop should end the build before the answer arrives.
  if (schema != "tool_outline" && schema != "lists_kept")
    rules.push_back(answer_rule(schema, json::Value::object(), {}, 400));
  start(script_of(rules));
  const std::string id = new_tool();
  auto before = call("load_app_blueprint", json::Value{{"appId", id}}.dump());
  ASSERT_TRUE(before.has_value());

  std::atomic<bool> done{false};
  std::thread stopper([&] {
    // Waits for the question to reach the server, then presses Stop.
    while (!done.load()) {
      // The names are those the server has logged, so the press comes after the question was sent
      // and not merely planned.
      const auto names = asked();
      if (std::find(names.begin(), names.end(), schema) != names.end()) {
        builder::request_build_stop(id);
        return;
      }
      std::this_thread::yield();
    }
  });
  // A ready-made tool is only looked for when one could be kept: for a tool
  // of one list, when the request is short.
  const bool ready_made = schema == "template_choice" || schema == "search_words";
  // The longer wording asks for overdue jobs in red, which gives the build a reason to ask about
  // row_rules. A schema added to the list below needs a request that leads to its question, or
  // Stop is never pressed and the build simply succeeds.
  auto built = build(id, ready_made ? "Jobs for my clients"
                                    : "My jobs with the fee and the due date and flag the overdue ones in red");
  done = true;
  // Comes before the first ASSERT, because a test that returned with the thread still joinable
  // would end the whole program.
  stopper.join();
  ASSERT_FALSE(built.has_value()) << "built after a stop during " << schema;
  EXPECT_NE(quorvel::core::shown_text(built.error()).find("The build was stopped. Nothing was changed."),
            std::string::npos)
      << quorvel::core::shown_text(built.error());
  auto after = call("load_app_blueprint", json::Value{{"appId", id}}.dump());
  ASSERT_TRUE(after.has_value());
  // Compares the widgets as loaded through the command, so a half-finished build that had been
  // saved would show here even though the reply was an error.
  EXPECT_EQ(j(after->json_text())["widgets"], j(before->json_text())["widgets"]);
}

// The values are schema names, matched exactly against the names of the questions asked. They also
// serve in the body to choose which answer is delayed and which request is typed.
INSTANTIATE_TEST_SUITE_P(Passes, StopDuringBuild,
                         ::testing::Values("tool_outline", "lists_kept", "template_choice", "search_words", "row_rules",
                                           "icon_pictures"));

}  // namespace
}  // namespace shell_test
