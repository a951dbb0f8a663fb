/*
 * Settles which actions a button finally carries, from the proposed ones and the words of the
 * request and the button. wire_buttons_by_rule fills one ButtonCall, which the later steps share.
 * The rule chain comes first: an action it builds replaces the proposals, which are otherwise
 * corrected by the button's words. At most two actions then go through dispatch, by their "do", to
 * the family rules that write call.result, and a last pass over that result leaves out absent
 * rows.
 */
#include "quorvel/builder/recipes/button_wiring.hpp"

#include <array>

#include "button_rules.hpp"
#include "quorvel/builder/words/absence_words.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/core/unicode.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace {

using recipe::ActionContext;
using recipe::ButtonCall;
using recipe::Value;

// Phrases that ask for every row to have its turn before any comes again.
constexpr std::array<std::string_view, 20> kRepeatPhrases{
    "twice",          "everyone has had", "everybody has had", "all have had", "has had a go",      "had a turn",
    "had a go",       "had their turn",   "once each",         "no repeats",   "without repeating", "not already",
    "hasn't already", "has not already",  "can't win",         "cannot win",   "before anyone",     "before everyone",
    "until all",      "until every"};
// Taken out of the button text before the picking words are looked for.
constexpr std::array<std::string_view, 4> kPickedPhrases{" picked ", " i pick ", " you pick ", " ive picked "};
// The leading space ties each entry to the start of a word and the open end lets it run on, so "
// pick" finds "picking" and also "picked".
constexpr std::array<std::string_view, 11> kPickingWords{
    " random", " draw", " pick", " next", " another", " choose", " shuffle", " turn", " jump", " move on", " skip"};
constexpr std::array<std::string_view, 13> kResetWords{
    " reset", " clear", " start again", " start afresh", " start over", " back in", " everyone",
    " zero",  " wipe",  " new day",     " new round",    " untick all", " empty"};
constexpr std::array<std::string_view, 5> kPickingActions{"draw", "deal", "group_up", "pick_next", "pick_random"};

std::string_view do_of(const Value& action) {
  return kit::text_of(action, "do");
}

std::optional<std::string> named_list(const ButtonCall& call) {
  auto found = match_items_to_list_titles(call.lists, call.links, call.button, std::nullopt);
  if (!found) return std::nullopt;
  return std::move(found->first);
}

// The first proposal decides if it names a known list; later proposals are not looked at.
// Otherwise the first list stands in, and with no lists there is none.
std::optional<std::string> current_list(const ButtonCall& call) {
  if (!call.proposed.empty()) {
    const Value& list = json_member(call.proposed.front(), "list");
    if (list.is_string() && call.list_by_key(list.get_ref<const std::string&>())) return list.get<std::string>();
  }
  if (call.lists.empty()) return std::nullopt;
  return call.lists.front().key;
}

// `ended` stops the draw and word rules but not the service rule, which is tried whenever no
// action has been built.
std::optional<Value> rule_chain(const ButtonCall& call) {
  bool ended = false;
  std::optional<Value> action = recipe::roll_rule(call, ended);
  if (!action && !ended) action = recipe::draw_rule(call, ended);
  if (!action && !ended) action = recipe::word_rule(call);
  if (!action) action = recipe::service_rule(call);
  return action;
}

// The picking action first, when the words do not ask to pick and a later
// action does something else.
bool picking_comes_first_needlessly(const ButtonCall& call) {
  if (call.proposed.size() < 2) return false;
  std::string text = call.button;
  // Without this, " picked " would count as the picking word " pick". A single space is put back
  // so that the neighbouring words stay apart: " mark picked done " becomes " mark done ".
  for (std::string_view phrase : kPickedPhrases) kit::replace_all(text, phrase, " ");
  if (kit::contains_any(text, kPickingWords)) return false;
  constexpr std::array<std::string_view, 3> kPicks{"draw", "pick_random", "pick_next"};
  if (!kit::equals_any(do_of(call.proposed.front()), kPicks)) return false;
  for (std::size_t i = 1; i < call.proposed.size(); ++i)
    if (!kit::equals_any(do_of(call.proposed[i]), kPicks)) return true;
  return false;
}

