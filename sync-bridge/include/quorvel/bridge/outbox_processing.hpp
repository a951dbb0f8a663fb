#pragma once
// Turning queued outbox items into additions to their tools: the text is got
// out of each item (the model reads pictures, the media reader the rest),
// the factory adds it to the tool, and the item records the outcome with a
// short reply for the phone.

#include <functional>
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
// The reply of an addition that names nothing more particular.
inline constexpr std::string_view kAddedText = "Added to your tool.";
inline constexpr std::string_view kNotAddedText = "Quorvel read it but could not add it to the tool.";
// Replies that say no row was added where the tool shows it.
inline constexpr std::string_view kKeptUnshownText =
    "Quorvel kept it in the tool's data, but no part of the tool shows it.";
inline constexpr std::string_view kNoRowAddedText = "Quorvel read it, but no row was added to the tool.";

// The "id" texts of every row of every list of a tool's data, in key order.
std::vector<std::string> known_row_ids(const core::json::Value& data);
// "Added Cafe Luna, $4.50." and its siblings, by the rows the addition made
// in the lists the tool shows (every list when `shown_lists` is empty);
// kKeptUnshownText when its rows went only to other lists, kNoRowAddedText
// when it made none. Amounts are said in the tool's currency
// (`tool_currency`, empty for a tool of dollars), a row marked with another
// ("currency": "EUR") in its own ("Added Sofa, €1250.50."), and the reply
// then says that the tool counts another ("It is in EUR; the tool counts
// AUD.").
std::string outbox_reply_text(const core::json::Value& new_data, const std::vector<std::string>& prior_ids,
                              const std::vector<std::string>& shown_lists, std::string_view tool_currency = {});

// A new "queued" item for the tool, in the bridge's outbox (outbox_insert);
// the factory's NotFound error, and nothing kept, when no tool has that id.
core::Result<OutboxItem> enqueue_outbox(const SyncBridge& bridge, std::string_view target_app_id,
                                        std::string_view media_type, std::string_view payload,
                                        OutboxSender sender = OutboxSender::Computer,
                                        OutboxWhen when = OutboxWhen::Next);
// The bridge's outbox as people see it: every item, newest first, pictures
// and recordings by their labels.
core::Result<std::vector<OutboxItem>> list_outbox(const SyncBridge& bridge);

// Processes every queued item, newest first, one at a time, and answers the
// outbox as people see it. Items kept for later are left as they are.
boost::asio::awaitable<core::Result<std::vector<OutboxItem>>> flush_outbox(SyncBridge bridge);
// The same for a flush nobody waits for (spawned and left): its list of
// items is dropped inside the coroutine, rather than handed to the spawn as
// a value nobody reads.
boost::asio::awaitable<void> flush_outbox_unanswered(SyncBridge bridge);
// The person adds every waiting item: those kept for later are queued, then
// the outbox is flushed.
boost::asio::awaitable<core::Result<std::vector<OutboxItem>>> send_waiting_outbox(SyncBridge bridge);

// Items left "processing" by a program that ended during a flush: queued
// again, unless rows of their own are in their tool (then "completed", with
// the reply those rows make), so that nothing is lost, nothing is added
// twice and nothing is said to be added that is not. Run when the bridge
// starts, before anything flushes.
core::Result<void> recover_interrupted_outbox(const SyncBridge& bridge);

// Called at the flush's steps ("claimed", "adding", "added") of an item;
// tests end a process there. Set before any flush runs.
using FlushStepHook = std::function<void(std::string_view step, const OutboxItem& item)>;
void set_flush_step_hook_for_test(FlushStepHook hook);

}  // namespace quorvel::bridge
