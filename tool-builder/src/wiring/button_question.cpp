// The button-actions question and the rule pass over its answer.

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "quorvel/builder/collections/json_strings.hpp"
#include "quorvel/builder/phrases/button_actions.hpp"
#include "quorvel/builder/wiring/button_chain.hpp"
#include "quorvel/builder/wiring/button_prompts.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/filler_words.hpp"
#include "quorvel/builder/words/prepared_inputs.hpp"
#include "quorvel/builder/words/prompt_lines.hpp"
#include "quorvel/core/unicode.hpp"
#include "wiring/wiring_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

// These three tables become enum lists in the answer schema, so the model can reply only with
// words found here. "use_service" is filtered out later when the tool has no outside sources.
constexpr std::array<std::string_view, 17> kActionKinds{
    "add_row", "set",    "set_all", "pick_random", "pick_next", "draw",      "tally",       "group_up", "deal",
    "roll",    "reveal", "copy",    "speak",       "open_link", "ask_model", "use_service", "none"};
// The job "rows" is absent, so the model cannot propose it. A button gets that job only from its
// own props, which paste_rows_action reads.
constexpr std::array<std::string_view, 9> kModelJobs{"none",   "summarise", "tidy",      "translate", "draft",
                                                     "choose", "pull_out",  "questions", "rework"};
// Allowed words for an action's "to" field. "none" is needed because the schema requires "to" even
// on actions that set nothing.
constexpr std::array<std::string_view, 18> kActionValues{
    "tick",    "untick",      "toggle", "today", "now", "+1",   "-1",   "+amount", "-amount",
    "next_in", "next_unused", "zero",   "empty", "map", "link", "mail", "phone",   "none"};

// Yields a string schema limited to the given values, for example {"type": "string", "enum":
// ["none", "map"]}.
json::Value text_enum(const std::vector<std::string>& values) {
  json::Value out = json::Value::array();
  for (const std::string& value : values) out.push_back(value);
  return json::Value::object({{"type", "string"}, {"enum", std::move(out)}});
}

// Copies the views of a constant table into strings, since text_enum takes a vector of strings.
template <std::size_t N>
std::vector<std::string> owned_texts(const std::array<std::string_view, N>& table) {
  return {table.begin(), table.end()};
}

// Whether this finds a box decides if "the_text_box" is offered in the schema and mentioned in the
// message, so both are given the same flag.
std::optional<TextBoxRef> writing_box_of(const WiringPass& pass) {
  auto found = find_per_row_text_box(pass.own_links, pass.parts);
  if (!found) return std::nullopt;
  return TextBoxRef{std::move(found->first), std::move(found->second)};
}

// Prefers the button's note and falls back to its title when the note is missing or blank. The
// result is a view, so propose_button_actions copies it into work.words.
std::string_view button_words_of(const core::WidgetNode& button) {
  std::optional<std::string_view> note;
  if (button.note) note = *button.note;
  if (auto words = non_blank_text(note)) return *words;
  return button.title;
}

