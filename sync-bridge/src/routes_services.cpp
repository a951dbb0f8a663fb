// The service, model, document and ingest routes.

#include <exception>
#include <filesystem>
#include <string>
#include <utility>

#include "quorvel/bridge/routes.hpp"
#include "quorvel/bridge/service_routes.hpp"
#include "quorvel/core/json_read.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/engine/engine_service.hpp"
#include "quorvel/factory/factory.hpp"
#include "quorvel/ingest/nolk.hpp"
#include "quorvel/media/capture.hpp"

namespace quorvel::bridge {

namespace json = core::json;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kIngestKeys[] = {"filename", "content"};
constexpr json::StructShape kIngestShape{"IngestPayload", kIngestKeys, 0b10};

// A connection's allowance is changed only by Quorvel's own front end: a
// caller on this computer holding this run's pairing token. A paired phone,
// a share-code holder and a page with a token of its own never qualify.
bool may_allow(const SyncBridge& bridge, const BridgeRequest& request) {
  if (!is_loopback(request.peer)) return false;
  const std::optional<std::string_view> offered = require_bridge_token(request.head);
  return offered && tokens_equal(*offered, bridge.pairing_token);
}

}  // namespace

std::expected<IngestPayload, BridgeResponse> read_ingest_payload(const BridgeRequest& request) {
  if (auto problem = json_body_problem(request)) return std::unexpected(std::move(*problem));
  IngestPayload payload;
  json::TextSource src(request.body);
  const bool ok = src.read_struct(kIngestShape, [&](std::size_t field) -> bool {
    switch (field) {
      case 0: return src.read_optional_string(payload.filename);
      case 1: return src.read_string(payload.content);
      default: return true;
    }
  }) && src.finish();
  if (!ok)
    return std::unexpected(plain(422, "Failed to deserialize the JSON body into the target type: " + src.error_text()));
  return payload;
}

std::string ingest_kind(std::string_view file_name) {
  const std::string lower = core::unicode::to_lower(file_name);
  for (std::string_view end : {".wav", ".mp3", ".m4a"})
    if (lower.ends_with(end)) return "voice_memo";
  for (std::string_view end : {".png", ".jpg", ".jpeg", ".webp"})
    if (lower.ends_with(end)) return "receipt_image";
  return "document";
}

bool remote_names_local_file(const boost::asio::ip::address& peer, std::string_view content, bool regular_only) {
  if (is_loopback(peer)) return false;
  const std::string_view trimmed = core::unicode::trim(content);
  if (trimmed.empty() || trimmed.size() >= 1024 || trimmed.find('\0') != std::string_view::npos) return false;
  std::error_code ec;
  const fs::file_status status = fs::status(fs::path(std::string(trimmed)), ec);
  if (ec || !fs::exists(status)) return false;
  return regular_only ? fs::is_regular_file(status) : !fs::is_directory(status);
}

boost::asio::awaitable<BridgeResponse> service_route(const SyncBridge& bridge, BridgeRequest& request) {
  // The body is never refused: anything that is not JSON counts as null.
  json::Value body = nullptr;
  if (auto parsed = json::parse(request.body)) body = std::move(*parsed);
  const ServiceHook* hook = service_hook();
  if (hook == nullptr) co_return error_response(503, kNoServicesText);
  std::string what = request.params["what"];
  if (what == "allow" && !may_allow(bridge, request)) co_return error_response(403, kOnlyQuorvelAllowsText);
  auto asking = (*hook)(std::move(what), std::move(body));
  ServiceAnswer answer = co_await std::move(asking);
  if (!answer) co_return error_response(500, core::shown_text(answer.error()));
  co_return json_response(200, *answer);
}

boost::asio::awaitable<BridgeResponse> small_job_route(const SyncBridge& bridge, BridgeRequest& request) {
  auto body = json_body(request);
  if (!body) co_return std::move(body.error());
  if (!bridge.factory || !bridge.factory->engine()) co_return no_factory();
  const json::Value job = route_payload(*body, "task");
  auto answer = co_await bridge.factory->engine()->run_small_job(job);
  if (!answer) co_return error_response(500, core::format_core_error(answer.error()));
  co_return json_response(200, *answer);
}

boost::asio::awaitable<BridgeResponse> nolk_extract_route(const SyncBridge&, BridgeRequest& request) {
  auto payload = read_ingest_payload(request);
  if (!payload) co_return std::move(payload.error());
  // Other machines are told to send the file itself. Nothing that comes
  // through the bridge has a file of this computer read: a tool's page on
  // this computer is no more trusted with them than a phone.
  if (remote_names_local_file(request.peer, payload->content, true)) co_return error_response(403, kSendTheFileText);
  // The reader blocks while it works: it runs on the blocking pool, and a
  // task that ends without a reading answers with its failure's text.
  using Outcome = std::expected<ingest::NolkResult, std::string>;
  const std::string name = payload->filename.value_or("document.txt");
  const std::string& content = payload->content;
  // Captured by reference: both live in this frame until the task is done.
  Outcome read = co_await core::spawn_blocking([&content, &name]() -> Outcome {
        try {
          return ingest::read_document_content(content, name, kDocumentMaxChars, kDocumentTableRows, false);
        } catch (const std::exception& error) {
          return std::unexpected(std::string(error.what()));
        } catch (...) {
          return std::unexpected(std::string("the document reading task failed"));
        }
      });
  if (!read) co_return error_response(500, read.error());
  if (!*read) co_return error_response(400, ingest::nolk_error_text(read->error()));
  co_return json_response(200, ingest::reading_to_value(**read));
}

boost::asio::awaitable<BridgeResponse> ingest_route(const SyncBridge& bridge, BridgeRequest& request) {
  auto payload = read_ingest_payload(request);
  if (!payload) co_return std::move(payload.error());
  if (remote_names_local_file(request.peer, payload->content, false)) co_return error_response(403, kSendTheFileText);
  if (!bridge.factory) co_return no_factory();
  const std::string file_name = payload->filename.value_or("");
  const std::string kind = ingest_kind(file_name);
  // Reading a picture or a recording waits for its program. What could not
  // be read is not added: the file's bytes are no words, and the tool stays
  // as it was. No content is taken as a file of this computer here (see the
  // document route).
  auto capturing = media::process_capture(bridge.media, kind, file_name, payload->content, false);
  auto capture = co_await std::move(capturing);
  if (!capture) {
    const core::CoreError::Kind failed = capture.error().kind();
    const int status = failed == core::CoreError::Kind::MediaPipeline ? 503
                       : failed == core::CoreError::Kind::Validation  ? 400
                                                                      : 500;
    co_return error_response(status, core::shown_text(capture.error()));
  }
  // The same file dropped again is not added again (append_app_record).
  auto adding = bridge.factory->append_app_record(request.params["app_id"], std::move(*capture),
                                                  std::string(kDropSource),
                                                  {factory::dropped_file_key(file_name, payload->content), file_name});
  auto added = co_await std::move(adding);
  // Rows past what a tool may hold are the sender's to split.
  if (!added && factory::is_over_size_limit(added.error())) co_return error_response(400, added.error().text());
  if (!added) co_return error_response(500, core::format_core_error(added.error()));
  co_return json_response(200, *added);
}

}  // namespace quorvel::bridge
