// Texts and JSON the builder puts into prompts, notes, traces and props:
// decision traces and notes, prompt lines, kind labels, sheet forms,
// prepared pages and pieces, action lists, sheet lookups and option pickers.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "builder_words_fixtures.hpp"
#include "quorvel/builder/collections/column_choices.hpp"
#include "quorvel/builder/collections/figure_collectors.hpp"
#include "quorvel/builder/collections/figures.hpp"
#include "quorvel/builder/collections/json_strings.hpp"
#include "quorvel/builder/recipes/part_settings.hpp"
#include "quorvel/builder/words/action_lists.hpp"
#include "quorvel/builder/words/decision_traces.hpp"
#include "quorvel/builder/words/kind_labels.hpp"
#include "quorvel/builder/words/option_pickers.hpp"
#include "quorvel/builder/words/prepared_inputs.hpp"
#include "quorvel/builder/words/prompt_lines.hpp"
#include "quorvel/builder/words/sheet_forms.hpp"
#include "quorvel/builder/words/sheet_lookups.hpp"

namespace words_test {
namespace {

namespace b = quorvel::builder;
namespace fs = std::filesystem;
using quorvel::core::WidgetNode;

// Points the build trace at a fresh file for one test and reads it back.
class TraceFile {
 public:
  // The process id keeps test processes that run side by side apart. Within one process every
  // TraceFile gets the same path, so two alive at once would share a file and the first to go
  // would delete it for the other.
  TraceFile() : path_(fs::temp_directory_path() / ("words-trace-" + std::to_string(::getpid()) + ".jsonl")) {
    // The traces add lines to the file, so one left behind by an earlier run with the same process
    // id has to go first, or its lines would turn up in lines().
    fs::remove(path_);
    ::setenv("QUORVEL_BUILD_TRACE", path_.c_str(), 1);
  }
  // Unsetting the variable matters as much as deleting the file: the environment belongs to the
  // whole process, and later tests would otherwise still have the trace pointed at this path.
  ~TraceFile() {
    ::unsetenv("QUORVEL_BUILD_TRACE");
    fs::remove(path_);
  }
  // Opens the file afresh on each call, so it sees what was written up to then. If nothing was
  // written and the file does not exist, the result is an empty string.
  std::string lines() const {
    std::ifstream in(path_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  fs::path path_;
};

// Compares the whole file at once, which pins the order of the steps, the alphabetical order of
// keys within a line and the newline after each line, the last one included.
TEST(DecisionTraces, ChoiceAndFitLines) {
  TraceFile trace;
  // The "chosen" already in the input is overwritten, "old" becoming "data.grid", while "place" is
  // carried through to the line untouched.
  b::trace_choice(J(R"({"chosen":"old","place":"p1"})"), "data.grid", "the model");
  // The kind picked from the words is not fixed here. The test asks that chosen and kind agree,
  // and builds the expected trace line from the returned kind, so a change in how words map to
  // kinds does not break it.
  const b::PartChoice choice = b::trace_words_alone_choice("total spent", J("{}"));
  EXPECT_EQ(choice.chosen, choice.kind);
  EXPECT_TRUE(choice.title.empty());
  EXPECT_TRUE(choice.of.empty());
  // 300 characters go in and the trace keeps the first 240, so a long request cannot swell a trace
  // line.
  std::string words(300, 'w');
  b::trace_group_fit("module.board", words, Texts{"a", "b"}, b::kFitNoAnswer);
  const std::string expected_words(240, 'w');
  EXPECT_EQ(
      trace.lines(),
      R"({"chosen":"data.grid","chosen_by":"the model","place":"p1","step":"choose"})"
      "\n"
      R"({"chosen":")" +
          choice.kind +
          R"(","chosen_by":"the words alone","step":"choose"})"
          "\n"
          R"({"part":"module.board","step":"fit","stored":["a","b"],"used_as_stored":"the model gave no answer","words":")" +
          expected_words + "\"}\n");
}

// The first argument of metric_test_misfits is a column and the last is the row test a model
// proposed; true means the test does not suit the figure.
TEST(DecisionTraces, MetricRowsAndPromptInputs) {
  const WidgetNode month = part("m", "viz.metric", "Spent this month");
  // Differs from the part above in its title alone, so the opposite results for "past" come from
  // the title's wording. The capitals show that the word is matched whatever its case.
  const WidgetNode since = part("m", "viz.metric", "Spent SINCE June");
  EXPECT_FALSE(b::metric_test_misfits("paid", month, false, J(R"({"when":"past"})")));
  EXPECT_TRUE(b::metric_test_misfits("paid", since, false, J(R"({"when":"past"})")));
  EXPECT_TRUE(b::metric_test_misfits("paid", month, false, J(R"({"when":"today"})")));
  // Same title and same test as the line before; the true flag by itself turns the misfit off.
  EXPECT_FALSE(b::metric_test_misfits("paid", month, true, J(R"({"when":"today"})")));
  EXPECT_FALSE(b::metric_test_misfits("paid", month, false, J(R"({"when":"filled"})")));
  // "filled" is a misfit when it tests the very column the figure is about, here "paid". Without a
  // column, as in the line above, it is accepted.
  EXPECT_TRUE(b::metric_test_misfits("paid", month, false, J(R"({"when":"filled","column":"paid"})")));
  // A "when" that is not text is passed as fitting instead of throwing.
  EXPECT_FALSE(b::metric_test_misfits("paid", month, false, J(R"({"when":3})")));

  // An empty column list is written as "(none)", so the prompt keeps its line for number columns.
  EXPECT_EQ(b::worked_out_prompt_input("Trips", "nights", {}, Texts{"start", "end"}),
            "The tool: Trips\nWork out: nights\nNUMBER COLUMNS: (none)\nDATE COLUMNS: start, end");
  // The flag reverses the order of the items; joining nothing gives an empty text.
  EXPECT_EQ(b::join_with_commas(Texts{"a", "b", "c"}, true), "c, b, a");
  EXPECT_EQ(b::join_with_commas({}, false), "");
  // "both" is listed as a date column and as a number column, and the date label wins. The column
  // named in the second argument, "name", is left out of the summary.
  const WidgetNode table = part("g", "data.grid", "",
                                R"({"columns":["name","due","cost","both"],"date_columns":["due","both"],
                                    "number_columns":["cost","both"]})");
  EXPECT_EQ(b::list_columns_summary(table, "name"), "due (date), cost (number), both (date)");
}

