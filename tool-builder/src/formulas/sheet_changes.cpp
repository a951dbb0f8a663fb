// Changing the working-out sheet a tool has: one ask decides whether the
// request is about the sheet and what it changes, the answer is merged into
// the sheet, the new and changed answers get their formulas, and the person
// is told what happened. The tool and the caller's result are only read: the
// changed result is a copy, so a build stopped at an ask leaves both as they
// were.

#include <algorithm>
#include <string>

#include "formula_kit.hpp"
#include "quorvel/builder/collections/figure_collectors.hpp"
#include "quorvel/builder/collections/figures.hpp"
#include "quorvel/builder/collections/part_pickers.hpp"
#include "quorvel/builder/decisions/model_access.hpp"
#include "quorvel/builder/formulas/formula.hpp"
#include "quorvel/builder/formulas/formula_texts.hpp"
#include "quorvel/builder/formulas/sheet_formulas.hpp"
#include "quorvel/builder/formulas/working_out_sheets.hpp"
#include "quorvel/builder/phrases/workings_answers.hpp"
#include "quorvel/builder/phrases/workings_on_tool.hpp"
#include "quorvel/builder/recipes/title_texts.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/part_tests.hpp"
#include "quorvel/builder/words/sheet_lookups.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/library/key_text.hpp"
#include "float_text.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

// The reply can hold several figures and answers with six members each, hence far more room than a
// one-line sum needs.
constexpr std::uint32_t kChangeTokens = 500;
// The request is cut to this length in the text sent to the model; kAskedChars is the shorter cut
// used for the trace, and kToolTextChars limits the title and description handed to the formula
// writer.
constexpr std::size_t kChangeRequestChars = 500;
constexpr std::size_t kAskedChars = 200;
constexpr std::size_t kToolTextChars = 400;

// Phrases that ask to be told or shown a figure, and words of another part.
constexpr std::array<std::string_view, 16> kSheetAskingPhrases{
    " tell me",  " show ",    " how many",  " how much",  " how long", " how far",  " how big", " how wide",
    " how high", " how deep", " how heavy", " how thick", " work out", " what is ", " whats ",  " what the "};
// The leading space ties a word to its start, and a missing space at the end lets longer forms
// through: " list" also matches " lists". " look " is closed on both sides, so "looks" does not
// count.
constexpr std::array<std::string_view, 11> kOtherPartWords{
    " page", " list", " table", " chart", " graph", " heading", " title", " colour", " color", " rename", " look "};
// Words of a request that speaks of numbers, so that an answer it names is
// worked out again rather than taken off.
constexpr std::array<std::string_view, 8> kNumberWords{" percent", "%",      " half",   " third",
                                                       " quarter", " tenth", " double", " twice"};

