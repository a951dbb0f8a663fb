/*
 * Selects parts from a tool's part list and returns them as pointers, id views, records or
 * positions. Three selectors share one filter template; the others run their own loop or drain a
 * stepping function until it gives nullopt, with a cursor that carries the position from call to
 * call. Pointers and string views refer into the caller's data, so that data must outlive the
 * result and stay unmoved while the result is in use.
 */
#include "quorvel/builder/collections/part_views.hpp"

#include "quorvel/builder/words/action_lists.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/part_tests.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/library/library.hpp"
#include "collections/text_set.hpp"

namespace quorvel::builder {

namespace json = core::json;
using core::WidgetNode;

namespace {

// Takes addresses in list order and copies no part, so the pointers dangle once the caller's
// storage is resized or destroyed.
template <class Passes>
PartRefs refs_where(Parts parts, Passes passes) {
  PartRefs out;
  for (const WidgetNode& part : parts)
    if (passes(part)) out.push_back(&part);
  return out;
}

// Only a non-empty array counts, so a button with "actions": [] is still offered by
// next_filter_button.
bool has_actions(const WidgetNode& part) {
  const json::Value& actions = json_member(part.props, "actions");
  return actions.is_array() && !actions.empty();
}

}  // namespace

PartRefs unfiltered_grid_refs(Parts parts) {
  return refs_where(parts, [](const WidgetNode& p) {
    // The presence of "only" is enough to mark a grid as filtered, whatever its value, null
    // included. Props that are not an object have no keys to look up and count as unfiltered.
    return p.widget_type == "data.grid" && !(p.props.is_object() && p.props.contains("only"));
  });
}

PartRefs sketch_boxes_with_note(Parts parts, std::span<const std::string> ids) {
  const detail::TextSet listed(ids);
  return refs_where(parts, [&](const WidgetNode& p) {
    // A note of nothing but whitespace counts as no note. The presence test must come before the
    // dereference.
    return listed.contains(p.id) && p.widget_type == "sketch.box" && p.note && !core::unicode::trim(*p.note).empty();
  });
}

PartRefs non_banner_widget_refs(Parts parts) {
  return refs_where(parts, [](const WidgetNode& p) { return p.widget_type != "text.banner"; });
}

// Each pointer is dereferenced without a check, so the span must hold no nulls.
std::vector<std::string_view> unlocked_part_ids(std::span<const WidgetNode* const> parts) {
  std::vector<std::string_view> out;
  for (const WidgetNode* part : parts)
    if (!is_locked(*part)) out.push_back(part->id);
  return out;
}

std::vector<IdAndTitle> filter_titles_lacking_action_verb(Parts parts, std::span<const std::string_view> verbs) {
  std::vector<IdAndTitle> out;
  for (const WidgetNode& part : parts)
    if (part.widget_type == "action.press" && title_lacks_action_verb(part, verbs))
      out.emplace_back(part.id, part.title);
  return out;
}

std::vector<GridView> grid_views(Parts parts) {
  std::vector<GridView> out;
  // The cursor has to live outside the loop condition: each call resumes after the grid returned
  // last, and a fresh cursor would return the first grid forever.
  Cursor cursor = 0;
  while (auto view = next_table_columns(parts, cursor)) out.push_back(std::move(*view));
  return out;
}

std::vector<std::string_view> grid_view_keys(std::span<const GridView> views) {
  std::vector<std::string_view> out;
  out.reserve(views.size());
  for (const GridView& view : views) out.push_back(view.list);
  return out;
}

// An absent ids lets every part through, while a list that is present but empty lets none through.
std::optional<FilterButton> next_filter_button(Parts parts, std::optional<std::span<const std::string>> ids,
                                               Cursor& cursor) {
  while (cursor < parts.size()) {
    // The cursor moves on before the tests, so a rejected part is not looked at again and a
    // returned one is not returned twice.
    const WidgetNode& part = parts[cursor++];
    if (part.widget_type != "action.press" || !detail::admitted(ids, part.id) || has_actions(part)) continue;
    if (!title_starts_with_filter_phrase(part)) continue;
    const bool noted = part.note && !core::unicode::trim(*part.note).empty();
    const json::Value& page = json_member(part.props, "page");
    // A non-blank note takes the place of the title and is passed on untrimmed, since the trim
    // above only decides whether it is blank. A page that is not a string becomes an empty text.
    return FilterButton{part.id, noted ? *part.note : part.title, page.is_string() ? page.get<std::string>() : ""};
  }
  return std::nullopt;
}

std::vector<FilterButton> filter_buttons_to_wire(Parts parts, std::optional<std::span<const std::string>> ids) {
  std::vector<FilterButton> out;
  Cursor cursor = 0;
  while (auto button = next_filter_button(parts, ids, cursor)) out.push_back(std::move(*button));
  return out;
}

// The taken names stay fixed through the loop; options collected here are not added to them.
std::vector<FilterColumnOption> linked_filter_column_options(Parts parts, std::string_view list_key,
                                                             std::span<const std::string> taken) {
  std::vector<FilterColumnOption> out;
  Cursor cursor = 0;
  while (auto option = next_row_filter_part_column(parts, list_key, taken, cursor)) out.push_back(std::move(*option));
  return out;
}

std::vector<std::pair<std::size_t, std::size_t>> parts_outscoring_named_part(Parts parts, const json::Value& change,
                                                                             std::string_view text,
                                                                             std::size_t threshold, std::size_t start) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  std::size_t pos = start;
  while (auto pair = next_part_outscoring_named_part(parts, change, text, threshold, pos)) out.push_back(*pair);
  return out;
}

