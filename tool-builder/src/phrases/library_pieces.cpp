/*
 * Splits a library part into its pieces, and trims a group of pieces by a list of JSON entries
 * that may drop or rename them.
 */
#include "quorvel/builder/phrases/library_pieces.hpp"

#include "quorvel/library/key_text.hpp"
#include "quorvel/library/library.hpp"

namespace quorvel::builder {

std::vector<library::Piece> pieces_of_library_part(std::string_view kind, const library::Piece& chosen) {
  const library::Part* part = library::find_part(kind);
  // A kind the library does not know, a visual or a control stands as one piece, without the span
  // it was chosen with.
  if (!part || part->level == "visual" || part->level == "control") {
    library::Piece alone = chosen;
    alone.span.reset();
    return {alone};
  }
  std::vector<library::Piece> pieces;
  pieces.reserve(part->parts.size());
  for (const library::Piece& piece : part->parts)
    pieces.push_back(library::Piece{piece.kind, library::clean_first_line(piece.title), piece.shows, piece.span, ""});
  return pieces;
}

std::optional<std::vector<library::Piece>> parse_fitted_group(std::span<const library::Piece> pieces,
                                                              std::span<const core::json::Value> entries) {
  // Entries are matched to pieces by position, so a different count would pair them wrongly and
  // the whole list is refused.
  if (entries.size() != pieces.size()) return std::nullopt;
  std::vector<library::Piece> kept;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const core::json::Value& entry = entries[i];
    if (entry.is_object()) {
      const auto keep = entry.find("keep");
      // Nothing but a plain false drops a piece; a missing "keep", one of another type or an entry
      // that is no object keeps it. A title that is blank after cleaning leaves the old one.
      if (keep != entry.end() && keep->is_boolean() && !keep->get<bool>()) continue;
    }
    library::Piece piece = pieces[i];
    if (entry.is_object())
      if (const auto title = entry.find("title"); title != entry.end() && title->is_string())
        if (std::string cleaned = library::clean_first_line(title->get_ref<const std::string&>()); !cleaned.empty())
          piece.title = std::move(cleaned);
    kept.push_back(std::move(piece));
  }
  // A group with all pieces dropped counts as no answer, so a returned group is never empty.
  if (kept.empty()) return std::nullopt;
  return kept;
}

}  // namespace quorvel::builder
