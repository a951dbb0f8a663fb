// Buttons asked for on each row move into their table's row buttons.

#include <algorithm>
#include <array>

#include "quorvel/builder/collections/part_filters.hpp"
#include "quorvel/builder/wiring/row_buttons.hpp"
#include "quorvel/builder/wiring/wiring_pass.hpp"
#include "quorvel/builder/words/action_lists.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

// Moves buttons meant for each row from the page into the row_buttons of the table showing their
// list. A first walk over the parts collects copies of the buttons that qualify, and a second
// writes them into their tables, so the list is not changed while it is being searched. Only
// buttons whose table took them, or already had the same actions, are then removed and the page
// laid out again. Labels come from the button's title, or from its first action when the title is
// long or reads like a description.
constexpr std::array<std::string_view, 17> kPerRowPhrases{
    "button for each", "button beside each", "button next to each", "button on each", "button against each",
    "button by each",  "button for every",   "buttons for each",    "beside each",    "next to each",
    "on each row",     "in each row",        "against each",        "a button each",  "each with a button",
    "its own button",  "button in each"};
// Lower-case openings that mark a title as a description. The space after "each" and "every" keeps
// longer words from matching.
constexpr std::array<std::string_view, 4> kDescriptionStarts{"each ", "every ", "for each", "a button"};
// The note for a full table spells this number out as "four", so the two must change together.
constexpr std::size_t kMostRowButtons = 4;

// A missing or non-number "by" is not minus one. Reading it as a double lets -1 and -1.0 count
// alike.
bool is_minus_one(const json::Value& action) {
  const json::Value& by = json_member(action, "by");
  return by.is_number() && by.get<double>() == -1.0;
}

using kit::spaced;

// The pieces are views into the text, so they are usable only while that text lives.
std::vector<std::string_view> dot_pieces(std::string_view text) {
  return kit::split_at(text, '.');
}

// Takes the first character by its decoded length, not one byte, so a letter of several bytes is
// raised whole.
std::string upper_first(std::string_view text) {
  if (text.empty()) return {};
  std::size_t size = 0;
  core::unicode::decode_at(text, size);
  return core::unicode::to_upper(text.substr(0, size)) + std::string(text.substr(size));
}

// Tests run from top to bottom and the first match returns, so an action that none of them knows
// gets the fallback, which is the clipped title.
std::string label_from_action(const json::Value& action, std::string_view fallback) {
  const std::string_view doing = kit::text_of(action, "do");
  const std::string_view to = kit::text_of(action, "to");
  // A "+1" that counts by minus one takes the fallback, since "Add one" would say the opposite of
  // what the button does.
  if (doing == "set" && to == "+1") return is_minus_one(action) ? std::string(fallback) : "Add one";
  if (doing == "set" && to == "-1") return "Take one off";
  if (doing == "set" && to == "tick") return "Mark " + spaced(kit::text_of(action, "column"));
  if (doing == "copy") return "Copy";
  if (doing == "tally") return is_minus_one(action) ? "Take one off" : "Add one";
  if (doing == "add_row") return "Add";
  if (doing == "ask_model") {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kJobLabels{
        {{"tidy", "Tidy"},
         {"draft", "Write it"},
         {"reword", "Rewrite it"},
         {"choose", "Sort"},
         {"pull_out", "Fill in"},
         {"summarise", "Summarise"},
         {"translate", "Translate"}}};
    // A job outside the table is labelled "Ask".
    const std::string_view job = kit::text_of(action, "job");
    for (const auto& [name, label] : kJobLabels)
      if (name == job) return std::string(label);
    return "Ask";
  }
  if (doing == "open_link") return "Open";
  if (doing == "use_service") {
    const json::Value& service = json_member(action, "service");
    const json::Value& sends = json_member(action, "sends");
    if (sends.is_boolean() && sends.get<bool>()) {
      if (!service.is_string()) return "Send";
      // Sending uses the last piece of the service's name: "chat.post" gives "Post". An empty last
      // piece gives "Send".
      const std::string_view last = dot_pieces(service.get_ref<const std::string&>()).back();
      return last.empty() ? "Send" : upper_first(spaced(last));
    }
    // The dot is checked first so that a second piece exists for the line below. Fetching uses
    // that second piece, not the last: "rates.currency" gives "Get the currency".
    if (!service.is_string() || service.get_ref<const std::string&>().find('.') == std::string::npos) return "Fetch";
    return "Get the " + spaced(dot_pieces(service.get_ref<const std::string&>())[1]);
  }
  return std::string(fallback);
}