// The note is added after the notes already in the change, and the widgets go back to the parts
// passed in: "g" replaces the proposed "new".
TEST(DecisionTraces, NothingChangedNote) {
  // The table here is locked, yet the expected note is the one about typing in the table. With a
  // table present and this request, that note comes before the one about locks.
  const std::vector<WidgetNode> with_table = {part("g", "data.grid", "Jobs", R"({"locked":true})")};
  // "Open" holds the text "true" instead of a boolean, so it does not count as locked and is
  // missing from the expected note.
  const std::vector<WidgetNode> locked = {part("a", "viz.metric", "Budget", R"({"locked":true})"),
                                          part("b", "input.markdown", "Notes", R"({"locked":true})"),
                                          part("c", "viz.metric", "Open", R"({"locked":"true"})")};
  quorvel::core::ToolChange changed;
  changed.widgets = {part("new", "data.card")};
  changed.notes = {"earlier"};

  auto result = b::nothing_changed_note(with_table, "Let me fix it myself.", changed);
  EXPECT_EQ(result.notes, (Texts{"earlier", std::string(b::kTableTypingNote)}));
  ASSERT_EQ(result.widgets.size(), 1U);
  EXPECT_EQ(result.widgets[0].id, "g");

  result = b::nothing_changed_note(locked, "Let me change it, please.", changed);
  EXPECT_EQ(result.notes.back(),
            "Nothing was changed. \u201cBudget\u201d, \u201cNotes\u201d are locked and stayed as they are; unlock a "
            "part to change it. If you meant something else, say it another way.");
  // Narrowed to one locked part to reach the singular wording, "is locked and stayed as it is".
  result = b::nothing_changed_note(std::span(locked).first(1), "make it blue", changed);
  EXPECT_EQ(result.notes.back(),
            "Nothing was changed. \u201cBudget\u201d is locked and stayed as it is; unlock a part to change it. If you "
            "meant something else, say it another way.");
  // With no parts there is nothing locked to name, so the general note is used. The widgets come
  // back empty although the change still proposes one, since they follow the parts passed in.
  result = b::nothing_changed_note({}, "let me’ change", changed);
  EXPECT_EQ(result.notes.back(), b::kNothingChangedNote);
  EXPECT_TRUE(result.widgets.empty());
}

// Each option becomes one line: its name, what it says, what it takes with its limits, and the
// value the part has now. The options below each bring out one variation of that line.
TEST(PromptLines, SettingLines) {
  auto option = [](std::string prop, std::string says, std::string takes) {
    quorvel::library::PartOption o;
    o.prop = std::move(prop);
    o.says = std::move(says);
    o.takes = std::move(takes);
    return o;
  };
  std::vector<quorvel::library::PartOption> options = {option("@shows", "What the figure shows.", "choice"),
                                                       option("goal", "", "words"),
                                                       option("settings.limit", " Limit. ", "number"),
                                                       option("seconds", "Time.", "number"),
                                                       option("half", "Half.", "number"),
                                                       option("col", "Col.", "column"),
                                                       option("col2", "Col.", "column"),
                                                       option("x", "X.", "Number"),
                                                       option("done", "Done.", "yes_no")};
  options[0].choices = {"sum", "count"};
  options[1].max_items = 3;
  // Bounds are worded by which ends are present: a minimum alone gives "0 or more", both give "1
  // to 3600", a maximum alone gives "up to 0.5".
  options[2].min = 0;
  options[3].unit = "seconds";
  options[3].min = 1;
  options[3].max = 3600;
  options[4].max = 0.5;
  // "any" puts no kind in front of the word column, giving "A column", while "number" gives "A
  // number column".
  options[5].holds = "any";
  options[6].holds = "number";
  // The goal's 1 is dropped because words are wanted, so it reads "a, b". "settings.limit" is
  // followed down into the nested object, and 2.0 is printed as 2.
  WidgetNode metric = part("m", "viz.metric", "", R"({"goal":["a",1,"b"],"settings":{"limit":2.0},"done":true})");
  // The "@shows" option has no prop of its own: its present value comes from the formula, and SUM
  // is worded as "total". The leading @ is dropped from the name in the line.
  metric.formula = "SUM(expenses.amount)";
  // Goal has nothing to say, which leaves the single space after its bracket. "Number" with a
  // capital is not a known kind and falls back to "Text".
  EXPECT_EQ(b::describe_option_value(options, metric),
            (Texts{"shows (What the figure shows. One of: sum, count. Now: total)",
                   "goal ( Words, at most 3. Now: a, b)", "settings.limit (Limit. A number, 0 or more. Now: 2)",
                   "seconds (Time. A number of seconds, 1 to 3600. Now: not set)",
                   "half (Half. A number, up to 0.5. Now: not set)", "col (Col. A column. Now: not set)",
                   "col2 (Col. A number column. Now: not set)", "x (X. Text. Now: not set)",
                   "done (Done. Yes or no. Now: yes)"}));
  // Without a limit of its own, a words option is described as taking at most 12.
  options[1].max_items.reset();
  EXPECT_EQ(b::describe_option_value(std::span(options).subspan(1, 1), metric)[0],
            "goal ( Words, at most 12. Now: a, b)");
}

