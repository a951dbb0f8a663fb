// The review of the tool's buttons after they are wired: buttons whose work
// another part does, plain pick buttons, duplicates and buttons left without
// actions are removed, with a note where the person should know why.

#include <algorithm>
#include <array>
#include <initializer_list>

#include "quorvel/builder/collections/note_droppers.hpp"
#include "quorvel/builder/collections/part_filters.hpp"
#include "quorvel/builder/phrases/wiring_words.hpp"
#include "quorvel/builder/wiring/button_chain.hpp"
#include "quorvel/builder/wiring/wiring_pass.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/part_finders.hpp"
#include "quorvel/builder/words/stopwatch_words.hpp"
#include "quorvel/library/widgets.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

// These phrases are searched for in a lowercased, padded title. A leading space ties a match to
// the start of a word, and a trailing space to its end: " advance" also finds "advances", while "
// move " does not find "movement".
constexpr std::array<std::string_view, 5> kBoardWords{" move ", " moves ", " advance", " next stage",
                                                      " to the next column"};
constexpr std::array<std::string_view, 7> kPlainPickStarts{" pick a ",    " pick an ",  " pick the ", " choose a ",
                                                           " choose an ", " select a ", " select an "};
// Words that cancel a plain pick. "Pick a card" is plain, but "Pick a random card" is not, because
// the tool is to do the choosing.
constexpr std::array<std::string_view, 8> kNotPlainPick{" random", " next",   " another", " draw",
                                                        " for me", " winner", " tonight", " out of "};
constexpr std::array<std::string_view, 3> kSoundWords{" play", " record", " listen"};
constexpr std::array<std::string_view, 2> kWheelWords{" spin", " wheel"};
constexpr std::array<std::string_view, 3> kPickWords{" pick ", " choose ", " select "};
// Used only by companion_covers for buttons left without actions. It is shorter than the
// plain-pick list, so "winner" or "tonight" does not cancel a match here.
constexpr std::array<std::string_view, 5> kNotPickWords{" random", " next", " another", " draw", " for me"};
// Decides whether an idle button needs a note, while kSoundWords decides whether a button that
// speaks is dropped. Only this table has " voice".
constexpr std::array<std::string_view, 4> kVoiceWords{" play", " record", " listen", " voice"};
constexpr std::array<std::string_view, 6> kCheckWords{" check",      " mark my",        " mark the answer",
                                                      " am i right", " right or wrong", " submit"};

// Page and compact action text of a button met earlier in the review. Later buttons are compared
// with these to find duplicates.
struct Seen {
  std::string page;
  std::string actions;
};

bool any_kind(const WiringPass& pass, std::string_view kind) {
  return std::any_of(pass.parts.begin(), pass.parts.end(),
                     [&](const core::WidgetNode& part) { return part.widget_type == kind; });
}

// An empty array passes, since no action breaks the condition; a value that is not an array fails.
// Callers that need at least one action must check for it themselves.
bool every_do_in(const json::Value& actions, std::initializer_list<std::string_view> kinds) {
  if (!actions.is_array()) return false;
  return std::all_of(actions.begin(), actions.end(), [&](const json::Value& action) {
    return std::any_of(kinds.begin(), kinds.end(),
                       [&](std::string_view kind) { return kit::is_text(action, "do", kind); });
  });
}

void trace_dropped(std::string_view step, const core::WidgetNode& button) {
  trace_build_step(step, json::Value::object({{"button", button.title}}));
}

// True when one tap counter already does everything the button does. Each action must add to the
// list and count column that counter uses. If it counts "visits" in "guests", setting
// guests.visits to "+1" matches, but "-1" does not.
bool is_tap_button(const WiringPass& pass, const json::Value& actions) {
  // Without this check an empty action list would match the first counter that has "rows_from".
  if (!actions.is_array() || actions.empty()) return false;
  for (const core::WidgetNode& tap : pass.parts) {
    if (tap.widget_type != "input.tap_counter" || !kit::has_member(tap.props, "rows_from")) continue;
    const json::Value& rows_from = json_member(tap.props, "rows_from");
    // All actions must match the same counter; they may not be split between two.
    const bool all = std::all_of(actions.begin(), actions.end(), [&](const json::Value& action) {
      return kit::is_text(action, "do", "set") &&
             json::json_equal(json_member(action, "list"), json_member(rows_from, "list")) &&
             json::json_equal(json_member(action, "column"), json_member(rows_from, "count_column")) &&
             (kit::is_text(action, "to", "+amount") || kit::is_text(action, "to", "+1"));
    });
    if (all) return true;
  }
  return false;
}

