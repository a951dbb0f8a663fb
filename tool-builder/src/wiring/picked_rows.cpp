// Where a picked row is shown and how the person picks again: a "Next"
// button for a pick set aside from a reveal button, a card for a list that a
// button picks from, and the picked-row detail beside the first list.

#include <algorithm>
#include <array>

#include "quorvel/builder/wiring/wiring_pass.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/library/widgets.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

// Phrases closed by a blank, like " tap on ", need the whole last word, while open ones run on: "
// i pick" also finds "i picked".
constexpr std::array<std::string_view, 12> kPickedRowPhrases{
    " i pick",     " i've picked",   " i have picked", " the picked ", " i select", " i choose",
    " picked one", " pick one and ", " when i pick",   " the one i ",  " tap on ",  " click on "};
// Lacks worked_out, which the detail part does copy through its own longer set of keys.
constexpr std::array<std::string_view, 6> kCardColumnKeys{"columns",      "number_columns", "money_columns",
                                                          "date_columns", "tick_columns",   "photo_columns"};

// The three actions that bring up a row of a list; the cards and the Next buttons both go by this
// test.
bool is_pick(const json::Value& action) {
  return kit::is_text(action, "do", "draw") || kit::is_text(action, "do", "pick_next") ||
         kit::is_text(action, "do", "pick_random");
}

bool has_id(std::span<const core::WidgetNode> parts, std::string_view id) {
  return std::any_of(parts.begin(), parts.end(), [&](const core::WidgetNode& part) { return part.id == id; });
}

// "w_<prefix>_<n>", n from `start` up, that none of the parts has.
std::string free_id(std::string_view prefix, std::size_t start, std::span<const core::WidgetNode> parts,
                    std::span<const core::WidgetNode> more = {}) {
  // `more` is for parts made but not yet inserted. Callers start just past the number of parts, so
  // with five parts "w_card_6" is tried first, then "w_card_7" if that is taken.
  for (std::size_t n = start;; ++n) {
    std::string id = "w_" + std::string(prefix) + "_" + std::to_string(n);
    if (!has_id(parts, id) && !has_id(more, id)) return id;
  }
}

bool shows_list(std::span<const core::WidgetNode> parts, std::string_view key) {
  return std::any_of(parts.begin(), parts.end(), [&](const core::WidgetNode& part) {
    return (part.widget_type == "data.detail" || part.widget_type == "data.card") && part.binding_key == key;
  });
}

// Looks for a column that says something about the row: not the one that links it to its parent,
// and not a date. From kid (the link), day (a date) and chore it gives "chore". If every column is
// ruled out it gives the first, and an empty text for a list without columns.
std::string shown_column(const WiringPass& pass, const ToolList& list) {
  std::string by;
  for (const RowsOfLink& link : pass.rows_of)
    if (link.list == list.key) {
      by = link.by;
      break;
    }
  const std::vector<std::string_view> dates = kit::texts_of(list.spec, "date_columns");
  for (const std::string& column : list.columns)
    if (column != by && !kit::listed(dates, column)) return column;
  return list.columns.empty() ? std::string() : list.columns.front();
}

// A key the spec lacks is skipped, so whatever the props held under it stays.
void copy_spec_keys(json::Value& props, const json::Value& spec, std::span<const std::string_view> keys) {
  for (std::string_view key : keys)
    if (kit::has_member(spec, key)) props[std::string(key)] = json_member(spec, key);
}

// Finds the buttons first and inserts the cards afterwards, because inserting during the loop
// would shift the positions still to be visited and break the reference to the button at hand.
void add_cards(WiringPass& pass) {
  struct Held {
    // The button's position before any card goes in; the card is inserted there and so stands
    // right before its button.
    std::size_t at;
    core::WidgetNode card;
  };
  std::vector<Held> held;
  std::vector<core::WidgetNode> made;
  for (std::size_t at = 0; at < pass.parts.size(); ++at) {
    const core::WidgetNode& button = pass.parts[at];
    if (button.widget_type != "action.press" || !pass.wires(button.id)) continue;
    const json::Value& actions = json_member(button.props, "actions");
    if (!actions.is_array()) continue;
    // Only the first pick of a button counts; further picks on the same button get no card of
    // their own.
    const auto pick = std::find_if(actions.begin(), actions.end(), is_pick);
    if (pick == actions.end()) continue;
    const std::string key(kit::text_of(*pick, "list"));
    const auto list =
        std::find_if(pass.lists.begin(), pass.lists.end(), [&](const ToolList& l) { return l.key == key; });
    // No card is made for an unknown list, for one that a card or detail already shows, for one
    // that got a card earlier in this loop, or for a pick that carries a count.
    if (list == pass.lists.end() || shows_list(pass.parts, key) || shows_list(made, key) ||
        kit::has_member(*pick, "count"))
      continue;
    const std::string title = kit::is_text(*pick, "do", "draw")        ? "Drawn"
                              : kit::is_text(*pick, "do", "pick_next") ? "Up now"
                                                                       : "Picked";
    core::WidgetNode card = new_part_like(
        button, free_id("card", pass.parts.size() + made.size() + 1, pass.parts, made), "data.card", title, key, 6, 2);
    card.connector_pipes = button.connector_pipes;
    copy_spec_keys(card.props, list->spec, kCardColumnKeys);
    card.props["show"] = json::Value::array({shown_column(pass, *list)});
    card.props["reveal"] = json::Value::array();
    pass.pickable.push_back(key);
    // Kept beside held so that shows_list and free_id can see the new cards while pass.parts is
    // still unchanged.
    made.push_back(card);
    held.push_back({at, std::move(card)});
  }
  if (held.empty()) return;
  // From the last to the first, so the positions still to come stay right. For buttons at 1 and 4,
  // inserting at 1 first would move the second button to 5, and its card would land one place too
  // early.
  for (auto it = held.rbegin(); it != held.rend(); ++it)
    pass.parts.insert(pass.parts.begin() + static_cast<std::ptrdiff_t>(it->at), std::move(it->card));
  lay_out_page_grid(pass.parts);
}