TEST(PromptLines, PartsListsServicesIcons) {
  // Only a boolean true counts as a lock, so the timer with the text "true" is listed without
  // LOCKED. A kind with no label, such as zz.unknown, is shown by its raw id.
  const std::vector<WidgetNode> parts = {part("g1", "data.grid", "Jobs", R"({"locked":true})"),
                                         part("t", "action.timer", "Clock", R"({"locked":"true"})"),
                                         part("z", "zz.unknown", "Odd")};
  EXPECT_EQ(b::part_names_with_locks(parts),
            (Texts{"g1 (table: Jobs, LOCKED)", "t (stopwatch: Clock)", "z (zz.unknown: Odd)"}));
  // A list without columns keeps its line, ending in the colon and a space, so the model still
  // learns that the list exists.
  EXPECT_EQ(b::list_column_lines(std::vector<b::ChangeListRecord>{{"jobs", {"a", "b"}}, {"empty", {}}}),
            (Texts{"jobs: a, b", "empty: "}));
  std::string description;
  // Each word is followed by two tabs and a space, so the line can match only if every run of
  // white space is folded to one space.
  for (int i = 0; i < 20; ++i) description += "word\t\t ";
  const std::vector<b::ServiceEntry> services = {{"mail", {"to", "body"}, {}, description, true},
                                                 {"weather", {"place"}, {"rain", "wind"}, "x", false}};
  const Texts lines = b::service_lines_for_prompt(services);
  std::string folded;
  for (int i = 0; i < 20; ++i) folded += i ? " word" : "word";
  // Folding comes before the cut. Twenty words fold to 99 characters, and the first 90 are 18
  // words plus the space after the last, which stays in front of the semicolon.
  EXPECT_EQ(lines[0], "mail (sends: " + folded.substr(0, 90) + "; needs: to, body)");
  // With its flag false, the weather service's description "x" is left out. The "gives" part
  // appears here because there are results to name, and is absent for mail, which has none.
  EXPECT_EQ(lines[1], "weather (needs: place; gives: rain, wind)");
  const std::vector<quorvel::builder::IconCandidate> icons = {{"arrow-up-right", "arrow-up"}};
  EXPECT_EQ(b::icon_choices_spaced(icons)[0].text, "arrow up right");
  EXPECT_EQ(b::icon_choices_spaced(icons)[0].detail, "arrow-up");
}

TEST(KindLabels, Variants) {
  // Most of these names are in none of the kind lists below, so their kind has to come from the
  // name itself or fall back to text.
  const Texts names{"amount", "done", "notes", "both",       "update_date", "due_on",   "paid_by",
                    "expiry", "day",  "when",  "birth_date", "weekday",     "birthday", "pic"};
  const Texts numbers{"amount", "both"}, ticks{"done"}, dates{"both"}, photos{"pic"};
  // The argument order differs between these helpers: dates come first here and last in the calls
  // below. The lists are the same type, so a swap would compile. Here a column in two lists is a
  // date, and plain text gets no label.
  EXPECT_EQ(b::column_labels_with_kinds(Texts{"amount", "done", "notes", "both"}, dates, ticks, numbers),
            (Texts{"amount (number)", "done (tick)", "notes", "both (date)"}));
  // Numbers win over dates in this variant, so "both" turns into a number. An ending of "_date" is
  // taken as a date, but "due_on" is not.
  EXPECT_EQ(b::column_kinds_for_change(Texts{"update_date", "due_on", "both"}, numbers, ticks, dates),
            (Texts{"update_date (date)", "due_on (text)", "both (number)"}));
  // The widest guessing: endings "_date", "_on" and "_by" count as dates, and so do the whole
  // names "expiry", "day" and "when". "weekday" and "birthday" stay text, so "day" is not matched
  // as an ending.
  EXPECT_EQ(b::column_kinds_for_rules(names, numbers, ticks, photos, dates),
            (Texts{"amount (number)", "done (tick)", "notes (text)", "both (number)", "update_date (date)",
                   "due_on (date)", "paid_by (date)", "expiry (date)", "day (date)", "when (date)", "birth_date (date)",
                   "weekday (text)", "birthday (text)", "pic (photo)"}));
  // The filter variant makes no guess from the name: "update_date" is in no list, so it is text.
  EXPECT_EQ(b::column_kinds_for_filter(Texts{"update_date"}, numbers, ticks, dates), (Texts{"update_date (text)"}));
  // A missing name is written as empty and a "holds" that is not text as "text". Even the bare 7
  // gets a line, so the lines stay in step with the input.
  EXPECT_EQ(b::column_lines_with_holds(J(R"([{"name":"a","holds":"money"},{"holds":3},7])")),
            (Texts{"a (money)", " (text)", " (text)"}));
  EXPECT_TRUE(b::column_labels_with_kinds({}, dates, ticks, numbers).empty());
}