// The actions of a button that runs the paste-rows model job: that one
// action, its "fields" the columns the model fills; none without one.
std::optional<json::Value> paste_rows_action(const WiringPass& pass, const core::WidgetNode& button) {
  if (!button.props.is_object()) return std::nullopt;
  const auto actions = button.props.find("actions");
  if (actions == button.props.end() || !actions->is_array()) return std::nullopt;
  for (const json::Value& action : *actions) {
    if (!action.is_object()) continue;
    const auto doing = action.find("do");
    const auto job = action.find("job");
    // Both "do" and "job" must match, and the first action that does is the only one returned; the
    // button's other actions are left behind.
    if (doing == action.end() || job == action.end() || *doing != "ask_model" || *job != "rows") continue;
    json::Value copy = action;
    const auto list_key = copy.find("list");
    // Without a list name there are no columns to work from, so the action goes back unchanged.
    // The same happens when the name matches no list in the pass.
    if (list_key == copy.end() || !list_key->is_string()) return copy;
    for (const ToolList& list : pass.lists) {
      if (list.key != list_key->get<std::string>()) continue;
      // Gathers the columns the model must not fill: first the worked-out ones of this single
      // list, then its tick and photo columns.
      std::vector<std::string> left_out = collect_worked_out_keys(std::span(&list, 1));
      for (std::string_view kind : {"tick_columns", "photo_columns"}) {
        const auto found = list.spec.find(std::string(kind));
        if (found == list.spec.end() || !found->is_array()) continue;
        for (const json::Value& column : *found)
          if (column.is_string()) left_out.push_back(column.get<std::string>());
      }
      // Rebuilds "fields" in the list's own column order, replacing what the action held before.
      // With columns name, done, picture, where done is a tick column and picture a photo column,
      // the result is just name.
      json::Value fields = json::Value::array();
      for (const std::string& column : list.columns)
        if (std::find(left_out.begin(), left_out.end(), column) == left_out.end()) fields.push_back(column);
      copy["fields"] = std::move(fields);
      break;
    }
    return copy;
  }
  return std::nullopt;
}

}  // namespace

// Builds the strict schema for the answer. Columns of all lists are pooled, so the schema alone
// does not stop the model from pairing a column with the wrong list; the answer still goes through
// wire_buttons_by_rule.
json::Value button_actions_schema(const WiringPass& pass, bool writing_box) {
  std::vector<std::string> columns;
  for (const ToolList& list : pass.lists) columns.insert(columns.end(), list.columns.begin(), list.columns.end());
  // Sorting puts equal names side by side, which std::unique needs. A column "name" held by two
  // lists is then offered once.
  std::sort(columns.begin(), columns.end());
  columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
  // Added after the sort, so the special words stay at the end of the enum.
  columns.emplace_back("none");
  if (writing_box) columns.emplace_back("the_text_box");

  std::vector<std::string> kinds;
  // A tool without sources never offers "use_service", as there would be no service to name.
  for (std::string_view kind : kActionKinds)
    if (kind != "use_service" || !pass.sources.empty()) kinds.emplace_back(kind);
  std::vector<std::string> keys;
  for (const ToolList& list : pass.lists) keys.push_back(list.key);
  // Starts with "none" so that the required "service" field has a valid value for actions that use
  // no service.
  std::vector<std::string> sources{"none"};
  for (const OutsideSource& source : pass.sources) sources.push_back(source.name);

  // All eight fields are required and no others are allowed, so unused ones are filled with
  // "none". Only "with" is free text, held to 90 characters.
  const json::Value action = json::Value::object(
      {{"type", "object"},
       {"properties", json::Value::object({{"column", text_enum(columns)},
                                           {"do", text_enum(kinds)},
                                           {"into", text_enum(columns)},
                                           {"job", text_enum(owned_texts(kModelJobs))},
                                           {"list", text_enum(keys)},
                                           {"service", text_enum(sources)},
                                           {"to", text_enum(owned_texts(kActionValues))},
                                           {"with", json::Value::object({{"type", "string"}, {"maxLength", 90}})}})},
       {"required", json::Value::array({"column", "do", "into", "job", "list", "service", "to", "with"})},
       {"additionalProperties", false}});
  // The answer must hold one or two actions, so an empty proposal does not fit the schema.
  return json::Value::object(
      {{"type", "object"},
       {"properties",
        json::Value::object(
            {{"actions",
              json::Value::object({{"type", "array"}, {"minItems", 1}, {"maxItems", 2}, {"items", action}})}})},
       {"required", json::Value::array({"actions"})},
       {"additionalProperties", false}});
}

