/*
 * Answers requests on the outbox and the calls made to this running instance. An enqueue request
 * passes the content-type check, a full JSON parse and a typed read before its item is stored; a
 * flush is then started unless the sender turned it off. List and enqueue answers go through
 * listed_for, so what comes back depends on the caller's scope. The instance calls take another
 * path: a loopback check and a token comparison come first, then the request becomes an
 * InstanceMessage for the installed hook. Failures travel as ready-made BridgeResponse values,
 * which the routes return unchanged.
 */
#include <unistd.h>

#include <string>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "quorvel/bridge/outbox_processing.hpp"
#include "quorvel/bridge/routes.hpp"
#include "quorvel/core/ascii.hpp"
#include "quorvel/core/json_read.hpp"
#include "quorvel/core/runtime.hpp"

namespace quorvel::bridge {

namespace json = core::json;

namespace {

// A key's position is the index that the switch in read_enqueue_payload receives, and also its bit
// in the shape's mask. Reorder one and the other two must follow.
constexpr std::string_view kEnqueueKeys[] = {"target_app_id", "media_type", "payload", "auto_flush"};
// The mask sets bits 0 to 2 and leaves out bit 3, auto_flush, the one field that may be null and
// has a default in the enqueue route.
constexpr json::StructShape kEnqueueShape{"EnqueuePayload", kEnqueueKeys, 0b0111};

}  // namespace

// Parameters after the first semicolon, letter case and outer blanks don't count:
// "Application/JSON ; charset=utf-8" is reduced to "application/json" and accepted.
bool is_json_content_type(std::string_view content_type) {
  std::string essence = core::ascii_lower(content_type.substr(0, content_type.find(';')));
  while (!essence.empty() && (essence.back() == ' ' || essence.back() == '\t')) essence.pop_back();
  while (!essence.empty() && (essence.front() == ' ' || essence.front() == '\t')) essence.erase(essence.begin());
  if (essence == "application/json") return true;
  // Structured suffixes count too, so "application/problem+json" passes while "text/json" does
  // not.
  return essence.starts_with("application/") && essence.ends_with("+json");
}

BridgeResponse body_too_large(std::string_view method, std::string_view path) {
  if (method == "POST" && path == "/api/outbox")
    return plain(413, "Failed to buffer the request body: length limit exceeded");
  return plain(413, "Payload Too Large");
}

// The header is judged before the body: a missing or foreign content type gives 415 without
// parsing, and only then can broken JSON give 400.
std::expected<json::Value, BridgeResponse> json_body(const BridgeRequest& request) {
  const std::string* type = request.head.header("content-type");
  if (type == nullptr || !is_json_content_type(*type))
    return std::unexpected(plain(415, "Expected request with `Content-Type: application/json`"));
  auto parsed = json::parse(request.body);
  if (!parsed) return std::unexpected(plain(400, "Failed to parse the request body as JSON: " + parsed.error().message()));
  return std::move(*parsed);
}

// Runs the same checks as json_body but drops the parsed value, for callers that read the text
// again into a type of their own.
std::optional<BridgeResponse> json_body_problem(const BridgeRequest& request) {
  auto body = json_body(request);
  if (!body) return std::move(body.error());
  return std::nullopt;
}

// The body is read twice. The first pass settles 415 and 400, so a failure in the second means
// valid JSON that does not fit the payload, which is answered with 422.
std::expected<EnqueuePayload, BridgeResponse> read_enqueue_payload(const BridgeRequest& request) {
  if (auto problem = json_body_problem(request)) return std::unexpected(std::move(*problem));
  EnqueuePayload payload;
  json::TextSource src(request.body);
  const bool ok = src.read_struct(kEnqueueShape, [&](std::size_t field) -> bool {
    switch (field) {
      case 0: return src.read_string(payload.target_app_id);
      case 1: return src.read_string(payload.media_type);
      case 2: return src.read_string(payload.payload);
      // Null is tried before the boolean: an explicit null leaves auto_flush unset, just as a
      // missing key does, and the route then applies its default.
      case 3: {
        bool is_null = false;
        if (!src.read_null(is_null)) return false;
        if (is_null) return true;
        bool flag = false;
        if (!src.read_bool(flag)) return false;
        payload.auto_flush = flag;
        return true;
      }
      default: return true;
    }
  }) && src.finish();
  if (!ok)
    return std::unexpected(plain(422, "Failed to deserialize the JSON body into the target type: " + src.error_text()));
  return payload;
}

namespace {

// The items a caller sees: a phone, the items phones sent; this computer,
// every item.
core::Result<std::vector<OutboxItem>> listed_for(const SyncBridge& bridge, const BridgeRequest& request) {
  if (request.caller == CallerScope::Phone) return outbox_list_from_phones_labelled(*bridge.outbox);
  return list_outbox(bridge);
}

}  // namespace

boost::asio::awaitable<BridgeResponse> outbox_list_route(const SyncBridge& bridge, BridgeRequest& request) {
  auto items = listed_for(bridge, request);
  if (!items) co_return error_response(500, core::format_core_error(items.error()));
  co_return json_response(200, outbox_items_to_value(*items));
}

boost::asio::awaitable<BridgeResponse> outbox_enqueue_route(const SyncBridge& bridge, BridgeRequest& request) {
  auto payload = read_enqueue_payload(request);
  if (!payload) co_return std::move(payload.error());
  const bool phone = request.caller == CallerScope::Phone;
  // A phone sends to the tools it was listed, nothing else.
  if (phone && !phone_may_send_to(bridge, payload->target_app_id)) co_return error_response(404, kNoSuchToolText);
  // Unset means send now; only an explicit false keeps the item for later.
  const bool now = payload->auto_flush.value_or(true);
  // An item sent with auto_flush false is kept for later: no processing
  // takes it until the person sends it (the flush route).
  auto item = enqueue_outbox(bridge, payload->target_app_id, payload->media_type, payload->payload,
                             phone ? OutboxSender::Phone : OutboxSender::Computer,
                             now ? OutboxWhen::Next : OutboxWhen::Later);
  if (!item) {
    // An item the outbox refuses is the sender's fault; the database's is not.
    // Either is the route's own answer, in JSON.
    if (item.error().kind() == core::CoreError::Kind::Validation)
      co_return error_response(400, core::format_core_error(item.error()));
    if (item.error().kind() == core::CoreError::Kind::NotFound)
      co_return error_response(404, core::format_core_error(item.error()));
    co_return error_response(500, core::format_core_error(item.error()));
  }
  if (now) {
    // The phone does not wait for the processing; its answer is dropped.
    boost::asio::co_spawn(core::runtime(), flush_outbox_unanswered(bridge), boost::asio::detached);
  }
  // Read after the item was stored, and narrowed to the items phones sent when a phone asks.
  auto listed = listed_for(bridge, request);
  // The item is already stored here, so a failed listing still answers 200 with that one item; an
  // error would suggest that nothing was added and invite a second send.
  if (!listed) co_return json_response(200, outbox_items_to_value({*item}));
  co_return json_response(200, outbox_items_to_value(*listed));
}

// The person adds every waiting item, those kept for later too.
boost::asio::awaitable<BridgeResponse> outbox_flush_route(const SyncBridge& bridge, BridgeRequest&) {
  // Unlike the enqueue route, this one awaits the sending and answers with the list it returns.
  auto sending = send_waiting_outbox(bridge);
  auto listed = co_await std::move(sending);
  if (!listed) co_return error_response(500, core::format_core_error(listed.error()));
  co_return json_response(200, outbox_items_to_value(*listed));
}

// A missing body, a body that is not an object, an absent key and a value that is not a string all
// give the empty string, so callers need no error path.
std::string body_text_field(const std::optional<json::Value>& body, std::string_view key) {
  if (!body || !body->is_object()) return {};
  auto it = body->find(std::string(key));
  return it != body->end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The order of the checks decides the answer: without a hook it is 404, then a peer that is not
// loopback or a token that differs gets 403. An unknown name gets its 404 only after both checks
// have passed.
BridgeResponse instance_api(const boost::asio::ip::address& peer, std::string_view what, const RequestHead& head,
                            const std::optional<json::Value>& body) {
  const auto* hook = instance_hook();
  if (hook == nullptr) return BridgeResponse{404, "", "", {}};
  const std::string* header = head.header("x-quorvel-instance");
  const std::string offered = header != nullptr && is_visible_ascii(*header) ? *header : std::string();
  if (!is_loopback(peer)) return BridgeResponse{403, "", "", {}};
  if (!tokens_equal(offered, hook->first)) return BridgeResponse{403, "", "", {}};
  InstanceMessage message;
  if (what == "ping") {
    message.kind = InstanceMessage::Kind::Ping;
  } else if (what == "show-main") {
    message.kind = InstanceMessage::Kind::ShowMain;
  } else if (what == "viewer-alive") {
    message.kind = InstanceMessage::Kind::ViewerAlive;
    message.viewer = body_text_field(body, "viewer");
    message.app_id = body_text_field(body, "app_id");
  } else if (what == "viewer-closed") {
    message.kind = InstanceMessage::Kind::ViewerClosed;
    message.viewer = body_text_field(body, "viewer");
  } else {
    return BridgeResponse{404, "", "", {}};
  }
  // The hook has returned before the answer is built, so a 200 means the message was handed over.
  // The pid tells the caller which process took it.
  hook->second(std::move(message));
  return json_response(200, json::Value::object({{"ok", true}, {"pid", static_cast<std::int64_t>(::getpid())}}));
}

boost::asio::awaitable<BridgeResponse> instance_route(const SyncBridge&, BridgeRequest& request) {
  std::optional<json::Value> body;
  const std::string* type = request.head.header("content-type");
  // The body is optional here: another content type or JSON that does not parse leaves it unset,
  // and the call still goes ahead with empty text fields.
  if (type != nullptr && is_json_content_type(*type)) {
    if (auto parsed = json::parse(request.body)) body = std::move(*parsed);
  }
  co_return instance_api(request.peer, request.params["what"], request.head, body);
}

}  // namespace quorvel::bridge