// The line labels are those change_user_text writes, and the JSON members are those change_schema
// requires. The value "sheet" of "about" is compared as it stands in change_workings_sheet. These
// must change together, the worked examples included.
constexpr std::string_view kWorkingsChangePrompt =
    "A tool in Quorvel, a desktop app, has a WORKING-OUT SHEET: figures a person types in (GIVEN) and answers worked "
    "out from them (RESULTS). The person asks for a change. Say what it changes on the sheet. Reply with JSON only.\n"
    "\n"
    "- \"about\": \"sheet\" for a change to what is typed in, what is worked out, how something is worked out, or a "
    "warning. Asking to be told, shown or given another figure (\"tell me how long the wire has to be\", \"show how "
    "many we need to sell\") is a new result. \"other\" for something else (another list, another page, a chart, a "
    "name, the look), and then the three lists are empty. When the OTHER PARTS line says none, a request about any "
    "figure is about the sheet.\n"
    "- Names are given without their units (Litres needed, not Litres needed (L)).\n"
    "- \"given\": figures to add, with short plain names, and figures already there that get a new value, named "
    "exactly as in GIVEN. A rate, price or limit the change needs is a given figure, with the number as its value "
    "when the person's words give it and the empty text when not. Never make up a value.\n"
    "- \"results\": answers to add, and answers already there (named exactly as in RESULTS) that the change touches. "
    "\"sum_changes\" is true for a new answer and for one whose working has to change, false for one that only gets "
    "a warning.\n"
    "- Warnings: \"warn_when\" \"over\" or \"under\" with \"warn_limit\" the name of a given figure when the person "
    "asks to be warned or told when it passes a limit; else \"never\" and the empty text.\n"
    "- \"unit\": \"mm\", \"m\", \"m\u00b2\", \"L\", \"kg\", \"$\", \"%\", or the empty text for a plain count.\n"
    "- \"remove\": the names of given figures or results the person asks to take off.\n"
    "\n"
    "Examples.\n"
    "OTHER PARTS: none\n"
    "GIVEN: Length (m) | Width (m) | Depth (mm) | Price per cubic metre ($)\n"
    "RESULTS: Concrete needed (m\u00b3): =length*width*depth/1000 | Cost ($): "
    "=concrete_needed*price_per_cubic_metre\n"
    "The person asks: Add a delivery charge and show the cost with delivery.\n"
    "{\"about\":\"sheet\",\"given\":[{\"name\":\"Delivery charge\",\"unit\":\"$\",\"value\":\"\"}],\"results\":[{"
    "\"name\":\"Cost with delivery\",\"unit\":\"$\",\"sum_changes\":true,\"warn_when\":\"never\",\"warn_limit\":\"\"}"
    "],\"remove\":[]}\n"
    "OTHER PARTS: none\n"
    "GIVEN: Distance (km) | Litres per 100 km (L) | Price per litre ($)\n"
    "RESULTS: Litres needed (L): =distance*litres_per_100_km/100 | Fuel cost ($): =litres_needed*price_per_litre\n"
    "The person asks: Add ten percent to the litres for the hills, and warn me when the litres are over 60.\n"
    "{\"about\":\"sheet\",\"given\":[{\"name\":\"Most litres\",\"unit\":\"L\",\"value\":\"60\"}],\"results\":[{"
    "\"name\":\"Litres needed\",\"unit\":\"L\",\"sum_changes\":true,\"warn_when\":\"over\",\"warn_limit\":\"Most "
    "litres\"}],\"remove\":[]}\n"
    "OTHER PARTS: none\n"
    "GIVEN: Fence length (m) | Fence height (m) | Strands\n"
    "RESULTS: Wire needed (m): =fence_length*strands\n"
    "The person asks: Tell me how many rolls of wire that is when a roll is 500 metres.\n"
    "{\"about\":\"sheet\",\"given\":[{\"name\":\"Metres per roll\",\"unit\":\"m\",\"value\":\"500\"}],\"results\":[{"
    "\"name\":\"Rolls of wire\",\"unit\":\"\",\"sum_changes\":true,\"warn_when\":\"never\",\"warn_limit\":\"\"}],"
    "\"remove\":[]}\n"
    "OTHER PARTS: none\n"
    "GIVEN: Length (m) | Width (m) | Depth (mm) | Price per cubic metre ($) | Delivery charge ($)\n"
    "RESULTS: Concrete needed (m\u00b3): =length*width*depth/1000 | Cost ($): "
    "=concrete_needed*price_per_cubic_metre+delivery_charge\n"
    "The person asks: Warn me when the cost is over my budget of 2000, and take the delivery charge off.\n"
    "{\"about\":\"sheet\",\"given\":[{\"name\":\"Budget\",\"unit\":\"$\",\"value\":\"2000\"}],\"results\":[{"
    "\"name\":\"Cost\",\"unit\":\"$\",\"sum_changes\":true,\"warn_when\":\"over\",\"warn_limit\":\"Budget\"}],"
    "\"remove\":[\"Delivery charge\"]}\n"
    "OTHER PARTS: none\n"
    "GIVEN: Batch size (L) | Sugar per litre (kg)\n"
    "RESULTS: Sugar needed (kg): =batch_size*sugar_per_litre\n"
    "The person asks: Let me put in how much sugar I have in the shed and tell me how many batches that will do.\n"
    "{\"about\":\"sheet\",\"given\":[{\"name\":\"Sugar in the shed\",\"unit\":\"kg\",\"value\":\"\"}],\"results\":[{"
    "\"name\":\"Batches the sugar will do\",\"unit\":\"\",\"sum_changes\":true,\"warn_when\":\"never\","
    "\"warn_limit\":\"\"}],\"remove\":[]}\n"
    "OTHER PARTS: none\n"
    "GIVEN: Distance (km) | Litres per 100 km (L) | Tank holds (L)\n"
    "RESULTS: Litres needed (L): =distance*litres_per_100_km/100\n"
    "The person asks: Tell me when the litres are more than the tank holds.\n"
    "{\"about\":\"sheet\",\"given\":[],\"results\":[{\"name\":\"Litres needed\",\"unit\":\"L\",\"sum_changes\":false,"
    "\"warn_when\":\"over\",\"warn_limit\":\"Tank holds\"}],\"remove\":[]}\n"
    "OTHER PARTS: none\n"
    "GIVEN: Floor length (m) | Floor width (m)\n"
    "RESULTS: Floor area (m\u00b2): =floor_length*floor_width\n"
    "The person asks: Add a list of my suppliers with their phone numbers.\n"
    "{\"about\":\"other\",\"given\":[],\"results\":[],\"remove\":[]}";