TEST(SheetForms, FiguresAsJsonAndLines) {
  // Two figures share the name "Weight" and differ in key and unit, and "Rate" has no value;
  // together they show what each form keeps or leaves out.
  const std::vector<b::GivenFigure> given = {
      {"weight", "Weight", "kg", 12.0}, {"w2", "Weight", "", 12.0}, {"rate", "Rate", "", std::nullopt}};
  EXPECT_EQ(compact(b::given_figures_json(given)),
            R"([{"key":"weight","name":"Weight","unit":"kg","value":12.0},{"key":"w2","name":"Weight","value":12.0},)"
            R"({"key":"rate","name":"Rate"}])");
  // Unlike the form above, this one drops the key and writes every field, with an empty unit as ""
  // and a missing value as null.
  EXPECT_EQ(compact(b::workings_items_json(given)),
            R"([{"name":"Weight","unit":"kg","value":12.0},{"name":"Weight","unit":"","value":12.0},)"
            R"({"name":"Rate","unit":"","value":null}])");
  EXPECT_EQ(b::given_figure_lines(given), (Texts{"Weight (kg) = 12", "Weight = 12", "Rate"}));

  const std::vector<b::ResultFigure> results = {{"total", "Total", "$", "=a+b", b::FigureWarning{"over", "100"}},
                                                {"left", "Left", "", "", std::nullopt}};
  // Unit and warning are left out when absent, but "sum" is written even when empty.
  EXPECT_EQ(compact(b::result_figures_json(results)),
            R"([{"key":"total","name":"Total","sum":"=a+b","unit":"$","warn":{"limit":"100","when":"over"}},)"
            R"({"key":"left","name":"Left","sum":""}])");
  EXPECT_EQ(compact(b::sheet_sums_json(results)), R"([{"name":"Total","sum":"=a+b"},{"name":"Left","sum":""}])");
  EXPECT_EQ(b::result_figure_lines(results), (Texts{"Total ($): =a+b", "Left"}));

  std::string out = "Check:";
  b::append_unknown_figure_lines(Texts{"Tax", "Tip"}, out);
  EXPECT_EQ(out, "Check:\nThere is no figure called Tax.\nThere is no figure called Tip.");
  // The search runs through the results, not the wanted keys: "left" comes before "total" in the
  // keys, but "total" is the first result and is returned.
  EXPECT_EQ(b::first_result_key_listed(results, Texts{"x", "left", "total"}), "total");
  EXPECT_EQ(b::first_result_key_listed(results, {}), std::nullopt);
}

TEST(SheetForms, SamplesAndSteps) {
  const std::vector<b::SampleRow> rows = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};
  // A row shorter than asked for is repeated, with 43.7 added for each pass. Index 25 of a
  // 12-value row is pass 2, position 1, so it holds 2 + 2 * 43.7.
  const auto spread = b::spread_sample_row(rows, 26);
  ASSERT_EQ(spread[0].size(), 26U);
  EXPECT_EQ(spread[0][11], 12);
  EXPECT_DOUBLE_EQ(spread[0][12], 1 + 43.7);
  EXPECT_DOUBLE_EQ(spread[0][13], 2 + 43.7);
  EXPECT_DOUBLE_EQ(spread[0][25], 2 + 87.4);
  const std::vector<b::GivenFigure> given = {{"a", "A", "", std::nullopt}, {"b", "B", "", std::nullopt}};
  // The first sample has more values than there are keys and loses its 3; the second has fewer,
  // and "b" is left out instead of being given a made-up value.
  const std::vector<std::vector<double>> samples = {{1, 2, 3}, {4}};
  const auto keyed = b::pair_sample_values_with_keys(samples, given);
  EXPECT_EQ(keyed[0], (b::KeyedSample{{"a", 1}, {"b", 2}}));
  EXPECT_EQ(keyed[1], (b::KeyedSample{{"a", 4}}));

  // A number in "by" moves to "number" and leaves "a fixed number" behind. A missing "by" becomes
  // "none", whereas one that is present but null stays null, as does a missing "do". An unknown
  // "do" such as "x" is passed through.
  const auto steps = b::worked_out_steps_from_json(
      J(R"([{"do":"multiply","by":1.1},{"do":"round_up"},{"do":"add","by":"tax"},{"by":null},{"do":"x","by":2}])"));
  EXPECT_EQ(compact(Value(steps)),
            R"([{"by":"a fixed number","do":"multiply","number":1.1},{"by":"none","do":"round_up","number":0.0},)"
            R"({"by":"tax","do":"add","number":0.0},{"by":null,"do":null,"number":0.0},)"
            R"({"by":"a fixed number","do":"x","number":2.0}])");
}

