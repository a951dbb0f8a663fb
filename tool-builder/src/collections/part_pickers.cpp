/*
 * Reads lists of widgets and tool pages and returns chosen ids, titles, labels or copies, leaving
 * the input untouched. Most id pickers give ids_where a test that is true for the parts to list,
 * and those that compare with a second list first put its ids in a set. Widget members are read
 * from the part's props, where a missing or wrongly typed value is treated as a case of its own.
 */
#include "quorvel/builder/collections/part_pickers.hpp"

#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/part_names.hpp"
#include "quorvel/builder/words/part_tests.hpp"
#include "quorvel/builder/words/prepared_inputs.hpp"
#include "quorvel/builder/words/prompt_lines.hpp"
#include "collections/text_set.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;
using core::WidgetNode;

namespace {

bool has_member(const WidgetNode& part, std::string_view key) {
  return kit::has_member(part.props, key);
}

// Ids are copied, so the result outlives the parts. They follow the order of the parts, and an id
// that occurs twice is listed twice.
template <class Passes>
std::vector<std::string> ids_where(Parts parts, Passes passes) {
  std::vector<std::string> out;
  for (const WidgetNode& part : parts)
    if (passes(part)) out.push_back(part.id);
  return out;
}

}  // namespace

// Copies whole parts, so changing the result does not touch the originals. The search ends as soon
// as limit parts are found, and a limit of 0 gives none.
std::vector<WidgetNode> settle_widgets(Parts parts, std::size_t limit) {
  std::vector<WidgetNode> out;
  for (const WidgetNode& part : parts) {
    if (out.size() >= limit) break;
    if (part.widget_type == "data.settle") out.push_back(part);
  }
  return out;
}

std::vector<WidgetNode> unfiltered_grid_widgets(Parts parts) {
  std::vector<WidgetNode> out;
  for (const WidgetNode& part : parts)
    if (part.widget_type == "data.grid" && !has_member(part, "only")) out.push_back(part);
  return out;
}

// Returns the keys of the lists the grids show, not the grids' own ids, so two matching grids on
// one list give its key twice. Grids with an "only" member are passed over, as in
// unfiltered_grid_widgets.
std::vector<std::string> grid_lists_matching_phrase(Parts parts, std::string_view prepared) {
  std::vector<std::string> out;
  for (const WidgetNode& part : parts)
    if (part.widget_type == "data.grid" && !has_member(part, "only") && title_group_word_in_request(part, prepared))
      out.push_back(part.binding_key);
  return out;
}

// Gives one entry for every letter, with an empty text where the page is no string, so the size of
// the result is also the number of letters.
std::vector<std::string> letter_pages(Parts parts) {
  std::vector<std::string> out;
  for (const WidgetNode& part : parts) {
    if (part.widget_type != "data.letter") continue;
    const json::Value& page = json_member(part.props, "page");
    out.push_back(page.is_string() ? page.get<std::string>() : std::string());
  }
  return out;
}

// A part must pass three tests: it is a settle, it has no "payer_column", and detail::admitted
// accepts its id against ids.
std::vector<std::string> settle_widgets_without_payer(Parts parts, OptionalIds ids) {
  return ids_where(parts, [&](const WidgetNode& p) {
    return p.widget_type == "data.settle" && !has_member(p, "payer_column") && detail::admitted(ids, p.id);
  });
}

// A press with an empty "actions" array counts as having none and is left out.
std::vector<std::string> press_titles_with_actions(Parts parts) {
  std::vector<std::string> out;
  for (const WidgetNode& part : parts) {
    if (part.widget_type != "action.press") continue;
    const json::Value& actions = json_member(part.props, "actions");
    if (actions.is_array() && !actions.empty()) out.push_back(part.title);
  }
  return out;
}

std::vector<std::string> marked_picture_ids(Parts parts) {
  return ids_where(parts, [](const WidgetNode& p) { return p.widget_type == "media.marked_picture"; });
}