// Keeps the order in which keys were first added, which is also the order they are later worked
// through and told in.
void add_once(std::vector<std::string>& keys, const std::string& key) {
  if (!formula_kit::listed(keys, key)) keys.push_back(key);
}

std::string curly_quoted(std::string_view name) {
  return "\u201c" + std::string(name) + "\u201d";
}

std::string lowered(std::string_view text) {
  return core::unicode::to_lower(text);
}

// The names a result's sum reads, with all the sheet's keys and its own key.
std::vector<std::string> names_in_sum(const ResultFigure& result, std::span<const std::string> all_keys) {
  // A sum that does not parse counts as reading nothing, so it protects no figure from being taken
  // off.
  std::optional<FormulaExpr> tree = parse_formula_with_rounding(result.sum, all_keys, result.key);
  return tree ? formula_names(*tree) : std::vector<std::string>{};
}

// The pointer leads into the caller's figures: it goes stale as soon as one is added to or erased
// from that list. Null means that no figure has the key.
const GivenFigure* given_with_key(std::span<const GivenFigure> given, std::string_view key) {
  for (const GivenFigure& g : given)
    if (g.key == key) return &g;
  return nullptr;
}

// Whether "remove" entry K is protected by a result that reads it.
bool read_by_another(std::span<const ResultFigure> results, std::string_view key,
                     std::span<const std::string> all_keys) {
  // The result's own key is passed over, so a result does not keep itself on the sheet, and
  // results that have no sum yet are left out.
  for (const ResultFigure& r : results)
    if (r.key != key && !r.sum.empty() && formula_kit::listed(names_in_sum(r, all_keys), key)) return true;
  return false;
}

}  // namespace

std::string_view workings_change_prompt() {
  return kWorkingsChangePrompt;
}

// Changes both lists in place: it merges the model's answer, takes off what may go and drops
// warnings left without their limit. The return value says what the caller has still to do, which
// is the sums to write, and what to tell the person. No formula is written here.
WorkingsChange apply_workings_change(std::vector<GivenFigure>& given, std::vector<ResultFigure>& results,
                                     const json::Value& answer, std::string_view request) {
  WorkingsChange change;
  // Both lists are taken before the merge, because afterwards an answer that was there already
  // could not be told from one just added, nor an old warning from a new one.
  const std::vector<std::string> keys_before = formula_kit::result_keys(results);
  const std::vector<std::string> unwarned_before = result_keys_without_warning(results);

  WorkingsPlanKeys touched = parse_workings_plan(answer, given, results, request, false);
  // These are references into touched, not copies: a key added to touched_results in the loop
  // below is seen again when results_to_write is filled.
  std::vector<std::string>& touched_given = touched.touched_given_keys;
  std::vector<std::string>& touched_results = touched.named_result_keys;

  // Touched answers that keep the sum they have. They are left out of results_to_write at the end
  // and get a note about their warning instead.
  std::vector<std::string> staying;
  for (const std::string& key : touched_results)
    if (figure_change_allowed(key, keys_before, answer, unwarned_before, results)) staying.push_back(key);

  // The spaces at both ends let a word that begins with a space match at the very start of the
  // request. Any digit counts as speaking of numbers as well, so "take 10 off" and "cut it by
  // half" both do.
  const std::string padded = " " + lowered(request) + " ";
  bool numbers = std::any_of(padded.begin(), padded.end(), [](char c) { return c >= '0' && c <= '9'; });
  for (std::string_view word : kNumberWords) numbers = numbers || padded.find(word) != std::string::npos;

  // Collected after the merge and not shortened while figures are taken off below, so that a sum
  // still parses when a name it reads has just gone.
  std::vector<std::string> all_keys;
  for (const GivenFigure& g : given) all_keys.push_back(g.key);
  for (const ResultFigure& r : results) all_keys.push_back(r.key);

  std::vector<std::string> stays_notes;
  // A missing or misshapen "remove" becomes a null value, which the loop runs over zero times.
  for (const json::Value& entry :
       json_member(answer, "remove").is_array() ? json_member(answer, "remove") : json::Value()) {
    if (!entry.is_string()) continue;
    // The figures are shown to the model with their unit in brackets, so a name may come back that
    // way. The bracket is split off before the key is made, since the unit is no part of it.
    const std::string label = split_trailing_bracket(entry.get_ref<const std::string&>());
    const std::string key = library::snake_key(label);
    // A figure that the same answer adds or gives a new value is not taken off again; the next
    // test does the same for an answer that was not on the sheet before.
    if (formula_kit::listed(touched_given, key)) continue;
    if (formula_kit::listed(touched_results, key) && !formula_kit::listed(keys_before, key)) continue;
    const bool is_result =
        std::any_of(results.begin(), results.end(), [&](const ResultFigure& r) { return r.key == key; });
    // "Take 10 percent off the cost" can lead the model to list Cost under "remove", though the
    // person wants it lowered. The answer then stays and is worked out again. Its key must leave
    // staying, or the last loop would not put it among the results to write.
    if (numbers && is_result) {
      std::erase(staying, key);
      add_once(touched_results, key);
      continue;
    }
    // The results are looked at as they stand at this entry: one taken off by an earlier entry no
    // longer protects the figures it read. A refused removal leaves a note, which alone is enough
    // to make the change count.
    if (read_by_another(results, key, all_keys)) {
      stays_notes.push_back(curly_quoted(label) + " stays on the sheet: another answer is worked out from it.");
      continue;
    }
    // Given figures are searched before results, and a key found in neither is passed over without
    // a note. In both branches the name is copied before the erase, which makes the iterator
    // invalid.
    if (auto g = std::find_if(given.begin(), given.end(), [&](const GivenFigure& f) { return f.key == key; });
        g != given.end()) {
      change.taken_off.push_back(g->name);
      given.erase(g);
    } else if (auto r =
                   std::find_if(results.begin(), results.end(), [&](const ResultFigure& f) { return f.key == key; });
               r != results.end()) {
      change.taken_off.push_back(r->name);
      results.erase(r);
    }
  }

  // A warning holds the key of a given figure as its limit. Once that figure is off the sheet
  // there is nothing to compare with, so the warning goes too. This has to come after the removals
  // and before the notes on warnings.
  for (ResultFigure& r : results)
    if (r.warn && given_with_key(given, r.warn->limit) == nullptr) r.warn.reset();

  change.notes = std::move(stays_notes);
  // Answers that keep their sum are told of by their warning. With "when" over and the limit Tank
  // holds, the note reads: “Litres needed” now says when it is over tank holds.
  for (const std::string& key : staying)
    for (const ResultFigure& r : results)
      if (r.key == key && r.warn) {
        const GivenFigure* limit = given_with_key(given, r.warn->limit);
        change.notes.push_back(curly_quoted(r.name) + " now says when it is " + r.warn->when + " " +
                               lowered(limit != nullptr ? limit->name : r.warn->limit) + ".");
      }

  // Keys touched by the merge may have been taken off since, so both loops pass on only those
  // still on the sheet.
  for (const std::string& key : touched_given)
    if (given_with_key(given, key) != nullptr) change.given_kept.push_back(key);
  for (const std::string& key : touched_results)
    if (!formula_kit::listed(staying, key) && formula_kit::listed(formula_kit::result_keys(results), key))
      change.results_to_write.push_back(key);
  return change;
}

