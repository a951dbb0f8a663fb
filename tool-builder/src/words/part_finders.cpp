/*
 * Finds parts of a tool by kind, id, bound list, link or button actions. Many of the functions are
 * a small test handed to first_part or first_position, which scan in order and give the first
 * match as a pointer or as an index. Props are read through the kit helpers and json_member, and
 * the actions of a part are searched as compact JSON text. The parts themselves are not changed.
 */
#include "quorvel/builder/words/part_finders.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/part_tests.hpp"

#include <unordered_set>

#include "word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

// The pointer refers into the caller's parts, so it must not be kept once their storage changes.
template <class Test>
const core::WidgetNode* first_part(Parts parts, Test test) {
  for (const core::WidgetNode& part : parts)
    if (test(part)) return &part;
  return nullptr;
}

template <class Test>
std::optional<std::size_t> first_position(Parts parts, Test test) {
  for (std::size_t i = 0; i < parts.size(); ++i)
    if (test(parts[i])) return i;
  return std::nullopt;
}

bool any_kind(Parts parts, std::string_view kind) {
  return first_part(parts, [&](const core::WidgetNode& p) { return p.widget_type == kind; }) != nullptr;
}

bool is_grid(const core::WidgetNode& part) {
  return part.widget_type == "data.grid";
}

// The props "link" when present (null included), else nothing.
const json::Value* link_of(const core::WidgetNode& part) {
  if (!kit::has_member(part.props, "link")) return nullptr;
  return &json_member(part.props, "link");
}

bool link_is(const core::WidgetNode& part, std::string_view kind, std::string_view key, std::string_view list_key) {
  const json::Value* link = link_of(part);
  // The link must give both its kind and, under `key`, the list: callers look for the list under
  // "from" in a rows_of link and under "list" in a per_row link.
  return link && kit::is_text(*link, "kind", kind) && kit::is_text(*link, key, list_key);
}

std::string actions_text(const core::WidgetNode& part, std::string_view key) {
  // Without the member the text is empty, so two parts that both lack it would compare equal;
  // find_same_button_on_page therefore tests for the member first.
  if (!kit::has_member(part.props, key)) return std::string();
  return kit::compact(json_member(part.props, key));
}

}  // namespace

bool any_timer_part(Parts parts) {
  return any_kind(parts, "action.timer");
}
bool any_booking_chart_part(Parts parts) {
  return any_kind(parts, "data.booking_chart");
}
bool any_wheel_part(Parts parts) {
  return any_kind(parts, "data.wheel");
}
bool any_tap_counter_part(Parts parts) {
  return any_kind(parts, "input.tap_counter");
}
bool any_sketch_box_part(Parts parts) {
  return any_kind(parts, "sketch.box");
}
bool any_grid_part(Parts parts) {
  return any_kind(parts, "data.grid");
}
bool any_audio_part(Parts parts) {
  return any_kind(parts, "media.audio");
}
bool all_parts_sketch_box(Parts parts) {
  // Looks for a part of another kind, so with no parts at all the answer is true.
  return first_part(parts, [](const core::WidgetNode& p) { return p.widget_type != "sketch.box"; }) == nullptr;
}
const core::WidgetNode* find_grid_part(Parts parts) {
  return first_part(parts, is_grid);
}
std::optional<std::size_t> position_of_grid_part(Parts parts) {
  return first_position(parts, is_grid);
}

const core::WidgetNode* find_part_by_id(Parts parts, std::string_view id) {
  return first_part(parts, [&](const core::WidgetNode& p) { return p.id == id; });
}

std::optional<std::size_t> position_of_part_id(Parts parts, std::string_view id) {
  return first_position(parts, [&](const core::WidgetNode& p) { return p.id == id; });
}

const core::WidgetNode* find_grid_bound_to(Parts parts, std::string_view list_key) {
  return first_part(parts, [&](const core::WidgetNode& p) { return is_grid(p) && p.binding_key == list_key; });
}

bool grid_of_list_shows_column(Parts parts, std::string_view list_key, std::string_view column) {
  // The list and the column must match in the same grid; a second grid on the list is tried when
  // the first lacks the column.
  return first_part(parts, [&](const core::WidgetNode& p) {
           return is_grid(p) && p.binding_key == list_key && kit::listed(kit::texts_of(p.props, "columns"), column);
         }) != nullptr;
}

