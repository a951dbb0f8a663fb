#pragma once
// Collectors over the records of the parts library and of a ready-made tool:
// (id, label) options for the decision adapter, part ids by level, pages
// picked by position, the files of the user's library folder, glyph
// entries, and the scoring collectors of the library searches (each pairs
// every entry with its score and keeps those above 0, for the caller to
// sort). Entries keep their order; positions count from the caller's start.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/builder/collections/orderings.hpp"
#include "quorvel/builder/words/builder_list.hpp"
#include "quorvel/builder/words/option_pickers.hpp"
#include "quorvel/builder/words/service_entry.hpp"
#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/library/collectors.hpp"
#include "quorvel/library/glyph_list.hpp"
#include "quorvel/library/parts_library.hpp"
#include "quorvel/library/records.hpp"
#include "quorvel/library/widgets.hpp"

namespace quorvel::builder {

// The collectors over the library's own records (quorvel/library/collectors.hpp).
using library::collect_dotted_parts;
using library::collect_glyph_entries;
using library::collect_page_part_widgets;
using library::json_files_in_folder;
using library::library_file_names_in_folder;
using library::next_library_json_path;
using library::PageWidgetSettings;
using library::scored_parts;
using library::scored_templates;

using Positions = std::span<const std::size_t>;
using TextPair = std::pair<std::string, std::string>;

// ---- parts, options and pages -----------------------------------------------------
// (id, "<name>: <about>") of each part.
std::vector<TextPair> option_pairs_id_and_label(std::span<const library::Part* const> parts);
// Every pair, last first.
std::vector<TextPair> reversed_text_pairs(std::span<const TextPair> pairs);
// The ids of the parts whose level is exactly "visual" or "control".
std::vector<std::string> control_and_visual_part_ids(std::span<const library::Part> parts);
// Each option's prop with every leading "@" taken off.
std::vector<std::string_view> option_props_without_at(std::span<const library::PartOption> options);
// The ready-made tool's page at each position, in the positions' order;
// positions past the pages skipped.
std::vector<const library::TemplatePage*> template_pages_at(const library::Part& tool, Positions positions);
std::vector<std::string> template_page_titles_at(const library::Part& tool, Positions positions);
// The positions whose page shares a distinctive word with the text.
std::vector<std::size_t> filter_sharing_distinctive_word(Positions positions,
                                                         std::span<const library::TemplatePage> pages,
                                                         std::string_view text);
// The offered text at each position (positions past the texts skipped).
std::vector<std::string> offered_texts_at(Positions positions, std::span<const std::string> offered);
std::vector<TextPair> page_ids_and_titles(std::span<const core::ToolPage> pages);
std::vector<library::Piece> collect_fitted_pieces(std::span<const library::Piece> pieces,
                                                  std::span<const ColumnSpec> columns);
// The name of each service, then "none".
std::vector<std::string_view> source_names_and_none(std::span<const ServiceEntry> services);
// The present entries.
template <class T>
std::vector<const T*> present_entry_refs(std::span<const std::optional<T>> entries) {
  std::vector<const T*> out;
  for (const auto& entry : entries)
    if (entry) out.push_back(&*entry);
  return out;
}

// ---- the user's library folder -----------------------------------------------------
// The names is_unlisted_json_file accepts.
std::vector<std::string_view> filter_unlisted_json_files(std::span<const std::string> names,
                                                         std::span<const library::LibraryFileReport> reports);
// The texts equal to no entry of `listed`.
std::vector<std::string_view> texts_not_in_list(std::span<const std::string> texts,
                                                std::span<const std::string> listed);

// ---- glyphs, parts and searches ---------------------------------------------------------
// The positions (from `start`) of the parts whose "core" flag is set.
std::vector<std::size_t> core_part_positions(std::span<const library::Part> parts, std::size_t start);
// The first `limit` parts whose "core" flag is not set.
std::vector<const library::Part*> non_core_parts(std::span<const library::Part* const> parts, std::size_t limit);
// (score, position) of each glyph from `start` on whose score for the query
// words is above 0.
std::vector<ScoredEntry> scored_glyphs(std::span<const library::GlyphEntry> glyphs, std::size_t start,
                                       std::span<const std::string> words, std::span<const float> weights);
// (count of its "ask" phrases the request text names, option) of each option
// that applies to the part, also with count 0.
std::vector<ScoredOption> scored_options(const core::WidgetNode& part, std::span<const library::PartOption> options,
                                         std::string_view request);
// One weight a stem: ln(N / (d + 1) + 1) in single precision, N the index's
// entries (at least 1), d the stem's count in it.
std::vector<float> scores_for_texts(std::span<const std::string> stems, const library::PartsLibrary& index);
// One weight a stem: ln(G / (n + 1) + 1), G the glyphs, n those whose words
// hold the stem.
std::vector<float> glyph_word_weights(std::span<const std::string> stems, std::span<const library::GlyphEntry> glyphs);
// An option (name, first 8 words joined with ", ") for each of the first
// `count` scored glyphs.
std::vector<library::GlyphOption> collect_joined_options(std::span<const library::GlyphEntry> glyphs,
                                                         std::span<const ScoredEntry> ranked, std::size_t count);

// ---- widgets for the parts chosen for a page -------------------------------------------
// Keeps, in order, the proposed parts new_parts_not_duplicated accepts.
void filter_new_parts_not_duplicated(std::vector<ProposedPart>& proposals, std::span<const core::WidgetNode> parts,
                                     bool activities);

}  // namespace quorvel::builder