TEST(PreparedInputs, PagesPiecesAndLists) {
  // The second argument is the number of pages the tool already has: 0 starts at page_1, and the 2
  // used further down starts at page_3.
  const auto pages = b::pages_from_titles(Texts{"Home", "Costs"}, 0);
  EXPECT_EQ(pages, (std::vector<quorvel::core::ToolPage>{{"page_1", "Home", "tab"}, {"page_2", "Costs", "tab"}}));
  std::vector<quorvel::library::TemplatePage> template_pages(6);
  // "popup" and "panel" are kept as written. The rest become "tab", including "Popup", whose
  // capital stops it matching.
  const char* show[] = {"popup", "panel", "Popup", "tab", "window", ""};
  for (int i = 0; i < 6; ++i) template_pages[i].show_as = show[i];
  // The title is cut to its first line and loses its quotes and final full stop, leaving "Week
  // plan".
  template_pages[0].title = "\"Week plan.\"\nsecond line";
  const auto from_template = b::pages_from_template_pages(template_pages, 2);
  EXPECT_EQ(from_template[0], (quorvel::core::ToolPage{"page_3", "Week plan", "popup"}));
  EXPECT_EQ(from_template[1].show_as, "panel");
  for (int i = 2; i < 6; ++i) EXPECT_EQ(from_template[i].show_as, "tab") << show[i];

  std::vector<quorvel::library::Piece> pieces(3);
  pieces[0].title = "Paid so far.";
  pieces[0].of = "Amount Paid";
  pieces[0].span = quorvel::library::Span{3, 1};
  pieces[1].of = "Notes";
  pieces[2].of = "Missing";
  // The name "amount_paid" appears twice, first as text and then as money. The piece is still
  // matched, so a text column does not hide a later one of the same name that can be counted.
  const std::vector<b::ColumnSpec> columns = {{"amount_paid", "text"}, {"amount_paid", "money"}, {"notes", "text"}};
  const auto fitted = b::pieces_fitted_to_columns(pieces, columns);
  EXPECT_EQ(fitted[0].title, "Paid so far");
  EXPECT_EQ(fitted[0].of, "amount_paid");
  EXPECT_EQ(fitted[0].span, pieces[0].span);
  // "Notes" does match a column, but one holding text, so the piece loses its "of" just like the
  // one whose column does not exist.
  EXPECT_EQ(fitted[1].of, "");
  EXPECT_EQ(fitted[2].of, "");
  // This variant clears "of" without looking at columns. It still finds "Amount Paid" to clear
  // because the fitting above worked on copies.
  EXPECT_EQ(b::pieces_with_clean_titles(pieces)[0].of, "");

  const std::vector<b::BuilderList> lists = {
      list("jobs", "Jobs", {"job"}, R"({"__title":"old","worked_out":[{"key":"left"},{"key":3},{"op":"x"}]})"),
      list("odd", "Odd", {}, R"([1])"), list("more", "More", {}, R"({"worked_out":[{"key":"total"}]})")};
  const auto candidates = b::list_specs_with_title(lists);
  // The list's own title replaces the "__title" stored in its spec.
  EXPECT_EQ(candidates[0].spec.at("__title"), "Jobs");
  // A spec that is not an object has nowhere to put a title and comes back as it was.
  EXPECT_EQ(candidates[1].spec, J("[1]"));
  // Keys are gathered in list order. Entries whose key is missing or not text are skipped, and so
  // is the list whose spec is an array.
  EXPECT_EQ(b::collect_worked_out_keys(lists), (Texts{"left", "total"}));
}

TEST(PreparedInputs, FigureTitlesColumnsAndBoxes) {
  const std::vector<WidgetNode> parts = {part("a", "viz.metric", "  Total Spent "), part("b", "viz.gauge", "  "),
                                         part("c", "data.grid", "Grid"), part("d", "data.pivot", "İstanbul trips"),
                                         part("e", "viz.bullet", "Σigma")};
  // The cursor moves past each part looked at, so repeated calls walk the list once and end with
  // nullopt.
  std::size_t pos = 0;
  Texts titles;
  while (auto title = b::next_figure_title_lowered(parts, pos)) titles.push_back(*title);
  // Only the first letter is lowered, so "Spent" keeps its capital. It is done by Unicode rules: İ
  // becomes an i followed by a combining dot, one letter turning into two code points. The blank
  // title and the grid are skipped.
  EXPECT_EQ(titles, (Texts{"total Spent", "i\u0307stanbul trips", "σigma"}));

  const Value columns = J(R"([{"name":"Total Cost","holds":"money"},{"name":"Count","holds":"Money"},
                              {"holds":"number"},{"name":"Due","holds":"date"},{"name":"!","holds":"date"}])");
  pos = 0;
  // Names come back in their key form, "Total Cost" as "total_cost". The second call finds nothing
  // more: "Money" is not the lower-case kind, and the number column has no name.
  EXPECT_EQ(b::next_figure_column(columns, pos), (b::ColumnSpec{"total_cost", "money"}));
  EXPECT_EQ(b::next_figure_column(columns, pos), std::nullopt);
  pos = 0;
  EXPECT_EQ(b::next_date_column_spec(columns, pos), "due");
  // The "!" column holds dates but leaves no usable name once turned into a key, so it is passed
  // over.
  EXPECT_EQ(b::next_date_column_spec(columns, pos), std::nullopt);

  std::vector<WidgetNode> boxes = {part("b1", "sketch.box"), part("b2", "sketch.box")};
  boxes[1].note = "a list of jobs";
  EXPECT_EQ(b::box_notes_with_ids(boxes),
            (std::vector<std::pair<std::string, std::string>>{{"", "b1"}, {"a list of jobs", "b2"}}));
  const std::vector<std::pair<std::string_view, std::string_view>> views = {{"a", "b"}};
  EXPECT_EQ(b::owned_text_pairs(views), (std::vector<std::pair<std::string, std::string>>{{"a", "b"}}));
}

