/*
 * Drains the library's one-at-a-time finders into whole lists and thins out the parts chosen for a
 * tool before they become widgets. The folder and score functions repeat a single step until it
 * gives nothing, and keep the order in which things were met. The choice filters edit the caller's
 * vector in place and note what they kept in lists or flags the caller owns, so what one run saw
 * can count in the next.
 */
#include "quorvel/library/collectors.hpp"

#include <algorithm>

#include "quorvel/core/in_place.hpp"
#include "quorvel/core/json_members.hpp"
#include "quorvel/core/text_set.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/library/key_text.hpp"
#include "quorvel/library/report.hpp"
#include "quorvel/library/search.hpp"

namespace quorvel::library {

namespace fs = std::filesystem;
namespace json = core::json;

namespace {

std::string_view kind_tail(std::string_view kind) {
  const std::size_t dot = kind.rfind('.');
  return dot == std::string_view::npos ? kind : kind.substr(dot + 1);
}

// The number keeps ids apart, not the kind: "viz.metric" with 3 gives "w_metric_3".
std::string widget_id(std::string_view kind, std::size_t number) {
  std::string id = "w_";
  id.append(kind_tail(kind)).push_back('_');
  id.append(std::to_string(number));
  return id;
}

// `first` must give a position at or after the one it is asked from, since the search goes on one
// past it. The result is in library order, not by score.
template <class First>
std::vector<ScoredEntry> drain_scored(std::size_t start, First first) {
  std::vector<ScoredEntry> out;
  std::size_t at = start;
  while (auto pair = first(at)) {
    out.push_back(*pair);
    at = pair->second + 1;
  }
  return out;
}

}  // namespace

// The listing is the caller's cursor and is moved past the returned entry, so the next call goes
// on from there. A file named just ".json" has no extension for std::filesystem and is passed
// over.
std::optional<fs::path> next_library_json_path(fs::directory_iterator& listing) {
  std::error_code ec;
  for (; listing != fs::directory_iterator(); listing.increment(ec)) {
    if (ec) return std::nullopt;
    const std::string ext = listing->path().extension().string();
    if (ext.size() == 5 && core::unicode::to_lower(ext) == ".json") {
      fs::path path = listing->path();
      listing.increment(ec);
      // The path in hand is still good when moving on fails, so it is returned, and the listing is
      // put at its end to make the next call give none.
      if (ec) listing = fs::directory_iterator();
      return path;
    }
  }
  return std::nullopt;
}

std::vector<fs::path> json_files_in_folder(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator listing(folder, ec);
  if (ec) return out;
  while (auto path = next_library_json_path(listing)) out.push_back(std::move(*path));
  return out;
}

std::vector<std::string> library_file_names_in_folder(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  fs::directory_iterator listing(folder, ec);
  if (ec) return out;
  while (auto name = next_plain_library_file_name(folder, listing)) out.push_back(std::move(*name));
  return out;
}

std::vector<GlyphEntry> collect_glyph_entries(const json::Value& glyphs) {
  std::vector<GlyphEntry> out;
  for (const json::Value& value : core::json_array_elements(glyphs))
    if (auto entry = read_glyph_entry(value)) out.push_back(std::move(*entry));
  return out;
}

std::vector<ScoredEntry> scored_parts(const PartsLibrary& library, std::size_t start, std::string_view lowered_query,
                                      std::span<const std::string> stems, std::span<const float> weights) {
  return drain_scored(start,
                      [&](std::size_t at) { return first_scored_part(library, at, lowered_query, stems, weights); });
}

std::vector<ScoredEntry> scored_templates(const PartsLibrary& library, std::size_t start,
                                          std::string_view lowered_query, std::span<const std::string> stems,
                                          std::span<const float> weights) {
  return drain_scored(
      start, [&](std::size_t at) { return first_scored_template(library, at, lowered_query, stems, weights); });
}

std::vector<core::WidgetNode> collect_dotted_parts(const PartsLibrary& library, std::span<const ChosenPart> entries,
                                                   const PageWidgetSettings& settings) {
  return collect_page_part_widgets(library, entries, settings, 0);
}

// `made_before` keeps ids distinct when a tool's widgets are made in several calls: with 4 made, a
// first "viz.metric" becomes "w_metric_5".
std::vector<core::WidgetNode> collect_page_part_widgets(const PartsLibrary& library,
                                                        std::span<const ChosenPart> entries,
                                                        const PageWidgetSettings& settings, std::size_t made_before) {
  std::vector<core::WidgetNode> out;
  out.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i)
    out.push_back(widget_for_part(library, entries[i], widget_id(entries[i].kind, made_before + i + 1),
                                  settings.activities, settings.banner_title, settings.banner_subtitle));
  return out;
}

// The test writes to `seen` as it goes, so it relies on being asked once per choice, front to
// back. A kind already in `seen` on entry loses its first choice too.
void keep_first_grid_and_banner(std::vector<ChosenPart>& choices, std::vector<std::string>& seen) {
  core::remove_in_order(choices, [&](const ChosenPart& c) {
    if (c.kind != "data.grid" && c.kind != "text.banner") return false;
    if (std::find(seen.begin(), seen.end(), c.kind) != seen.end()) return true;
    seen.push_back(c.kind);
    return false;
  });
}

void dedupe_metric_choices(std::vector<ChosenPart>& choices, std::vector<std::string>& seen) {
  core::remove_in_order(choices, [&](const ChosenPart& c) {
    if (c.kind != "viz.metric") return false;
    // The title plays no part: "none" and "total" of "amount" both give "total of amount", and the
    // earlier choice stays.
    std::string key = (c.shows == "none" ? std::string("total") : c.shows) + " of " + c.of;
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) return true;
    seen.push_back(std::move(key));
    return false;
  });
}

// The caller has to clear `page_has_grid` for each page, while `any_grid` is only ever raised
// here, so it tells whether some page kept a table.
void trim_page_banners_and_grids(std::vector<ChosenPart>& choices, bool& page_has_grid, bool& any_grid) {
  core::remove_in_order(choices, [&](const ChosenPart& c) {
    if (c.kind == "text.banner") return true;
    if (c.kind != "data.grid") return false;
    if (page_has_grid) return true;
    page_has_grid = true;
    any_grid = true;
    return false;
  });
}

// An empty "of" passes, as do entries that are not texts, such as the null written for an input
// not given; "none" and "today" pass without being columns.
bool of_columns_all_known(std::span<const std::string> names, const json::Value& object) {
  const json::Value& of = core::json_member(object, "of");
  if (!of.is_array()) return false;
  const core::TextSet known(names);
  return std::all_of(of.begin(), of.end(), [&](const json::Value& v) {
    if (!v.is_string()) return true;
    const std::string& text = v.get_ref<const std::string&>();
    return text == "none" || text == "today" || known.contains(text);
  });
}

std::vector<std::string> texts_in_none_of_four_lists(std::span<const std::string> texts,
                                                     std::span<const std::string> first,
                                                     std::span<const std::string> second,
                                                     std::span<const std::string> third,
                                                     std::span<const std::string> fourth) {
  std::vector<std::string> out;
  for (const std::string& text : texts)
    if (in_none_of_four_lists(first, second, third, fourth, text)) out.push_back(text);
  return out;
}

}  // namespace quorvel::library