std::vector<std::string> empty_workings_ids(Parts parts, OptionalIds ids) {
  return ids_where(parts, [&](const WidgetNode& p) {
    if (p.widget_type != "action.workings" || !detail::admitted(ids, p.id)) return false;
    const json::Value& results = json_member(p.props, "results");
    // Results that are not an array count as empty too. The type is tested first, so empty() is
    // only asked of an array.
    return !results.is_array() || results.empty();
  });
}

std::vector<std::string> filter_plain_timer_parts(Parts parts) {
  return ids_where(parts, [](const WidgetNode& p) { return is_plain_timer_part(p); });
}

std::vector<std::string> filter_by_title_speaks_of_marking(Parts parts) {
  return ids_where(parts,
                   [](const WidgetNode& p) { return p.widget_type == "action.press" && title_speaks_of_marking(p); });
}

std::vector<std::string> widget_ids(Parts parts) {
  return ids_where(parts, [](const WidgetNode&) { return true; });
}

// Ids in the list that belong to no part are ignored, and the result follows the order of parts,
// not of ids.
std::vector<std::string> non_sketch_box_ids_in(Parts parts, std::span<const std::string> ids) {
  const detail::TextSet listed(ids);
  return ids_where(parts, [&](const WidgetNode& p) { return p.widget_type != "sketch.box" && listed.contains(p.id); });
}

// With no other parts, every id is returned. Only ids are compared, so a part whose title or props
// changed still counts as present.
std::vector<std::string> ids_not_in_other_parts(Parts parts, Parts others) {
  std::vector<std::string_view> other_ids;
  other_ids.reserve(others.size());
  for (const WidgetNode& o : others) other_ids.push_back(o.id);
  const detail::TextSet present(other_ids);
  return ids_where(parts, [&](const WidgetNode& p) { return !present.contains(p.id); });
}

// Adds one case to ids_not_in_other_parts: a part already known by its id is listed again if it
// has a "rewire" member. With earlier parts a and b, and parts a, b with "rewire", and c, the
// result is b and c.
std::vector<std::string> new_or_rewire_ids(Parts parts, Parts earlier) {
  std::vector<std::string_view> earlier_ids;
  earlier_ids.reserve(earlier.size());
  for (const WidgetNode& e : earlier) earlier_ids.push_back(e.id);
  const detail::TextSet present(earlier_ids);
  return ids_where(parts, [&](const WidgetNode& p) { return !present.contains(p.id) || has_member(p, "rewire"); });
}

// Leaves out the part with the given id and all banners. Each label is the plain name of the kind,
// a colon and the title, so two parts of one kind with equal titles give equal labels.
std::vector<std::string> plain_part_labels(Parts parts, std::string_view id) {
  std::vector<std::string> out;
  for (const WidgetNode& part : parts)
    if (part.id != id && part.widget_type != "text.banner")
      out.push_back(part_plain_name(part.widget_type) + ": " + part.title);
  return out;
}

std::vector<std::string> collect_part_names_with_locks(Parts parts) {
  return part_names_with_locks(parts);
}

std::vector<core::ToolPage> collect_pages_from_titles(std::span<const std::string> titles, std::size_t first) {
  return pages_from_titles(titles, first);
}

std::vector<core::ToolPage> collect_pages_from_template_pages(std::span<const library::TemplatePage> pages,
                                                              std::size_t first) {
  return pages_from_template_pages(pages, first);
}

// Titles come in page order, whatever the order of ids, and an id without a page adds nothing.
std::vector<std::string> titles_of_listed_pages(std::span<const core::ToolPage> pages,
                                                std::span<const std::string> ids) {
  const detail::TextSet listed(ids);
  std::vector<std::string> out;
  for (const core::ToolPage& page : pages)
    if (listed.contains(page.id)) out.push_back(page.title);
  return out;
}

// Pages are told apart by title, not by id, so another page with the same title is left out as
// well.
std::vector<std::string> other_page_titles(std::span<const core::ToolPage> pages, const core::ToolPage& page) {
  const std::string title = page.title;
  std::vector<std::string> out;
  for (const core::ToolPage& p : pages)
    if (p.title != title) out.push_back(p.title);
  return out;
}

}  // namespace quorvel::builder
