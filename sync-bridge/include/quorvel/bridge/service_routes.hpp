#pragma once
// Routes that give pages outside the desktop window what the window gets
// through IPC: a tool's service requests, small model jobs, document
// reading, and adding a dropped file to a tool.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "quorvel/bridge/server.hpp"

namespace quorvel::bridge {

inline constexpr std::string_view kSendTheFileText = "Send the file itself.";
inline constexpr std::string_view kNoServicesText = "Outside sources are not available here.";
inline constexpr std::string_view kOnlyQuorvelAllowsText = "Only Quorvel itself can allow a connection.";
inline constexpr std::string_view kDropSource = "app-dropzone";
inline constexpr std::size_t kDocumentMaxChars = 250000;
inline constexpr std::size_t kDocumentTableRows = 250;

// The body of the ingest and document routes.
struct IngestPayload {
  std::optional<std::string> filename;
  std::string content;
};
// The payload, or the body reader's 415, 400 or 422 refusal.
std::expected<IngestPayload, BridgeResponse> read_ingest_payload(const BridgeRequest& request);

// "voice_memo", "receipt_image" or "document" by the file name's ending.
std::string ingest_kind(std::string_view file_name);

// Whether a caller on another machine names a file of this computer: the
// trimmed content is shorter than 1,024 bytes and is the path of something
// that exists. `regular_only` narrows that to regular files.
bool remote_names_local_file(const boost::asio::ip::address& peer, std::string_view content, bool regular_only);

boost::asio::awaitable<BridgeResponse> service_route(const SyncBridge& bridge, BridgeRequest& request);
boost::asio::awaitable<BridgeResponse> small_job_route(const SyncBridge& bridge, BridgeRequest& request);
boost::asio::awaitable<BridgeResponse> nolk_extract_route(const SyncBridge& bridge, BridgeRequest& request);
boost::asio::awaitable<BridgeResponse> ingest_route(const SyncBridge& bridge, BridgeRequest& request);

}  // namespace quorvel::bridge
