/*
 * Turns a person's request into changed settings on one part of a tool. The options that suit the
 * request are described to the model, which replies with a list of settings, values and the words
 * that ask for them. Each entry must then pass several checks before the part is changed in place:
 * the quoted words must be found in the request, the value must parse, and it must differ from
 * what is set now. A changed setting can also alter the part's title, and it adds a note to the
 * outcome. The step is traced with both what the model said and what was kept.
 */
#include "quorvel/builder/decisions/part_settings.hpp"

#include <algorithm>
#include <utility>

#include "decision_kit.hpp"
#include "quorvel/builder/decisions/decision_steps.hpp"
#include "quorvel/builder/decisions/metric_rows.hpp"
#include "quorvel/builder/phrases/list_columns.hpp"
#include "quorvel/builder/phrases/setting_values.hpp"
#include "quorvel/builder/phrases/setting_words.hpp"
#include "quorvel/builder/recipes/part_settings.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/library/library.hpp"

namespace quorvel::builder {

namespace json = core::json;
namespace unicode = core::unicode;

namespace {

// The title and request limits apply only to the text sent to the model; the part's own title is
// not shortened.
constexpr std::size_t kTitleChars = 60;
constexpr std::size_t kSettingsRequestChars = 400;
constexpr std::uint32_t kSettingsTokens = 220;

// The examples copy the layout that settings_user_text builds: PART, SETTINGS parted by bars,
// COLUMNS, then the request. Change the layout in both places together, or the model is shown one
// form and asked in another. The reply keys must likewise match part_settings_schema.
constexpr std::string_view kPartSettingsPrompt =
    "A part of a tool in Quorvel, a desktop app, has SETTINGS. A person asks for something. Say which settings "
    "their words ask to set, and to what. You get the part, its SETTINGS (each with its name, what it does, what "
    "it takes, and what it is now), the COLUMNS of the list the part reads, and what the person asks. Reply with "
    "JSON only: {\"set\":[{\"option\": the setting's name, \"value\": what to set it to, \"because\": the person's "
    "own words that ask for it}]}.\n"
    "\n"
    "Rules.\n"
    "- Set only what the person's words ask for. A setting their words do not mention is left out, however useful "
    "it might be.\n"
    "- \"because\" is copied word for word from what the person asks: the few words that ask for this setting.\n"
    "- \"value\": for a yes or no setting, \"yes\" or \"no\". For a number, the number alone (\"20\", \"1.5\"). "
    "For a column, the column's name exactly as listed. For a choice, one of the choices exactly. For words, the "
    "items with commas between them.\n"
    "- When what the person asks is not something these settings do, reply {\"set\":[]}.\n"
    "\n"
    "Examples.\n"
    "\n"
    "PART: stopwatch \"Egg timer\"\n"
    "SETTINGS: count_down_minutes (Counts down from this many minutes and sounds when the time is up. A number of "
    "minutes, 0.1 to 600. Now: not set) | laps (A Lap button that keeps a row for each lap. Yes or no. Now: no)\n"
    "COLUMNS: none\n"
    "The person asks: make it count down from four and a half minutes instead of counting up\n"
    "{\"set\":[{\"option\":\"count_down_minutes\",\"value\":\"4.5\",\"because\":\"count down from four and a half "
    "minutes\"}]}\n"
    "\n"
    "PART: tap counter \"Birds seen\"\n"
    "SETTINGS: total_limit (The counting stops when all the counts together reach this number. A number, 1 to "
    "1000000. Now: not set) | counters (The names of the things counted, a button for each. Words, at most 12. "
    "Now: Wren, Robin)\n"
    "COLUMNS: none\n"
    "The person asks: add a button for magpies and stop the count at 200\n"
    "{\"set\":[{\"option\":\"counters\",\"value\":\"Wren, Robin, Magpie\",\"because\":\"add a button for "
    "magpies\"},{\"option\":\"total_limit\",\"value\":\"200\",\"because\":\"stop the count at 200\"}]}\n"
    "\n"
    "PART: big number \"Total spent\"\n"
    "SETTINGS: shows (What the number is. One of: total, average, count, highest, lowest. Now: total) | of (The "
    "column it is worked out from. A number column. Now: amount)\n"
    "COLUMNS: date (date), shop (text), amount (number), litres (number)\n"
    "The person asks: show the most I have paid in one go\n"
    "{\"set\":[{\"option\":\"shows\",\"value\":\"highest\",\"because\":\"the most I have paid in one go\"}]}\n"
    "\n"
    "PART: stopwatch \"Laps\"\n"
    "SETTINGS: count_down_minutes (Counts down from this many minutes and sounds when the time is up. A number of "
    "minutes, 0.1 to 600. Now: not set) | laps (A Lap button that keeps a row for each lap. Yes or no. Now: yes)\n"
    "COLUMNS: none\n"
    "The person asks: email me the times when I finish\n"
    "{\"set\":[]}";

// The model sees names without the leading @, so "@shows" is offered as "shows". The option itself
// keeps its full prop, which is what reading and writing the setting use.
std::string offered_name(std::string_view prop) {
  while (prop.starts_with('@')) prop.remove_prefix(1);
  return std::string(prop);
}

json::Value part_settings_schema(std::span<const std::string> names) {
  // The enum limits "option" to the offered names, and all three strings are required.
  // set_part_settings reads them with get_ref and looks the name up without a test for a miss, so
  // it depends on entries being held to this schema.
  json::Value entry = object_schema(
      json::Value::object({{"because", string_schema()}, {"option", enum_schema(names)}, {"value", string_schema()}}),
      {"option", "value", "because"});
  return object_schema(json::Value::object({{"set", array_schema(std::move(entry), std::nullopt, 4)}}), {"set"});
}

std::string settings_user_text(const core::WidgetNode& part, std::span<const library::PartOption> offered,
                               std::span<const ColumnSpec> columns, std::string_view request) {
  const library::Part* kind = library::find_part(part.widget_type);
  // A widget type the library does not know is still described, under the plain label "part".
  const std::string label = kind != nullptr ? unicode::to_lower(kind->name) : std::string("part");
  std::string settings;
  for (const std::string& line : describe_option_value(offered, part))
    settings += (settings.empty() ? "" : " | ") + line;
  std::string columns_text;
  for (const ColumnSpec& column : columns)
    columns_text += (columns_text.empty() ? "" : ", ") + column.name + " (" + column.holds + ")";
  // The prompt's examples write "COLUMNS: none" for a part without a list, so the empty case is
  // spelled the same way.
  if (columns_text.empty()) columns_text = "none";
  return "PART: " + label + " \"" + clip_chars(part.title, kTitleChars) + "\"\nSETTINGS: " + settings +
         "\nCOLUMNS: " + columns_text + "\nThe person asks: " + clip_chars(request, kSettingsRequestChars);
}

// An end time that follows a start time is read as the evening when it
// would not come after the start ("05:30" after "09:00" becomes "17:30").
void read_evening_time(const library::PartOption& option, const core::WidgetNode& part, json::Value& value) {
  // Only a time option that names another one in "after" can be moved to the evening; other values
  // stay as they were parsed.
  if (option.takes != "time" || option.after.empty() || !value.is_string()) return;
  std::string text = value.get<std::string>();
  // The hour is worked out from the first two characters below, so both must be digits. This also
  // makes the later substr(2) valid.
  if (text.size() < 2 || text[0] < '0' || text[0] > '9' || text[1] < '0' || text[1] > '9') return;
  const std::optional<json::Value> start = figure_setting_value(part, option.after);
  if (!start || !start->is_string()) return;
  const int hour = (text[0] - '0') * 10 + (text[1] - '0');
  // Comparing as text gives the order of the clock because the hours have two digits. An hour from
  // 12 on is left alone, and so is a time already after the start. An equal time does move:
  // "09:00" after "09:00" becomes "21:00".
  if (hour > 11 || text > start->get_ref<const std::string&>()) return;
  const int evening = hour + 12;
  // For "05:30" the hour is 5 and the evening hour 17, written as '1' and '7' in front of the
  // untouched ":30".
  text = std::string(1, static_cast<char>('0' + evening / 10)) + static_cast<char>('0' + evening % 10) + text.substr(2);
  value = std::move(text);
}

// A plain range test does not depend on the locale, and it accepts a negative char, which
// std::isdigit must not be given. Bytes of non-ASCII letters are simply not digits.
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Whether the number written at [at, end) of the text stands alone: no digit
// joins it on either side, nor a decimal point or a comma that goes on to
// one ("18" in "180", "1.5" in "11.5", "100" in "1,100").
bool stands_alone(std::string_view text, std::size_t at, std::size_t end) {
  if (at > 0) {
    const char before = text[at - 1];
    if (is_digit(before)) return false;
    // A point or comma joins the number only when a digit stands before it: for "100" in "1,100"
    // the comma follows a 1, so it is refused. The at > 1 test keeps the look two places back
    // inside the text.
    if ((before == '.' || before == ',') && at > 1 && is_digit(text[at - 2])) return false;
  }
  if (end < text.size()) {
    const char after = text[end];
    if (is_digit(after)) return false;
    // Punctuation that ends a phrase does not join: "18" stands alone in "18, then" and in "under
    // 18." because no digit follows the mark.
    if ((after == '.' || after == ',') && end + 1 < text.size() && is_digit(text[end + 1])) return false;
  }
  return true;
}

// Every place where the number stands alone in the title takes the new
// number; the digits of other numbers are left as they are.
void replace_number(std::string& title, std::string_view old_text, std::string_view new_text) {
  // The result is built apart from the title, so the new number is never searched in turn. With 18
  // changed to 20, "18 or 180 days" gives "20 or 180 days": the second match is refused for the 0
  // after it.
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = title.find(old_text); at != std::string::npos; at = title.find(old_text, at + 1)) {
    // The search moves on one character at a time, so a match may overlap one already replaced.
    // Such a match starts before from and must be skipped, or the length at - from would wrap
    // round.
    if (at < from || !stands_alone(title, at, at + old_text.size())) continue;
    out.append(title, from, at - from).append(new_text);
    from = at + old_text.size();
  }
  // Copies what follows the last replacement; with no match at all, this is the whole title.
  out.append(title, from, std::string::npos);
  title = std::move(out);
}

// The title follows a figure whose aggregate or number changed, unless the
// person fixed it.
void retitle(core::WidgetNode& part, const library::PartOption& option, const std::optional<json::Value>& old_value,
             const json::Value& value) {
  // A setting that had no value before gives nothing to look for in the title, so the title stays.
  if (part.title_locked || !old_value) return;
  if (option.prop == "@shows" && old_value->is_string() && value.is_string()) {
    part.title =
        aggregate_from_words(part.title, old_value->get_ref<const std::string&>(), value.get_ref<const std::string&>());
    return;
  }
  if (old_value->is_number() && value.is_number()) {
    const std::string old_text = value_display_text(*old_value);
    // A number shown as a single character is not replaced, so a title such as "Top 5" stays when
    // 5 becomes 8. The test also means replace_number never searches for an empty text.
    if (unicode::char_count(old_text) >= 2) replace_number(part.title, old_text, value_display_text(value));
  }
}

}  // namespace