// Composes the text sent with the schema: the clipped request, the button, the lists with their
// column labels and the services.
std::string button_actions_message(const WiringPass& pass, const core::WidgetNode& button, bool writing_box) {
  std::string now;
  // The present behaviour is described only when an existing tool is being changed and the button
  // already has actions.
  if (pass.changed && button.props.is_object()) {
    const auto actions = button.props.find("actions");
    if (actions != button.props.end() && actions->is_array() && !actions->empty())
      now = "\nNOW the button does: " + wiring_kit::joined(describe_all_button_actions(*actions), "; then ");
  }
  std::vector<std::string> list_lines;
  for (const ToolList& list : pass.lists) list_lines.push_back(list.key + ": " + list.column_labels);
  std::string lists = wiring_kit::joined(list_lines, " | ");
  if (writing_box) lists += " (and the_text_box, the picked row's writing box)";
  std::string sources = wiring_kit::joined(service_lines_for_prompt(pass.sources), " | ");
  if (pass.sources.empty()) sources = "(none)";
  // Once the present actions are spelled out, the button is shown by its title alone; otherwise
  // its note is preferred.
  const std::string_view shown = now.empty() ? button_words_of(button) : std::string_view(button.title);
  return "The user wrote: " + clip_chars(pass.request, 400) + "\nThe button: " + clip_chars(shown, 120) + now +
         "\nLISTS: " + lists + "\nSERVICES: " + sources;
}

// Gathers the button's words and earlier actions, asks the model, then passes the answer through
// the rules into work.kept. Both parameters are references held across a suspension, so the caller
// must keep them alive until the work is returned.
boost::asio::awaitable<ButtonWork> propose_button_actions(WiringPass& pass, const core::WidgetNode& button) {
  ButtonWork work;
  work.writing_box = writing_box_of(pass);
  work.words = std::string(button_words_of(button));
  if (button.props.is_object()) {
    const auto actions = button.props.find("actions");
    // Keeps the actions the button had before this pass, apart from the new proposal.
    if (actions != button.props.end() && actions->is_array()) work.earlier = *actions;
  }

  {
    const json::Value schema = button_actions_schema(pass, work.writing_box.has_value());
    const std::string message = button_actions_message(pass, button, work.writing_box.has_value());
    // The schema and message are named locals of this block, so they outlive the awaited question
    // even if it refers to them.
    auto asked = ask_wiring_question(pass.model, "button_actions", kButtonActionsPrompt, message, schema, 220);
    std::optional<json::Value> answer = co_await std::move(asked);
    // With no answer, or one without an actions array, model_actions stays empty and the rule pass
    // below still runs.
    if (answer) {
      const auto actions = answer->find("actions");
      if (actions != answer->end() && actions->is_array()) work.model_actions.assign(actions->begin(), actions->end());
    }
  }

  const std::vector<TitledListSpec> infos = list_specs_with_title(pass.lists);
  work.kept = wire_buttons_by_rule(work.model_actions, infos, pass.rows_of, work.writing_box, pass.sources,
                                   pass.request, work.words);
  // Runs last because it overrides whatever the rules kept: a paste-rows button holds on to that
  // one action whatever the model proposed.
  if (auto paste = paste_rows_action(pass, button)) work.kept = {std::move(*paste)};
  co_return work;
}

// Carries one ButtonWork through the whole chain, each step building on what the last left in it.
// The title rules may replace work.kept, so they run before the service check, the reshaping and
// the adding of columns. Each awaited check ends before the next step starts, so no two steps work
// on the same state at once.
boost::asio::awaitable<void> wire_button(WiringPass& pass, const PartAtHand& hand) {
  auto proposing = propose_button_actions(pass, hand.part);
  ButtonWork work = co_await std::move(proposing);
  apply_button_rules(pass, hand.part, work);
  auto fitting = check_service_fit(pass, hand.part, work);
  co_await std::move(fitting);
  reshape_button_actions(pass, hand.part, work);
  add_columns_for_actions(pass, work);
  auto rechecking = check_every_row_sends(pass, hand.part, work);
  co_await std::move(rechecking);
  finish_button(pass, hand.at, hand.part, work);
}

}  // namespace quorvel::builder