namespace {

// Step 2: the sheet part the request may change, or none.
const core::WidgetNode* chosen_sheet_part(const core::AppBlueprint& tool, const core::PatchScope& scope) {
  const auto unlocked_sheet = [](const core::WidgetNode& part) {
    return part.widget_type == "action.workings" && !is_locked(part);
  };
  // A request aimed at a region is not taken as one about a sheet, even when the tool has one.
  if (std::holds_alternative<core::PatchScope::Region>(scope.value)) return nullptr;
  // With a part pointed out, that part is the one choice: if it is locked or no sheet, the answer
  // is null and no other sheet is tried.
  if (const auto* control = std::get_if<core::PatchScope::Control>(&scope.value)) {
    for (const core::WidgetNode& part : tool.widgets)
      if (part.id == control->widget_id) return unlocked_sheet(part) ? &part : nullptr;
    return nullptr;
  }
  // With no part pointed out, the first unlocked sheet in the tool's order is taken. The pointer
  // leads into the tool, which must outlive its use.
  for (const core::WidgetNode& part : tool.widgets)
    if (unlocked_sheet(part)) return &part;
  return nullptr;
}

// Leaving "other" out of the allowed values when sheet_only is set takes from the model the choice
// of turning the request away. Each list holds at most six entries, and all four members are
// required, so an empty list has to be given as such.
json::Value change_schema(bool sheet_only) {
  const auto [given, result] = workings_schema(true);
  const json::Value about = sheet_only ? json::Value::array({"sheet"}) : json::Value::array({"sheet", "other"});
  return json::Value{
      {"type", "object"},
      {"properties",
       {{"about", {{"type", "string"}, {"enum", about}}},
        {"given", {{"type", "array"}, {"maxItems", 6}, {"items", given}}},
        {"results", {{"type", "array"}, {"maxItems", 6}, {"items", result}}},
        {"remove", {{"type", "array"}, {"maxItems", 6}, {"items", {{"type", "string"}, {"maxLength", 40}}}}}}},
      {"required", json::Value::array({"about", "given", "results", "remove"})},
      {"additionalProperties", false}};
}

// True when the request can only be meant for the sheet: the person pointed at it, or asks for a
// figure, names no other kind of part, and the tool has no other parts. "Tell me how long the wire
// is" passes on a tool with just a sheet; "Show a chart of the cost" fails on " chart" and leaves
// the choice to the model.
bool sheet_only_enum(const core::PatchScope& scope, std::string_view request, std::span<const std::string> others) {
  if (std::holds_alternative<core::PatchScope::Control>(scope.value)) return true;
  std::string text = lowered(request);
  // Punctuation turns into spaces so that phrases closed by a space still match before a comma or
  // a question mark, as " show " does in "Show, please".
  for (char& c : text)
    if (c == ',' || c == '.' || c == '?' || c == '\'') c = ' ';
  text = " " + text + " ";
  const auto holds = [&](std::string_view phrase) { return text.find(phrase) != std::string::npos; };
  const bool asks = std::any_of(kSheetAskingPhrases.begin(), kSheetAskingPhrases.end(), holds);
  const bool other = std::any_of(kOtherPartWords.begin(), kOtherPartWords.end(), holds);
  return asks && !other && others.empty();
}

using kit::joined;

// Builds the text in the same layout as the prompt's examples, with the word none when there are
// no other parts, since the prompt gives that word a meaning. Only the request is clipped here;
// the figure lines go in whole.
std::string change_user_text(std::span<const std::string> others, const WorkingsSheet& sheet,
                             std::string_view request) {
  return "OTHER PARTS: " + (others.empty() ? std::string("none") : joined(others, " | ")) +
         "\nGIVEN: " + joined(given_figure_lines(sheet.given), " | ") +
         "\nRESULTS: " + joined(result_figure_lines(sheet.results), " | ") +
         "\nThe person asks: " + clip_chars(request, kChangeRequestChars);
}

// Step 13: the kept list's columns follow the sheet.
void follow_sheet_in_kept_list(json::Value& props, const WorkingsSheet& before, const WorkingsSheet& now) {
  // Only keys the sheet had before and has no longer count as gone. A column the sheet never held
  // is therefore left in the list.
  std::vector<std::string> now_keys;
  for (const GivenFigure& g : now.given) now_keys.push_back(g.key);
  for (const ResultFigure& r : now.results) now_keys.push_back(r.key);
  std::vector<std::string> gone;
  for (const GivenFigure& g : before.given)
    if (!formula_kit::listed(now_keys, g.key)) gone.push_back(g.key);
  for (const ResultFigure& r : before.results)
    if (!formula_kit::listed(now_keys, r.key)) gone.push_back(r.key);

  // Gives a cleaned copy of one column list, without the keys that are gone and without entries
  // that are not text. A missing list gives an empty one.
  const auto texts = [&](std::string_view key) {
    std::vector<std::string> out;
    const json::Value& list = json_member(props, key);
    if (list.is_array())
      for (const json::Value& v : list)
        if (v.is_string() && !formula_kit::listed(gone, v.get_ref<const std::string&>()))
          out.push_back(v.get<std::string>());
    return out;
  };
  std::vector<std::string> columns = texts("columns");
  std::vector<std::string> numbers = texts("number_columns");
  std::vector<std::string> money = texts("money_columns");
  // A key that is already a column is left as it is, in the number and money lists too. A new one
  // goes to the end: a charge in $ enters all three lists, an amount in L just the first two.
  const auto take = [&](const std::string& key, const std::string& unit) {
    if (formula_kit::listed(columns, key)) return;
    columns.push_back(key);
    numbers.push_back(key);
    if (unit == "$") money.push_back(key);
  };
  for (const GivenFigure& g : now.given) take(g.key, g.unit);
  for (const ResultFigure& r : now.results) take(r.key, r.unit);
  props["columns"] = columns;
  props["number_columns"] = numbers;
  // An empty money list is left out of the props altogether rather than written as an empty array.
  if (money.empty())
    props.erase("money_columns");
  else
    props["money_columns"] = money;
}

// What the person typed into the sheet gives way only where the change
// moved it. A figure given a new starting value loses the number typed into
// its box, so that the box shows the new start. An answer whose sum the
// change wrote anew no longer reads the person's own sum for it: the change
// was asked for after that sum was typed. Their sum is kept aside with the
// sum it was typed over, and the notes say how to use it again. The other
// figures and sums stay as typed.
void set_typed_aside(const json::Value& data, const std::string& part_id, const WorkingsSheet& sheet,
                     std::span<const std::pair<std::string, std::string>> sums_before,
                     std::span<const std::string> given_moved, core::ToolChange& changed,
                     std::vector<std::string>& notes) {
  // The seed object is made at the first value, so a change that sets nothing aside leaves
  // state_seed as it was.
  const auto seed = [&](const std::string& key, json::Value value) {
    if (!changed.state_seed.is_object()) changed.state_seed = json::Value::object();
    changed.state_seed[key] = std::move(value);
  };
  const std::string given_key = "given__" + part_id;
  if (const json::Value& typed = json_member(data, given_key); typed.is_object()) {
    // Works on a copy, as the stored data is only read. The sizes differ only when a moved figure
    // really had a typed number, and without one nothing is seeded.
    json::Value kept = typed;
    for (const std::string& key : given_moved) kept.erase(key);
    if (kept.size() != typed.size()) seed(given_key, std::move(kept));
  }
  const std::string sums_key = "sums__" + part_id;
  const json::Value& typed = json_member(data, sums_key);
  if (!typed.is_object()) return;
  const std::string aside_key = "sums_aside__" + part_id;
  // Starts from the sums set aside by earlier changes, so that those of other answers are not lost
  // when the new ones are written.
  json::Value aside = json_member(data, aside_key).is_object() ? json_member(data, aside_key) : json::Value::object();
  json::Value kept = typed;
  const std::vector<std::string> all_keys = workings_all_keys(sheet);
  for (const ResultFigure& r : sheet.results) {
    const auto was =
        std::find_if(sums_before.begin(), sums_before.end(), [&](const auto& s) { return s.first == r.key; });
    const json::Value& own = json_member(typed, r.key);
    // Nothing is set aside when the answer has no earlier entry, when its sum came out the same,
    // or when the person typed no sum of their own or a blank one.
    if (was == sums_before.end() || was->second == r.sum || !own.is_string() ||
        core::unicode::trim(own.get_ref<const std::string&>()).empty())
      continue;
    // "over" is the sum the person's own replaced, not the new one; the new one is in the sheet's
    // props. Erasing the key from kept is what lets the new sum show.
    aside[r.key] = json::Value{{"over", was->second}, {"sum", own}};
    kept.erase(r.key);
    notes.push_back("Your own sum for " + curly_quoted(r.name) + " (" +
                    formula_display_text(own.get_ref<const std::string&>(), all_keys, r.key) +
                    ") is kept aside: it is now worked out as " + formula_display_text(r.sum, all_keys, r.key) +
                    ". To use yours again, press Change beside " + curly_quoted(r.name) + " and type it.");
  }
  // Equal sizes mean that no sum was moved, so neither key is seeded. Otherwise both are written
  // together, and a sum that leaves the one is found in the other.
  if (kept.size() == typed.size()) return;
  seed(sums_key, std::move(kept));
  seed(aside_key, std::move(aside));
}

}  // namespace

