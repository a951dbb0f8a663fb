#pragma once
// Readers of a tool's button actions and parts: the list each action works
// on, actions turned into ones that add one, and the parts whose settings the
// request names more often than the part a change was aimed at.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::builder {

// The list key each action works on ("list" of set, copy, ask_model,
// open_link and use_service; the picked reference of a tally's "where" or an
// add_row's "set"), none for other kinds.
std::vector<std::optional<std::string>> list_of_each_action(std::span<const core::json::Value> actions);
// The list of the first value (in key order) that reads "picked:<list>.<column>".
std::optional<std::string> list_in_picked_reference(const core::json::Value& object);
// Copies with "do" "set" and "to" "+1".
std::vector<core::json::Value> actions_as_add_one(std::span<const core::json::Value> actions);
// From the cursor on: (count, position) of the next part, not the change's
// named part, not a table and not locked, whose settings the text names more
// than `count` times.
std::optional<std::pair<std::size_t, std::size_t>> next_part_outscoring_named_part(
    std::span<const core::WidgetNode> parts, const core::json::Value& change, std::string_view text, std::size_t count,
    std::size_t& pos);

}  // namespace quorvel::builder
