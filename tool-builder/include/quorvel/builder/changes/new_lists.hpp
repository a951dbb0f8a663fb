#pragma once
// A second list with a table of its own, and a second table over a list the
// tool already keeps, added to the working result of a change.

#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "quorvel/builder/changes/build_context.hpp"
#include "quorvel/builder/decisions/model_access.hpp"

namespace quorvel::builder {

// A new list described by `text`, with a table of its own and an empty array
// in the tool's data; `description` is what the tool is for, `activities`
// picks "cost" over "amount" as the money word. Its key is one that no part
// uses and that holds nothing in `data` (the tool's data, when known) or in
// the result's data. True when one was added; nothing is written otherwise.
boost::asio::awaitable<bool> plan_new_list(ModelAccess& engine, std::string_view description, std::string_view text,
                                           ToolBuildResult& result, bool activities,
                                           const core::json::Value* data = nullptr);

// Whether `key` holds something (anything but null or an empty list) in the
// tool's data (when known) or in the values a change puts into it: such a
// key is not free for a new list or box.
bool data_key_taken(const core::json::Value* data, const ToolBuildResult& result, std::string_view key);

// A second table over a list the tool keeps, with its own row filter and
// order from `text`. True when one was added; nothing is written otherwise.
boost::asio::awaitable<bool> plan_new_view(ModelAccess& engine, std::string_view text, ToolBuildResult& result);

}  // namespace quorvel::builder
