#pragma once
// New tools with rows in them, built through the command
// compile_app_blueprint_patch against the stand-in model server playing a
// capable model: its rows are saved, and then what each part works out is
// read where it is worked out. The Tools tile comes from the command
// load_tool_tiles; the table's footers and flags, the rows a chart draws,
// the calendar's month, the countdown, the counters and the tick grid come
// from the front end's own modules run under node on the saved tool, as the
// window draws them.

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
namespace new_tools {

namespace builder = quorvel::builder;
namespace platform = quorvel::platform;
namespace chrono = std::chrono;


// A part's two questions, asked with the need as its own words.
inline std::vector<std::string> part_asked(std::string_view need, std::string_view kind, std::string_view title,
                                    std::string_view of) {
  return part_for(need, kind, title, "none", of, {std::string(need), std::string(title), std::string(kind)});
}

// What every build asks besides its parts: the words of the whole request,
// no ready-made tool, and the icon.
inline std::vector<std::string> usual(std::string_view request, std::string_view picture) {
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
  // Rows of other lists: {"<title of the list's table>": [rows]}.
  const char* more_rows = "{}";
  // Taps on counters before the figures are read: "<kind>|<title>" then the
  // counter's name, e.g. "input.tap_counter|Birds seen=Robin"; on a
  // checklist, the row whose item is ticked ("data.checklist|Jobs=r2").
  std::vector<std::string> taps = {};
  std::vector<Figure> figures = {};
  const char* flagged = "[]";   // the Tools tile's flagged counts
  const char* tile = "{}";      // more of the tile: {"row_count": 12, "total": 85.47}
  const char* note = "";        // a note the build answers with
  std::vector<std::string> notes = {};  // more notes it answers with
  const char* month_of = "";    // the day whose month a calendar shows
  std::vector<std::string> absent = {};  // part kinds the tool must not have
};

inline void PrintTo(const FigureCase& c, std::ostream* out) {
  *out << c.name;
}

inline constexpr std::array<const char*, 12> kMonthsShort = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

inline std::string day_text(chrono::year_month_day d) {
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
inline std::string dated(std::string text, chrono::year_month_day today) {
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
inline constexpr std::string_view kFiguresScript = R"JS(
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
    const tapped = part.widget_type === 'data.checklist'
      ? kinds.tickChecklistItem(part, seen.state, readers.listKeyOf(part, seen.state) || part.binding_key, name, true)
      : tap.tapCounter(part, seen.state, name, now);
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
      const facts = tableLogic.columnFacts(part, defs, worked, parts);
      const rules = Array.isArray(p.row_rules) ? p.row_rules : [];
      const flags = worked.map((r) => (rules.length ? rowTests.rowFlag(r, rules, { data: state, today: now, yearly: readers.yearlyDatesOf?.(part) ?? [] }) : null));
      figures[key] = {
        rows: worked.length, columns,
        footer: worked.length ? tableLogic.footerSums(worked, columns, facts, (n) => readers.formatMoney(n)) : {},
        flagged: flags.filter(Boolean).map((f, i) => f.label),
        yearly: readers.yearlyDatesOf(part),
      };
    } else if (part.widget_type === 'data.pivot') {
      const t = kinds.pivot(part, readers.rowsOf(part, state));
      figures[key] = t.empty ? { empty: t.empty } : {
        headings: [t.groupHeading, t.valueHeading], groups: t.groups.map((g) => [g.name, g.shown]), total: t.totalShown,
        total_label: t.totalLabel, shares: t.shares ? t.groups.map((g) => g.share) : null,
      };
    } else if (part.widget_type === 'viz.metric') {
      figures[key] = { big: charts.metricFigures(part, state, now, undefined, parts).big };
    } else if (part.widget_type === 'viz.bar') {
      const bars = charts.barsShown(part, readers.rowsOf(part, state));
      figures[key] = { bars: bars.map((g) => [g.name, g.total]), shown: bars.map((g) => g.shown), note: charts.barOrderNote(part, bars.length) };
    } else if (part.widget_type === 'viz.line') {
      const series = kinds.lineSeries(part, readers.rowsOf(part, state).filter((r) => r && typeof r === 'object'));
      const values = series.lines.flatMap((l) => l.points.map((pt) => pt.value));
      figures[key] = { points: values, scale: kinds.lineScale(values) };
    } else if (part.widget_type === 'data.calendar') {
      const shown = input.month_of ? dayOf(input.month_of) : null;
      const v = calendar.monthView(part, rows.objectRows(state, list), state, parts, list, shown, now);
      figures[key] = v.empty ? { empty: v.empty } : { count: v.count };
    } else if (part.widget_type === 'input.countdown') {
      const c = kinds.countdown(part, state, now, parts);
      figures[key] = { days: c.days, label: c.label ?? null };
    } else if (part.widget_type === 'input.tap_counter') {
      figures[key] = { counters: tap.counters(part, state, now).map((c) => [c.name, c.count]) };
    } else if (part.widget_type === 'data.checklist') {
      const { label, checked } = kinds.checklistFields(part);
      const stored = Array.isArray(state[list]) ? state[list] : [];
      figures[key] = { items: stored.map((r) => r[label] ?? null), ticked: stored.filter((r) => readers.isTicked(r[checked])).length };
    } else if (part.widget_type === 'input.tick_grid') {
      const g = kinds.tickGrid(part, state, parts);
      figures[key] = { rows: g.rows, cols: g.cols.length, count: g.count };
    }
  }
  fs.writeFileSync(answerFile, JSON.stringify({ figures, data }));
})().catch((err) => { console.error(err); process.exit(1); });
)JS";