// Adds the detail only when the request speaks of picking a row and nothing shows that row yet.
// Every test comes before the first change.
void add_detail(WiringPass& pass) {
  if (pass.changed || pass.lists.empty()) return;
  if (!kit::contains_any(kit::padded_lower(pass.request), kPickedRowPhrases)) return;
  const std::string& key = pass.lists.front().key;
  if (shows_list(pass.parts, key)) return;
  // This and the two tests after it look for a picked row already in use: by a part linked to the
  // list's rows, by content kept per row, or by another list that hangs on it.
  for (const core::WidgetNode& part : pass.parts) {
    const json::Value& link = json_member(part.props, "link");
    if (link.is_object() && kit::is_text(link, "kind", "rows_of") && kit::is_text(link, "from", key)) return;
  }
  for (const LinkPair& own : pass.own_links)
    if (kit::is_text(own.second, "kind", "per_row") && kit::is_text(own.second, "list", key)) return;
  if (std::any_of(pass.rows_of.begin(), pass.rows_of.end(), [&](const RowsOfLink& link) { return link.from == key; }))
    return;
  const auto table = std::find_if(pass.parts.begin(), pass.parts.end(), [&](const core::WidgetNode& part) {
    return part.widget_type == "data.grid" && part.binding_key == key;
  });
  if (table == pass.parts.end()) return;
  // Held as a number, since the iterator would not outlast an insert. The detail is then placed
  // right after the table.
  const std::size_t at = static_cast<std::size_t>(table - pass.parts.begin());
  core::WidgetNode detail = new_part_like(*table, free_id("detail", pass.parts.size() + 1, pass.parts), "data.detail",
                                          "The one picked", key, 6, 3);
  static constexpr std::array<std::string_view, 7> kDetailKeys{
      "columns", "number_columns", "money_columns", "date_columns", "tick_columns", "photo_columns", "worked_out"};
  copy_spec_keys(detail.props, pass.lists.front().spec, kDetailKeys);
  pass.pickable.push_back(key);
  place_new_part(pass.parts, at + 1, std::move(detail));
}

}  // namespace

// A pick set aside from a reveal button gets a button of its own right after it, unless some
// button already picks from the same list.
void add_next_buttons(WiringPass& pass) {
  for (const SetAsidePick& pick : pass.set_aside) {
    const json::Value& list = json_member(pick.action, "list");
    // Looks at pass.parts afresh for each pick, so a Next button added earlier in this loop counts
    // too and a list isn't given a second one for the same kind of pick.
    const bool has_button = std::any_of(pass.parts.begin(), pass.parts.end(), [&](const core::WidgetNode& part) {
      if (part.widget_type != "action.press") return false;
      const json::Value& actions = json_member(part.props, "actions");
      return actions.is_array() && std::any_of(actions.begin(), actions.end(), [&](const json::Value& action) {
               return is_pick(action) && json::json_equal(json_member(action, "list"), list);
             });
    });
    if (has_button) continue;
    const auto reveal = std::find_if(pass.parts.begin(), pass.parts.end(),
                                     [&](const core::WidgetNode& part) { return part.id == pick.button; });
    if (reveal == pass.parts.end()) continue;
    // A full copy, so the new button keeps whatever the reveal button had that isn't reset below.
    // The id must change, as parts are looked up by it, and the title lock and the note belong to
    // the old button only.
    core::WidgetNode next = *reveal;
    next.id = free_id("press", pass.parts.size() + 1, pass.parts);
    next.title = "Next";
    next.title_locked = false;
    next.note.reset();
    if (next.props.is_object()) {
      // The set-aside pick replaces the copied actions, or Next would reveal as well as pick.
      // every_row goes too, since it was set for the reveal button.
      next.props["actions"] = json::Value::array({pick.action});
      next.props.erase("every_row");
    }
    const std::size_t at = static_cast<std::size_t>(reveal - pass.parts.begin()) + 1;
    place_new_part(pass.parts, at, std::move(next));
  }
}

void add_cards_and_detail(WiringPass& pass) {
  // The cards come first: if one is made for the first list, add_detail finds it through
  // shows_list and doesn't show the same row twice.
  add_cards(pass);
  add_detail(pass);
}

}  // namespace quorvel::builder