TEST(ActionLists, ListsOfActions) {
  const Value actions = J(R"([
      {"do":"tally","where":{"name":"picked:people.name"}},
      {"do":"tally","where":{"b":"picked:bees.x","a":"picked:ants"}},
      {"do":"add_row","list":"jobs","set":{"a":"plain"}},
      {"do":"set"},{"do":"set","list":4},{"do":"copy","list":"notes"},
      {"do":"set_all","list":"jobs"},{"do":5,"list":"x"},
      {"do":"tally","where":{"a":"picked:","b":"picked:.x"}},
      {"do":"tally","where":{"a":"picked:x"}}])");
  const std::vector<Value> list(actions.begin(), actions.end());
  using Key = std::optional<std::string>;
  // Where several conditions refer to a picked row, the first by key order counts: "a" gives ants
  // before "b" gives bees. The result keeps one entry per action, with nullopt for those that
  // yield no list.
  EXPECT_EQ(b::list_of_each_action(list), (std::vector<Key>{"people", "ants", std::nullopt, std::nullopt, std::nullopt,
                                                            "notes", std::nullopt, std::nullopt, "", "x"}));
  // An empty list name and no reference are different answers: "picked:" with nothing before the
  // dot gives "", while "picked" without its colon gives nullopt.
  EXPECT_EQ(b::list_in_picked_reference(J(R"({"a":"picked:.col"})")), "");
  EXPECT_EQ(b::list_in_picked_reference(J(R"({"a":"picked"})")), std::nullopt);

  const std::vector<Value> add = {J(R"({"do":"tally","column":"laps","to":3})"), J("null")};
  // The "do" and "to" fields are overwritten and the others, such as the column, are kept. A null
  // action becomes an object with just those two fields.
  EXPECT_EQ(compact(Value(b::actions_as_add_one(add))),
            R"([{"column":"laps","do":"set","to":"+1"},{"do":"set","to":"+1"}])");
}

TEST(ActionLists, PartsOutscoringTheNamedPart) {
  const std::vector<WidgetNode> parts = {part("named", "action.timer", "Clock"), part("grid", "data.grid", "Jobs"),
                                         part("locked", "action.timer", "Lap", R"({"locked":true})"),
                                         part("other", "action.timer", "Other", R"({"locked":"true"})"),
                                         part("wheel", "data.wheel", "Spin")};
  // The spaces around the id show that it is trimmed before being looked up among the parts.
  const Value change = J(R"({"part":" named "})");
  const std::string text = "Count down with a time limit, and warn me";
  std::size_t pos = 0;
  std::vector<std::pair<std::size_t, std::size_t>> found;
  while (auto next = b::next_part_outscoring_named_part(parts, change, text, 0, pos)) found.push_back(*next);
  ASSERT_EQ(found.size(), 1U);
  // The pair is score and index. "other" is found because its lock is text and not a boolean; the
  // timer that is really locked is passed over, although it is of the same kind.
  EXPECT_EQ(found[0].second, 3U);
  EXPECT_GE(found[0].first, 3U);  // "count down" twice, "time limit" and "warn me"
  pos = 0;
  // With the bar set to the part's own score there is no match, so a part has to score strictly
  // higher; a tie leaves the named part in place.
  EXPECT_EQ(b::next_part_outscoring_named_part(parts, change, text, found[0].first, pos), std::nullopt);
}

