/*
 * Builds the links and QR codes through which another device opens a shared tool or the companion
 * page, and switches a tool's sharing on and off. Whether a tool is shared is kept in its
 * blueprint, so the functions here load it from the factory, change it and save it there, and then
 * derive the answer from it. The host in a link is looked up anew for each answer, and the port
 * comes from the factory or the bridge.
 */
#include "quorvel/bridge/share.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "quorvel/bridge/qr.hpp"
#include "quorvel/bridge/request_gate.hpp"
#include "quorvel/core/uuid.hpp"
#include "quorvel/factory/factory.hpp"

namespace quorvel::bridge {

// No datagram is sent. Each failure returns the default LocalAddress, with on_network set only
// once an address has been found and written as text.
LocalAddress local_network_address() {
  LocalAddress found;
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return found;
  // The port stays zero, so the system picks a free one and the bind cannot clash with a listener.
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  // Any routable address outside the local network will do: connecting a
  // UDP socket only makes the system choose the route and source address.
  sockaddr_in outside{};
  outside.sin_family = AF_INET;
  outside.sin_port = htons(80);
  ::inet_pton(AF_INET, "8.8.8.8", &outside.sin_addr);
  sockaddr_in local{};
  socklen_t length = sizeof local;
  // The order matters: before the connect, getsockname would report the wildcard address instead
  // of the chosen source. The result is kept in a flag so that the socket is closed on success and
  // failure alike.
  const bool ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) == 0 &&
                  ::connect(fd, reinterpret_cast<const sockaddr*>(&outside), sizeof outside) == 0 &&
                  ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0;
  ::close(fd);
  if (!ok || local.sin_family != AF_INET) return found;
  const std::uint32_t host = ntohl(local.sin_addr.s_addr);
  if (host == 0 || (host >> 24) == 127) return found;
  char text[INET_ADDRSTRLEN] = {};
  if (::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text) == nullptr) return found;
  found.host = text;
  found.on_network = true;
  return found;
}

// The three values are percent-encoded so that an & or = in a title cannot start another query
// parameter; the host goes in as given.
std::string shared_tool_url(std::string_view host, std::uint16_t port, std::string_view app_id,
                            std::string_view title, std::string_view share_code) {
  return "http://" + std::string(host) + ":" + std::to_string(port) +
         "/shared?toolwindow=" + percent_encode_component(app_id) + "&title=" + percent_encode_component(title) +
         "&token=" + percent_encode_component(share_code);
}

std::string new_share_code() { return core::new_uuid_v4_simple() + core::new_uuid_v4_simple(); }

// Both are needed: a set flag with an empty code counts as not shared, so share_info never builds
// a link with an empty token.
bool is_tool_shared(const core::AppBlueprint& blueprint) {
  return blueprint.shared_on_network && !blueprint.share_code.empty();
}

// Callers must look at "shared" first, since an unshared tool's answer has no other member. A
// shared tool gets its link and QR code even when on_network is false.
core::json::Value share_info(const core::AppBlueprint& blueprint, std::string_view app_id, std::uint16_t port,
                             const LocalAddress& address) {
  core::json::Value info = core::json::Value::object();
  if (!is_tool_shared(blueprint)) {
    info["shared"] = false;
    return info;
  }
  const std::string url = shared_tool_url(address.host, port, app_id, blueprint.title, blueprint.share_code);
  info["on_network"] = address.on_network;
  info["qr_svg"] = render_qr_svg(url);
  info["shared"] = true;
  info["url"] = url;
  return info;
}

// A blueprint that cannot be loaded is answered as not shared, whereas set_tool_shared_state
// passes the error on.
core::json::Value tool_share_link(const factory::EphemeralFactory& factory, std::string_view app_id) {
  auto blueprint = factory.load_blueprint(app_id);
  if (!blueprint) return core::json::Value{{"shared", false}};
  return share_info(*blueprint, app_id, factory.bridge_port(), local_network_address());
}

// The factory and the characters behind app_id must outlive the coroutine, because both are used
// again after the save resumes it.
boost::asio::awaitable<core::Result<core::json::Value>> set_tool_shared_state(factory::EphemeralFactory& factory,
                                                                             std::string_view app_id, bool on) {
  auto blueprint = factory.load_blueprint(app_id);
  if (!blueprint) co_return std::unexpected(blueprint.error());
  blueprint->shared_on_network = on;
  // Switching off drops the code, so sharing again later yields a new link. Switching on a tool
  // that already has a code keeps it, and its link stays the same.
  if (!on) {
    blueprint->share_code.clear();
  } else if (blueprint->share_code.empty()) {
    blueprint->share_code = new_share_code();
  }
  auto saved = co_await factory.save_blueprint(app_id, std::move(*blueprint));
  if (!saved) co_return std::unexpected(saved.error());
  // The answer is built from what the save returned, as the local blueprint has been moved from.
  co_return share_info(*saved, app_id, factory.bridge_port(), local_network_address());
}

CompanionInfo companion_info(const SyncBridge& bridge) {
  const std::string port = std::to_string(bridge_port(bridge));
  const std::string host = local_network_address().host;
  CompanionInfo info;
  info.server_url = "http://127.0.0.1:" + port;
  // The phone is handed a token of its own, which opens its routes only: the
  // pairing token, which opens every route from this computer, never goes
  // into an address another device reads (in plain HTTP on the network).
  const std::string phone = phone_token(bridge.pairing_token);
  info.companion_url = "http://" + host + ":" + port + "/companion?token=" + phone;
  info.ws_url = "ws://" + host + ":" + port + "/ws?token=" + phone;
  info.qr_payload = info.companion_url;
  info.pairing_token = bridge.pairing_token;
  info.qr_svg = render_qr_svg(info.companion_url);
  info.port = bridge_port(bridge);
  return info;
}

// Writes members only, into an object the caller has already begun and will end, so they can stand
// beside other members.
void write_companion_info_members(core::json::Writer& writer, const CompanionInfo& info) {
  writer.key("server_url");
  writer.string(info.server_url);
  writer.key("companion_url");
  writer.string(info.companion_url);
  writer.key("ws_url");
  writer.string(info.ws_url);
  writer.key("qr_payload");
  writer.string(info.qr_payload);
  writer.key("pairing_token");
  writer.string(info.pairing_token);
  writer.key("qr_svg");
  writer.string(info.qr_svg);
  writer.key("port");
  writer.number(info.port);
}

core::Result<std::string> companion_info_to_json(const CompanionInfo& info) {
  std::string out;
  core::json::Writer writer(out);
  writer.begin_object();
  write_companion_info_members(writer, info);
  writer.end_object();
  // The writer is asked for failure once, after the object is closed; a failure discards the
  // partial text.
  if (writer.failed()) return std::unexpected(core::CoreError::validation(writer.error()));
  return out;
}

}  // namespace quorvel::bridge
