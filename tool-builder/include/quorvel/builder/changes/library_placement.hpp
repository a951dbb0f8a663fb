#pragma once
// A part of the parts library chosen for a place in a tool, turned into the
// pieces to put there: a single part as it is, a ready-made group fitted to
// this tool by the model (which pieces it needs, and what each is called in
// the person's words).

#include <span>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "quorvel/builder/decisions/model_access.hpp"
#include "quorvel/builder/words/builder_list.hpp"
#include "quorvel/library/records.hpp"

namespace quorvel::builder {

// The pieces to place for `chosen` (its kind and title as the choice gave
// them), the library part `library_id`. `about` is what the tool is for,
// `columns` the columns of its table, `words` what the person wants in this
// place. Never fails: a group the model does not fit is placed as stored.
boost::asio::awaitable<std::vector<library::Piece>> place_library_part(library::Piece chosen, ModelAccess& engine,
                                                                       std::string_view about,
                                                                       std::span<const ColumnSpec> columns,
                                                                       std::string_view words,
                                                                       std::string_view library_id);

// A ready-made group's pieces fitted to the tool by the model; the pieces as
// stored when the model gives no usable answer.
boost::asio::awaitable<std::vector<library::Piece>> fit_ready_made_group(std::vector<library::Piece> pieces,
                                                                         ModelAccess& engine, std::string_view about,
                                                                         std::span<const ColumnSpec> columns,
                                                                         std::string_view words,
                                                                         std::string_view library_id);

}  // namespace quorvel::builder