// Tells whether an idle button can go without a note because its title describes something a part
// of the tool does. The pick words are enough on their own; the other cases also need a part of
// the fitting kind.
bool companion_covers(const WiringPass& pass, std::string_view title_text, std::string_view title) {
  if (kit::contains_any(title_text, kPickWords) && !kit::contains_any(title_text, kNotPickWords)) return true;
  if (kit::contains_any(title_text, kVoiceWords) && any_kind(pass, "media.audio")) return true;
  if (asks_for_stopwatch(title) && any_kind(pass, "action.timer")) return true;
  if (asks_to_mark_done(title) && any_kind(pass, "data.steps")) return true;
  // A check button is covered only by a card that has a "check" member, so the answer rests on
  // that test and not on the mere presence of a card.
  if (kit::contains_any(title_text, kCheckWords))
    return std::any_of(pass.parts.begin(), pass.parts.end(), [](const core::WidgetNode& part) {
      return part.widget_type == "data.card" && kit::has_member(part.props, "check");
    });
  return false;
}

// Chooses at most one note for a button without actions. The order matters: a rewired button in a
// changed tool is told that it goes on as before, ahead of the checks that stay silent or blame
// the sources.
void note_idle_button(WiringPass& pass, const core::WidgetNode& button, std::string_view title_text) {
  if (pass.changed && kit::has_member(button.props, "rewire")) return note_button_goes_on(pass, button.title);
  // Buttons marked this way are removed without a word to the person.
  if (kit::has_member(button.props, "auto_write")) return;
  if (kit::has_member(button.props, "auto_lookup")) {
    pass.notes.emplace_back(
        "You asked for something to be found or looked up. None of the sources Quorvel has gives that, so it is "
        "yours to fill in.");
    return;
  }
  // The general note comes last, once no other part explains why the button is gone.
  if (companion_covers(pass, title_text, button.title)) return;
  pass.notes.push_back("You asked for a button, \u201c" + button.title +
                       "\u201d. Quorvel could not tell what it should do with this tool's lists, so it was left "
                       "off. Say what it should do in other words and build again.");
}

}  // namespace

void note_button_goes_on(WiringPass& pass, std::string_view title) {
  // Clears an earlier note promising that this title would be fetched, which would contradict the
  // one added next. Notes are matched by their opening words, so the title is lowercased to fit.
  remove_texts_starting_with(pass.notes, "You asked for " + core::unicode::to_lower(title) + " to be fetched");
  pass.notes.push_back("\u201c" + std::string(title) +
                       "\u201d goes on doing what it did: Quorvel could not tell what else it should do from that.");
}