const core::WidgetNode* find_grid_showing_rows_of(Parts parts, std::string_view list_key) {
  return first_part(parts,
                    [&](const core::WidgetNode& p) { return is_grid(p) && link_is(p, "rows_of", "from", list_key); });
}

const core::WidgetNode* find_audio_part_per_row(Parts parts, std::string_view list_key) {
  return first_part(parts, [&](const core::WidgetNode& p) {
    return p.widget_type == "media.audio" && link_is(p, "per_row", "list", list_key);
  });
}

const core::WidgetNode* find_plain_grid_part(Parts parts) {
  // A grid that has "only" or "link" is not plain, whatever the value of that member.
  return first_part(parts, [](const core::WidgetNode& p) {
    return is_grid(p) && !is_locked(p) && !kit::has_member(p.props, "only") && !kit::has_member(p.props, "link");
  });
}

std::optional<std::size_t> position_of_plain_text_box(Parts parts) {
  return first_position(parts, [](const core::WidgetNode& p) {
    return (p.widget_type == "input.text" || p.widget_type == "input.markdown") &&
           !kit::has_member(p.props, "per_row") && !kit::has_member(p.props, "link");
  });
}

std::optional<std::pair<std::string, std::string>> find_per_row_text_box(std::span<const LinkPair> links, Parts parts) {
  for (const LinkPair& link : links) {
    // The pair holds a part id and the link's JSON. A per_row link whose part is absent or is not
    // "input.markdown" is passed over, and the next link is tried.
    if (!kit::is_text(link.second, "kind", "per_row")) continue;
    const core::WidgetNode* part = find_part_by_id(parts, link.first);
    if (part && part->widget_type == "input.markdown") return std::pair{part->id, part->binding_key};
  }
  return std::nullopt;
}

std::optional<GridLink> rows_of_grid_link(Parts parts) {
  // A grid that lacks some piece of the link is skipped rather than ending the search, so a later
  // complete grid can still answer. The link must give "from", "by" and "from_column" as strings,
  // and the first date column must be a string.
  for (const core::WidgetNode& part : parts) {
    const json::Value* link = is_grid(part) ? link_of(part) : nullptr;
    if (!link || !kit::is_text(*link, "kind", "rows_of")) continue;
    const json::Value& dates = json_member(part.props, "date_columns");
    if (!dates.is_array() || dates.empty() || !dates.front().is_string()) continue;
    const json::Value& from = json_member(*link, "from");
    const json::Value& by = json_member(*link, "by");
    const json::Value& from_column = json_member(*link, "from_column");
    if (!from.is_string() || !by.is_string() || !from_column.is_string()) continue;
    // Of several date columns, the first alone is carried over.
    return GridLink{
        from.get<std::string>(),          part.binding_key, by.get<std::string>(), from_column.get<std::string>(),
        dates.front().get<std::string>(), part.title};
  }
  return std::nullopt;
}

bool any_fetch_button_part(Parts parts) {
  return first_part(parts, [](const core::WidgetNode& p) {
           return p.widget_type == "action.press" && kit::contains_any(kit::padded_lower(p.title), kFetchTitlePhrases);
         }) != nullptr;
}

std::optional<std::size_t> position_of_fill_button(Parts parts) {
  return first_position(parts, [](const core::WidgetNode& p) {
    return p.widget_type == "action.press" && kit::contains_any(kit::padded_lower(p.title), kFillTitlePhrases);
  });
}

bool any_action_uses_rows(Parts parts) {
  return first_part(parts, [](const core::WidgetNode& p) {
           // The quotes are part of the search, so "rows" must stand as a whole JSON string;
           // "rows_of" does not match.
           return kit::has_member(p.props, "actions") && kit::contains(actions_text(p, "actions"), "\"rows\"");
         }) != nullptr;
}

