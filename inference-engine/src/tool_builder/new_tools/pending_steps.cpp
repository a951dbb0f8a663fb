// The tool-change steps a build calls, answered as each answers without a
// usable model answer (see the header).

#include "quorvel/builder/new_tools/pending_steps.hpp"

#include "quorvel/builder/phrases/library_pieces.hpp"

namespace quorvel::builder {

// Expands chosen into parts, with the choice's kind and title as the placement. A single part of
// the wanted kind is the answer; anything else goes through fit_ready_made_group_pending. The
// coroutine holds references and views, so what they refer to must live until it has finished.
boost::asio::awaitable<std::vector<PlacedPart>> place_library_part_pending(const PartChoice& choice,
                                                                           ModelAccess& engine, std::string_view about,
                                                                           std::span<const ColumnSpec> columns,
                                                                           std::string_view need,
                                                                           std::string_view chosen) {
  const library::Piece placement{choice.kind, choice.title, choice.shows, std::nullopt, choice.of};
  std::vector<PlacedPart> pieces = pieces_of_library_part(chosen, placement);
  // The size test comes first, so front() is not called on an empty list; an empty expansion goes
  // on to the fit step.
  if (pieces.size() == 1 && pieces.front().kind == choice.kind) co_return pieces;
  auto fit_task = fit_ready_made_group_pending(std::move(pieces), engine, about, columns, need, chosen);
  co_return co_await std::move(fit_task);
}

// Hands the pieces back unchanged and leaves the engine alone. They come by value, so the
// coroutine frame owns them.
boost::asio::awaitable<std::vector<PlacedPart>> fit_ready_made_group_pending(std::vector<PlacedPart> pieces,
                                                                             ModelAccess&, std::string_view,
                                                                             std::span<const ColumnSpec>,
                                                                             std::string_view, std::string_view) {
  co_return pieces;
}

}  // namespace quorvel::builder