std::optional<std::size_t> next_part_to_resettle(Parts parts, std::string_view list_key, Cursor& cursor) {
  while (cursor < parts.size()) {
    // The index is saved before the cursor moves. With a grid at 0 and a fitting part at 1, a call
    // with cursor 0 returns 1 and leaves the cursor at 2.
    const std::size_t at = cursor++;
    const WidgetNode& part = parts[at];
    if (part.widget_type == "data.grid" || is_locked(part) || !part_uses_list(part, list_key)) continue;
    if (library::options_of_part(part.widget_type).empty()) continue;
    return at;
  }
  return std::nullopt;
}

// Positions count from the beginning of parts, not from start, so they can index parts directly. A
// start at or past the end gives an empty result.
std::vector<std::size_t> settable_parts_using_list(Parts parts, std::string_view list_key, std::size_t start) {
  std::vector<std::size_t> out;
  Cursor cursor = start;
  while (auto at = next_part_to_resettle(parts, list_key, cursor)) out.push_back(*at);
  return out;
}

std::vector<std::size_t> filter_unlocked_parts_asking_model(Parts parts, std::size_t start) {
  std::vector<std::size_t> out;
  for (std::size_t i = start; i < parts.size(); ++i)
    if (unlocked_part_asks_model(parts[i])) out.push_back(i);
  return out;
}

// Lines follow the order of the parts, not of the ids, and an id without a part gives no line. A
// "text.banner" titled "Hello" becomes "text.banner: Hello".
std::vector<std::string> part_kind_title_lines(Parts parts, std::span<const std::string> ids) {
  const detail::TextSet listed(ids);
  std::vector<std::string> out;
  for (const WidgetNode& part : parts)
    if (listed.contains(part.id)) out.push_back(part.widget_type + ": " + part.title);
  return out;
}

// Gives one key per grid, so two grids bound to the same key list it twice.
std::vector<std::string> grid_binding_keys(Parts parts) {
  std::vector<std::string> out;
  for (const WidgetNode& part : parts)
    if (part.widget_type == "data.grid") out.push_back(part.binding_key);
  return out;
}

// Gives one copy per matching part, so the size tells how often the id occurs: 0 when absent, 2
// when doubled.
std::vector<std::string> ids_equal_to(Parts parts, std::string_view id) {
  std::vector<std::string> out;
  for (const WidgetNode& part : parts)
    if (part.id == id) out.push_back(part.id);
  return out;
}

}  // namespace quorvel::builder