// Goes through the press buttons in order and takes the first rule that applies to each. Ids are
// only collected during the loop, because removing parts from pass.parts while iterating over it
// would break the iteration.
void review_buttons(WiringPass& pass) {
  std::vector<Seen> seen;
  std::vector<std::string> dropped;
  // Some rules below apply only to new tools, so a change request does not lose a button through
  // them.
  const bool new_tool = !pass.changed;
  for (const core::WidgetNode& button : pass.parts) {
    if (button.widget_type != "action.press") continue;
    // A missing "actions" member becomes an empty array, so the rules below can treat both cases
    // alike.
    const json::Value actions =
        kit::has_member(button.props, "actions") ? json_member(button.props, "actions") : json::Value::array();
    const std::string page(kit::text_of(button.props, "page"));
    const std::string actions_text = kit::compact(actions);
    const std::string title_text = kit::padded_lower(button.title);
    const auto drop = [&] { dropped.push_back(button.id); };

    // In a changed tool, buttons outside the change are kept as they are. They are still recorded,
    // so a changed button that repeats one of them is recognised as a duplicate.
    if (pass.changed && std::find(pass.changed->begin(), pass.changed->end(), button.id) == pass.changed->end()) {
      seen.push_back({page, actions_text});
      continue;
    }
    const bool plain_pick =
        kit::starts_with_any(title_text, kPlainPickStarts) && !kit::contains_any(title_text, kNotPlainPick);
    // Only the first action is looked at, so a pick followed by another step still counts.
    const bool pick_action =
        actions.is_array() && !actions.empty() &&
        (kit::is_text(actions[0], "do", "pick_next") || kit::is_text(actions[0], "do", "pick_random"));

    // A moving button is dropped only when a board stands on the same page. Otherwise the rules
    // below still get their turn.
    if (kit::contains_any(title_text, kBoardWords)) {
      const bool board = std::any_of(pass.parts.begin(), pass.parts.end(), [&](const core::WidgetNode& part) {
        return part.widget_type == "data.kanban" && kit::text_of(part.props, "page") == page;
      });
      if (board) {
        // The trace is written only when the board is the deciding reason; a plain pick button
        // would be dropped by the next rule anyway.
        if (!(plain_pick && pick_action)) trace_dropped("board_button_dropped", button);
        drop();
        continue;
      }
    }
    if (plain_pick && pick_action) {
      drop();
      continue;
    }
    // Because every_do_in accepts an empty array, a "done" button without actions is also dropped
    // here when its page has steps, and gets no note.
    if (new_tool && asks_to_mark_done(button.title) && every_do_in(actions, {"pick_next", "set"}) &&
        std::any_of(pass.parts.begin(), pass.parts.end(), [&](const core::WidgetNode& part) {
          return part.widget_type == "data.steps" && library::widget_page(part) == page;
        })) {
      trace_dropped("step_button_dropped", button);
      drop();
      continue;
    }
    if (new_tool && is_tap_button(pass, actions)) {
      trace_dropped("tap_button_dropped", button);
      drop();
      continue;
    }
    // Applies to changed tools as well. A button that does anything besides "speak" stays.
    if (kit::contains_any(title_text, kSoundWords) && every_do_in(actions, {"speak"}) &&
        any_kind(pass, "media.audio")) {
      trace_dropped("sound_button_dropped", button);
      drop();
      continue;
    }
    if (new_tool && kit::contains_any(title_text, kWheelWords) && any_kind(pass, "data.wheel")) {
      trace_dropped("wheel_button_dropped", button);
      drop();
      continue;
    }
    if (actions.is_array() && !actions.empty()) {
      // The same actions on the same page are a plain duplicate, so the earlier button wins.
      const auto same_page = std::find_if(seen.begin(), seen.end(),
                                          [&](const Seen& s) { return s.page == page && s.actions == actions_text; });
      if (same_page != seen.end()) {
        drop();
        continue;
      }
      // The same actions on two pages leave one button, preferably on the page of the list it
      // works on. If that list is on "Stock" and the earlier button on "Home", a button on "Stock"
      // stays and the one on "Home" goes; a button on any page but "Stock" is dropped itself.
      const auto other_page = std::find_if(seen.begin(), seen.end(),
                                           [&](const Seen& s) { return s.page != page && s.actions == actions_text; });
      if (other_page != seen.end()) {
        const std::string_view list_key = kit::text_of(actions[0], "list");
        const auto list =
            std::find_if(pass.lists.begin(), pass.lists.end(), [&](const ToolList& l) { return l.key == list_key; });
        // A list that cannot be found counts as having an empty page.
        const std::string list_page = list != pass.lists.end() ? list->page : std::string();
        if (list_page != page) {
          drop();
          continue;
        }
        if (const core::WidgetNode* other = find_same_button_on_page(pass.parts, button.id, other_page->page, actions))
          dropped.push_back(other->id);
      }
      seen.push_back({page, actions_text});
      continue;
    }
    // Only buttons without usable actions get this far. They are always removed, and
    // note_idle_button decides whether the person is told.
    drop();
    note_idle_button(pass, button, title_text);
  }
  // With nothing removed, the parts and their layout stay untouched.
  if (dropped.empty()) return;
  remove_widgets_in_list(pass.parts, dropped);
  // The grid is laid out again after the removal, since the parts that remain would otherwise keep
  // places chosen around the dropped buttons.
  lay_out_page_grid(pass.parts);
}

}  // namespace quorvel::builder