std::string_view part_settings_prompt() {
  return kPartSettingsPrompt;
}

// g++ 12 miscompiles some co_await shapes, so every awaited task is a local.
boost::asio::awaitable<PartSettingsOutcome> set_part_settings(ModelAccess& engine,
                                                              std::span<const core::WidgetNode> parts,
                                                              std::string_view request, core::WidgetNode& part,
                                                              bool only_mentioned) {
  PartSettingsOutcome outcome;
  // A locked part returns an empty outcome before the model is asked, and so does a part with
  // nothing to offer. Neither case writes a trace.
  if (is_locked_part(part)) co_return outcome;
  const std::vector<library::PartOption> offered =
      rank_options_for_words(library::options_of_part(part.widget_type), part, request, only_mentioned);
  if (offered.empty()) co_return outcome;
  const std::vector<ColumnSpec> columns = columns_of_kind(parts, part.binding_key);
  std::vector<std::string> names;
  // The names stand in the same order as offered, one for each option. The loop below turns a
  // name's position into an option, so neither list may be sorted or filtered alone.
  for (const library::PartOption& option : offered) names.push_back(offered_name(option.prop));

  const json::Value schema = part_settings_schema(names);
  const std::string user_text = settings_user_text(part, offered, columns, request);
  // The schema and user text are named locals, so they outlive the await whether the request
  // copies them or only refers to them.
  const ModelJsonRequest task_request{engine, kPartSettingsPrompt, user_text, "part_settings", schema, kSettingsTokens};
  auto task = ask_model_json(task_request);
  const core::Result<json::Value> answer = co_await std::move(task);

  json::Value kept = json::Value::array();
  // A failed answer gives no entries and still reaches the trace below. Each entry sees the part
  // as earlier ones left it, so a second entry for the same option is compared with the value just
  // set.
  for (const json::Value* entry : answer_items(answer, schema, "set").value_or(std::vector<const json::Value*>{})) {
    const std::string& name = (*entry)["option"].get_ref<const std::string&>();
    const auto at = std::find(names.begin(), names.end(), name);
    const library::PartOption& option = offered[static_cast<std::size_t>(at - names.begin())];
    // The quoted words are held against the whole request, not the clipped one the model saw. An
    // entry whose reason is not found there is dropped, which keeps out settings the person did
    // not ask for.
    if (!all_long_words_in_text((*entry)["because"].get_ref<const std::string&>(), request)) continue;
    std::optional<json::Value> value =
        parse_setting_value(option, (*entry)["value"].get_ref<const std::string&>(), columns);
    if (!value) continue;
    read_evening_time(option, part, *value);
    // Read before the setting is written: the test for a change and the new title both need the
    // old value.
    const std::optional<json::Value> current = figure_setting_value(part, option.prop);
    // A value equal to the current one is no change. For a setting that was never set, "no" counts
    // as no change either, so it leaves no note.
    if (current ? json::json_equal(*current, *value) : (value->is_boolean() && !value->get<bool>())) continue;
    if (!set_figure_setting(part, option.prop, *value)) continue;
    retitle(part, option, current, *value);
    // The title may just have changed, so the note is written after retitle and carries the new
    // one.
    outcome.notes.push_back(setting_change_note(part.title, option, *value));
    kept.push_back(json::Value::object({{"option", option.prop}, {"value", *value}}));
    if (!option.kept.empty()) {
      // The option's key is a pattern: with a part id of "p3", "{id}" in it becomes "p3", which
      // gives a key for this part alone.
      std::string key = option.kept;
      kit::replace_all(key, "{id}", part.id);
      outcome.kept_keys.push_back(std::move(key));
    }
  }

  // Takes the model's list as it came, before any check, so the trace shows dropped entries beside
  // the kept ones.
  json::Value said = json::Value::array();
  if (answer && answer->is_object())
    if (const auto set = answer->find("set"); set != answer->end() && set->is_array()) said = *set;
  json::Value offered_names = json::Value::array();
  for (const std::string& n : names) offered_names.push_back(n);
  trace_build_step("part_settings",
                   json::Value::object({{"part", part.id},
                                        {"kind", part.widget_type},
                                        {"asked", clip_chars(request, decision_kit::kTracedRequestChars)},
                                        {"offered", std::move(offered_names)},
                                        {"answer", std::move(said)},
                                        {"kept", std::move(kept)}}));
  co_return outcome;
}

}  // namespace quorvel::builder
