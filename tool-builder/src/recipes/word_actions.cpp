// The default buttons that the button's own words name: add a row, count one
// up or down, mark as, deal, next, say it, reveal. The third rule of the
// chain; at most one action, in the planned-action form.

#include <array>

#include "button_rules.hpp"
#include "quorvel/builder/collections/column_collectors.hpp"
#include "quorvel/builder/recipes/action_rules.hpp"
#include "quorvel/builder/words/word_tests.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace {

using recipe::ButtonCall;
using recipe::Value;

// The leading blank ties each phrase to a word start, so call.button has to begin with a blank for
// starts_with_any to hit.
constexpr std::array<std::string_view, 8> kAddRowStarts{" add a ", " add another ", " add new ",     " add an ",
                                                        " log a ", " log an ",      " log another ", " new "};
constexpr std::array<std::string_view, 6> kCountStarts{" add one ", " add 1 ",   " take one ",
                                                       " take 1 ",  " plus one", " minus one"};
constexpr std::array<std::string_view, 14> kDealPhrases{
    " give each ",    " gives each ",  " give every ",    " hand out ",    " hands out ",
    " deal out ",     " deals out ",   " share out the ", " secret santa", " who buys for ",
    " buys for whom", " assign each ", " assigns each ",  " give out "};
constexpr std::array<std::string_view, 4> kNextPhrases{" next ", " another one", " move on", " skip "};
// These send a button such as "Reveal next" past the next step, so that the reveal step at the end
// of the chain can take it.
constexpr std::array<std::string_view, 3> kNotNextWords{" answer", " meaning", " reveal"};
constexpr std::array<std::string_view, 13> kSayPhrases{
    " say it",  " says it",  " read it out", " reads it out", " read out ", " reads out ", " speak ",
    " speaks ", " say the ", " says the ",   " aloud",        " out loud",  " pronounce"};
constexpr std::array<std::string_view, 6> kRevealPhrases{" show the answer", " reveal ",       " show the meaning",
                                                         " turn the card",   " flip the card", " show the other side"};

// What a step of the chain comes to: it passes on, or it ends the chain with
// the action (none when the list it needs is missing).
struct Step {
  // Kept apart from the action because "fired without an action" and "did not fire" differ: the
  // first stops the chain, the second lets the next step try.
  bool fired = false;
  std::optional<Value> action;
};

Step pass_on() {
  return {};
}

Step fire(std::optional<Value> action) {
  return {true, std::move(action)};
}

// Fires with the maker's action on the current list, or with none.
template <class Maker>
Step fire_on_current(const ButtonCall& call, Maker maker) {
  if (!call.current_list) return fire(std::nullopt);
  return fire(maker(*call.current_list));
}

// Steps aside when a proposed action already tallies, adds a row or sets a column.
Step add_row_step(const ButtonCall& call) {
  if (!kit::starts_with_any(call.button, kAddRowStarts)) return pass_on();
  if (any_action_does(call.proposed, {"tally", "add_row", "set"})) return pass_on();
  // A list named in the words beats the one currently shown, unlike the other steps, which use
  // only the current list.
  const std::optional<std::string>& list = call.named_list ? call.named_list : call.current_list;
  if (!list) return fire(std::nullopt);
  return fire(recipe::planned_action("add_row", *list));
}

// The column a count-one button counts in: a later column that is a number
// column or is named in the words, named (as it stands or without its "s"
// run) before any other, or the only one.
std::optional<std::string> counted_column(const ButtonCall& call, const TitledListSpec& list) {
  const std::vector<std::string> numbers = kit::owned_texts_of(list.spec, "number_columns");
  const std::vector<std::string_view> candidates =
      filter_columns_chosen_or_named(list.columns, 1, numbers, call.button);
  // With "wins" and "losses" as candidates, " add one win " finds no " wins " but does find " win
  // ", so "wins" is returned.
  for (std::string_view candidate : candidates) {
    const std::string words = kit::spaced(candidate);
    if (kit::contains(call.button, " " + words + " ") ||
        kit::contains(call.button, " " + std::string(kit::cut_s(words)) + " "))
      return std::string(candidate);
  }
  // A single candidate needs no naming. With two or more and none named there is no fair choice,
  // and count_step then ends the chain without an action.
  if (candidates.size() == 1) return std::string(candidates.front());
  return std::nullopt;
}