// Only set_all actions on a button whose words begin with "add" and say
// nothing of resetting.
bool adds_rather_than_resets(const ButtonCall& call) {
  // The reset words include " everyone", so "Add one for everyone" stays a set_all.
  if (call.proposed.empty() || kit::contains_any(call.button, kResetWords)) return false;
  // The first character is the padding space, so the test starts at the second.
  if (!std::string_view(call.button).substr(1).starts_with("add ")) return false;
  for (const Value& action : call.proposed)
    if (do_of(action) != "set_all") return false;
  return true;
}

// The two corrections cannot both apply: one needs a picking action in front, the other nothing
// but set_all. The second changes only "do" and "to", so list and column stay as proposed.
std::vector<Value> chosen_actions(const ButtonCall& call, std::optional<Value> rule_action) {
  std::vector<Value> chosen;
  if (rule_action) {
    chosen.push_back(std::move(*rule_action));
    return chosen;
  }
  chosen.assign(call.proposed.begin(), call.proposed.end());
  if (picking_comes_first_needlessly(call)) chosen.erase(chosen.begin());
  if (adds_rather_than_resets(call)) {
    for (Value& action : chosen) {
      action["do"] = "set";
      action["to"] = "+1";
    }
  }
  return chosen;
}

// An action whose "do" is not in this list adds nothing to the result and so disappears.
void dispatch(ButtonCall& call, const ActionContext& ctx) {
  const std::string_view act = ctx.act;
  if (act == "set") return recipe::set_rule(call, ctx);
  if (act == "deal") return recipe::deal_rule(call, ctx);
  if (act == "roll") return recipe::roll_action_rule(call, ctx);
  if (act == "copy") return recipe::copy_rule(call, ctx);
  if (act == "tally") return recipe::tally_rule(call, ctx);
  if (act == "speak") return recipe::speak_rule(call, ctx);
  if (act == "reveal") return recipe::reveal_rule(call, ctx);
  if (act == "add_row") return recipe::add_row_rule(call, ctx);
  if (act == "set_all") return recipe::set_all_rule(call, ctx);
  if (act == "group_up") return recipe::group_up_rule(call, ctx);
  if (act == "pick_next") return recipe::next_row_rule(call, ctx);
  if (act == "ask_model") return recipe::model_job_rule(call, ctx);
  if (act == "open_link") return recipe::link_rule(call, ctx);
  if (act == "pick_random" || act == "draw") return recipe::pick_rule(call, ctx);
  if (act == "use_service") return recipe::service_action_rule(call, ctx);
}

// The action is taken by value since its list may be changed here, before ctx is built on it. ctx
// refers to this local copy, so a family rule must not hold on to it after returning. An action
// whose list is not among the call's lists is dropped.
void work_on(ButtonCall& call, Value action) {
  // With two or more lists, the one named by the button words overrides the proposed one, for
  // add_row only.
  if (do_of(action) == "add_row" && call.named_list && call.lists.size() >= 2 && action.is_object())
    action["list"] = *call.named_list;
  const std::string_view list = kit::text_of(action, "list");
  const TitledListSpec* record = call.list_by_key(list);
  if (!record) return;
  const std::string_view column = kit::text_of(action, "column");
  const ActionContext ctx{action,
                          do_of(action),
                          list,
                          column,
                          kit::text_of(action, "to"),
                          *record,
                          kit::listed(record->columns, column)};
  dispatch(call, ctx);
}

