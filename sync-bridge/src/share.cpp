#include "quorvel/bridge/share.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include "quorvel/bridge/qr.hpp"
#include "quorvel/core/uuid.hpp"
#include "quorvel/factory/factory.hpp"

namespace quorvel::bridge {

LocalAddress local_network_address() {
  LocalAddress found;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return found;
  for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
    if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) continue;
    if ((it->ifa_flags & IFF_UP) == 0 || (it->ifa_flags & IFF_LOOPBACK) != 0) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
    if ((ntohl(in->sin_addr.s_addr) >> 24) == 127) continue;
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr) continue;
    found.host = text;
    found.on_network = true;
    break;
  }
  ::freeifaddrs(list);
  return found;
}

std::string percent_encode_component(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string shared_tool_url(std::string_view host, std::uint16_t port, std::string_view app_id,
                            std::string_view title, std::string_view share_code) {
  return "http://" + std::string(host) + ":" + std::to_string(port) +
         "/shared?toolwindow=" + percent_encode_component(app_id) + "&title=" + percent_encode_component(title) +
         "&token=" + percent_encode_component(share_code);
}

std::string new_share_code() { return core::new_uuid_v4_simple() + core::new_uuid_v4_simple(); }

bool is_tool_shared(const core::AppBlueprint& blueprint) {
  return blueprint.shared_on_network && !blueprint.share_code.empty();
}

core::json::Value share_info(const core::AppBlueprint& blueprint, std::string_view app_id, std::uint16_t port,
                             const LocalAddress& address) {
  core::json::Value info = core::json::Value::object();
  if (!is_tool_shared(blueprint)) {
    info["shared"] = false;
    return info;
  }
  const std::string url = shared_tool_url(address.host, port, app_id, blueprint.title, blueprint.share_code);
  info["on_network"] = address.on_network;
  info["qr_svg"] = qr_svg(url);
  info["shared"] = true;
  info["url"] = url;
  return info;
}

core::json::Value tool_share_link(const factory::EphemeralFactory& factory, std::string_view app_id) {
  auto blueprint = factory.load_blueprint(app_id);
  if (!blueprint) return core::json::Value{{"shared", false}};
  return share_info(*blueprint, app_id, factory.bridge_port(), local_network_address());
}

boost::asio::awaitable<core::Result<core::json::Value>> set_tool_shared_state(factory::EphemeralFactory& factory,
                                                                             std::string_view app_id, bool on) {
  auto blueprint = factory.load_blueprint(app_id);
  if (!blueprint) co_return std::unexpected(blueprint.error());
  blueprint->shared_on_network = on;
  if (!on) {
    blueprint->share_code.clear();
  } else if (blueprint->share_code.empty()) {
    blueprint->share_code = new_share_code();
  }
  auto saved = co_await factory.save_blueprint(app_id, std::move(*blueprint));
  if (!saved) co_return std::unexpected(saved.error());
  co_return share_info(*saved, app_id, factory.bridge_port(), local_network_address());
}

}  // namespace quorvel::bridge