inline json::Value front_end_figures(const json::Value& input) {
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

class FigureBuild : public NewToolBuild {
 protected:
  // Builds the case's request (and its change), saves its rows and checks
  // what it says it works out.
  void check_figures(const FigureCase& c) {
    start(script_of(c.rules));
    ASSERT_FALSE(HasFatalFailure());
    const std::string id = new_tool();
    auto built = build(id, c.request);
    ASSERT_TRUE(built.has_value()) << quorvel::core::shown_text(built.error());
    json::Value answer = j(built->json_text());
    if (c.change) {
      auto changed = build(id, c.change);
      ASSERT_TRUE(changed.has_value()) << quorvel::core::shown_text(changed.error());
      answer = j(changed->json_text());
    }
    // Every question had its capable answer, and every answer was used:
    // nothing was settled by rule.
    for (const auto& request : server->requests()) {
      if (request.path != "/v1/chat/completions" || request.rule) continue;
      const json::Value body = json::Value::parse(request.body, nullptr, false);
      std::string asked = request.body.substr(0, 300);
      if (body.is_object() && body.contains("response_format")) {
        asked = body["response_format"].value(json::Value::json_pointer("/json_schema/name"), std::string()) + ": ";
        for (const json::Value& message : body.value("messages", json::Value::array()))
          if (message.value("role", "") == "user") asked += message.value("content", "").substr(0, 600);
      }
      ADD_FAILURE() << "a question had no scripted answer: " << asked;
    }
    const json::Value& notes = answer["file_notes"];
    for (std::string_view note : {builder::kAnswersUnusableNote, builder::kOutlineUnusableNote})
      EXPECT_EQ(std::find(notes.begin(), notes.end(), json::Value(std::string(note))), notes.end()) << notes.dump();
    if (*c.note) {
      EXPECT_NE(std::find(notes.begin(), notes.end(), json::Value(c.note)), notes.end()) << notes.dump();
    }
    for (const std::string& note : c.notes)
      EXPECT_NE(std::find(notes.begin(), notes.end(), json::Value(note)), notes.end())
          << note << " in " << notes.dump();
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
    const json::Value more_rows = j(c.more_rows);
    for (const auto& [title, rows] : more_rows.items()) {
      const auto table = std::find_if(blueprint["widgets"].begin(), blueprint["widgets"].end(), [&](const json::Value& p) {
        return p["widget_type"] == "data.grid" && p["title"] == title;
      });
      ASSERT_NE(table, blueprint["widgets"].end()) << "no table " << title << " in " << blueprint.dump();
      data[(*table)["binding_key"].get<std::string>()] = j(dated(rows.dump(), today));
    }
    ASSERT_TRUE(call("save_mini_app_data", json::Value{{"appId", id}, {"data", data}}.dump()).has_value());
    const json::Value saved = j(call("load_mini_app_data", json::Value{{"appId", id}}.dump())->json_text());

    const json::Value tiles = j(call("load_tool_tiles", json::Value{{"appIds", json::Value::array({id})}}.dump())->json_text());
    EXPECT_EQ(tiles[0]["flagged"], j(c.flagged)) << tiles.dump();
    const json::Value tile = j(c.tile);
    for (const auto& [key, value] : tile.items()) EXPECT_EQ(tiles[0][key], value) << key << " in " << tiles.dump();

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
};

}  // namespace new_tools
}  // namespace shell_test
