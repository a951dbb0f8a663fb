#include "quorvel/builder/collections/library_collectors.hpp"

#include <algorithm>
#include <cmath>

#include "quorvel/builder/words/distinctive_words.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/prepared_inputs.hpp"
#include "quorvel/builder/words/setting_mentions.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/engine/glyphs.hpp"
#include "quorvel/library/report.hpp"
#include "quorvel/library/search.hpp"
#include "collections/text_set.hpp"

namespace quorvel::builder {

namespace fs = std::filesystem;

namespace {

std::string_view kind_tail(std::string_view kind) {
  const std::size_t dot = kind.rfind('.');
  return dot == std::string_view::npos ? kind : kind.substr(dot + 1);
}

std::string widget_id(std::string_view kind, std::size_t number) {
  std::string id = "w_";
  id.append(kind_tail(kind)).push_back('_');
  id.append(std::to_string(number));
  return id;
}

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

std::vector<TextPair> option_pairs_id_and_label(std::span<const library::Part* const> parts) {
  std::vector<TextPair> out;
  out.reserve(parts.size());
  for (const library::Part* part : parts) out.emplace_back(part->id, part->name + ": " + part->about);
  return out;
}

std::vector<TextPair> reversed_text_pairs(std::span<const TextPair> pairs) {
  return std::vector<TextPair>(pairs.rbegin(), pairs.rend());
}

std::vector<std::string> control_and_visual_part_ids(std::span<const library::Part> parts) {
  std::vector<std::string> out;
  for (const library::Part& part : parts)
    if (part.level == "visual" || part.level == "control") out.push_back(part.id);
  return out;
}

std::vector<std::string_view> option_props_without_at(std::span<const library::PartOption> options) {
  std::vector<std::string_view> out;
  out.reserve(options.size());
  for (const library::PartOption& option : options) {
    std::string_view prop = option.prop;
    while (prop.starts_with('@')) prop.remove_prefix(1);
    out.push_back(prop);
  }
  return out;
}

std::vector<const library::TemplatePage*> template_pages_at(const library::Part& tool, Positions positions) {
  std::vector<const library::TemplatePage*> out;
  for (std::size_t at : positions)
    if (at < tool.pages.size()) out.push_back(&tool.pages[at]);
  return out;
}

std::vector<std::string> template_page_titles_at(const library::Part& tool, Positions positions) {
  std::vector<std::string> out;
  for (const library::TemplatePage* page : template_pages_at(tool, positions)) out.push_back(page->title);
  return out;
}

std::vector<std::size_t> filter_sharing_distinctive_word(Positions positions,
                                                         std::span<const library::TemplatePage> pages,
                                                         std::string_view text) {
  std::vector<std::size_t> out;
  for (std::size_t at : positions)
    if (at < pages.size() && shares_distinctive_word(text, pages[at])) out.push_back(at);
  return out;
}

std::vector<std::string> offered_texts_at(Positions positions, std::span<const std::string> offered) {
  std::vector<std::string> out;
  for (std::size_t at : positions)
    if (at < offered.size()) out.push_back(offered[at]);
  return out;
}

std::vector<TextPair> page_ids_and_titles(std::span<const core::ToolPage> pages) {
  std::vector<TextPair> out;
  out.reserve(pages.size());
  for (const core::ToolPage& page : pages) out.emplace_back(page.id, page.title);
  return out;
}

std::vector<library::Piece> collect_fitted_pieces(std::span<const library::Piece> pieces,
                                                  std::span<const ColumnSpec> columns) {
  return pieces_fitted_to_columns(pieces, columns);
}

std::vector<std::string_view> source_names_and_none(std::span<const ServiceEntry> services) {
  std::vector<std::string_view> out;
  out.reserve(services.size() + 1);
  for (const ServiceEntry& service : services) out.push_back(service.name);
  out.push_back("none");
  return out;
}

std::optional<fs::path> next_library_json_path(fs::directory_iterator& listing) {
  std::error_code ec;
  for (; listing != fs::directory_iterator(); listing.increment(ec)) {
    if (ec) return std::nullopt;
    const std::string ext = listing->path().extension().string();
    if (ext.size() == 5 && core::unicode::to_lower(ext) == ".json") {
      fs::path path = listing->path();
      listing.increment(ec);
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
  while (auto name = library::next_plain_library_file_name(folder, listing)) out.push_back(std::move(*name));
  return out;
}

std::vector<std::string_view> filter_unlisted_json_files(std::span<const std::string> names,
                                                         std::span<const library::LibraryFileReport> reports) {
  std::vector<std::string_view> out;
  for (const std::string& name : names)
    if (library::is_unlisted_json_file(name, reports)) out.push_back(name);
  return out;
}

std::vector<std::string_view> texts_not_in_list(std::span<const std::string> texts,
                                                std::span<const std::string> listed) {
  const detail::TextSet set(listed);
  std::vector<std::string_view> out;
  for (const std::string& text : texts)
    if (!set.contains(text)) out.push_back(text);
  return out;
}

std::vector<library::GlyphEntry> collect_glyph_entries(const core::json::Value& glyphs) {
  std::vector<library::GlyphEntry> out;
  for (const core::json::Value& value : json_array_elements(glyphs))
    if (auto entry = library::read_glyph_entry(value)) out.push_back(std::move(*entry));
  return out;
}

std::vector<std::size_t> core_part_positions(std::span<const library::Part> parts, std::size_t start) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < parts.size(); ++i)
    if (parts[i].core) out.push_back(start + i);
  return out;
}

std::vector<const library::Part*> non_core_parts(std::span<const library::Part* const> parts, std::size_t limit) {
  std::vector<const library::Part*> out;
  for (const library::Part* part : parts) {
    if (out.size() >= limit) break;
    if (!part->core) out.push_back(part);
  }
  return out;
}

std::vector<ScoredEntry> scored_parts(const library::PartsLibrary& library, std::size_t start,
                                      std::string_view lowered_query, std::span<const std::string> stems,
                                      std::span<const float> weights) {
  return drain_scored(
      start, [&](std::size_t at) { return library::first_scored_part(library, at, lowered_query, stems, weights); });
}

std::vector<ScoredEntry> scored_templates(const library::PartsLibrary& library, std::size_t start,
                                          std::string_view lowered_query, std::span<const std::string> stems,
                                          std::span<const float> weights) {
  return drain_scored(start, [&](std::size_t at) {
    return library::first_scored_template(library, at, lowered_query, stems, weights);
  });
}

std::vector<ScoredEntry> scored_glyphs(std::span<const library::GlyphEntry> glyphs, std::size_t start,
                                       std::span<const std::string> words, std::span<const float> weights) {
  std::vector<ScoredEntry> out;
  std::size_t position = start;
  while (auto pair = engine::next_scored_glyph(glyphs, position, words, weights)) out.push_back(*pair);
  return out;
}

std::vector<ScoredOption> scored_options(const core::WidgetNode& part, std::span<const library::PartOption> options,
                                         std::string_view request) {
  const std::string text = normalised_words(request);
  std::vector<ScoredOption> out;
  std::size_t pos = 0;
  while (const library::PartOption* option = next_applicable_option(options, pos, part.props, part)) {
    std::size_t count = 0;
    for (const std::string& phrase : option->ask)
      if (text_mentions_phrase(text, phrase)) ++count;
    out.emplace_back(count, *option);
  }
  return out;
}

std::vector<float> scores_for_texts(std::span<const std::string> stems, const library::PartsLibrary& index) {
  return library::query_weights(index, stems);
}

std::vector<float> glyph_word_weights(std::span<const std::string> stems, std::span<const library::GlyphEntry> glyphs) {
  const float count = static_cast<float>(glyphs.size());
  std::vector<float> weights;
  weights.reserve(stems.size());
  for (const std::string& stem : stems) {
    std::size_t holding = 0;
    for (const library::GlyphEntry& glyph : glyphs)
      if (std::find(glyph.word_stems.begin(), glyph.word_stems.end(), stem) != glyph.word_stems.end()) ++holding;
    weights.push_back(std::log(count / (static_cast<float>(holding) + 1.0F) + 1.0F));
  }
  return weights;
}

std::vector<library::GlyphOption> collect_joined_options(std::span<const library::GlyphEntry> glyphs,
                                                         std::span<const ScoredEntry> ranked, std::size_t count) {
  std::vector<library::RankedGlyph> positions;
  positions.reserve(ranked.size());
  for (const auto& [score, position] : ranked) positions.push_back({position, score});
  return library::options_joined(glyphs, positions, count);
}

std::vector<core::WidgetNode> collect_dotted_parts(const library::PartsLibrary& library,
                                                   std::span<const library::ChosenPart> entries,
                                                   const PageWidgetSettings& settings) {
  return collect_page_part_widgets(library, entries, settings, 0);
}

std::vector<core::WidgetNode> collect_page_part_widgets(const library::PartsLibrary& library,
                                                        std::span<const library::ChosenPart> entries,
                                                        const PageWidgetSettings& settings, std::size_t made_before) {
  std::vector<core::WidgetNode> out;
  out.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i)
    out.push_back(library::widget_for_part(library, entries[i], widget_id(entries[i].kind, made_before + i + 1),
                                           settings.activities, settings.banner_title, settings.banner_subtitle));
  return out;
}

void filter_new_parts_not_duplicated(std::vector<ProposedPart>& proposals, std::span<const core::WidgetNode> parts,
                                     bool activities) {
  std::erase_if(proposals,
                [&](const ProposedPart& proposal) { return !new_parts_not_duplicated(proposal, parts, activities); });
}

}  // namespace quorvel::builder
