#include "quorvel/fallback/widget_choice.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "money_text.hpp"
#include "quorvel/builder/collections/word_collectors.hpp"
#include "quorvel/builder/words/column_finders.hpp"
#include "quorvel/builder/words/refusals.hpp"
#include "quorvel/builder/words/setting_mentions.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/fallback/big_number_formulas.hpp"
#include "quorvel/fallback/document_import.hpp"
#include "quorvel/fallback/fallback_blueprint.hpp"
#include "quorvel/fallback/mini_app.hpp"
#include "quorvel/fallback/part_words.hpp"
#include "quorvel/fallback/vocabulary.hpp"

namespace quorvel::fallback {

namespace {

namespace json = core::json;
namespace unicode = core::unicode;

bool is_blank(std::string_view text) { return unicode::trim(text).empty(); }

// One part that a kind of request word adds. A word counts only as a word
// of its own or with an "s" added ("photos", "quotes"), so each form the
// rule means is listed: "voice" is no word of "invoices", nor "board" of
// "dashboard", nor "meter" of "kilometers".
struct PartRule {
  std::initializer_list<std::string_view> words;
  std::string_view widget_type;
  std::string_view id_prefix;
  std::string_view title;
  std::string_view binding_key;
  json::Value (*props)();
  std::uint8_t col;
  std::uint8_t col_span;
  std::uint8_t row_span;
};

json::Value empty_props() {
  return json::Value::object();
}

const std::array<PartRule, 13>& part_rules() {
  static const std::array<PartRule, 13> rules = {{
      {{"kanban", "board"},
       "data.kanban",
       "w_kanban_",
       "Status board",
       "expenses",
       [] {
         return json::Value{{"columns", json::Value::array({"To Do", "In Progress", "Approved", "Paid"})}};
       },
       1,
       12,
       2},
      {{"checklist", "check list", "tick list", "to-do list", "to do list"},
       "data.checklist",
       "w_checklist_",
       "Checklist",
       "expenses",
       [] {
         return json::Value{{"checked_field", "done"}, {"label_field", "vendor"}};
       },
       7,
       6,
       2},
      {{"compare", "compared", "quote", "quoted", "comparator"},
       "data.comparator",
       "w_comparator_",
       "Quotes side by side",
       "expenses",
       [] {
         return json::Value{{"unit", "AUD"}};
       },
       1,
       12,
       2},
      {{"calendar", "month"},
       "data.calendar",
       "w_calendar_",
       "Schedule",
       "expenses",
       [] {
         return json::Value{{"date_format", "DD/MM/YYYY"}};
       },
       1,
       6,
       2},
      {{"timer", "stopwatch", "pomodoro"},
       "action.timer",
       "w_timer_",
       "Timer",
       "timer_seconds",
       [] {
         return json::Value{{"target_minutes", 25}};
       },
       7,
       6,
       1},
      {{"camera", "photo", "photograph", "shutter"},
       "mobile.camera",
       "w_camera_",
       "Photograph a receipt",
       "expenses",
       [] {
         return json::Value{{"mode", "receipt_ocr"}};
       },
       1,
       4,
       1},
      {{"voice", "audio", "dictate", "dictated", "dictating", "dictation"},
       "mobile.voice",
       "w_voice_",
       "Voice memo",
       "expenses",
       [] {
         return json::Value{{"model", "whisper-large-v3-turbo"}};
       },
       5,
       4,
       1},
      {{"map", "route", "gps"}, "data.map", "w_map_", "Route map", "activities", empty_props, 1, 6, 2},
      {{"gauge", "dial", "meter"},
       "viz.gauge",
       "w_gauge_",
       "Budget gauge",
       "total_spent",
       [] {
         return json::Value{{"max", 45000}, {"unit", "AUD"}};
       },
       7,
       6,
       2},
      {{"calculator", "what-if", "loan", "margin"},
       "action.calculator",
       "w_calc_",
       "Margin calculator",
       "calc_state",
       [] {
         return json::Value{{"unit", "AUD"}};
       },
       1,
       6,
       2},
      {{"donut", "pie", "allocation"}, "viz.donut", "w_donut_", "Share by category", "expenses", empty_props, 1, 6, 2},
      {{"pivot", "subtotal", "group by"},
       "data.pivot",
       "w_pivot_",
       "Totals by group",
       "expenses",
       [] {
         return json::Value{{"groupBy", "category"}};
       },
       7,
       6,
       2},
      {{"invoice preview", "tax invoice"},
       "data.invoice_preview",
       "w_invoice_preview_",
       "Invoice preview",
       "expenses",
       [] {
         return json::Value{{"abn", "51 824 753 556"}, {"currency", "AUD"}};
       },
       1,
       12,
       3},
  }};
  return rules;
}

// The row below the starting parts. Rows are 16-bit, and a part near the
// bottom must not send the new parts back to the top, so the sum stops at
// the largest row rather than wrapping.
std::uint16_t next_row(const std::vector<core::WidgetNode>& parts) {
  if (parts.empty()) return 4;
  std::uint32_t bottom = 0;
  for (const auto& w : parts) bottom = std::max<std::uint32_t>(bottom, std::uint32_t{w.grid.row} + w.grid.row_span);
  return static_cast<std::uint16_t>(std::min<std::uint32_t>(bottom, std::numeric_limits<std::uint16_t>::max()));
}

// A checklist ticks off the rows of the tool's first table, named by its
// first column that is not a date (the usual rows: "vendor", or "title"
// for a list of activities).
void bind_to_first_table(core::WidgetNode& checklist, const std::vector<core::WidgetNode>& widgets) {
  const auto table = std::find_if(widgets.begin(), widgets.end(),
                                  [](const core::WidgetNode& w) { return w.widget_type == "data.grid"; });
  if (table == widgets.end()) return;
  checklist.binding_key = table->binding_key;
  std::string label = table->binding_key == "activities" ? "title" : "vendor";
  const json::Value none = json::Value::array();
  const json::Value& columns = table->props.is_object() ? table->props.value("columns", none) : none;
  const json::Value& dates = table->props.is_object() ? table->props.value("date_columns", none) : none;
  for (const json::Value& column : columns.is_array() ? columns : none) {
    if (!column.is_string() || (dates.is_array() && std::find(dates.begin(), dates.end(), column) != dates.end()))
      continue;
    label = column.get<std::string>();
    break;
  }
  checklist.props["label_field"] = label;
}

// The list the tool's rows are in: the one its first table shows; none for
// a tool without a table.
std::string_view rows_list(const std::vector<core::WidgetNode>& widgets) {
  const auto table = std::find_if(widgets.begin(), widgets.end(), [](const core::WidgetNode& w) {
    return w.widget_type == "data.grid" && !w.binding_key.empty();
  });
  return table == widgets.end() ? std::string_view() : std::string_view(table->binding_key);
}

// Whether a rule's part shows rows of a list (rather than a value of its own).
bool shows_rows(const PartRule& rule) {
  return rule.binding_key == "expenses" || rule.binding_key == "activities";
}

void add_keyword_parts(std::vector<core::WidgetNode>& widgets, std::string_view words, const std::string& prompt,
                       const ShownTable& table) {
  const std::uint16_t row = next_row(widgets);
  // A part added to show rows reads the list the tool's rows are in, not a
  // list of its own that nothing writes to.
  const std::string list(rows_list(widgets));
  for (const PartRule& rule : part_rules()) {
    if (!builder::text_mentions_any_phrase(words, rule.words)) continue;
    const bool present = std::any_of(widgets.begin(), widgets.end(),
                                     [&](const core::WidgetNode& w) { return w.widget_type == rule.widget_type; });
    if (present) continue;
    core::WidgetNode part;
    part.id = std::string(rule.id_prefix) + std::to_string(widgets.size() + 1);
    part.widget_type = std::string(rule.widget_type);
    part.title = std::string(rule.title);
    part.title_locked = false;
    part.binding_key = shows_rows(rule) && !list.empty() ? list : std::string(rule.binding_key);
    part.grid = core::WidgetGridRect{rule.col, row, rule.col_span, rule.row_span};
    part.props = rule.props();
    part.note = prompt;
    if (part.widget_type == "data.checklist") bind_to_first_table(part, widgets);
    if (part.widget_type == "viz.donut" || part.widget_type == "data.pivot") chart_columns(part, words, table);
    widgets.push_back(std::move(part));
  }
}

// The words that name a part of a kind when a request refuses it or asks
// for it to go: the words its rule adds it for, and the names the editor's
// row of parts gives it.
struct KindWords {
  std::string_view widget_type;
  std::initializer_list<std::string_view> words;
};

const std::array<KindWords, 8> kMoreKindWords = {{
    {"viz.bar", {"bar chart", "bar graph", "column chart", "chart", "graph"}},
    {"viz.donut", {"donut chart", "doughnut", "chart", "graph"}},
    {"viz.line", {"line chart", "line graph", "chart", "graph"}},
    {"viz.metric", {"big number"}},
    {"viz.progress", {"progress bar", "budget bar"}},
    {"action.gate", {"approval", "approvals", "approval step"}},
    {"media.dropzone", {"drop area", "drop zone", "dropzone"}},
    {"text.banner", {"banner"}},
}};

// Whether the refused words name the part: by the words of its kind, or by
// its title. A table is named by its kind alone ("no records yet" takes no
// table away).
bool refused_part(const core::WidgetNode& part, std::string_view refused) {
  for (const PartRule& rule : part_rules())
    if (rule.widget_type == part.widget_type && builder::text_mentions_any_phrase(refused, rule.words)) return true;
  for (const KindWords& kind : kMoreKindWords)
    if (kind.widget_type == part.widget_type && builder::text_mentions_any_phrase(refused, kind.words)) return true;
  if (part.widget_type == "data.grid") return builder::text_mentions_any_phrase(refused, {"table"});
  // A banner or heading carries the tool's name, which is no name of a part.
  if (part.widget_type == "text.banner" || part.widget_type == "text.heading") return false;
  return !is_blank(part.title) && builder::text_mentions_phrase(refused, part.title);
}

bool locked(const core::WidgetNode& part) {
  return part.props.is_object() && part.props.value("locked", false) == true;
}

// The words a refusal names a kind by, when they name one the tool lacks.
std::vector<std::string_view> refused_kind_words(std::string_view refused) {
  std::vector<std::string_view> named;
  for (const PartRule& rule : part_rules())
    for (std::string_view word : rule.words)
      if (builder::text_mentions_phrase(refused, word)) named.push_back(word);
  for (const KindWords& kind : kMoreKindWords)
    for (std::string_view word : kind.words)
      if (builder::text_mentions_phrase(refused, word)) named.push_back(word);
  return named;
}

// The parts a request refuses that the rules take away: every unlocked part
// its refusal names. Of a tool's own parts, their ids go to the change; a
// new tool is simply built without them.
void take_away_refused(core::ToolChange& change, std::string_view refused, bool own_parts) {
  std::vector<std::string> ids;
  for (const core::WidgetNode& part : change.widgets)
    if (refused_part(part, refused) && !locked(part)) ids.push_back(part.id);
  std::erase_if(change.widgets, [&](const core::WidgetNode& part) {
    return std::find(ids.begin(), ids.end(), part.id) != ids.end();
  });
  if (own_parts) change.removed_widget_ids.insert(change.removed_widget_ids.end(), ids.begin(), ids.end());
}

// Words that read a request's rows as the stops of a trip: a trip or an
// itinerary named, or a day of it by its number ("day 2"). "strip", "today"
// and "birthday" name none.
bool names_a_trip(std::string_view words) {
  constexpr std::string_view kTripWords[] = {"itinerary", "itineraries", "trip"};
  if (builder::text_mentions_any_phrase(words, kTripWords)) return true;
  for (std::size_t at = words.find(" day "); at != std::string_view::npos; at = words.find(" day ", at + 1)) {
    const std::size_t next = at + 5;
    if (next < words.size() && words[next] >= '0' && words[next] <= '9') return true;
  }
  return false;
}

// Words that ask for rows to be read in from a folder, the mail or
// invoices; each also with an "s" ("invoices"), never inside a longer word
// ("voicemails" holds "email").
constexpr std::string_view kPipeWords[] = {"folder", "email", "emailed", "invoice", "invoiced", "invoicing"};

// Rows read from the request are shown: when no table would hold them, a
// table of them is added (the first list's rows are then fitted to it). Its
// title is the name of the file they came from, else "Rows".
void add_table_for_rows(std::vector<core::WidgetNode>& widgets, const core::CompilePatchRequest& request,
                        std::string_view rows_file) {
  const bool has_table = std::any_of(widgets.begin(), widgets.end(),
                                     [](const core::WidgetNode& w) { return w.widget_type == "data.grid"; });
  if (has_table) return;
  std::string_view stem = rows_file;
  if (const std::size_t slash = stem.find_last_of("/\\"); slash != std::string_view::npos)
    stem.remove_prefix(slash + 1);
  if (const std::size_t dot = stem.rfind('.'); dot != std::string_view::npos && dot > 0) stem = stem.substr(0, dot);
  stem = unicode::trim(stem);
  std::string title = "Rows";
  if (!stem.empty()) {
    std::size_t pos = 0;
    unicode::decode_at(stem, pos);
    title = unicode::to_upper(stem.substr(0, pos)) + std::string(stem.substr(pos));
  }
  core::WidgetNode part;
  part.id = "w_data_grid_" + std::to_string(widgets.size() + 1);
  part.widget_type = "data.grid";
  part.title = std::move(title);
  part.title_locked = false;
  part.binding_key = "records";
  part.grid = core::WidgetGridRect{1, next_row(widgets), 12, 3};
  part.props = json::Value::object();
  if (!is_blank(request.prompt)) part.note = request.prompt;
  widgets.push_back(std::move(part));
}

std::vector<core::PlanStep> source_sink_pipe(std::span<const core::ConnectorDescriptor> connectors,
                                             const std::string& prompt) {
  const std::string source = connectors.empty() ? "fs.scan_directory" : connectors.front().connector_id;
  return {
      core::PlanStep{1, source, "Read incoming source files or messages", {}, "Read source inputs for: " + prompt},
      core::PlanStep{2,
                     "app.mutate_state",
                     "Append extracted records into tool state",
                     {"$_OUTPUT_1"},
                     "Merge $_OUTPUT_1 into data.json"},
  };
}

// A new tool's data views each show the rows of the list they are bound
// to. A list the data does not hold yet starts empty, so that the page
// reads and writes that list rather than the first usual one it finds (the
// packing list's items would otherwise land among the costs).
void seed_bound_lists(json::Value& seeded, const std::vector<core::WidgetNode>& parts, const json::Value& data) {
  for (const core::WidgetNode& part : parts) {
    if (!part.widget_type.starts_with("data.") || part.binding_key.empty()) continue;
    if (data.is_object() && data.contains(part.binding_key)) continue;
    if (!seeded.contains(part.binding_key)) seeded[part.binding_key] = json::Value::array();
  }
}

std::vector<core::DeterministicFormula> fixed_formulas() {
  return {
      {"f_sum_amount", "total_spent", "SUM(expenses.amount)", "The sum of every amount"},
      {"f_gst_calc", "gst_total", "ROUND(SUM(expenses.amount) / 11, 2)", "10% GST calculation"},
  };
}

// The prompt's first line (a carriage return that ends it dropped), at most
// 140 characters; not trimmed.
std::string first_line_description(std::string_view prompt) {
  std::string_view line = prompt.substr(0, prompt.find('\n'));
  if (line.size() < prompt.size() && line.ends_with('\r')) line.remove_suffix(1);
  return std::string(unicode::clip_chars(line, 140));
}

// The words of a request that set a budget as they name it, around the
// budget word and its amount ("set the budget to 500", "a monthly budget of
// $800 for food", "$2,000 budget").
constexpr std::string_view kBudgetNames[] = {"budget", "budgets", "budgeted", "limit", "limits", "target", "targets"};
constexpr std::string_view kBudgetLinks[] = {
    "please", "set",    "change",   "make",  "update", "raise", "lower", "increase", "reduce",  "put",
    "new",    "my",     "the",      "our",   "a",      "an",    "total", "overall",  "monthly", "weekly",
    "yearly", "annual", "spending", "is",    "s",      "to",    "of",    "at",       "now",     "be",
    "will",   "should", "per",      "month", "week",   "year",  "for",   "this",     "it",      "as",
    "about",  "around", "and",      "or",    "with",   "then",  "in"};

bool one_of(std::span<const std::string_view> words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// The words of `text` up to the end of its sentence, or back to its start.
std::vector<std::string> sentence_words(std::string_view text, bool backwards) {
  constexpr std::string_view kEnds = ".;!?\n";
  if (backwards) {
    const std::size_t end = text.find_last_of(kEnds);
    if (end != std::string_view::npos) text.remove_prefix(end + 1);
  } else {
    text = text.substr(0, text.find_first_of(kEnds));
  }
  const std::string normalised = builder::normalised_words(text);
  std::vector<std::string> words;
  for (std::string_view word : builder::split_collect_strs(normalised, U' '))
    if (!word.empty()) words.emplace_back(word);
  if (backwards) std::reverse(words.begin(), words.end());
  return words;
}

// Whether the first of `words` that is no link word is a budget word.
bool reaches_a_budget_word(const std::vector<std::string>& words) {
  for (const std::string& word : words) {
    if (one_of(kBudgetNames, word)) return true;
    if (!one_of(kBudgetLinks, word)) return false;
  }
  return false;
}

// The budget the person's words set for a tool that keeps one: an amount of
// money that a budget word names with only the words of a command between
// them, and no word after it that makes it something else than money ("a
// 25 minute limit", "a limit of 25 minutes", "a 10000 step target", "the
// last 12 weeks against the budget" set none). None when the words only
// name a budget, or its figure cannot be read.
std::optional<double> budget_the_words_set(std::string_view prompt) {
  for (const detail::MoneyAmount& amount : detail::money_amounts(prompt)) {
    if (!std::isfinite(amount.value)) continue;
    const std::vector<std::string> after = sentence_words(prompt.substr(amount.end), false);
    if (!after.empty() && !one_of(kBudgetNames, after.front()) && !one_of(kBudgetLinks, after.front())) continue;
    if (reaches_a_budget_word(sentence_words(prompt.substr(0, amount.begin), true)) || reaches_a_budget_word(after))
      return amount.value;
  }
  return std::nullopt;
}

}  // namespace

core::ToolChange fallback_choose_widgets(const core::AppBlueprint& tool, const core::CompilePatchRequest& request,
                                         const json::Value& data,
                                         std::span<const core::ConnectorDescriptor> connectors) {
  core::ToolChange change;
  // The columns the tool's table shows, which the words may name.
  const ShownTable table = shown_table(tool.widgets, data);

  // The request's words: the prompt and every attached file that is not
  // blank; rows from the files, else from the whole text.
  std::string text = request.prompt;
  json::Value rows = json::Value::array();
  std::string rows_file;
  for (const auto& file : request.attached_files) {
    if (is_blank(file.content)) continue;
    text += "\n\n";
    text += file.content;
    for (auto& row : import_document_by_rule(file.content)) {
      if (rows_file.empty()) rows_file = file.filename;
      rows.push_back(std::move(row));
    }
  }
  const std::string lower = unicode::to_lower(text);
  const std::string words = builder::normalised_words(lower);
  if (rows.empty()) rows = import_document_by_rule(text);
  // What the request refuses ("I don't need a map", "remove the timer") is
  // never added; the files' words only ever ask.
  const builder::RequestWords asked = builder::split_refusals(request.prompt);
  const std::string wanted = asked.wanted + builder::normalised_words(unicode::to_lower(text.substr(request.prompt.size())));

  json::Value seeded = json::Value::object();
  if (!rows.empty()) {
    const bool trip = (rows[0].is_object() && rows[0].contains("lat")) || names_a_trip(words);
    if (trip) seeded["activities"] = rows;
    seeded["expenses"] = rows;
    seeded["records"] = std::move(rows);
  }
  // A tool that has parts keeps the budget the person gave it: only words
  // that set the budget itself give it another ("a 25 minute limit" does
  // not). A new tool takes the figure its words name.
  if (tool.widgets.empty()) {
    if (const auto budget = budget_amount_in(lower))
      seeded["budget_total"] = std::isfinite(*budget) ? json::Value(*budget) : json::Value(nullptr);
  } else if (const auto budget = budget_the_words_set(request.prompt)) {
    seeded["budget_total"] = *budget;
  }

  // A blank tool is named from the request; its new parts (the banner's
  // heading among them) carry that name, not the blank tool's.
  const bool prompt_blank = is_blank(request.prompt);
  const std::string title_lower = unicode::to_lower(unicode::trim(tool.title));
  if (title_lower.size() >= 8 && title_lower.starts_with("untitled") && !prompt_blank) {
    change.title = custom_tracker_title(request.prompt);
  }

  const bool global = std::holds_alternative<core::PatchScope::Global>(request.scope.value);
  if (global) {
    if (!tool.widgets.empty()) {
      change.widgets = tool.widgets;
    } else {
      core::AppBlueprint built =
          fallback_blueprint(tool.app_id, change.title.value_or(tool.title), request.prompt, seeded);
      change.widgets = std::move(built.widgets);
      change.regions = std::move(built.regions);
    }
    for (auto& part : change.widgets) {
      if (part.note) metric_formulas_by_keyword(part, unicode::to_lower(*part.note), table);
    }
    take_away_refused(change, asked.refused, !tool.widgets.empty());
    add_keyword_parts(change.widgets, wanted, request.prompt, table.list.empty() ? shown_table(change.widgets, data) : table);
    if (seeded.contains("records")) add_table_for_rows(change.widgets, request, rows_file);
    if (tool.widgets.empty()) seed_bound_lists(seeded, change.widgets, data);
  } else if (const auto* region_scope = std::get_if<core::PatchScope::Region>(&request.scope.value)) {
    const auto region = std::find_if(tool.regions.begin(), tool.regions.end(),
                                     [&](const core::RegionAnnotation& r) { return r.id == region_scope->region_id; });
    if (region != tool.regions.end()) {
      core::RegionAnnotation copy = *region;
      copy.note = request.prompt;
      change.regions.push_back(std::move(copy));
      for (const std::string& id : region->widget_ids) {
        const auto part = std::find_if(tool.widgets.begin(), tool.widgets.end(),
                                       [&](const core::WidgetNode& w) { return w.id == id; });
        if (part == tool.widgets.end()) continue;
        core::WidgetNode copy_part = *part;
        metric_formulas_by_keyword(copy_part, lower, table);
        change.widgets.push_back(std::move(copy_part));
      }
    }
  } else if (const auto* control = std::get_if<core::PatchScope::Control>(&request.scope.value)) {
    const auto part = std::find_if(tool.widgets.begin(), tool.widgets.end(),
                                   [&](const core::WidgetNode& w) { return w.id == control->widget_id; });
    if (part != tool.widgets.end()) {
      core::WidgetNode copy = *part;
      copy.note = request.prompt;
      PartWords fitted = fit_part_to_words(copy, lower, table, text);
      // Words that give the part nothing of what they ask leave it as it
      // was, and say why.
      if (fitted.refusal) {
        copy = *part;
        change.notes_if_unchanged.push_back(std::move(*fitted.refusal));
      } else {
        change.dropped_state_keys = std::move(fitted.dropped_keys);
      }
      change.notes = std::move(fitted.notes);
      change.widgets.push_back(std::move(copy));
    }
  }

  if (!request.connected_sources.empty() || builder::text_mentions_any_phrase(wanted, kPipeWords)) {
    change.connector_pipes = source_sink_pipe(connectors, request.prompt);
  }
  change.deterministic_formulas = fixed_formulas();

  // A new tool is described by the request it is built from; a change keeps
  // the tool's own description, so the tile never shows the last request.
  if (global && !prompt_blank && tool.widgets.empty()) change.description = first_line_description(request.prompt);
  // A new tool takes the look its words suggest; a tool that has parts keeps
  // its own unless the request's words ask for another.
  change.theme = tool.widgets.empty() ? theme_from_words(lower) : look_asked_for(unicode::to_lower(request.prompt));
  change.state_seed = std::move(seeded);
  return change;
}

core::ToolChange fallback_build_or_change_tool(const core::AppBlueprint& tool, const core::CompilePatchRequest& request,
                                               const json::Value& data,
                                               std::span<const core::ConnectorDescriptor> connectors) {
  return fallback_choose_widgets(tool, request, data, connectors);
}

bool fallback_words_meet_a_rule(const core::AppBlueprint& tool, const core::CompilePatchRequest& request,
                                std::span<const core::ConnectorDescriptor> connectors) {
  if (!std::holds_alternative<core::PatchScope::Global>(request.scope.value) || tool.widgets.empty()) return true;
  // The pass over the part notes changes parts in place and never adds one,
  // so what the words bring shows in what is added or set.
  const core::ToolChange change = fallback_choose_widgets(tool, request, json::Value(nullptr), connectors);
  const bool seeded = change.state_seed.is_object() && !change.state_seed.empty();
  return change.widgets.size() > tool.widgets.size() || !change.removed_widget_ids.empty() ||
         !change.connector_pipes.empty() || seeded ||
         change.theme.has_value() || change.title.has_value();
}

namespace {

// Words that start something else than a column in a list after "with".
constexpr std::string_view kListEnds[] = {"no",     "not",    "on",     "in",      "for",    "to",     "by",
                                          "where",  "that",   "which",  "so",      "when",   "from",   "into",
                                          "under",  "as",     "per",    "over",    "plus",   "using",  "like",
                                          "then",   "who",    "if",     "at",      "sorted", "sort",   "ordered",
                                          "grouped", "newest", "oldest", "latest", "earliest"};
// Words of money in an item that says a column in words ("what I paid").
constexpr std::string_view kPaidWords[] = {"paid", "pay", "spent", "spend", "cost", "costs", "owe", "owed", "charged", "price"};
// Words an item starts with that are no part of a column's name.
constexpr std::string_view kItemLeads[] = {"the", "a", "an", "its", "their", "my", "our", "each", "every", "his", "her"};

bool listed_word(std::span<const std::string_view> list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

void replace_each(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

std::vector<std::string> columns_named_in_request(std::string_view prompt) {
  const std::string lower = unicode::to_lower(prompt);
  std::vector<std::string> columns;
  for (std::string_view lead : {" with ", " showing ", " columns for ", " of each: ", " recording "}) {
    const std::size_t at = lower.find(lead);
    if (at == std::string::npos) continue;
    std::string_view rest = std::string_view(lower).substr(at + lead.size());
    rest = rest.substr(0, rest.find_first_of(".;!?\n("));
    // Items between commas, "and", "or" and "&".
    std::string items(rest);
    for (std::string_view joint : {" and ", " or ", " & ", " plus "}) replace_each(items, joint, ",");
    std::size_t start = 0;
    bool ended = false;
    while (!ended && start <= items.size()) {
      const std::size_t comma = items.find(',', start);
      const std::string item = builder::normalised_words(items.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      start = comma == std::string::npos ? items.size() + 1 : comma + 1;
      std::vector<std::string> words;
      for (std::size_t pos = 1; pos < item.size();) {
        const std::size_t end = item.find(' ', pos);
        if (end == std::string::npos) break;
        words.emplace_back(item.substr(pos, end - pos));
        pos = end + 1;
      }
      while (!words.empty() && listed_word(kItemLeads, words.front())) words.erase(words.begin());
      if (words.empty()) continue;
      if (listed_word(kListEnds, words.front())) break;
      // "what I paid" says a column in words: the amount when it speaks of
      // money, else no name the table could take.
      if (words.front() == "what") {
        const bool money = std::any_of(words.begin(), words.end(),
                                       [](const std::string& w) { return listed_word(kPaidWords, w); });
        if (money && std::find(columns.begin(), columns.end(), "amount") == columns.end()) columns.emplace_back("amount");
        continue;
      }
      // An item of more than three words is a sentence, not a column.
      const auto stop = std::find_if(words.begin(), words.end(), [](const std::string& w) {
        return listed_word(kListEnds, w);
      });
      if (stop != words.end()) {
        words.erase(stop, words.end());
        ended = true;
      }
      if (words.empty() || words.size() > 3) break;
      std::string key;
      for (const std::string& word : words) key += (key.empty() ? "" : "_") + word;
      if (std::find(columns.begin(), columns.end(), key) == columns.end()) columns.push_back(key);
    }
    if (!columns.empty()) break;
  }
  return columns;
}

std::optional<std::string> missing_columns_note(const std::vector<core::WidgetNode>& parts, const json::Value& data,
                                                std::string_view prompt) {
  const ShownTable table = shown_table(parts, data);
  if (table.list.empty()) return std::nullopt;
  std::vector<std::string> missing;
  for (const std::string& column : columns_named_in_request(prompt)) {
    const bool there = std::any_of(table.columns.begin(), table.columns.end(), [&](const std::string& shown) {
      return shown == column || shown + "s" == column || shown == column + "s";
    });
    if (!there) {
      std::string spaced = column;
      std::replace(spaced.begin(), spaced.end(), '_', ' ');
      missing.push_back(std::move(spaced));
    }
  }
  if (missing.empty()) return std::nullopt;
  std::string list;
  for (std::size_t i = 0; i < missing.size(); ++i)
    list += (i == 0 ? "" : i + 1 == missing.size() ? " or " : ", ") + missing[i];
  return "Without the model the tool keeps a list of costs, so its table has no column for " + list + ". Type " +
         (missing.size() == 1 ? "it" : "each") + " into New column under the table and press Add column.";
}

std::vector<std::string> fallback_refusal_notes(const core::AppBlueprint& tool, std::string_view prompt) {
  const builder::RequestWords asked = builder::split_refusals(prompt);
  std::vector<std::string> notes;
  bool named = false;
  for (const core::WidgetNode& part : tool.widgets) {
    if (!refused_part(part, asked.refused)) continue;
    named = true;
    if (locked(part)) notes.push_back("\u201c" + part.title + "\u201d is locked, so it was left on the tool.");
  }
  if (named) return notes;
  const std::vector<std::string_view> words = refused_kind_words(asked.refused);
  if (!words.empty()) notes.push_back("The tool has no " + std::string(words.front()) + " to take away.");
  return notes;
}

}  // namespace quorvel::fallback