TEST(SheetLookups, FiguresAndChanges) {
  const WidgetNode sheet = part("s", "action.workings", "",
                                R"({"given":[{"key":"rent","unit":""},{"key":""},{"name":"x"}],
                                    "results":[{"key":"rent","unit":"$","sum":"=a"},{"key":"tax","sum":""}]})");
  EXPECT_TRUE(b::workings_has_given_named(b::GivenFigure{"rent", "", "", std::nullopt}, sheet));
  // "tax" exists in the sheet, but among the results, and only the given figures count here.
  EXPECT_TRUE(b::workings_lacks_given_named("tax", sheet));
  const b::WorkingsSheet figures{"",
                                 {{"rent", "Rent", "", std::nullopt}},
                                 {{"rent", "Rent", "$", "", std::nullopt}, {"tip", "Tip", "%", "", std::nullopt}}};
  // "rent" is in both groups, without a unit as a given and with "$" as a result. The given one
  // decides, so the answer is false.
  EXPECT_FALSE(b::figure_has_unit("rent", figures.given, figures.results));
  EXPECT_TRUE(b::figure_has_unit("tip", figures.given, figures.results));
  EXPECT_FALSE(b::figure_has_unit("none", figures.given, figures.results));

  // After the answer was read: "total" has a formula and now a warning it
  // lacked before; "left" has no formula; "kept" was warned already.
  const b::FigureWarning over{"over", "budget"};
  const std::vector<b::ResultFigure> results = {{"total", "Total", "", "=a+b", over},
                                                {"left", "Left", "", "", over},
                                                {"kept", "Kept", "", "=a", over},
                                                {"plain", "Plain", "", "=b", std::nullopt}};
  const std::vector<std::string> before = {"total", "left", "kept", "plain"};
  // "kept" is missing here, which marks it as warned before the answer was read.
  const std::vector<std::string> unwarned = {"total", "left", "plain"};
  struct Case {
    std::string_view key;
    const char* answer;
    bool allowed;
  };
  // The key must be among the figures from before, so "nope" fails at once. The answer refers to
  // figures by name, "Total" for the key "total"; one it does not mention, or marks with
  // sum_changes false, passes. Other values, such as the text "yes", count as a change.
  for (const Case& c : {Case{"nope", "{}", false}, Case{"total", "{}", true},
                        Case{"total", R"({"results":[{"name":"Total","sum_changes":false}]})", true},
                        Case{"total", R"({"results":[{"name":"Other"}]})", true},
                        // The answer changes the sum: only a figure newly warned with a formula passes.
                        Case{"total", R"({"results":[{"name":"Total"}]})", true},
                        Case{"total", R"({"results":[{"name":"Total","sum_changes":true}]})", true},
                        Case{"left", R"({"results":[{"name":"Left","sum_changes":"yes"}]})", false},
                        Case{"kept", R"({"results":[{"name":"Kept","sum_changes":true}]})", false},
                        Case{"plain", R"({"results":[{"name":"Plain","sum_changes":true}]})", false}})
    EXPECT_EQ(b::figure_change_allowed(c.key, before, J(c.answer), unwarned, results), c.allowed)
        << c.key << " " << c.answer;
  // Leaving out sum_changes counts as changing the sum, so "kept" is dropped. "total" is changed
  // too but passes as newly warned with a formula; "left" and "plain" pass because the answer does
  // not mention them.
  EXPECT_EQ(b::filter_figures_change_allowed(before, before, J(R"({"results":[{"name":"Total"},{"name":"Kept"}]})"),
                                             unwarned, results),
            (std::vector<std::string>{"total", "left", "plain"}));
}

TEST(SheetLookups, SnapshotsAndRequestEntries) {
  const std::vector<WidgetNode> parts = {part("a", "data.grid"), part("b", "viz.metric")};
  Value now = Value::array();
  for (const WidgetNode& p : parts) now.push_back(quorvel::core::widget_node_to_value(p));
  Value reordered = Value::array({now[1], now[0]});
  const std::vector<b::PartsSnapshot> one = {{now, 2}};
  // The sole snapshot has no successor, and it matches the current parts and their count. The next
  // line changes the count alone, which is enough to make them differ.
  EXPECT_TRUE(b::equals_next_parsed_entry(one[0], 0, one, parts, 2));
  EXPECT_FALSE(b::equals_next_parsed_entry(one[0], 0, one, parts, 3));
  const std::vector<b::PartsSnapshot> two = {{reordered, 2}, {now, 2}};
  // Same parts in another order: the order is part of the comparison.
  EXPECT_FALSE(b::equals_next_parsed_entry(two[0], 0, two, parts, 2));
  Value five = J(R"([{"n":5}])");
  Value five_float = J(R"([{"n":5.0}])");
  const std::vector<b::PartsSnapshot> numbers = {{five, 1}, {five_float, 1}};
  // The numbers 5 and 5.0 have the same value but are told apart, so the comparison is stricter
  // than one by value.
  EXPECT_FALSE(b::equals_next_parsed_entry(numbers[0], 0, numbers, parts, 1));

  b::RequestEntry entry{"Weather", "yes", "  look it up \n", "other", {std::nullopt, "rain"}, {"p1"}};
  // The missing item is dropped, the text is trimmed, and a kind other than "change" gives a false
  // flag.
  EXPECT_EQ(b::entry_with_change_flag(entry), (b::WiringEntry{"Weather", {"rain"}, {"p1"}, "look it up", false}));
  entry.parts.clear();
  // Without parts an entry is dropped, unless its kind is "change", as the next step shows.
  EXPECT_EQ(b::entry_with_change_flag(entry), std::nullopt);
  entry.kind = "change";
  EXPECT_EQ(b::entry_with_change_flag(entry)->is_change, true);
  entry.items.clear();
  EXPECT_EQ(b::entry_with_change_flag(entry), std::nullopt);
  // Items are filled in again so that the missing "required" is the sole reason for the last
  // refusal.
  entry.items = {"x"};
  entry.required.reset();
  EXPECT_EQ(b::entry_with_change_flag(entry), std::nullopt);
}