// Needs a current list that can be found and a column to count in. When either is missing the step
// still fires, with no action, so a counting button does not slip through to the later steps.
Step count_step(const ButtonCall& call) {
  if (!kit::starts_with_any(call.button, kCountStarts)) return pass_on();
  if (any_action_does(call.proposed, {"tally", "set"})) return pass_on();
  const TitledListSpec* list = call.current_list ? call.list_by_key(*call.current_list) : nullptr;
  if (!list) return fire(std::nullopt);
  const auto column = counted_column(call, *list);
  if (!column) return fire(std::nullopt);
  // The start of the words gives the direction: " take one " and " minus one" count down, the
  // remaining start phrases count up.
  const bool down = call.button.starts_with(" take ") || call.button.starts_with(" minus ");
  Value action = recipe::planned_action("set", list->key, down ? "-1" : "+1");
  action["column"] = *column;
  return fire(std::move(action));
}

// Both parts are needed: the words start with " mark " and hold " as " somewhere after it. No
// column is passed on here, only the list and whether to tick or untick.
Step mark_step(const ButtonCall& call) {
  if (!call.button.starts_with(" mark ") || !kit::contains(call.button, " as ")) return pass_on();
  if (has_tick_setting_action(call.proposed)) return pass_on();
  return fire_on_current(call, [&](std::string_view list) { return tick_rule_action(call.button, list); });
}

// The phrase may stand anywhere in the words. A deal already among the proposed actions makes the
// step pass.
Step deal_step(const ButtonCall& call) {
  if (!kit::contains_any(call.button, kDealPhrases) || any_action_does(call.proposed, {"deal"})) return pass_on();
  return fire_on_current(call, [](std::string_view list) { return deal_rule_action(list); });
}

// A next phrase alone is not enough: " next to " speaks of a place, and a proposed pick, draw or
// add_row already does the moving on. Each of these passes to the later steps instead of ending
// the chain.
Step next_step(const ButtonCall& call) {
  if (!kit::contains_any(call.button, kNextPhrases)) return pass_on();
  if (kit::contains(call.button, " next to ") ||
      any_action_does(call.proposed, {"pick_random", "pick_next", "draw", "add_row"}) ||
      kit::contains_any(call.button, kNotNextWords))
    return pass_on();
  return fire_on_current(call, [&](std::string_view list) { return pick_rule_action(call.button, list); });
}

// Comes after the next step, so words that match both a next and a say phrase are normally taken
// as next; this step sees them only when that one passed.
Step say_step(const ButtonCall& call) {
  if (!kit::contains_any(call.button, kSayPhrases) || any_action_does(call.proposed, {"speak"})) return pass_on();
  return fire_on_current(call, [](std::string_view list) { return speak_rule_action(list); });
}

// Last in the chain, so it needs no Step: no match and no current list both come out as no action.
std::optional<Value> reveal_step(const ButtonCall& call) {
  if (!kit::contains_any(call.button, kRevealPhrases) || any_action_does(call.proposed, {"reveal"}) ||
      !call.current_list)
    return std::nullopt;
  return reveal_rule_action(*call.current_list);
}

}  // namespace

namespace recipe {

// Runs the steps in this fixed order and stops at the first that fires, even when it has no
// action. The order settles overlaps: " add another one " matches both the add-row and the next
// phrases, and add-row comes first.
std::optional<Value> word_rule(const ButtonCall& call) {
  for (Step (*step)(const ButtonCall&) : {add_row_step, count_step, mark_step, deal_step, next_step, say_step}) {
    Step outcome = step(call);
    if (outcome.fired) return std::move(outcome.action);
  }
  return reveal_step(call);
}

}  // namespace recipe

bool any_action_does(std::span<const Value> actions, std::initializer_list<std::string_view> names) {
  return recipe::proposed_does(actions, names);
}

// " as not " turns the mark round, so " mark as not known " unticks while " mark as known " ticks.
Value tick_rule_action(std::string_view button_text, std::string_view list) {
  return recipe::planned_action("set", list, kit::contains(button_text, " as not ") ? "untick" : "tick");
}

Value deal_rule_action(std::string_view list) {
  return recipe::planned_action("deal", list);
}

// " random" only chooses between the two kinds of pick. In the chain a next phrase must have
// matched first, as in " next random word ".
Value pick_rule_action(std::string_view button_text, std::string_view list) {
  return recipe::planned_action(kit::contains(button_text, " random") ? "pick_random" : "pick_next", list);
}

Value speak_rule_action(std::string_view list) {
  return recipe::planned_action("speak", list);
}

Value reveal_rule_action(std::string_view list) {
  return recipe::planned_action("reveal", list);
}

}  // namespace quorvel::builder
