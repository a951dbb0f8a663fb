// What a request sets, read by its words: each word of a list the setting
// rules read, put into a request, makes the rule answer as its list says,
// and the request without it answers otherwise. Counters and tick grids,
// timers, targets, dates and money, worked-out columns and sheets, wiring
// and a button's amount.

#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "builder_phrases_support.hpp"
#include "builder_word_cases.hpp"
#include "quorvel/builder/phrases/button_actions.hpp"
#include "quorvel/builder/phrases/counter_settings.hpp"
#include "quorvel/builder/phrases/date_words.hpp"
#include "quorvel/builder/phrases/metric_figures.hpp"
#include "quorvel/builder/phrases/targets.hpp"
#include "quorvel/builder/phrases/timer_words.hpp"
#include "quorvel/builder/phrases/wiring_words.hpp"
#include "quorvel/builder/phrases/worked_out_answers.hpp"
#include "quorvel/builder/phrases/worked_out_words.hpp"
#include "quorvel/builder/phrases/workings_answers.hpp"
#include "quorvel/builder/recipes/request_readers.hpp"
#include "quorvel/core/json.hpp"

namespace word_lists_settings {
namespace {

namespace b = quorvel::builder;
namespace core = quorvel::core;
using Value = core::json::Value;
using word_cases::expect_cases;
using word_cases::yes_no;
using phrases_test::part;

// Whole numbers come out with no decimal point, 500 as "500" and half as "0.5", which is how the
// expected answers are written. Shortest form also means that a large round number can turn to an
// exponent: 100000 would read "1e+05", while 5000 stays "5000".
std::string number_text(double n) {
  // Written the same whatever the locale, in the shortest form that reads back.
  char text[32];
  // std::to_chars adds no closing null, so the string is built from the start and the end pointer
  // it returns. The shortest form of a double needs at most 24 characters, which fits the 32 here.
  return std::string(text, std::to_chars(text, text + sizeof text, n).ptr);
}

// For rules that may find no number. A number found to be zero still reads "0", so it can't be
// mistaken for "none". The inner call passes a plain double and so goes to the overload above.
std::string number_text(const std::optional<double>& n) {
  return n ? number_text(*n) : "none";
}

// ---- tick grids and tap counters ---------------------------------------------

// The tick grid's and the tap counter's settings once the request is read.
std::string counter_settings(const std::string& request, std::string_view of) {
  quorvel::core::ToolChange tool;
  // The order matters, since the part to read is picked by its place further down: the grid is 0
  // and the tap counter 1. Keep those two in front if another part is added. Neither is given
  // props, so a setting found on them came from the request.
  tool.widgets = {part("input.tick_grid", "Grid"), part("input.tap_counter", "Taps"),
                  part("data.grid", "Staff", "staff", Value{{"columns", {"name", "role"}}})};
  // The rule changes the tool in place. The reference to the props is taken only after it has run,
  // so it would still hold if the rule added a part and the list of widgets moved in memory.
  b::set_counter_targets(request, tool);
  // Only the word "grid" picks the grid; any other value reads the tap counter.
  const Value& props = tool.widgets[of == "grid" ? 0 : 1].props;
  // Props that aren't an object are written as "{}", so a counter left without props and one with
  // an empty object give the same answer. That is the answer expected when the request sets
  // nothing.
  return props.is_object() ? word_cases::text_of(props) : "{}";
}

// Reads one setting of the grid by its key, where counter_settings gives the whole props. A
// request such as "a roster of hours each day with over 8 hours" bears on the columns and the
// cells as well as the row limit, and each case should answer for one of them alone.
std::string grid_setting(const std::string& request, const char* key) {
  quorvel::core::ToolChange tool;
  tool.widgets = {part("input.tick_grid", "Grid"),
                  part("data.grid", "Staff", "staff", Value{{"columns", {"name", "role"}}})};
  b::set_counter_targets(request, tool);
  const Value& props = tool.widgets[0].props;
  // The key is looked for before it is read, because the props are const here and a missing
  // setting has to answer "none" instead of being looked up.
  if (!props.is_object() || !props.contains(key)) return "none";
  const Value& value = props[key];
  // A list of labels is joined by spaces, so the weekday columns read "Mon Tue Wed Thu Fri". Each
  // label has to be text for this to work. Any other value goes through text_of further down,
  // which leaves the quotes on text: a cell kind reads "text" with its quotes and a switch reads a
  // bare true.
  if (value.is_array()) {
    std::string out;
    for (const Value& label : value) out += (out.empty() ? "" : " ") + label.get<std::string>();
    return out;
  }
  return word_cases::text_of(value);
}

TEST(CounterWordLists, EachWordSetsItsGridOrCounter) {
  const auto levels = [](const std::string& r) { return grid_setting(r, "levels"); };
  const auto cell = [](const std::string& r) { return grid_setting(r, "cell"); };
  const auto cols = [](const std::string& r) { return grid_setting(r, "cols"); };
  const auto row_limit = [](const std::string& r) { return grid_setting(r, "row_limit"); };
  // Compares all the counter's props at once, so a phrase that turned on a second setting besides
  // its own would fail the case.
  const auto taps = [](const std::string& r) { return counter_settings(r, "taps"); };
  // Some rows start from a sentence that already gives an answer, to show which list wins. "a
  // roster" alone has the seven days of the week, and " monday to friday" narrows them to five. "a
  // timetable" alone has text cells, and " hours" turns them to numbers. In the row limit case the
  // bare 8 isn't enough: without a word such as "over" there is no limit.
  expect_cases({
      {"kLevelPhrases",
       levels,
       "a grid of the team's skills by{}",
       {" colour", " color", " level", " how far along", " how well", " shade", " stage", " progress", " skills grid",
        " competenc"},
       "true",
       "none"},
      {"kGridOfValuesPhrases",
       cell,
       "a grid for{}",
       {" roster", " rota ", " timetable", " who is on", " whos on", " who works", " a name in each",
        " name in each box", " each day of the week", " days across", " time slots", " slots ", " week plan",
        " weekly plan", " plan the week", " weekly planner", " week planner"},
       "\"text\"",
       "none"},
      {"kGridOfValuesPhrases",
       cell,
       "a grid for{}",
       {" hours each day", " hours for each day", " hours per day"},
       "\"number\"",
       "none"},
      {"kNumberCellPhrases",
       cell,
       "a timetable with{} in it",
       {" hours", " how many", " number of", " minutes", " shifts each", " kilometres", " amount"},
       "\"number\"",
       "\"text\""},
      {"kWeekdayPhrases",
       cols,
       "a roster{}",
       {" monday to friday", " mon to fri", " weekdays", " week days", " school days", " five days"},
       "Mon Tue Wed Thu Fri",
       "Mon Tue Wed Thu Fri Sat Sun"},
      {"kMonthPhrases",
       cols,
       "a timetable{}",
       {" each month", " every month", " twelve months", " months of the year", " month by month", " the months"},
       "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec",
       "none"},
      {"kWeekPhrases",
       cols,
       "a timetable{}",
       {" day of the week", " days of the week", " seven days", " monday to sunday", " each day", " every day",
        " the week", " weekly", " a week", " roster", " rota "},
       "Mon Tue Wed Thu Fri Sat Sun",
       "none"},
      {"kRowLimitWords",
       row_limit,
       "a roster of hours each day with {} 8 hours",
       {"over", "more than", "above", "past", "exceed", "limit", "most", "maximum", "max", "cap"},
       "8",
       "none"},
      {"kPerDayPhrases",
       taps,
       "a counter of cups of tea{}",
       {" today", " each day", " every day", " per day", " a day", " yesterday", " daily"},
       R"({"daily":true})",
       "{}"},
      {"kSinceLastPhrases",
       taps,
       "a counter of feeds{}",
       {" since the last", " since my last", " how long since", " time since", " since i last"},
       R"({"since_last":true})",
       "{}"},
      {"kCounterLimitWords",
       taps,
       "a counter of visitors {} 40",
       {"limit", "capacity", "full at", "no more than", "at most", "maximum", "max ", "allowed", "holds"},
       R"({"limit":40})",
       "{}"},
  });
}

// ---- a service button's stamp column ------------------------------------------

TEST(StampWordLists, EachWordMakesAColumnTheServicesStamp) {
  // Builds a books table with the column under test and a button whose action uses a service on
  // that same list, then answers with the column the rule wrote into the action as its stamp. The
  // table and the action must name the same list, "books", for the two to belong together.
  const auto stamp = [](const std::string& column) {
    std::vector<core::WidgetNode> parts{
        part("data.grid", "Books", "books", Value{{"columns", {"title", column}}}),
        part("action.press", "Look up", "",
             Value{{"actions", Value::array({Value{{"do", "use_service"}, {"list", "books"}, {"service", "x"}}})}})};
    b::set_service_stamp_columns(parts);
    // The button is the second part and has one action, so its place is fixed. The reference is
    // taken after the rule has run, because the rule edits the parts in place.
    const Value& action = parts[1].props["actions"][0];
    return action.contains("stamp") ? action["stamp"].get<std::string>() : std::string("none");
  };
  // These are checked in a loop of their own and not as rows of expect_cases. A row has one answer
  // for all its words, but here the answer is the column's name and changes with the word:
  // "looked" expects last_looked and "as_of" expects last_as_of.
  const std::vector<std::string_view> words = {"looked", "fetched",   "checked", "as_of", "updated",
                                               "as_at",  "retrieved", "sent",    "posted"};
  for (std::string_view word : words) {
    const std::string column = "last_" + std::string(word);
    EXPECT_EQ(stamp(column), column);
  }
  // The loop's columns all begin with last_, so this shows that the beginning alone doesn't make a
  // stamp column and that the word after it decides.
  EXPECT_EQ(stamp("last_"), "none");
}

// ---- timers, tap-along buttons, counts that stop, once a day ----------------

std::string interval(const std::string& text) {
  // Writes the whole timer as one text, so a case also catches a number that lands in the wrong
  // place. "8 rounds of 45 seconds and 15 seconds rest" reads "8 x 45s, rest 15s, warn 0s".
  // Without "rest" the 15 seconds are dropped and the rest stays 0, neither added to the work nor
  // taken as a warning.
  const auto timer = b::parse_interval_timer(text);
  if (!timer) return "none";
  // The seconds go through number_text because std::to_string would write a double as 45.000000,
  // which wouldn't match the expected "45s".
  return std::to_string(timer->count) + " x " + number_text(timer->work_seconds) + "s, rest " +
         number_text(timer->rest_seconds) + "s, warn " + number_text(timer->warn_seconds) + "s";
}

// Gives the kind and the label together, for the lists that decide what the label says. In "tap
// along and count taps per minute" the word taps isn't allowed as a label, so the answer is the
// stock "Taps"; with nothing there, the word in front is used and the label is "Count".
std::string tap_along(const std::string& text) {
  const auto tap = b::asks_for_tap_along(text);
  if (!tap) return "none";
  return (tap->per_minute ? "per minute: " : "since: ") + tap->label;
}

// Gives the kind without the label, for the lists that only decide whether the request is
// understood. A change to how labels are made then leaves these cases alone.
std::string tap_kind(const std::string& text) {
  const auto tap = b::asks_for_tap_along(text);
  return !tap ? "none" : tap->per_minute ? "per minute" : "since";
}

TEST(TimerWordLists, EachWordDoesWhatItsListSays) {
  // Writes each colour stage as its word and the second it starts at. "turn amber after 4 minutes"
  // gives "Amber@240", since 4 minutes are 4 x 60 seconds. Without a time word such as "after", no
  // stage is expected at all.
  const auto colours = [](const std::string& text) {
    std::string out;
    for (const auto& stage : b::tone_for_colour_word(text))
      out += (out.empty() ? "" : " ") + stage.word + "@" + number_text(stage.at_seconds);
    return out.empty() ? std::string("none") : out;
  };
  // The sentence for this rule has a space at either end, and its {} stands right against the 20,
  // so the phrases bring their own closing space. With the gap empty the text reads "that20
  // people" and no number is found.
  const auto stop_at = [](const std::string& text) { return number_text(b::asks_to_stop_at_number(text)); };
  const auto once = [](const std::string& text) { return yes_no(b::asks_once_a_day(text)); };
  // A tap-along button needs two things, and the rows take away one at a time. "i tap along to the
  // song" has the tapping but no rate and answers none; "show the beats per minute" has the rate
  // but no tapping and also answers none. The button pressed for the time since something works
  // the same way. For its label, "i feed a dog" stops at "a" and gives Feed, where the words would
  // otherwise run on to "Feed dog time".
  expect_cases({
      {"kRoundsWords",
       interval,
       "8 {} of 45 seconds",
       {"sets", "reps", "rounds", "circuits", "intervals"},
       "8 x 45s, rest 0s, warn 0s",
       "none"},
      {"kRestWords",
       interval,
       "8 rounds of 45 seconds and 15 seconds {}",
       {"rest", "rests", "break", "breaks", "between", "recovery", "off"},
       "8 x 45s, rest 15s, warn 0s",
       "8 x 45s, rest 0s, warn 0s"},
      {"kWarningWords",
       interval,
       "8 rounds of 45 seconds with a 5 second {}",
       {"warn", "warns", "warning"},
       "8 x 45s, rest 0s, warn 5s",
       "8 x 45s, rest 0s, warn 0s"},
      {"kColourTimeWords", colours, "turn amber {} 4 minutes", {"after", "from", "when", "at"}, "Amber@240", "none"},
      {"kTapAlongPhrases",
       tap_along,
       "a button to{} and show the beats per minute",
       {" tap along", " taps along", " tapping along", " tap in time", " tap with each", " tap for each",
        " tap each time", " tap every time", " tap on every", " tap the beat"},
       "per minute: Beats",
       "none"},
      {"kRatePhrases",
       tap_kind,
       "i tap along to the song{}",
       {" per minute", " a minute", " the rate", " tempo", " how fast", " beats per"},
       "per minute",
       "none"},
      {"kNotTapLabelWords",
       tap_along,
       "tap along and count {} per minute",
       {"times", "many", "taps", "the", "are", "was", "for"},
       "per minute: Taps",
       "per minute: Count"},
      {"kOneButtonPhrases",
       tap_kind,
       "{} to see the time since i fed the cat",
       {" one button", " a button i press", " button i press", " button i tap", " button to press", " button i hit",
        " a button to tap", " press when i", " press each time i", " press every time i", " tap when i",
        " tap each time i"},
       "since",
       "none"},
      {"kTimeSincePhrases",
       tap_kind,
       "one button to show{} i walked the dog",
       {" since the last", " since my last", " how long since", " time since", " since i last", " long ago i last"},
       "since",
       "none"},
      {"kLabelStopWords",
       tap_along,
       "a button i press when i feed {} dog, time since",
       {"a", "so", "to", "and", "then", "with"},
       "since: Feed",
       "since: Feed dog time"},
      {"kStopAtPhrases",
       stop_at,
       " a counter that{}20 people ",
       {" stop me at ", " stops at ", " stop at ", " sample of ", " until i reach ", " until i get to ", " count to ",
        " out of "},
       "20",
       "none"},
      {"kOnceADayPhrases",
       once,
       " a draw that runs{} ",
       {" once a day",
        " once each day",
        " once per day",
        " one draw a day",
        " one draw per day",
        " one draw each day",
        " second time on the same day",
        " twice on the same day",
        " twice in a day",
        " twice in one day",
        " twice the same day",
        " again the same day",
        " again that day",
        " a second draw",
        " second draw",
        " run twice",
        " run a second time",
        " pressing till",
        " keep pressing",
        " kept pressing",
        " press it again and again",
        " only once today"},
       "yes",
       "no"},
  });
}

// ---- targets ------------------------------------------------------------------

TEST(TargetWordLists, EachWordDoesWhatItsListSays) {
  // The sentence holds three numbers, 35, 500 and 80, and the target word stands beside the 500.
  // The answer must be 500, so a rule that took the first or the last number would fail.
  const auto target = [](const std::string& request) { return number_text(b::target_from_words(request)); };
  // Answers with the targets set on the table's rows. The table has one number column, jars, and
  // "jars sold, ten each, target 500" puts 500 against it. Without a count word before "each" the
  // same target leaves the rows alone.
  const auto row_target = [](const std::string& request) {
    quorvel::core::ToolChange tool;
    tool.widgets = {
        part("data.grid", "Jars", "jars", Value{{"columns", {"kind", "jars"}}, {"number_columns", {"jars"}}})};
    b::apply_target(request, tool, 500);
    return tool.widgets[0].props.contains("row_targets") ? word_cases::text_of(tool.widgets[0].props["row_targets"])
                                                         : std::string("none");
  };
  // Answers with the type the big number has after the rule. A request that speaks of getting
  // somewhere, such as "raising money so far for the roof", turns viz.metric into viz.progress,
  // and without such words it stays as it was. The 5000 is handed in as an argument and appears
  // nowhere in the request.
  const auto total_against = [](const std::string& request) {
    quorvel::core::ToolChange tool;
    tool.widgets = {part("viz.metric", "Raised", "", Value::object())};
    // The total is a sum over gifts.amount, set on the widget after it is built. The tool in this
    // case has no gifts table, so the formula is all that ties the number to it.
    tool.widgets[0].formula = "SUM(gifts.amount)";
    b::apply_target(request, tool, 5000);
    return tool.widgets[0].widget_type;
  };
  // Here the chart's title changes and the request stays the same. The request already has "how
  // close" in it, a phrase from the toward-target list, so the title alone decides: "gifts raised
  // by week" becomes a progress chart and "gifts by week" stays a bar chart.
  const auto chart_against = [](const std::string& title) {
    quorvel::core::ToolChange tool;
    tool.widgets = {
        part("data.grid", "Gifts", "gifts", Value{{"columns", {"who", "amount"}}, {"number_columns", {"amount"}}}),
        part("viz.bar", title, "gifts", Value{{"fields", {{"value", "amount"}}}})};
    b::apply_target("raising money for the roof and how close we are", tool, 5000);
    // The chart comes second, after the table it draws from. Swapping the two would make the case
    // read the table's type.
    return tool.widgets[1].widget_type;
  };
  expect_cases({
      {"kTargetWords",
       target,
       "put away 35 now and 500 {} and 80 later",
       {"aim", "cap", "goal", "need", "goals", "limit", "quota", "reach", "outof", "needs", "target", "budget",
        "toward", "needed", "targets", "towards", "allowance"},
       "500",
       "none"},
      {"kEachCountWords",
       row_target,
       "jars sold, {} each, target 500",
       {"ten", "six", "five", "nine", "four", "forty", "fifty", "sixty", "dozen", "seven", "eight", "three", "twelve",
        "twenty", "thirty", "fifteen", "hundred", "thousand"},
       R"({"jars":500})",
       "none"},
      {"kTowardTargetPhrases",
       total_against,
       "raising money{} for the roof",
       {" left", " to go", " remaining", " how far", " how close", " towards", " toward ", " reach", " against ",
        " goal", " target", " so far"},
       "viz.progress",
       "viz.metric"},
      {"kProgressChartWords",
       chart_against,
       "gifts {} by week",
       {"total", "raised", "progress", "so far", "toward", "target", "goal"},
       "viz.progress",
       "viz.bar"},
  });
}

// ---- dates and money in words ----------------------------------------------------

TEST(DateWordLists, EachWordNamesItsDateOrAmount) {
  using namespace std::chrono;
  // The day is fixed, so the expected dates don't move with the clock. Being 10 March, it also
  // tests both sides of a month name: the 14th of January has gone by and falls in 2027, while the
  // 14th of March is four days ahead and stays in 2026.
  const year_month_day today{year{2026}, March, day{10}};
  const auto date = [&](const std::string& text) {
    const auto found = b::date_from_words(text, today);
    if (!found) return std::string("none");
    char out[16];
    // The parts of a chrono date aren't plain integers, so each is cast before it goes to
    // snprintf. The zero padding keeps the text ten characters long, as in 2026-03-13, which fits
    // the 16 with the closing null.
    std::snprintf(out, sizeof out, "%04d-%02u-%02u", static_cast<int>(found->year()),
                  static_cast<unsigned>(found->month()), static_cast<unsigned>(found->day()));
    return std::string(out);
  };
  // Only the amount is kept, not the currency. Small coins are turned into hundredths, so "50
  // cents" gives 0.5 where "50 euros" gives 50. A bare 50 with no such word isn't taken as money.
  const auto money = [](const std::string& text) { return number_text(b::mentions_money_amount(text)); };
  // The expected spans match a count of days, not steps through the calendar. Three fortnights are
  // 42 days and end on 21 April. Three months end on 9 June, 91 days on and a day short of the
  // 10th. Three years end on 9 March 2029, which is 3 x 365 = 1095 days on; the leap day in 2028
  // makes up the missing one. A change to calendar months or years would move these two answers.
  expect_cases({
      {"kYearEndPhrases",
       date,
       "pay it by{}",
       {" new year s eve", " end of the year", " end of year", " years end"},
       "2026-12-31",
       "none"},
      {"kSpanLeadWords", date, "pay it {} 3 weeks", {"in", "within", "next", "over", "inside"}, "2026-03-31", "none"},
      {"kSpanUnits", date, "due in 3 {}", {"day", "days"}, "2026-03-13", "none"},
      {"kSpanUnits", date, "due in 3 {}", {"week", "weeks"}, "2026-03-31", "none"},
      {"kSpanUnits", date, "due in 3 {}", {"fortnight", "fortnights"}, "2026-04-21", "none"},
      {"kSpanUnits", date, "due in 3 {}", {"month", "months"}, "2026-06-09", "none"},
      {"kSpanUnits", date, "due in 3 {}", {"year", "years"}, "2029-03-09", "none"},
      {"kMonthWords", date, "the 14th of {}", {"january", "jan"}, "2027-01-14", "none"},
      {"kMonthWords", date, "the 14th of {}", {"february", "feb"}, "2027-02-14", "none"},
      {"kMonthWords", date, "the 14th of {}", {"march", "mar"}, "2026-03-14", "none"},
      {"kMonthWords", date, "the 14th of {}", {"april", "apr"}, "2026-04-14", "none"},
      {"kMonthWords", date, "the 14th of {}", {"may"}, "2026-05-14", "none"},
      {"kMonthWords", date, "the 14th of {}", {"june", "jun"}, "2026-06-14", "none"},
      {"kMonthWords", date, "the 14th of {}", {"july", "jul"}, "2026-07-14", "none"},
      {"kMonthWords", date, "the 14th of {}", {"august", "aug"}, "2026-08-14", "none"},
      {"kMonthWords", date, "the 14th of {}", {"september", "sept", "sep"}, "2026-09-14", "none"},
      {"kMonthWords", date, "the 14th of {}", {"october", "oct"}, "2026-10-14", "none"},
      {"kMonthWords", date, "the 14th of {}", {"november", "nov"}, "2026-11-14", "none"},
      {"kMonthWords", date, "the 14th of {}", {"december", "dec"}, "2026-12-14", "none"},
      {"kCurrencyWords", money, "it costs 50 {} a go", {"c", "p", "cent", "cents", "pence"}, "0.5", "none"},
      {"kCurrencyWords",
       money,
       "it costs 50 {} a go",
       {"euro", "quid", "pound", "euros", "bucks", "dollar", "pounds", "dollars", "point", "marks", "points"},
       "50",
       "none"},
  });
}

// ---- worked-out columns -------------------------------------------------------------

TEST(WorkedOutWordLists, EachWordDoesWhatItsListSays) {
  // The row of after words keeps "before" in the sentence, as in "remind me 3 days after before
  // the date", and expects no. A word for afterwards therefore has to win even when a word for
  // beforehand is there too.
  const auto before_date = [](const std::string& r) { return yes_no(b::days_offset_from_words(r)); };
  // This rule and the next are given a column's name and not a sentence. "fee_total" answers yes
  // and "_total" answers no, so the piece in front decides and the ending common to the whole row
  // doesn't count.
  const auto income = [](const std::string& name) { return yes_no(b::asks_break_even(name)); };
  const auto left_over = [](const std::string& name) { return yes_no(b::asks_take_home_or_left_over(name)); };
  // The working multiplies two number columns, boxes and weight_each, and then brings in deposit,
  // the one money column. Under a money name such as box_cost it must come back as it went in;
  // under "box_" it must come back changed.
  const auto money_name = [](const std::string& name) {
    const std::vector<b::ColumnSpec> columns{{"boxes", "number"}, {"weight_each", "number"}, {"deposit", "money"}};
    const Value answer = Value{{"op", "multiply"}, {"a", "boxes"}, {"b", "weight_each"}, {"then", {"deposit"}}};
    // The whole working is compared, so "cleaned" says only that something in it differs, not
    // what.
    return core::json::json_equal(b::mentions_money_word(answer, name, columns), answer) ? "kept" : "cleaned";
  };
  const auto rounding = [](const std::string& words) { return word_cases::text_of(b::rounding_from_words(words)); };
  // Holds the column's name still while the wording changes. The names used, cost_b and day_count,
  // answer no by themselves, so a yes comes from the words. The lambda it returns keeps only a
  // view of the name, which is why the name should be a literal.
  const auto worked_out = [](std::string_view name) {
    return [name](const std::string& words) { return yes_no(b::asks_for_worked_out_column(words, name)); };
  };
  // Holds the wording still at "add a column", which asks for no working out, so a yes for
  // "total_a" can come only from the name.
  const auto named = [](const std::string& name) {
    return yes_no(b::asks_for_worked_out_column(" add a column ", name));
  };
  // The wording here does ask for working out, and the name has the last say: "date_x" must answer
  // no, although "_x" with the same words answers yes.
  const auto typed = [](const std::string& name) {
    return yes_no(b::asks_for_worked_out_column(" a column that works out the cost ", name));
  };
  // The three rounding rows fit together. "up to the dollar" with no word for rounding gives none,
  // " round the " alone gives round, and only rounding with an upward word gives round_up. A
  // phrase moved from one list to another would change which of the three it yields.
  expect_cases({
      {"kOffsetUnitWords",
       before_date,
       "remind me 3 {} before the date",
       {"day", "days", "week", "weeks", "month", "months", "year", "years", "fortnight"},
       "yes",
       "no"},
      {"kBeforeWords",
       before_date,
       "remind me 3 days {} the date",
       {"ahead", "prior", "earlier", "advance", "before", "beforehand"},
       "yes",
       "no"},
      {"kAfterWords",
       before_date,
       "remind me 3 days {} before the date",
       {"after", "later", "since", "following"},
       "no",
       "yes"},
      {"kIncomeNamePieces",
       income,
       "{}_total",
       {"fee",    "sold",   "sale",    "sell",    "fees",    "paid",    "price",    "sales",
        "quote",  "value",  "income",  "taking",  "charge",  "earned",  "raised",   "budget",
        "quoted", "amount", "selling", "revenue", "takings", "charged", "earnings", "received"},
       "yes",
       "no"},
      {"kLeftOverNamePieces",
       left_over,
       "{}_amount",
       {"net", "keep", "kept", "clear", "profit", "margin", "cleared", "surplus"},
       "yes",
       "no"},
      {"kMoneyNameWords",
       money_name,
       "box_{}",
       {"cost", "price", "claim",  "pay",    "owed",    "fee",     "charge", "amount", "earn",
        "tax",  "gst",   "profit", "margin", "balance", "total",   "value",  "wage",   "refund",
        "bill", "spend", "spent",  "income", "takings", "revenue", "worth"},
       "kept",
       "cleaned"},
      {"kRoundUpPhrases",
       rounding,
       " please{} each cost up to the dollar ",
       {" round up", " rounded up", " rounds up", " round them up", " round it up", " round the ", " next whole",
        " next dollar", " next full "},
       "round_up",
       "none"},
      {"kUpPhrases",
       rounding,
       " please round the{} ",
       {" up ", " next whole", " next dollar", " next full "},
       "round_up",
       "round"},
      {"kRoundPhrases",
       rounding,
       " the cost{} please ",
       {" round ", " rounded", " whole number", " nearest dollar", " nearest whole", " no cents", " without cents",
        " no decimals"},
       "round",
       "none"},
      {"kWorkedOutNamePieces",
       named,
       "{}_a",
       {"total",   "days_until", "days_left", "days_away",  "days_to",  "days_since", "in_pounds", "in_dollars",
        "in_aud",  "in_gbp",     "in_euros",  "difference", "balance",  "per_week",   "per_day",   "remaining",
        "left_to", "profit",     "margin",    "converted",  "combined", "sum"},
       "yes",
       "no"},
      {"kWorkOutColumnPhrases",
       worked_out("cost_b"),
       " a column that{} the price ",
       {" works out", " worked out", " work out ", " calculate", " add up ", " adds up ", " times the ", " multiplied",
        " minus ", " plus the ", " rounded up", " round up", " divided by", " percent", " per cent",
        " tell me how many", " how much it comes to", " comes to"},
       "yes",
       "no"},
      {"kTypedColumnPieces", typed, "{}_x", {"date", "deadline", "name", "note"}, "no", "yes"},
      {"kDaysAwayPhrases",
       worked_out("day_count"),
       " a column for{} ",
       {" how many days", " days away", " days left", " days until"},
       "yes",
       "no"},
  });
}

// ---- working-out sheets ---------------------------------------------------------------

TEST(WorkingsWordLists, EachWordDoesWhatItsListSays) {
  // The 60 is in the sentence with and without the phrase, so a bare number must answer no. The
  // list takes phrases for both directions, " more than" and " less than" alike, and the answer
  // doesn't tell them apart.
  const auto warns = [](const std::string& request) { return yes_no(b::mentions_warn_limit(request)); };
  expect_cases({{"kWarnLimitPhrases",
                 warns,
                 "the litres{} 60",
                 {" warn",     " alert",     " tell me if",   " tell me when", " let me know if", " let me know when",
                  " flag ",    " too ",      " more than",    " higher than",  " over ",          " above ",
                  " exceed",   " less than", " lower than",   " under ",       " below ",         " shallower",
                  " at least", " at most",   " no more than", " no less than", " limit"},
                 "yes",
                 "no"}});
}

// A number word gives each number it stands for; a common constant needs no
// words at all.
TEST(WorkingsWordLists, NumberWordsAndCommonConstantsAccountForANumber) {
  // Some words stand for more than one number, and near twins differ: quarter lists 0.25 besides
  // 90, 91 and 92, but quarterly doesn't, and month lists 28 while monthly has only 30 and 31. The
  // numbers left off aren't checked, so the table doesn't say that they are refused.
  const struct {
    std::string_view word;
    std::vector<double> values;
  } words[] = {
      {"two", {2}},
      {"three", {3}},
      {"four", {4}},
      {"five", {5}},
      {"six", {6}},
      {"seven", {7}},
      {"eight", {8}},
      {"nine", {9}},
      {"ten", {10}},
      {"eleven", {11}},
      {"twelve", {12}},
      {"half", {0.5}},
      {"double", {2}},
      {"twice", {2}},
      {"week", {7}},
      {"weekly", {7}},
      {"fortnight", {14}},
      {"fortnightly", {14}},
      {"month", {30, 31, 28}},
      {"monthly", {30, 31}},
      {"quarter", {90, 91, 92, 0.25}},
      {"quarterly", {90, 91, 92}},
      {"year", {365, 366}},
      {"yearly", {365}},
      {"annual", {365}},
      {"annually", {365}},
  };
  for (const auto& entry : words) {
    const std::string request = "the " + std::string(entry.word) + " of it";
    for (double value : entry.values) EXPECT_TRUE(b::words_mention_number(value, request)) << request << " " << value;
    // The same sentence with "whole" in the word's place must not account for the number. Only the
    // first value of each entry is tried here, so put the main one first.
    EXPECT_FALSE(b::words_mention_number(entry.values.front(), "the whole of it")) << entry.word;
  }
  // "the whole of it" has just been shown to account for none of the first values above, so a yes
  // here comes from the number alone and not from the wording.
  for (double constant : {100, 1000, 60, 24, 7, 12, 52, 365, 2, 10000, 1000000, 3600})
    EXPECT_TRUE(b::mentions_gst(constant, "the whole of it")) << constant;
  // One number outside the set, to show that the rule doesn't simply agree to anything.
  EXPECT_FALSE(b::mentions_gst(13, "the whole of it"));
}

// ---- wiring --------------------------------------------------------------------------

TEST(WiringWordLists, EachWordDoesWhatItsListSays) {
  // Joins the labels with a bar, so the split itself is checked: "fast, slow or medium" must give
  // three labels with the comma and the "or" gone. Without a stop phrase the last label swallows
  // what follows, and "medium" and "more" run together as mediummore.
  const auto labels = [](const std::string& text) {
    const auto found = b::labels_after_sort_phrase(text);
    if (!found) return std::string("none");
    std::string out;
    for (const std::string& label : *found) out += (out.empty() ? "" : "|") + label;
    return out;
  };
  const auto done = [](const std::string& text) { return yes_no(b::asks_to_mark_done(text)); };
  // The list of columns is left empty, so the wording alone has to bring a yes. What the columns
  // add is checked in a test of its own further down.
  const auto draw = [](const std::string& text) { return yes_no(b::asks_for_draw_or_fixtures(text, {})); };
  // The answer names the mark that hides a row, crossed_off or set_aside. The sentence needs both
  // a word for hiding and a word for the mark: "the ones i cross off please" has no hiding in it
  // and "hide the ones i please" has no mark, and each answers none.
  const auto hide = [](const std::string& text) { return word_cases::text_of(b::asks_to_hide_rows(text)); };
  // A rule about wording has to be about what is written, not about a piece of the tool. "never
  // say sorry in the" answers yes, but once " column" or " button" follows, the answer turns to
  // no, although " never say " is still there.
  const auto avoid = [](const std::string& text) { return yes_no(b::asks_to_avoid_a_word(text)); };
  // Many sort phrases hold a shorter one: " put under " and " sorted under " both contain " under
  // ". The labels must still come out as fast, slow and medium, with nothing of the longer phrase
  // left on the first one.
  expect_cases({
      {"kSortPhrases",
       labels,
       "each song{}fast, slow or medium",
       {" put under ",   " go under ",         " goes under ",   " sorted into ",  " sorted as ",
        " sort into ",   " sorted under ",     " under one of ", " as one of ",    " into one of ",
        " marked as ",   " labelled as ",      " labelled ",     " tagged as ",    " under ",
        " as either ",   " mark each one as ", " mark it as ",   " mark them as ", " mark each song as ",
        " mark each as "},
       "fast|slow|medium",
       "none"},
      {"kSortLabelStops",
       labels,
       "each song marked as fast, slow or medium{}more",
       {". ", ", with ", " with a ", ", and ", " and have ", " and a ", " and see ", " and show ", " and tell ",
        " and count ", " and let ", " and keep ", " and i ", " so ", ";", ":"},
       "fast|slow|medium",
       "fast|slow|mediummore"},
      {"kMarkDonePhrases",
       done,
       "a button to{} the job",
       {" next step", " done next", " mark done", " mark as done", " mark it done", " mark the step", " step done",
        " skip", " start again", " start over", " restart", " previous step", " go back", " next one", " move on",
        " move to the next", " done and", " tick it off"},
       "yes",
       "no"},
      {"kMarkDoneTitles", done, "{}", {"done", "next", "back"}, "yes", "no"},
      {"kDrawOrFixturePhrases",
       draw,
       "the club's{} for the season",
       {" ladder", " leaderboard", " leader board", " results", " placings", " standings", " points table", " summary",
        " totals", " draw", " drawn ", " fixture", " schedule", " roster", " timetable", " bracket", " everyone",
        " whole "},
       "yes",
       "no"},
      {"kHidePhrases",
       hide,
       "the ones i cross off{} please",
       {" disappear", " hide", " hidden", " out of sight", " off the list", " off the map", " gone from", " not show",
        " stop showing", " no longer show", " without losing", " keep it but", " out of the way", " drop off"},
       "crossed_off",
       "none"},
      {"kCrossOffPhrases",
       hide,
       "hide the ones i{} please",
       {" cross a ", " cross it off", " cross them off", " cross off", " cross one off", " crossed off", " strike off",
        " strike it off", " rule out", " ruled out", " rule one out"},
       "crossed_off",
       "none"},
      {"kSetAsidePhrases",
       hide,
       "hide the ones i{} please",
       {" put away", " put it away", " set aside", " shelve"},
       "set_aside",
       "none"},
      {"kWordingRulePhrases",
       avoid,
       "the replies{} sorry",
       {" dont call ",         " don t call ",        " do not call ",        " never call ",
        " dont say ",          " don t say ",         " do not say ",         " never say ",
        " dont mention",       " don t mention",      " never mention",       " dont use the word",
        " don t use the word", " cant be more than ", " can t be more than ", " cannot be more than ",
        " no more than ",      " keep it under ",     " keep it short",       " keep it to ",
        " keep them short",    " at most ",           " under 80 ",           " shorter",
        " make it sound",      " sound more ",        " sound less ",         " more formal",
        " less formal",        " more friendly",      " friendlier",          " politer",
        " more polite",        " plain english",      " plain words",         " in my own words",
        " sound like me",      " start with ",        " end with ",           " sign it ",
        " sign off ",          " always mention",     " always say"},
       "yes",
       "no"},
      {"kToolThingPhrases",
       avoid,
       "never say sorry in the{} ",
       {" column", " row ", " rows ", " list ", " table", " button", " page", " chart", " challenge", " places above",
        " per week", " a day"},
       "no",
       "yes"},
  });
}

// Two columns named for the two sides of a game make a draw or fixtures.
TEST(WiringWordLists, ColumnsOfTheTwoSidesMakeADraw) {
  // Each pair is two column names for opposite sides, and the words that mark a side may stand at
  // either end, as in team_a and home_team. A new pair should hold exactly two names, because the
  // check after it drops the second.
  const struct {
    std::vector<std::string> columns;
  } cases[] = {
      {{"team_a", "team_b"}},          {{"player_1", "player_2"}},      {{"side_one", "side_two"}},
      {{"home_team", "away_team"}},    {{"winner_name", "loser_name"}}, {{"from_town", "to_town"}},
      {{"first_pick", "second_pick"}},
  };
  for (const auto& c : cases) {
    // "the games" has none of the draw or fixture phrases in it, so the yes has to come from the
    // columns.
    EXPECT_TRUE(b::asks_for_draw_or_fixtures("the games", c.columns)) << c.columns[0];
    // With only the first of the pair the answer must be no, since one side alone doesn't make a
    // game. The vector is spelled out so that it holds a single name.
    EXPECT_FALSE(b::asks_for_draw_or_fixtures("the games", std::vector<std::string>{c.columns[0]})) << c.columns[0];
  }
}

// ---- a button's amount ------------------------------------------------------------

TEST(AmountWordLists, EachWordDecidesWhetherAButtonTakesAnAmount) {
  const auto amount = [](const std::string& text) { return yes_no(b::asks_for_amount(text)); };
  // A yes needs both an action and something that speaks of an amount: "a button to some money"
  // lacks the first and "a button to add" lacks the second. A word for a single thing overrules
  // both, so "add one coin as a payment" answers no, although " a payment" alone would bring a
  // yes. The possessives answer yes either way: "add my savings" is read like "add savings".
  expect_cases({
      {"kAmountActionWords",
       amount,
       "a button to {} some money",
       {"add", "log", "pay", "adds", "take", "takes", "enter", "remove", "deduct", "record", "subtract"},
       "yes",
       "no"},
      {"kOneThingWords", amount, "a button to add {} coin as a payment", {"1", "one", "new", "another"}, "no", "yes"},
      {"kAmountPhrases",
       amount,
       "a button to add{}",
       {" an amount", " the amount", " how many", " how much", " a number of", " a payment", " a score"},
       "yes",
       "no"},
      {"kSomeAmountWords",
       amount,
       "a button to add {} for the trip",
       {"to", "some", "more", "money", "points", "several"},
       "yes",
       "no"},
      {"kPossessiveWords", amount, "a button to add {} savings", {"my", "their", "the", "our"}, "yes", "yes"},
  });
}

// ---- big numbers' titles -----------------------------------------------------------

TEST(MetricFigureWordLists, EachWordDecidesWhetherATitleCountsSomeRows) {
  // Both rules give the table's name, Bills, and differ only in the last argument. With false, a
  // status phrase is what counts: "bills unpaid count" answers yes and "bills count" answers no.
  const auto status = [](const std::string& title) { return yes_no(b::title_has_status_word(title, "Bills", false)); };
  // With true, the title is also weighed for words beyond the table's name. A filler must not
  // count as one, so "total bills" answers no, just as "bills" alone does.
  const auto beyond = [](const std::string& title) { return yes_no(b::title_has_status_word(title, "Bills", true)); };
  expect_cases({
      {"kStatusPhrases",
       status,
       "bills{} count",
       {" outstanding", " unpaid",     " owing",     " owed",      " overdue", " open",    " remaining", " still ",
        " not yet",     " this month", " this week", " this year", " today",   " pending", " due",       " active",
        " inactive",    " ready",      " late",      " missing",   " left",    " unsold",  " sold",      " done",
        " finished",    " completed",  " approved",  " waiting",   " paid",    " lapsed",  " expired",   " booked",
        " free",        " absent",     " present",   " without",   " with "},
       "yes",
       "no"},
      // Left out of the words that say more than the table's name.
      {"kCountTitleFillerWords",
       beyond,
       "{} bills",
       {"of", "so", "in", "my", "all", "how", "the", "far", "our", "many", "rows", "total", "count", "items", "number",
        "listed", "logged", "entries", "recorded"},
       "no",
       "no"},
  });
}

}  // namespace
}  // namespace word_lists_settings
