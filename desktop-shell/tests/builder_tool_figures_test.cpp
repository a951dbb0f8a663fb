// The figures of new tools with rows in them: each tool is built through the
// command compile_app_blueprint_patch against the stand-in model server
// playing a capable model, its rows are saved, and then what each part
// works out is read where it is worked out. The flagged counts of the Tools
// tiles come from the command load_tool_tiles; the table's footers and
// flags, the rows a chart draws, the calendar's month, the countdown, the
// counters and the tick grid come from the front end's own modules run
// under node on the saved tool, as the window draws them.

#include <algorithm>
#include <array>
#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "builder_new_tools_fixture.hpp"
#include "quorvel/builder/phrases/user_notes.hpp"
#include "quorvel/core/time.hpp"
#include "quorvel/platform/process.hpp"

namespace shell_test {
namespace {

using namespace new_tools;
namespace builder = quorvel::builder;
namespace platform = quorvel::platform;
namespace chrono = std::chrono;

// A part's two questions, asked with the need as its own words.
std::vector<std::string> part_asked(std::string_view need, std::string_view kind, std::string_view title,
                                    std::string_view of) {
  return part_for(need, kind, title, "none", of, {std::string(need), std::string(title), std::string(kind)});
}

// What every build asks besides its parts: the words of the whole request,
// no ready-made tool, and the icon.
std::vector<std::string> usual(std::string_view request, std::string_view picture) {
  std::vector<std::string> rules = {
      answer_rule("search_words", json::Value{{"words", json::Value::array({"list", "table", "rows"})}},
                  "The user wants: " + std::string(request)),
      answer_rule("template_choice", json::Value{{"template", "none"}})};
  const json::Value pictures{{"pictures", json::Value::array({std::string(picture), "list", "page"})}};
  for (std::string& rule : icon_for(pictures.dump(), picture)) rules.push_back(std::move(rule));
  return rules;
}

// One figure a part works out: the JSON at `pointer` in the figures the
// front end reads off the tool ("/<kind>|<title>/<figure>").
struct Figure {
  std::string pointer;
  std::string value;
};

struct FigureCase {
  const char* name;
  const char* request;
  std::vector<std::string> rules;
  const char* change = nullptr;  // words of a change after the build
  const char* rows = "[]";       // the rows saved into the tool's first list
  // Taps on counters before the figures are read: "<kind>|<title>" then the
  // counter's name, e.g. "input.tap_counter|Birds seen=Robin".
  std::vector<std::string> taps = {};
  std::vector<Figure> figures = {};
  const char* flagged = "[]";   // the Tools tile's flagged counts
  const char* note = "";        // a note the build answers with
  const char* month_of = "";    // the day whose month a calendar shows
  std::vector<std::string> absent = {};  // part kinds the tool must not have
};

void PrintTo(const FigureCase& c, std::ostream* out) {
  *out << c.name;
}

constexpr std::array<const char*, 12> kMonthsShort = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string day_text(chrono::year_month_day d) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                static_cast<unsigned>(d.day()));
  return text;
}

// Dates in the case's texts, from today:
//   {d+N} / {d-N}       the day N days from today
//   {d+N-Yy}            the same day Y years earlier (a birthday)
//   {m0} / {m-1}        the first day of this month / the last of the month before
//   {mon:0} / {mon:-1}  "Jun 2026": the month as a chart names it
//   {dm:N}              "18 Jun": the day N days from today as a chart names it
//   {shown:N}           how a month calendar showing the month of the day N
//                       days from today names it: "this month", "in July",
//                       "in January 2027"
std::string dated(std::string text, chrono::year_month_day today) {
  const chrono::sys_days now{today};
  const auto shifted = [&](int days, int years) {
    chrono::year_month_day d{now + chrono::days(days)};
    return chrono::year_month_day{d.year() - chrono::years(years), d.month(), d.day()};
  };
  const chrono::year_month_day first{today.year(), today.month(), chrono::day(1)};
  const chrono::year_month_day before{chrono::sys_days(first) - chrono::days(1)};
  const auto month_name = [](chrono::year_month_day d) {
    return std::string(kMonthsShort[static_cast<unsigned>(d.month()) - 1]) + " " +
           std::to_string(static_cast<int>(d.year()));
  };
  const std::regex token(R"(\{(d([+-]\d+)(?:-(\d+)y)?|m0|m-1|mon:(0|-1)|dm:(-?\d+)|shown:(-?\d+))\})");
  std::string out;
  auto at = text.cbegin();
  for (std::sregex_iterator it(text.begin(), text.end(), token), end; it != end; ++it) {
    const std::smatch& m = *it;
    out.append(at, m[0].first);
    at = m[0].second;
    const std::string what = m[1];
    if (m[2].matched) {
      out += day_text(shifted(std::stoi(m[2]), m[3].matched ? std::stoi(m[3]) : 0));
    } else if (what == "m0") {
      out += day_text(first);
    } else if (what == "m-1") {
      out += day_text(before);
    } else if (m[4].matched) {
      out += month_name(m[4] == "0" ? today : before);
    } else if (m[6].matched) {
      constexpr std::array<const char*, 12> kMonths = {"January", "February", "March",     "April",   "May",      "June",
                                                       "July",    "August",   "September", "October", "November", "December"};
      const chrono::year_month_day d = shifted(std::stoi(m[6]), 0);
      if (d.year() == today.year() && d.month() == today.month()) {
        out += "this month";
      } else {
        out += std::string("in ") + kMonths[static_cast<unsigned>(d.month()) - 1];
        if (d.year() != today.year()) out += " " + std::to_string(static_cast<int>(d.year()));
      }
    } else {
      const chrono::year_month_day d = shifted(std::stoi(m[5]), 0);
      out += std::to_string(static_cast<unsigned>(d.day())) + " " + kMonthsShort[static_cast<unsigned>(d.month()) - 1];
    }
  }
  out.append(at, text.cend());
  return out;
}