bool part_has_action_do(Parts parts, std::span<const std::string_view> names) {
  std::vector<std::string> members;
  for (std::string_view name : names) {
    // Builds the member as it stands in compact JSON: the name deal becomes "do":"deal", with no
    // space after the colon. The search depends on kit::compact writing members in that form.
    std::string member = "\"do\":";
    if (json::append_quoted(member, name)) members.push_back(std::move(member));
  }
  return first_part(parts, [&](const core::WidgetNode& p) {
           // Row buttons are searched along with the part's own actions, and a match in either
           // will do, at whatever depth of the JSON it stands.
           const std::string text = actions_text(p, "actions") + actions_text(p, "row_buttons");
           return kit::contains_any(text, members);
         }) != nullptr;
}

bool any_deal_action(const json::Value& actions) {
  if (!actions.is_array()) return false;
  for (const json::Value& action : actions)
    if (kit::is_text(action, "do", "deal")) return true;
  return false;
}

const core::WidgetNode* find_same_button_on_page(Parts parts, std::string_view id, std::string_view page,
                                                 const json::Value& actions) {
  // The wanted actions are turned into text once and compared as text with those of the other
  // buttons. The id test below keeps a button from being found as its own double.
  const std::string wanted = kit::compact(actions);
  return first_part(parts, [&](const core::WidgetNode& p) {
    return p.widget_type == "action.press" && p.id != id && kit::text_of(p.props, "page") == page &&
           kit::has_member(p.props, "actions") && actions_text(p, "actions") == wanted;
  });
}

bool any_grid_names_word(Parts parts, std::string_view word) {
  // Both sides go through kit::cut_s, so that the word and the title's words are compared in the
  // same form.
  const std::string_view wanted = kit::cut_s(word);
  return first_part(parts, [&](const core::WidgetNode& p) {
           if (!is_grid(p)) return false;
           const std::string title = core::unicode::to_lower(p.title);
           for (std::string_view w : kit::white_words(title))
             if (kit::cut_s(w) == wanted) return true;
           // After the title words, the first column alone is compared, and as a whole rather than
           // word by word.
           const std::vector<std::string_view> columns = kit::texts_of(p.props, "columns");
           return !columns.empty() && kit::cut_s(kit::spaced(columns.front())) == wanted;
         }) != nullptr;
}

std::optional<std::string> find_grid_column_of_words(Parts parts, std::string_view list_key, std::string_view leave_out,
                                                     std::span<const std::string_view> words) {
  if (words.empty()) return std::nullopt;
  for (const core::WidgetNode& part : parts) {
    if (!is_grid(part) || part.binding_key != list_key) continue;
    for (std::string_view column : kit::texts_of(part.props, "columns")) {
      if (column == leave_out) continue;
      // Counts the pieces that are not stop pieces. At least two must remain, and all of them must
      // be among the words: given "unit" and "price", neither a stop piece, "unit_price" fits but
      // "price" alone does not.
      std::size_t kept = 0;
      bool all_in = true;
      for (std::string_view piece : kit::pieces(column)) {
        if (kit::equals_any(piece, kGridColumnStopPieces)) continue;
        ++kept;
        all_in = all_in && kit::equals_any(piece, words);
      }
      if (kept >= 2 && all_in) return std::string(column);
    }
  }
  return std::nullopt;
}

std::string unused_part_id(std::string_view prefix, Parts parts) {
  // A set of the ids gives the same answer as re-scanning the parts after
  // every clash, in one pass over them.
  std::unordered_set<std::string_view> ids;
  ids.reserve(parts.size());
  for (const core::WidgetNode& part : parts) ids.insert(part.id);
  const std::string stem = "w_" + std::string(prefix) + "_";
  // Counting starts one above the number of parts. With 3 parts and the prefix "timer",
  // "w_timer_4" is tried first, then "w_timer_5". The loop ends because the set holds at most one
  // id for each part.
  for (std::size_t n = parts.size() + 1;; ++n) {
    std::string id = stem + std::to_string(n);
    if (!ids.contains(id)) return id;
  }
}

bool any_page_with_grid(std::span<const PagePlan> pages) {
  for (const PagePlan& page : pages)
    for (const PlannedPart& item : page.items)
      if (item.kind == "data.grid") return true;
  return false;
}

}  // namespace quorvel::builder
