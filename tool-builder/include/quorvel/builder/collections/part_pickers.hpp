#pragma once
// Collectors that pick parts of a tool by kind, props or id and give their
// ids, titles, keys or copies, and that turn titles or template pages into
// the tool's pages. Parts are visited in the tool's order; kinds compare
// with the whole widget_type, byte for byte.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/library/records.hpp"

namespace quorvel::builder {

using Parts = std::span<const core::WidgetNode>;
// A list of ids that restricts a picker, or none for no restriction (a given
// but empty list admits no part).
using OptionalIds = std::optional<std::span<const std::string>>;

// ---- by kind and props -------------------------------------------------------
// Copies of the first `limit` "data.settle" parts.
std::vector<core::WidgetNode> settle_widgets(Parts parts, std::size_t limit);
// Copies of the "data.grid" parts whose props have no member "only".
std::vector<core::WidgetNode> unfiltered_grid_widgets(Parts parts);
// The binding keys of the unfiltered "data.grid" parts whose title's group
// word the request names.
std::vector<std::string> grid_lists_matching_phrase(Parts parts, std::string_view prepared);
// The page of every "data.letter" (its props "page" text, else empty).
std::vector<std::string> letter_pages(Parts parts);
// The ids of the "data.settle" parts without a props "payer_column".
std::vector<std::string> settle_widgets_without_payer(Parts parts, OptionalIds ids);
// The titles of the "action.press" parts with a non-empty "actions" array.
std::vector<std::string> press_titles_with_actions(Parts parts);
std::vector<std::string> marked_picture_ids(Parts parts);
// The ids of the "action.workings" parts whose "results" is missing, not an
// array or empty.
std::vector<std::string> empty_workings_ids(Parts parts, OptionalIds ids);
std::vector<std::string> filter_plain_timer_parts(Parts parts);
std::vector<std::string> filter_by_title_speaks_of_marking(Parts parts);

// ---- by id -------------------------------------------------------------------
std::vector<std::string> widget_ids(Parts parts);
// The ids among `ids` of parts other than "sketch.box".
std::vector<std::string> non_sketch_box_ids_in(Parts parts, std::span<const std::string> ids);
// The ids of the parts of `parts` that no part of `others` bears.
std::vector<std::string> ids_not_in_other_parts(Parts parts, Parts others);
// The ids of the new parts the earlier tool lacked, or whose props hold
// "rewire" (any value).
std::vector<std::string> new_or_rewire_ids(Parts parts, Parts earlier);

// ---- labels and pages ----------------------------------------------------------
// "{plain name}: {title}" for every part other than `id` and the banners.
std::vector<std::string> plain_part_labels(Parts parts, std::string_view id);
// One line a part, as part_names_with_locks makes it.
std::vector<std::string> collect_part_names_with_locks(Parts parts);
// One page a title / template page, numbered from `first`.
std::vector<core::ToolPage> collect_pages_from_titles(std::span<const std::string> titles, std::size_t first);
std::vector<core::ToolPage> collect_pages_from_template_pages(std::span<const library::TemplatePage> pages,
                                                              std::size_t first);
// The title of each page whose id is listed, in page order.
std::vector<std::string> titles_of_listed_pages(std::span<const core::ToolPage> pages,
                                                std::span<const std::string> ids);
// The title of each page titled otherwise than `page`.
std::vector<std::string> other_page_titles(std::span<const core::ToolPage> pages, const core::ToolPage& page);

}  // namespace quorvel::builder
