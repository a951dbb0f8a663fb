/*
 * Gathers short lists for other code from library parts, template pages, tool pages, glyphs,
 * services and plain texts. Results follow the order of their input, apart from the one that
 * reverses its pairs, and positions beyond the end of a list are skipped instead of failing.
 * Several results hold views or pointers into the arguments, so those arguments must outlive the
 * result and stay unchanged while it is in use. For glyphs, the word weights feed the scoring, and
 * the scored entries are then turned into joined options.
 */
#include "quorvel/builder/collections/library_collectors.hpp"

#include <algorithm>
#include <cmath>

#include "quorvel/builder/words/distinctive_words.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/prepared_inputs.hpp"
#include "quorvel/builder/words/setting_mentions.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/builder/collections/glyphs.hpp"
#include "quorvel/library/report.hpp"
#include "quorvel/library/search.hpp"
#include "collections/text_set.hpp"

namespace quorvel::builder {

namespace fs = std::filesystem;

// Every pointer must be non-null, since each is followed without a test. A part with id "p1", name
// "Table" and about "Rows of data" gives the pair "p1" and "Table: Rows of data".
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

// Gives exactly one view per option, so index i of the result still belongs to options[i]. All
// leading at signs go: "@@size" becomes "size", and a prop of "@" alone becomes an empty view that
// is still listed.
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

// The pointers lead into tool.pages, so they hold only while that list is neither changed nor
// destroyed. A repeated position gives the same page twice, and a skipped one makes the result
// shorter than positions.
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

// Returns positions, not pages, so the caller can go on indexing the same list. The range test has
// to stay in front of the word test, because the latter reads pages[at].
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

// The closing "none" means the result is never empty, even without services. It is a literal and
// lives for the whole program, while the other views depend on the entries.
std::vector<std::string_view> source_names_and_none(std::span<const ServiceEntry> services) {
  std::vector<std::string_view> out;
  out.reserve(services.size() + 1);
  for (const ServiceEntry& service : services) out.push_back(service.name);
  out.push_back("none");
  return out;
}

std::vector<std::string_view> filter_unlisted_json_files(std::span<const std::string> names,
                                                         std::span<const library::LibraryFileReport> reports) {
  std::vector<std::string_view> out;
  for (const std::string& name : names)
    if (library::is_unlisted_json_file(name, reports)) out.push_back(name);
  return out;
}

// The set is built once, so each text costs one lookup instead of a walk through listed. Repeated
// texts are all kept, and the views point into texts, not into listed.
std::vector<std::string_view> texts_not_in_list(std::span<const std::string> texts,
                                                std::span<const std::string> listed) {
  const detail::TextSet set(listed);
  std::vector<std::string_view> out;
  for (const std::string& text : texts)
    if (!set.contains(text)) out.push_back(text);
  return out;
}

// Takes parts as a slice of a longer list that begins at start, and reports positions in that
// longer list. With start 10 and core parts at 0 and 2 of the slice, the result is 10 and 12.
std::vector<std::size_t> core_part_positions(std::span<const library::Part> parts, std::size_t start) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < parts.size(); ++i)
    if (parts[i].core) out.push_back(start + i);
  return out;
}

// Core parts do not count towards the limit. The limit is tested before each part is looked at, so
// a limit of 0 gives an empty list.
std::vector<const library::Part*> non_core_parts(std::span<const library::Part* const> parts, std::size_t limit) {
  std::vector<const library::Part*> out;
  for (const library::Part* part : parts) {
    if (out.size() >= limit) break;
    if (!part->core) out.push_back(part);
  }
  return out;
}

std::vector<ScoredEntry> scored_glyphs(std::span<const library::GlyphEntry> glyphs, std::size_t start,
                                       std::span<const std::string> words, std::span<const float> weights) {
  std::vector<ScoredEntry> out;
  std::size_t position = start;
  while (auto pair = next_scored_glyph(glyphs, position, words, weights)) out.push_back(*pair);
  return out;
}

// The score is the number of the option's ask phrases found in the request, each phrase counting
// once however often it occurs. Options scoring 0 stay in the list, so dropping or ranking them is
// left to the caller.
std::vector<ScoredOption> scored_options(const core::WidgetNode& part, std::span<const library::PartOption> options,
                                         std::string_view request) {
  // Normalised once, ahead of the loop, because every phrase of every option is looked up in this
  // same text.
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

// Rare stems weigh more than common ones. Among 100 glyphs, a stem held by 4 weighs ln(100 / 5 +
// 1), about 3.04, while one held by 99 weighs ln(2), about 0.69. The weights stand in the order of
// stems, one for each.
std::vector<float> glyph_word_weights(std::span<const std::string> stems, std::span<const library::GlyphEntry> glyphs) {
  const float count = static_cast<float>(glyphs.size());
  std::vector<float> weights;
  weights.reserve(stems.size());
  for (const std::string& stem : stems) {
    std::size_t holding = 0;
    for (const library::GlyphEntry& glyph : glyphs)
      if (std::find(glyph.word_stems.begin(), glyph.word_stems.end(), stem) != glyph.word_stems.end()) ++holding;
    // The inner 1 avoids dividing by zero for a stem no glyph holds. The outer 1 keeps the
    // logarithm from going below zero, and with no glyphs at all every weight is ln(1), which is
    // 0.
    weights.push_back(std::log(count / (static_cast<float>(holding) + 1.0F) + 1.0F));
  }
  return weights;
}

std::vector<library::GlyphOption> collect_joined_options(std::span<const library::GlyphEntry> glyphs,
                                                         std::span<const ScoredEntry> ranked, std::size_t count) {
  std::vector<library::RankedGlyph> positions;
  positions.reserve(ranked.size());
  // The two types order their fields differently: the scored entry has the score first, the ranked
  // glyph the position first.
  for (const auto& [score, position] : ranked) positions.push_back({position, score});
  return library::options_joined(glyphs, positions, count);
}

// The test answers true for a proposal worth keeping, hence the negation. Proposals are compared
// with parts only, not with one another.
void filter_new_parts_not_duplicated(std::vector<ProposedPart>& proposals, std::span<const core::WidgetNode> parts,
                                     bool activities) {
  std::erase_if(proposals,
                [&](const ProposedPart& proposal) { return !new_parts_not_duplicated(proposal, parts, activities); });
}

}  // namespace quorvel::builder