TEST(OptionPickers, ApplicableAndTopOptions) {
  auto option = [](std::string prop, std::string needs = "") {
    quorvel::library::PartOption o;
    o.prop = std::move(prop);
    o.needs = std::move(needs);
    return o;
  };
  // Covers the different conditions: "minutes" states what it needs, the dotted names sit inside
  // another prop, "@shows" depends on a formula, and "plain" asks for nothing.
  const std::vector<quorvel::library::PartOption> options = {option("minutes", "per_row.list"), option("settings.goal"),
                                                             option("rounds.count"), option("@shows"), option("plain")};
  auto applicable = [&](const WidgetNode& p) {
    Texts props;
    std::size_t pos = 0;
    while (const auto* o = b::next_applicable_option(options, pos, p.props, p)) props.push_back(o->prop);
    return props;
  };
  // A null at "per_row.list" does not meet the need of "minutes". "settings.goal" is offered
  // although the part has no settings, whereas "rounds.count" has to wait until "rounds" exists.
  EXPECT_EQ(applicable(part("a", "viz.metric", "", R"({"per_row":{"list":null}})")), (Texts{"settings.goal", "plain"}));
  WidgetNode full = part("b", "viz.metric", "", R"({"per_row":{"list":"jobs"},"rounds":3})");
  full.formula = "COUNT(jobs)";
  // "rounds" is the number 3 and not an object, and its count is still offered: being present is
  // enough. The formula is what brings in "@shows".
  EXPECT_EQ(applicable(full), (Texts{"minutes", "settings.goal", "rounds.count", "@shows", "plain"}));

  std::vector<b::ScoredOption> ranked;
  for (std::size_t i = 0; i < 12; ++i) ranked.emplace_back(0, option("o" + std::to_string(i)));
  // The flag drops options that scored 0, so twelve unscored ones give none. Without it, the limit
  // of 10 is what cuts the list.
  EXPECT_TRUE(b::take_top_options(ranked, 10, true).empty());
  EXPECT_EQ(b::take_top_options(ranked, 10, false).size(), 10U);
  ranked[5].first = 2;
  ASSERT_EQ(b::take_top_options(ranked, 10, true).size(), 1U);
  EXPECT_EQ(b::take_top_options(ranked, 0, false).size(), 0U);

  std::vector<quorvel::library::PartOption> unset = {option("a.b"), option("c"), option("d"), option("@of"),
                                                     option("e")};
  // Edits the vector in place. False and 0 count as set, null does not, and "@of" is removed
  // although the props hold nothing for it.
  b::options_not_yet_set(unset, J(R"({"a":{"b":false},"c":0,"d":null})"));
  Texts kept;
  for (const auto& o : unset) kept.push_back(o.prop);
  EXPECT_EQ(kept, (Texts{"d", "e"}));
}

TEST(OptionPickers, DuplicatesAndCategories) {
  b::ProposedPart grid{{}, "none"};
  grid.part.id = "data.grid";
  b::ProposedPart metric{{}, "total"};
  metric.part.id = "viz.metric";
  b::ProposedPart plain_metric{{}, "nothing"};
  plain_metric.part.id = "viz.metric";

  EXPECT_TRUE(b::new_parts_not_duplicated(grid, {}, false));
  const std::vector<WidgetNode> tool = {part("g", "data.grid")};
  EXPECT_FALSE(b::new_parts_not_duplicated(grid, tool, false));
  std::vector<WidgetNode> with_metric = {part("m", "viz.metric")};
  with_metric[0].formula = "COUNT(expenses)";
  // Two metrics are duplicates when they work out the same thing, not merely for being metrics.
  // COUNT matches neither "total" nor "nothing", SUM matches "total", and a metric without a
  // formula matches "nothing".
  EXPECT_TRUE(b::new_parts_not_duplicated(metric, with_metric, false));
  EXPECT_TRUE(b::new_parts_not_duplicated(plain_metric, with_metric, false));
  with_metric[0].formula = "SUM(expenses.amount)";
  EXPECT_FALSE(b::new_parts_not_duplicated(metric, with_metric, false));
  with_metric[0].formula.reset();
  EXPECT_FALSE(b::new_parts_not_duplicated(plain_metric, with_metric, false));

  std::vector<quorvel::library::Part> library(3);
  library[0].level = "visual";
  library[1].level = "module";
  library[1].name = "Project board";
  library[2].level = "template";
  library[2].name = "Trip planner";
  // Collects each part's level, not its id; the three levels differ, so they are enough to tell
  // the parts apart.
  auto ids = [](const std::vector<const quorvel::library::Part*>& parts) {
    std::vector<std::string> names;
    for (const auto* p : parts) names.push_back(p->level);
    return names;
  };
  // The visual has no name set and is still included, and the module's name shares words with the
  // request. The template's name shares none, and it is left out until the flag is true, as the
  // next check shows.
  EXPECT_EQ(ids(b::library_parts_of_category(library, false, Texts{"a", "project", "boards"})),
            (Texts{"visual", "module"}));
  EXPECT_EQ(ids(b::library_parts_of_category(library, true, {})).size(), 3U);
}

}  // namespace
}  // namespace words_test
