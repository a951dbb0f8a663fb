/*
 * Copies titles, template pages, pieces, lists and columns into new values and leaves the inputs
 * as they were. The functions that return a vector give one entry for each input, in the same
 * order. The next_ functions instead give one match per call: the caller starts `pos` at 0, passes
 * it back each time and stops when nothing is returned. Column names are turned into keys with
 * snake_key, and a column without a usable key is skipped.
 */
#include "quorvel/builder/words/prepared_inputs.hpp"

#include <array>

#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/library/key_text.hpp"
#include "word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;
namespace unicode = core::unicode;

namespace {

std::string page_id(std::size_t n) {
  return "page_" + std::to_string(n);
}

library::Piece with_clean_title(const library::Piece& piece, std::string of) {
  library::Piece out = piece;
  out.title = library::clean_first_line(piece.title);
  out.of = std::move(of);
  return out;
}

}  // namespace

// Ids count from one after `start`: with `start` 2, two titles get page_3 and page_4. Passing the
// number of pages already numbered this way keeps the ids from clashing.
std::vector<core::ToolPage> pages_from_titles(std::span<const std::string> titles, std::size_t start) {
  std::vector<core::ToolPage> pages;
  pages.reserve(titles.size());
  for (std::size_t i = 0; i < titles.size(); ++i) pages.push_back({page_id(start + i + 1), titles[i], "tab"});
  return pages;
}

std::vector<core::ToolPage> pages_from_template_pages(std::span<const library::TemplatePage> pages, std::size_t start) {
  std::vector<core::ToolPage> out;
  out.reserve(pages.size());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    // Only "popup" and "panel" are kept; other values, an empty one included, become "tab".
    const std::string& show_as = pages[i].show_as;
    out.push_back({page_id(start + i + 1), library::clean_first_line(pages[i].title),
                   show_as == "popup" || show_as == "panel" ? show_as : std::string("tab")});
  }
  return out;
}

// A piece keeps its `of` only when that key names a column holding neither text nor dates.
// Otherwise `of` is emptied, but the piece itself stays in the result.
std::vector<library::Piece> pieces_fitted_to_columns(std::span<const library::Piece> pieces,
                                                     std::span<const ColumnSpec> columns) {
  std::vector<library::Piece> out;
  out.reserve(pieces.size());
  for (const library::Piece& piece : pieces) {
    std::string of = library::snake_key(piece.of);
    bool kept = false;
    for (const ColumnSpec& column : columns)
      kept = kept || (column.name == of && column.holds != "text" && column.holds != "date");
    // `of` may be moved only now, since the loop above compares it with every column.
    out.push_back(with_clean_title(piece, kept ? std::move(of) : std::string()));
  }
  return out;
}

std::vector<library::Piece> pieces_with_clean_titles(std::span<const library::Piece> pieces) {
  std::vector<library::Piece> out;
  out.reserve(pieces.size());
  for (const library::Piece& piece : pieces) out.push_back(with_clean_title(piece, std::string()));
  return out;
}

std::vector<CandidateList> list_specs_with_title(std::span<const BuilderList> lists) {
  std::vector<CandidateList> out;
  out.reserve(lists.size());
  for (const BuilderList& list : lists) {
    CandidateList candidate{list.key, list.columns, list.spec};
    // The title is added to the candidate's own copy of the spec. A spec that is not an object
    // cannot take a named member and is passed on without it.
    if (candidate.spec.is_object()) candidate.spec["__title"] = list.title;
    out.push_back(std::move(candidate));
  }
  return out;
}

std::optional<std::string> next_figure_title_lowered(std::span<const core::WidgetNode> parts, std::size_t& pos) {
  static constexpr std::array<std::string_view, 5> kFigureKinds{"viz.gauge", "viz.progress", "viz.metric", "viz.bullet",
                                                                "data.pivot"};
  while (pos < parts.size()) {
    // The position moves before the checks, so a skipped part is not seen again and the next call
    // starts after the part returned here.
    const core::WidgetNode& part = parts[pos++];
    if (!kit::equals_any(part.widget_type, kFigureKinds)) continue;
    const std::string_view title = unicode::trim(part.title);
    if (title.empty()) continue;
    std::size_t rest = 0;
    unicode::decode_at(title, rest);
    // `rest` is the byte length of the first character, so a letter of several bytes is lowered
    // whole. The remainder keeps its case: "Total Spent" becomes "total Spent".
    return unicode::to_lower(title.substr(0, rest)) + std::string(title.substr(rest));
  }
  return std::nullopt;
}

// Gives only columns that hold money or numbers, with the kind beside the key. Columns that are
// not an array give nothing.
std::optional<ColumnSpec> next_figure_column(const json::Value& columns, std::size_t& pos) {
  if (!columns.is_array()) return std::nullopt;
  while (pos < columns.size()) {
    const json::Value& column = columns[pos++];
    const json::Value& holds = json_member(column, "holds");
    if (!holds.is_string()) continue;
    const std::string& kind = holds.get_ref<const std::string&>();
    if (kind != "money" && kind != "number") continue;
    std::string key = library::snake_key(kit::text_of(column, "name"));
    if (!key.empty()) return ColumnSpec{std::move(key), kind};
  }
  return std::nullopt;
}

// Walks like next_figure_column but returns the key alone. The two need separate positions when
// used on the same columns, because each skips what the other looks for.
std::optional<std::string> next_date_column_spec(const json::Value& columns, std::size_t& pos) {
  if (!columns.is_array()) return std::nullopt;
  while (pos < columns.size()) {
    const json::Value& column = columns[pos++];
    if (!kit::is_text(column, "holds", "date")) continue;
    std::string key = library::snake_key(kit::text_of(column, "name"));
    if (!key.empty()) return key;
  }
  return std::nullopt;
}

// The note comes first in the pair and the id second. A box without a note still gets a pair, with
// empty text.
std::vector<std::pair<std::string, std::string>> box_notes_with_ids(std::span<const core::WidgetNode> boxes) {
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(boxes.size());
  for (const core::WidgetNode& box : boxes) out.emplace_back(box.note.value_or(std::string()), box.id);
  return out;
}

// The text is copied, so the result may outlive whatever the views point into.
std::vector<std::pair<std::string, std::string>> owned_text_pairs(
    std::span<const std::pair<std::string_view, std::string_view>> pairs) {
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(pairs.size());
  for (const auto& [a, b] : pairs) out.emplace_back(std::string(a), std::string(b));
  return out;
}

}  // namespace quorvel::builder