// Holds its own copies, so nothing here depends on the parts staying in place. The id serves for
// removal, the title for the note, and the list key for finding the table again.
struct HeldRowButton {
  std::string button;
  std::string title;
  std::string list;
  json::Value row_button;
};

}  // namespace

std::string row_button_label(std::string_view title, const json::Value& first_action) {
  const std::string_view whole = core::unicode::trim(title);
  const std::string lower = core::unicode::to_lower(whole);
  const std::string fallback(core::unicode::clip_chars(whole, 20));
  // Exactly 20 characters still fits. "Each row gets a tick" has 20 but opens with "each ", so a
  // tick action on the column "done" labels it "Mark done" instead.
  if (core::unicode::char_count(whole) <= 20 && !kit::starts_with_any(lower, kDescriptionStarts))
    return std::string(whole);
  return label_from_action(first_action, fallback);
}

void add_row_buttons(WiringPass& pass) {
  std::vector<HeldRowButton> held;
  for (const core::WidgetNode& button : pass.parts) {
    if (button.widget_type != "action.press") continue;
    // When a set of changed parts is given, buttons outside it are left where they are.
    if (pass.changed && std::find(pass.changed->begin(), pass.changed->end(), button.id) == pass.changed->end())
      continue;
    if (kit::has_member(button.props, "every_row")) continue;
    // The whole request is searched along with the button's own words, so "a button on each row"
    // in the request lets every button past this test. The tests on actions and lists below narrow
    // them down.
    const std::string text =
        kit::padded_lower(std::string(pass.request) + " " + button.note.value_or("") + " " + button.title);
    if (!kit::contains_any(text, kPerRowPhrases)) continue;
    const json::Value& actions = json_member(button.props, "actions");
    if (!actions.is_array() || actions.empty()) continue;
    const std::vector<json::Value> copies(actions.begin(), actions.end());
    const std::vector<std::optional<std::string>> targets = list_of_each_action(copies);
    // All actions must work on one and the same list. An action without a list, or with a second
    // one, keeps the button on the page.
    if (targets.empty() || !targets.front() ||
        std::any_of(targets.begin(), targets.end(), [&](const auto& t) { return t != targets.front(); }))
      continue;
    const std::string& list = *targets.front();
    const bool table = std::any_of(pass.parts.begin(), pass.parts.end(), [&](const core::WidgetNode& part) {
      return part.widget_type == "data.grid" && part.binding_key == list;
    });
    if (!table) continue;
    held.push_back(
        {button.id, button.title, list,
         json::Value::object({{"label", row_button_label(button.title, actions[0])}, {"actions", actions}})});
  }
  if (held.empty()) return;

  std::vector<std::string> moved;
  for (HeldRowButton& entry : held) {
    // Used below without a check for the end: the first walk held only buttons with such a table,
    // and no part has been removed since.
    const auto table = std::find_if(pass.parts.begin(), pass.parts.end(), [&](const core::WidgetNode& part) {
      return part.widget_type == "data.grid" && part.binding_key == entry.list;
    });
    if (!table->props.is_object()) table->props = json::Value::object();
    if (!table->props.contains("row_buttons")) table->props["row_buttons"] = json::Value::array();
    json::Value& rows = table->props["row_buttons"];
    if (!rows.is_array()) continue;  // the table keeps what it has; so does the button
    // Compares actions only, not labels. A match adds no second row button, yet the page button
    // still counts as moved; because it is tested before the limit, this works on a full table
    // too.
    const bool same = std::any_of(rows.begin(), rows.end(), [&](const json::Value& row) {
      return json::json_equal(json_member(row, "actions"), entry.row_button["actions"]);
    });
    if (!same && rows.size() >= kMostRowButtons) {
      // A full table cannot take the button: it stays a button of its own,
      // and the person learns why it is not on the rows.
      pass.notes.push_back("\u201c" + entry.title +
                           "\u201d stays a button of its own: its table already has four buttons on each row.");
      continue;
    }
    // The row button is moved out only here, after the last comparison that reads it.
    if (!same) rows.push_back(std::move(entry.row_button));
    moved.push_back(entry.button);
  }
  // With nothing moved, the page keeps its layout.
  if (moved.empty()) return;
  remove_widgets_in_list(pass.parts, moved);
  lay_out_page_grid(pass.parts);
}

}  // namespace quorvel::builder