// Runs the whole change: picks the sheet, plans or changes its figures, has the sums written,
// gathers the notes and fills a copy of the result. Empty means that no sheet was changed: none
// can be chosen, an ask gave no answer, the request is about something else, or the answer changes
// nothing. All arguments are references used across awaits, so they must stay alive until it ends.
boost::asio::awaitable<std::optional<core::ToolChange>> change_workings_sheet(const SheetBuild& build,
                                                                              const core::AppBlueprint& tool,
                                                                              const core::CompilePatchRequest& request,
                                                                              const core::ToolChange& result) {
  const std::string request_text(core::unicode::trim(request.prompt));
  const core::WidgetNode* part = chosen_sheet_part(tool, request.scope);
  if (part == nullptr) co_return std::nullopt;
  const std::string part_id = part->id;
  // before stays untouched for the comparison with the kept list at the end, while sheet is the
  // copy that is changed from here on.
  const WorkingsSheet before = workings_from_part_props(*part);
  WorkingsSheet sheet = before;
  const std::string tool_text = clip_chars(tool.title + ". " + tool.description, kToolTextChars);
  // The progress callback is optional, so it is tested on every call.
  const auto progress = [&](std::string_view label) {
    if (build.progress) build.progress(tool.app_id, label);
  };

  WorkingsChange change;
  bool planned = false;
  // An empty sheet has nothing to change, so the request is planned like a new sheet. All figures
  // then count as added and all answers as waiting for a sum, which lets both branches go on
  // through the same steps below.
  if (sheet.given.empty() && sheet.results.empty()) {
    progress("Working out what goes on the sheet");
    auto plan_task = plan_workings_sheet(build.model, request_text);
    std::optional<WorkingsSheet> plan = co_await std::move(plan_task);
    if (!plan) co_return std::nullopt;
    sheet.given = std::move(plan->given);
    sheet.results = std::move(plan->results);
    if (!plan->title.empty()) sheet.title = plan->title;
    for (const GivenFigure& g : sheet.given) change.given_kept.push_back(g.key);
    for (const ResultFigure& r : sheet.results) change.results_to_write.push_back(r.key);
    // Remembered because only a sheet planned from nothing may take a new title further down.
    planned = true;
  } else {
    const std::vector<std::string> others = plain_part_labels(tool.widgets, part_id);
    const json::Value schema = change_schema(sheet_only_enum(request.scope, request_text, others));
    const std::string user_text = change_user_text(others, sheet, request_text);
    progress("Working out what to change on the sheet");
    auto task =
        build.model.ask_model_json(kWorkingsChangePrompt, user_text, "working_out_change", schema, kChangeTokens);
    auto answer = co_await std::move(task);
    if (!answer) co_return std::nullopt;
    // Traced before "about" is looked at, so that an answer which turns the request away is on
    // record too.
    trace_build_step("change_workings",
                     json::Value{{"asked", clip_chars(request_text, kAskedChars)}, {"answer", *answer}});
    const json::Value& about = json_member(*answer, "about");
    // Anything but the exact text "sheet", a missing member included, hands the request back to
    // the caller unchanged.
    if (!about.is_string() || about.get_ref<const std::string&>() != "sheet") co_return std::nullopt;
    change = apply_workings_change(sheet.given, sheet.results, *answer, request_text);
    // The model may say "sheet" and still name nothing that can be changed. A refused removal does
    // not end here, as its note still has to reach the person.
    if (change.given_kept.empty() && change.results_to_write.empty() && change.taken_off.empty() &&
        change.notes.empty())
      co_return std::nullopt;
  }

  // Formulas of the new and changed answers.
  std::vector<std::pair<std::string, std::string>> sums_before;
  // The sums have to be noted before the formula writer runs, as the notes, the typed sums and the
  // dropped state all depend on old against new.
  for (const ResultFigure& r : sheet.results) sums_before.emplace_back(r.key, r.sum);
  // An unknown key gives the empty text, the same as an answer that had no sum, and both are
  // treated as new below.
  const auto sum_before = [&](std::string_view key) -> std::string {
    for (const auto& [k, s] : sums_before)
      if (k == key) return s;
    return {};
  };
  // Compared with the part in the tool, which still holds the sheet as it was, and not with the
  // working copy that already has the new figures.
  std::vector<std::string> added_given;
  for (const std::string& key : change.given_kept)
    if (workings_lacks_given_named(key, *part)) added_given.push_back(key);
  progress("Working out the sums");
  auto write_task = write_sheet_formula(build.model, request_text, std::string_view(tool_text), sheet.given,
                                        sheet.results, change.results_to_write, added_given, build.stop);
  std::vector<std::string> formula_notes = co_await std::move(write_task);

  // New figures that no formula reads go again once every answer has one,
  // and every answer to be written got its new formula: while one is still
  // worked out as before, the person is told to type its sum, and a figure
  // the change added may be what that sum needs.
  const bool all_written =
      std::all_of(sheet.results.begin(), sheet.results.end(), [](const ResultFigure& r) { return !r.sum.empty(); });
  // When no answer was to be written the added figures stay, since the request was then for the
  // figures themselves.
  if (!change.results_to_write.empty() && all_written && formula_notes.empty()) {
    const std::vector<std::string> all_keys = workings_all_keys(sheet);
    std::vector<std::string> read;
    for (const ResultFigure& r : sheet.results)
      for (std::string& name : names_in_sum(r, all_keys)) add_once(read, name);
    for (const std::string& key : added_given)
      if (!formula_kit::listed(read, key)) {
        std::erase_if(sheet.given, [&](const GivenFigure& g) { return g.key == key; });
        std::erase(change.given_kept, key);
      }
  }

  // The notes, in their order.
  std::vector<std::string> notes = change.notes;
  // New figures share one note: with a single name it reads "is now typed in on the sheet", with
  // two or more the names are joined by commas and followed by "are".
  std::vector<std::string> new_names;
  for (const std::string& key : change.given_kept)
    if (workings_lacks_given_named(key, *part))
      if (const GivenFigure* g = given_with_key(sheet.given, key)) new_names.push_back(curly_quoted(g->name));
  if (!new_names.empty())
    notes.push_back(joined(new_names, ", ") + (new_names.size() == 1 ? " is" : " are") + " now typed in on the sheet.");
  // Figures the part already had are told of one by one, and only when they have a value: an empty
  // start gives nothing to say.
  for (const std::string& key : change.given_kept)
    if (const GivenFigure* g = given_with_key(sheet.given, key); g && g->value && workings_has_given_named(*g, *part))
      notes.push_back(curly_quoted(g->name) + " now starts at " + detail::number_text(*g->value) + ".");
  const std::vector<std::string> all_keys = workings_all_keys(sheet);
  for (const ResultFigure& r : sheet.results) {
    if (!formula_kit::listed(change.results_to_write, r.key) || r.sum.empty()) continue;
    const std::string old_sum = sum_before(r.key);
    // An answer that was written again but came out with the same sum gets no note, as nothing has
    // changed for the person.
    if (old_sum == r.sum) continue;
    const std::string shown = formula_display_text(r.sum, all_keys, r.key);
    // The word now is added only when there was an earlier sum to replace.
    notes.push_back(curly_quoted(r.name) + (old_sum.empty() ? " is worked out as " : " is now worked out as ") + shown +
                    ".");
  }
  if (!change.taken_off.empty()) notes.push_back("Taken off the sheet: " + joined(change.taken_off, ", ") + ".");
  // Notes from the formula writer follow those on the change itself; set_typed_aside may still add
  // its own after them.
  notes.insert(notes.end(), formula_notes.begin(), formula_notes.end());

  // The changed result.
  core::ToolChange changed = result;
  // The parts come from the tool, not from the caller's result, so the sheet is changed as it
  // stands in the tool. Notes and other members of the result are carried over.
  changed.widgets = tool.widgets;
  changed.description.reset();
  // The part was chosen from the same widgets that were just copied, so the search finds it and
  // written is not null below. The pointer holds as long as no part is added to or removed from
  // changed.widgets.
  core::WidgetNode* written = nullptr;
  for (core::WidgetNode& p : changed.widgets)
    if (p.id == part_id) {
      written = &p;
      break;
    }
  set_workings_props(*written, sheet.given, sheet.results);
  // A change to a sheet already in use leaves its title alone, and so does a title the person has
  // locked.
  if (planned && !sheet.title.empty() && !written->title_locked) written->title = sheet.title;

  // A sheet may name a list its figures are kept in. The grid bound to that list then has to
  // follow the sheet, or its columns would still show figures that were taken off and lack the new
  // ones. Only the first such grid is changed.
  const json::Value& keep = json_member(written->props, "keep");
  if (keep.is_object() && json_member(keep, "list").is_string()) {
    const std::string list = json_member(keep, "list").get<std::string>();
    for (core::WidgetNode& p : changed.widgets)
      if (p.widget_type == "data.grid" && p.binding_key == list && p.props.is_object()) {
        follow_sheet_in_kept_list(p.props, before, sheet);
        break;
      }
  }

  std::vector<std::string> given_moved;  // figures the part held that start at a new value
  for (const std::string& key : change.given_kept)
    if (const GivenFigure* g = given_with_key(sheet.given, key); g != nullptr && workings_has_given_named(*g, *part))
      given_moved.push_back(key);
  // With the stored data at hand only the moved figures and sums give way, and the person's own
  // sums are kept aside.
  if (build.data != nullptr) {
    set_typed_aside(*build.data, part_id, sheet, sums_before, given_moved, changed, notes);
  } else {
    // Not knowing what was typed, the typed figures and sums are put back as
    // a whole, so that none of them hides what the change set.
    const bool sum_moved = std::any_of(sheet.results.begin(), sheet.results.end(), [&](const ResultFigure& r) {
      // An answer that had no sum before does not count as moved, so adding a new answer does not
      // by itself drop the person's typed sums.
      const std::string old_sum = sum_before(r.key);
      return !old_sum.empty() && old_sum != r.sum;
    });
    if (sum_moved) add_once(changed.dropped_state_keys, "sums__" + part_id);
    if (!given_moved.empty()) add_once(changed.dropped_state_keys, "given__" + part_id);
  }

  // Holds the keys as they ended up, after unread figures were taken off again.
  trace_build_step("refine",
                   json::Value{{"asked", clip_chars(request_text, kAskedChars)},
                               {"changes", json::Value::array({json::Value{{"change", "change_sheet"},
                                                                           {"part", part_id},
                                                                           {"given", change.given_kept},
                                                                           {"answers", change.results_to_write},
                                                                           {"taken_off", change.taken_off}}})}});
  // Comes last because set_typed_aside may have added to the notes, and adds to those the result
  // already carried rather than replacing them.
  changed.notes.insert(changed.notes.end(), notes.begin(), notes.end());
  co_return changed;
}

}  // namespace quorvel::builder