// Reads the figures each part works out off the saved tool, with the front
// end's modules: `input` is {blueprint, data, today, taps, month_of}.
constexpr std::string_view kFiguresScript = R"JS(
const fs = require('fs');
const path = require('path');
const { pathToFileURL } = require('url');
const [root, inputFile, answerFile] = process.argv.slice(2);
const load = (file) => import(pathToFileURL(path.join(root, 'front-end/src', file)).href);
const dayOf = (text) => { const [y, m, d] = text.split('-').map(Number); return new Date(y, m - 1, d, 12); };

(async () => {
  const [tableLogic, rowTests, readers, view, charts, kinds, calendar, tap, rows] = await Promise.all([
    'parts/table-logic.js', 'parts/row-tests.js', 'parts/readers.js', 'parts/view.js', 'parts/charts.js',
    'logic/kinds.js', 'logic/calendar.js', 'parts/tap-counter.js', 'logic/rows.js'].map(load));
  const input = JSON.parse(fs.readFileSync(inputFile, 'utf8'));
  const now = dayOf(input.today);
  const parts = input.blueprint.widgets;
  const named = (text) => parts.find((p) => `${p.widget_type}|${p.title}` === text);
  let data = input.data;
  for (const t of input.taps) {
    const [which, name] = t.split('=');
    const part = named(which);
    if (!part) throw new Error(`no part ${which}`);
    const seen = view.partView(part, data, parts, { today: now });
    const tapped = tap.tapCounter(part, seen.state, name, now);
    if (!tapped.data) throw new Error(`the tap on ${name} wrote nothing`);
    data = seen.write(tapped.data);
  }
  const figures = {};
  for (const part of parts) {
    const seen = view.partView(part, data, parts, { today: now });
    const key = `${part.widget_type}|${part.title}`;
    if (seen.waiting) { figures[key] = { waiting: seen.waiting }; continue; }
    const state = seen.state;
    const p = readers.props(part);
    const list = readers.listKeyOf(part, state) || part.binding_key;
    if (part.widget_type === 'data.grid') {
      const stored = Array.isArray(state[list]) ? state[list] : [];
      const defs = tableLogic.effectiveWorkedOut(part, state);
      const worked = tableLogic.workOutRows(stored, defs, { data: state, today: now });
      const columns = tableLogic.shownColumns(part, worked, list, defs);
      const facts = tableLogic.columnFacts(part, defs, worked);
      const rules = Array.isArray(p.row_rules) ? p.row_rules : [];
      const flags = worked.map((r) => (rules.length ? rowTests.rowFlag(r, rules, { data: state, today: now, yearly: readers.yearlyDatesOf?.(part) ?? [] }) : null));
      figures[key] = {
        rows: worked.length, columns,
        footer: worked.length ? tableLogic.footerSums(worked, columns, facts, (n) => readers.formatMoney(n)) : {},
        flagged: flags.filter(Boolean).map((f, i) => f.label),
      };
    } else if (part.widget_type === 'viz.bar') {
      figures[key] = { bars: charts.barGroups(readers.rowsOf(part, state), p.group_by).map((g) => [g.name, g.total]) };
    } else if (part.widget_type === 'viz.line') {
      const series = kinds.lineSeries(part, readers.rowsOf(part, state).filter((r) => r && typeof r === 'object'));
      figures[key] = { points: series.lines.flatMap((l) => l.points.map((pt) => pt.value)) };
    } else if (part.widget_type === 'data.calendar') {
      const shown = input.month_of ? dayOf(input.month_of) : null;
      const v = calendar.monthView(part, rows.objectRows(state, list), state, parts, list, shown, now);
      figures[key] = v.empty ? { empty: v.empty } : { count: v.count };
    } else if (part.widget_type === 'input.countdown') {
      const c = kinds.countdown(part, state, now, parts);
      figures[key] = { days: c.days, label: c.label ?? null };
    } else if (part.widget_type === 'input.tap_counter') {
      figures[key] = { counters: tap.counters(part, state, now).map((c) => [c.name, c.count]) };
    } else if (part.widget_type === 'input.tick_grid') {
      const g = kinds.tickGrid(part, state, parts);
      figures[key] = { rows: g.rows, cols: g.cols.length, count: g.count };
    }
  }
  fs.writeFileSync(answerFile, JSON.stringify({ figures, data }));
})().catch((err) => { console.error(err); process.exit(1); });
)JS";

