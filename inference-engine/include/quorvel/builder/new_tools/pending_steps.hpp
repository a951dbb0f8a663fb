#pragma once
// Steps of the tool-change subsystem that the build calls and that are not
// part of this build yet. Each answers as its own step does when the model
// gives no usable answer, so a build goes on as it would without one; each
// is to be replaced by the change subsystem's step of the same purpose.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "quorvel/builder/decisions/part_choice.hpp"
#include "quorvel/builder/new_tools/tool_build.hpp"

namespace quorvel::builder {

// The parts that stand for a chosen library part: a single part alone, a
// ready-made group's pieces as the library stores them.
boost::asio::awaitable<std::vector<PlacedPart>> place_library_part_pending(const PartChoice& choice,
                                                                           ModelAccess& engine, std::string_view about,
                                                                           std::span<const ColumnSpec> columns,
                                                                           std::string_view need,
                                                                           std::string_view chosen);

// A ready-made group's pieces fitted to the tool: the pieces as they stand.
boost::asio::awaitable<std::vector<PlacedPart>> fit_ready_made_group_pending(
    std::vector<PlacedPart> pieces, ModelAccess& engine, std::string_view about, std::span<const ColumnSpec> columns,
    std::string_view words, std::string_view name);

}  // namespace quorvel::builder
