#pragma once
// Turning queued outbox items into additions to their tools: the text is got
// out of each item (the model reads pictures, the media reader the rest),
// the factory adds it to the tool, and the item records the outcome with a
// short reply for the phone.

#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "quorvel/bridge/outbox.hpp"
#include "quorvel/bridge/sync_bridge.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::bridge {

inline constexpr std::string_view kOutboxSource = "mobile-companion-outbox";
inline constexpr std::string_view kToolGoneText = "The tool it was sent to is no longer there.";
inline constexpr std::string_view kNotAddedText = "Quorvel read it but could not add it to the tool.";

// The "id" texts of every row of every list of a tool's data, in key order.
std::vector<std::string> known_row_ids(const core::json::Value& data);
// "Added Cafe Luna, $4.50." and its siblings, by the rows the addition made.
std::string outbox_reply_text(const core::json::Value& new_data, const std::vector<std::string>& prior_ids);

// Processes every queued item, newest first, one at a time, and answers the
// outbox as people see it.
boost::asio::awaitable<core::Result<std::vector<OutboxItem>>> flush_outbox(SyncBridge bridge);

}  // namespace quorvel::bridge
