// The buttons and cards that take up an added column: a column often exists
// to feed something the tool already does (the language a translate button
// uses, a hint a card shows first, a value a source gives back), so the
// parts that do it are wired to the column here and the person need not.
// Locked parts and actions of other lists are never touched.

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "change_kit.hpp"
#include "quorvel/builder/changes/added_column.hpp"
#include "quorvel/builder/collections/word_collectors.hpp"
#include "quorvel/builder/recipes/button_wiring.hpp"
#include "quorvel/builder/words/absence_words.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/part_tests.hpp"
#include "quorvel/builder/words/word_tests.hpp"
#include "quorvel/core/unicode.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;
namespace unicode = core::unicode;

namespace {

constexpr std::array<std::string_view, 4> kHintWords = {"hint", "clue", "prompt", "tip"};
constexpr std::array<std::string_view, 2> kHintPhrases = {"before the answer", "shown first"};
constexpr std::array<std::string_view, 6> kCannotWords = {"cant", "cannot", "not_", "barred", "avoid", "exclude"};
constexpr std::array<std::string_view, 8> kCountKeyWords = {"times", "turns",   "number_of", "how_many",
                                                            "count", "sat_out", "hosted",    "wins"};
constexpr std::array<std::string_view, 5> kPickingActions = {"draw", "deal", "group_up", "pick_next", "pick_random"};
// A piece of a column's name this long is telling enough to match a value
// of a source by itself ("rate", not "fx").
constexpr std::size_t kTellingPiece = 4;

using kit::contains;
using kit::has_member;
using kit::is_text;

// Where a part's actions are looked for.
struct ActionPlaces {
  bool actions = false;      // its props "actions"
  bool row_buttons = false;  // the "actions" of each of its props "row_buttons"
};
constexpr ActionPlaces kEveryPlace{true, true};

// Calls `visit` with every action of the list in the places of the props,
// the part's own actions first.
template <class Visit>
void for_each_list_action(json::Value& props, std::string_view list, ActionPlaces places, Visit&& visit) {
  if (!props.is_object()) return;
  const auto visit_array = [&](json::Value& actions) {
    if (!actions.is_array()) return;
    for (json::Value& action : actions)
      if (is_text(action, "list", list)) visit(action);
  };
  if (places.actions)
    if (const auto own = props.find("actions"); own != props.end()) visit_array(*own);
  if (places.row_buttons)
    if (const auto buttons = props.find("row_buttons"); buttons != props.end() && buttons->is_array())
      for (json::Value& button : *buttons)
        if (button.is_object())
          if (const auto actions = button.find("actions"); actions != button.end()) visit_array(*actions);
}

// The value of the source that fills the column: the first whose name reads
// as the column's (a plural "s" aside), else the first that shares a telling
// piece with it. A value named for the column itself always comes before
// one that only shares a piece: "rate_date" is filled by the source's
// rate_date, never by its rate.
std::optional<std::string> value_for_column(std::span<const std::string> gives, std::string_view key) {
  const std::string key_words = kit::spaced(key);
  const std::vector<std::string_view> key_pieces = split_collect_strs(key, U'_');
  for (const std::string& name : gives) {
    std::string name_words = kit::spaced(name);
    while (!name_words.empty() && name_words.back() == 's') name_words.pop_back();
    if (name_words == key_words) return name;
  }
  for (const std::string& name : gives) {
    const std::vector<std::string_view> name_pieces = split_collect_strs(name, U'_');
    for (const std::string_view piece : key_pieces)
      if (unicode::char_count(piece) >= kTellingPiece &&
          std::find(name_pieces.begin(), name_pieces.end(), piece) != name_pieces.end())
        return name;
  }
  return std::nullopt;
}

const ServiceEntry* source_named(std::span<const ServiceEntry> sources, const json::Value& action) {
  const auto service = action.find("service");
  if (service == action.end() || !service->is_string()) return nullptr;
  for (const ServiceEntry& source : sources)
    if (source.name == service->get_ref<const std::string&>()) return &source;
  return nullptr;
}

// A hint column (or a request that wants it seen first) opens every card of
// the list that hides fields, shown before the rest in turn.
void show_hint_first(ChangeState& state, const AddedColumn& column) {
  const bool hint = contains_any_phrase(kHintWords, column.key) ||
                    contains_any_phrase(kHintPhrases, unicode::to_lower(state.request_text));
  if (!hint) return;
  for (core::WidgetNode& part : state.parts()) {
    if (part.widget_type != "data.card" || part.binding_key != column.list || is_locked(part) ||
        !part.props.is_object())
      continue;
    const auto reveal = part.props.find("reveal");
    if (reveal == part.props.end() || !reveal->is_array() || kit::holds_text(*reveal, column.key)) continue;
    reveal->insert(reveal->begin(), json::Value(column.key));
    part.props["reveal_in_turn"] = true;
    state.changed = true;
  }
}

// One action of a button or a table row: a field the model fills, a value a
// source gives, or people a deal may not pair.
void take_up_in_action(ChangeState& state, const AddedColumn& column, std::string_view kind, json::Value& action) {
  if (is_text(action, "do", "ask_model") && is_text(action, "job", "rows") && kind != "photo" && kind != "tick" &&
      !column.entry) {
    const auto fields = action.find("fields");
    if (fields != action.end() && fields->is_array() && !kit::holds_text(*fields, column.key)) {
      fields->push_back(column.key);
      state.changed = true;
    }
  }
  if (is_text(action, "do", "use_service"))
    if (const ServiceEntry* source = source_named(state.connected_sources, action))
      if (const std::optional<std::string> name = value_for_column(source->gives, column.key)) {
        const auto outputs = action.find("outputs");
        if (outputs != action.end() && outputs->is_object() && !outputs->contains(*name)) {
          (*outputs)[*name] = column.key;
          state.changed = true;
        }
      }
  if (contains_any_phrase(kCannotWords, column.key) && is_text(action, "do", "deal") &&
      is_text(json_member(action, "source"), "list", column.list) && !has_member(action, "barred")) {
    action["barred"] = column.key;
    state.changed = true;
  }
}

}  // namespace

