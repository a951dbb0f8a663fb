#pragma once
// A chosen library part as the pieces to place, and the model's fitted-group
// answer that keeps or retitles the pieces of a ready-made group.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "quorvel/core/json.hpp"
#include "quorvel/library/records.hpp"

namespace quorvel::builder {

// The pieces of the library group with that id (titles cleaned, no "of"),
// or the chosen piece alone (without its span) for a single part or a kind
// that is no library id.
std::vector<library::Piece> pieces_of_library_part(std::string_view kind, const library::Piece& chosen);

// The pieces the answer keeps ("keep": false drops one), retitled where the
// answer gives a title; none when the answer has another number of entries
// than there are pieces, or keeps none.
std::optional<std::vector<library::Piece>> parse_fitted_group(std::span<const library::Piece> pieces,
                                                              std::span<const core::json::Value> entries);

}  // namespace quorvel::builder