// Every picking action passes over the rows ticked in its list's absence
// columns.
void leave_out_absent_rows(ButtonCall& call) {
  // Works on the finished result rather than the proposals, because the family rules may have
  // rebuilt the action.
  for (Value& action : call.result) {
    if (!kit::equals_any(do_of(action), kPickingActions)) continue;
    const TitledListSpec* record = call.list_by_key(kit::text_of(action, "list"));
    if (!record) continue;
    for (const std::string& name : kit::owned_texts_of(record->spec, "tick_columns"))
      if (is_absence_word(name)) add_unless_ticked_column(action, name);
  }
}

}  // namespace

namespace recipe {

const TitledListSpec* ButtonCall::list_by_key(std::string_view key) const {
  for (const TitledListSpec& list : lists)
    if (list.key == key) return &list;
  return nullptr;
}

Value planned_action(std::string_view act, std::string_view list, std::string_view to) {
  return Value{{"do", act}, {"list", list}, {"column", "none"}, {"into", "none"}, {"to", to}, {"with", ""}};
}

bool proposed_does(std::span<const Value> proposed, std::initializer_list<std::string_view> names) {
  for (const Value& action : proposed) {
    const Value& act = json_member(action, "do");
    if (act.is_string() && kit::equals_any(act.get_ref<const std::string&>(), names)) return true;
  }
  return false;
}

}  // namespace recipe

std::vector<Value> wire_buttons_by_rule(std::span<const Value> proposed, std::span<const TitledListSpec> lists,
                                        std::span<const RowsOfLink> links, const std::optional<TextBoxRef>& writing_box,
                                        std::span<const ServiceOffer> services, std::string_view request_words,
                                        std::string_view button_words) {
  ButtonCall call;
  call.proposed = proposed;
  call.lists = lists;
  call.links = links;
  call.writing_box = &writing_box;
  call.services = services;
  call.button_words = button_words;
  const std::string button_lower = core::unicode::to_lower(button_words);
  call.joined = " " + core::unicode::to_lower(request_words) + " " + button_lower + " ";
  call.button = kit::padded(kit::without_chars(button_lower, ".,'"));
  call.repeat_wish = kit::contains_any(call.joined, kRepeatPhrases);
  call.named_list = named_list(call);
  call.current_list = current_list(call);

  std::vector<Value> chosen = chosen_actions(call, rule_chain(call));
  // The cut comes after a needless pick is removed: draw, set, speak can become set, speak, where
  // cutting first would leave set alone.
  if (chosen.size() > 2) chosen.resize(2);
  for (Value& action : chosen) work_on(call, std::move(action));
  leave_out_absent_rows(call);
  return std::move(call.result);
}

bool column_in_spec_lists(const Value& spec, std::span<const std::string_view> keys, std::string_view column) {
  for (std::string_view key : keys)
    if (kit::array_holds(spec, key, column)) return true;
  return false;
}

// Merges the column into "unless_ticked", which may be absent, a string or an array. One name is
// written as a plain string, several as an array: "away" joined by "sick" becomes ["away",
// "sick"]. Adding the same column twice changes nothing.
void add_unless_ticked_column(Value& action, std::string_view column) {
  if (!action.is_object()) return;
  // A column the action already names under "marks" or "among_ticked" is not added here as well.
  // The is_string test keeps a field that is missing or not text from passing as a match.
  if (kit::text_of(action, "marks") == column && json_member(action, "marks").is_string()) return;
  if (kit::text_of(action, "among_ticked") == column && json_member(action, "among_ticked").is_string()) return;
  std::vector<std::string> present;
  const Value& now = json_member(action, "unless_ticked");
  if (now.is_string())
    present.push_back(now.get<std::string>());
  else if (now.is_array())
    for (const Value& name : now)
      if (name.is_string()) present.push_back(name.get<std::string>());
  if (std::find(present.begin(), present.end(), column) != present.end()) return;
  present.emplace_back(column);
  if (present.size() == 1)
    action["unless_ticked"] = present.front();
  else
    action["unless_ticked"] = Value(present);
}

}  // namespace quorvel::builder