void take_up_language_or_currency(ChangeState& state, const AddedColumn& column) {
  if (column.holds != "text" || column.entry) return;
  const bool language = contains(column.key, "language");
  const bool currency = contains(column.key, "currency");
  if (!language && !currency) return;
  for (core::WidgetNode& part : state.parts()) {
    if (is_locked(part)) continue;
    for_each_list_action(part.props, column.list, kEveryPlace, [&](json::Value& action) {
      if (language && is_text(action, "do", "ask_model") && is_text(action, "job", "translate") &&
          !has_member(action, "with_column")) {
        action["with_column"] = column.key;
        state.changed = true;
      }
      if (currency && is_text(action, "do", "use_service")) {
        // A "to" that begins with "=" is a fixed currency; any other names a
        // column already and is kept.
        const auto settings = action.find("settings");
        if (settings == action.end() || !settings->is_object()) return;
        const auto to = settings->find("to");
        if (to == settings->end() || !to->is_string() || !to->get_ref<const std::string&>().starts_with("=")) return;
        *to = column.key;
        state.changed = true;
      }
    });
  }
}

void take_up_added_column(ChangeState& state, const AddedColumn& column) {
  show_hint_first(state, column);

  // The kind the buttons see: a worked-out column is text until its own
  // name words settle it, later.
  const std::string kind = column.entry ? "text" : column.holds;
  for (core::WidgetNode& part : state.parts()) {
    if (is_locked(part)) continue;
    ActionPlaces places;
    if (part.widget_type == "action.press")
      places.actions = true;
    else if (part.widget_type == "data.grid")
      places.row_buttons = true;
    else
      continue;
    for_each_list_action(part.props, column.list, places,
                         [&](json::Value& action) { take_up_in_action(state, column, kind, action); });
  }

  const bool counting = kind == "number" && contains_any_phrase(kCountKeyWords, column.key);
  const bool absence = kind == "tick" && is_absence_word(column.key);
  if (!counting && !absence) return;
  for (core::WidgetNode& part : state.parts()) {
    if (is_locked(part)) continue;
    for_each_list_action(part.props, column.list, kEveryPlace, [&](json::Value& action) {
      const auto does = action.find("do");
      if (does == action.end() || !does->is_string()) return;
      const std::string what = does->get_ref<const std::string&>();
      if (absence && std::find(kPickingActions.begin(), kPickingActions.end(), what) != kPickingActions.end()) {
        const json::Value before = action;
        add_unless_ticked_column(action, column.key);
        if (!json::json_equal(before, action)) state.changed = true;
      }
      if (counting && what == "draw" && !has_member(action, "counts") && !has_member(action, "also_count")) {
        action["also_count"] = column.key;
        state.changed = true;
      }
    });
  }
}

}  // namespace quorvel::builder
