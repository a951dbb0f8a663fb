#pragma once
// Collectors over the parts library's own records that the tool builder
// uses too: the JSON files of the person's library folder, glyph entries, the
// scored entries of the library searches, the widgets of the parts chosen for
// a page, and the filters a page's chosen parts and a part's columns go
// through. Entries keep their order; positions count from the caller's start.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/library/glyph_list.hpp"
#include "quorvel/library/orderings.hpp"
#include "quorvel/library/parts_library.hpp"
#include "quorvel/library/widgets.hpp"

namespace quorvel::library {

// ---- the person's library folder -----------------------------------------------------
// The next entry of the listing whose extension is "json" in any letter case;
// entries that cannot be read are passed over; none at the end.
std::optional<std::filesystem::path> next_library_json_path(std::filesystem::directory_iterator& listing);
// The folder's ".json" entries, in listing order.
std::vector<std::filesystem::path> json_files_in_folder(const std::filesystem::path& folder);
// The plain library file names of the folder, in listing order.
std::vector<std::string> library_file_names_in_folder(const std::filesystem::path& folder);

// ---- glyphs and searches ----------------------------------------------------------------
// The entries read_glyph_entry reads (values without a name passed over).
std::vector<GlyphEntry> collect_glyph_entries(const core::json::Value& glyphs);
// (score, position) of each entry from `start` on that scores above 0: parts
// other than ready-made tools / ready-made tools.
std::vector<ScoredEntry> scored_parts(const PartsLibrary& library, std::size_t start, std::string_view lowered_query,
                                      std::span<const std::string> stems, std::span<const float> weights);
std::vector<ScoredEntry> scored_templates(const PartsLibrary& library, std::size_t start,
                                          std::string_view lowered_query, std::span<const std::string> stems,
                                          std::span<const float> weights);

// ---- widgets for the parts chosen for a page ---------------------------------------------
// How widget_for_part makes each widget.
struct PageWidgetSettings {
  bool activities = false;
  std::string_view banner_title;
  std::string_view banner_subtitle;
};
// One widget an entry, its id "w_<last piece of the kind>_<n>", n counting
// from 1 / from the widgets made for earlier pages + 1.
std::vector<core::WidgetNode> collect_dotted_parts(const PartsLibrary& library, std::span<const ChosenPart> entries,
                                                   const PageWidgetSettings& settings);
std::vector<core::WidgetNode> collect_page_part_widgets(const PartsLibrary& library,
                                                        std::span<const ChosenPart> entries,
                                                        const PageWidgetSettings& settings, std::size_t made_before);

// ---- filters over a page's chosen parts --------------------------------------------------
// Every "data.grid" after the first and every "text.banner" after the first;
// `seen` records the kinds kept.
void keep_first_grid_and_banner(std::vector<ChosenPart>& choices, std::vector<std::string>& seen);
// A "viz.metric" whose shows ("none" read as "total") + " of " + of was seen
// before; `seen` records the texts kept.
void dedupe_metric_choices(std::vector<ChosenPart>& choices, std::vector<std::string>& seen);
// Every "text.banner", and every "data.grid" met while `page_has_grid` is
// set; keeping a grid sets both flags.
void trim_page_banners_and_grids(std::vector<ChosenPart>& choices, bool& page_has_grid, bool& any_grid);

// ---- tests and collectors over names ------------------------------------------------------
// True when the object's "of" is an array whose every text element is
// "none", "today" or one of the names (other elements passed over).
bool of_columns_all_known(std::span<const std::string> names, const core::json::Value& object);
// The texts in none of the four lists.
std::vector<std::string> texts_in_none_of_four_lists(std::span<const std::string> texts,
                                                     std::span<const std::string> first,
                                                     std::span<const std::string> second,
                                                     std::span<const std::string> third,
                                                     std::span<const std::string> fourth);

}  // namespace quorvel::library
