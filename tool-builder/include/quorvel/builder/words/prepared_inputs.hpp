#pragma once
// What the builder reshapes before its larger steps run: pages of a new tool
// from names or a template's pages, a ready-made group's pieces fitted to the
// tool's columns, the lists with their titles for title matching, figure and
// date columns of a JSON column list, figure titles and the needs of drawn
// boxes. Each keeps the order of its input; the "next_" readers give the next
// item from the cursor on.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/builder/words/builder_list.hpp"
#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/library/records.hpp"

namespace quorvel::builder {

// "page_<start + i + 1>" for each title, shown as a tab.
std::vector<core::ToolPage> pages_from_titles(std::span<const std::string> titles, std::size_t start);
// The template pages with clean titles, "popup" and "panel" kept, else "tab".
std::vector<core::ToolPage> pages_from_template_pages(std::span<const library::TemplatePage> pages, std::size_t start);
// Clean titles; "of" kept only for a column of that key whose kind is
// neither "text" nor "date".
std::vector<library::Piece> pieces_fitted_to_columns(std::span<const library::Piece> pieces,
                                                     std::span<const ColumnSpec> columns);
std::vector<library::Piece> pieces_with_clean_titles(std::span<const library::Piece> pieces);
// Each list with a copy of its spec holding the title under "__title".
std::vector<CandidateList> list_specs_with_title(std::span<const BuilderList> lists);
// The next figure part's title (gauge, progress, big number, bullet, pivot),
// trimmed, first character lower-cased; blank titles passed over.
std::optional<std::string> next_figure_title_lowered(std::span<const core::WidgetNode> parts, std::size_t& pos);
// The next JSON column holding "money" or "number": {snake key, holds}.
std::optional<ColumnSpec> next_figure_column(const core::json::Value& columns, std::size_t& pos);
// The snake key of the next JSON column holding "date".
std::optional<std::string> next_date_column_spec(const core::json::Value& columns, std::size_t& pos);
// (note or empty, id) per drawn box.
std::vector<std::pair<std::string, std::string>> box_notes_with_ids(std::span<const core::WidgetNode> boxes);
std::vector<std::pair<std::string, std::string>> owned_text_pairs(
    std::span<const std::pair<std::string_view, std::string_view>> pairs);

}  // namespace quorvel::builder
