// Placing a chosen library part: a single part as it is, a ready-made
// group's pieces fitted to the tool.

#include "quorvel/builder/changes/library_placement.hpp"

#include "quorvel/builder/phrases/library_pieces.hpp"

namespace quorvel::builder {

// Gets the pieces of the library part and returns them as they are when there is exactly one and
// its kind is the chosen kind. An empty list, several pieces, or one piece of another kind goes on
// to fit_ready_made_group. The views and the span are not copied here, so what they point at must
// live until the awaited result is in.
boost::asio::awaitable<std::vector<library::Piece>> place_library_part(library::Piece chosen, ModelAccess& engine,
                                                                       std::string_view about,
                                                                       std::span<const ColumnSpec> columns,
                                                                       std::string_view words,
                                                                       std::string_view library_id) {
  std::vector<library::Piece> pieces = pieces_of_library_part(library_id, chosen);
  // The count alone is not enough: a group may come down to one piece, and the kind tells it from
  // the chosen part itself.
  if (pieces.size() == 1 && pieces.front().kind == chosen.kind) co_return pieces;
  auto fit_task = fit_ready_made_group(std::move(pieces), engine, about, columns, words, library_id);
  co_return co_await std::move(fit_task);
}

boost::asio::awaitable<std::vector<library::Piece>> fit_ready_made_group(std::vector<library::Piece> pieces,
                                                                         ModelAccess&, std::string_view,
                                                                         std::span<const ColumnSpec>, std::string_view,
                                                                         std::string_view) {
  co_return pieces;
}

}  // namespace quorvel::builder