json::Value front_end_figures(const json::Value& input) {
  TempDir dir;
  const fs::path script = dir.path() / "figures.cjs";
  const fs::path in = dir.path() / "input.json";
  const fs::path out = dir.path() / "figures.json";
  write_file(script, std::string(kFiguresScript));
  write_file(in, input.dump());
  auto child = platform::spawn(platform::Command{
      .program = "node",
      .args = {script.string(), std::string(QUORVEL_SOURCE_ROOT_FOR_TESTS), in.string(), out.string()},
      .set_env = {{"LC_ALL", "en_US.UTF-8"}, {"LANG", "en_US.UTF-8"}},
      .stderr_mode = platform::Stdio::Inherit,
  });
  EXPECT_TRUE(child.has_value()) << "node could not be started";
  if (!child) return {};
  auto status = child->wait_for(chrono::seconds(60));
  EXPECT_TRUE(status && *status && (*status)->success()) << "the figures script failed";
  if (!fs::exists(out)) return {};
  return j(read_file(out));
}

std::vector<FigureCase> figure_cases() {
  std::vector<FigureCase> cases;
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
  return cases;
}

class ToolFigures : public NewToolBuild, public ::testing::WithParamInterface<FigureCase> {};

TEST_P(ToolFigures, EachPartWorksOutWhatItsWordsSay) {
  const FigureCase& c = GetParam();
  start(script_of(c.rules));
  ASSERT_FALSE(HasFatalFailure());
  const std::string id = new_tool();
  auto built = build(id, c.request);
  ASSERT_TRUE(built.has_value()) << built.error();
  json::Value answer = j(built->json_text());
  if (c.change) {
    auto changed = build(id, c.change);
    ASSERT_TRUE(changed.has_value()) << changed.error();
    answer = j(changed->json_text());
  }
  // Every question had its capable answer, and every answer was used:
  // nothing was settled by rule.
  for (const auto& request : server->requests())
    EXPECT_FALSE(request.path == "/v1/chat/completions" && !request.rule) << "a question had no scripted answer";
  const json::Value& notes = answer["file_notes"];
  for (std::string_view note : {builder::kAnswersUnusableNote, builder::kOutlineUnusableNote})
    EXPECT_EQ(std::find(notes.begin(), notes.end(), json::Value(std::string(note))), notes.end()) << notes.dump();
  if (*c.note) {
    EXPECT_NE(std::find(notes.begin(), notes.end(), json::Value(c.note)), notes.end()) << notes.dump();
  }
  const json::Value& blueprint = answer["blueprint"];
  for (const std::string& kind : c.absent) {
    for (const json::Value& part : blueprint["widgets"])
      EXPECT_NE(part["widget_type"], kind) << part.dump();
  }

  // The rows go into the tool's first list, as the table saves them.
  const chrono::year_month_day today = core::local_today();
  json::Value data = answer["updated_state"];
  std::string list;
  for (const json::Value& part : blueprint["widgets"])
    if (part["widget_type"] == "data.grid" && list.empty()) list = part["binding_key"].get<std::string>();
  ASSERT_FALSE(list.empty()) << blueprint.dump();
  data[list] = j(dated(c.rows, today));
  ASSERT_TRUE(call("save_mini_app_data", json::Value{{"appId", id}, {"data", data}}.dump()).has_value());
  const json::Value saved = j(call("load_mini_app_data", json::Value{{"appId", id}}.dump())->json_text());

  const json::Value tiles = j(call("load_tool_tiles", json::Value{{"appIds", json::Value::array({id})}}.dump())->json_text());
  EXPECT_EQ(tiles[0]["flagged"], j(c.flagged)) << tiles.dump();

  json::Value taps = json::Value::array();
  for (const std::string& tap : c.taps) taps.push_back(tap);
  const json::Value read = front_end_figures(json::Value{{"blueprint", blueprint},
                                                         {"data", saved},
                                                         {"today", day_text(today)},
                                                         {"taps", std::move(taps)},
                                                         {"month_of", dated(c.month_of, today)}});
  ASSERT_TRUE(read.is_object());
  for (const Figure& figure : c.figures) {
    const json::Value::json_pointer pointer(figure.pointer);
    ASSERT_TRUE(read["figures"].contains(pointer)) << figure.pointer << " in " << read["figures"].dump();
    EXPECT_EQ(read["figures"].at(pointer), j(dated(figure.value, today)))
        << figure.pointer << " in " << read["figures"].dump();
  }
}

INSTANTIATE_TEST_SUITE_P(Requests, ToolFigures, ::testing::ValuesIn(figure_cases()),
                         [](const ::testing::TestParamInfo<FigureCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace shell_test
