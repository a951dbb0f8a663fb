#include <algorithm>
#include <string>
#include <string_view>

#include "page/page_assets.hpp"

namespace quorvel::factory::page {
namespace {

constexpr std::string_view kAppIdHole = "__APP_ID__";
constexpr std::string_view kPortHole = "__BRIDGE_PORT__";

}  // namespace

// The desktop window's IPC: window.__QUORVEL__.invoke(command, arguments)
// answering a promise. Pages shown anywhere else talk to the companion
// bridge over HTTP instead.
std::string app_script(std::string_view app_id_literal, std::string_view port) {
  const std::string_view script = app_script_template();
  std::string out;
  out.reserve(script.size() + app_id_literal.size() + 2 * port.size() + 32);
  out += "<script>\n";
  // One pass over the template: a hole's filling is never searched again,
  // so an app id that reads like a hole stays as it is.
  std::size_t pos = 0;
  while (pos < script.size()) {
    const std::size_t id_at = script.find(kAppIdHole, pos);
    const std::size_t port_at = script.find(kPortHole, pos);
    const std::size_t at = std::min(id_at, port_at);
    if (at == std::string_view::npos) break;
    out.append(script.substr(pos, at - pos));
    const bool is_id = at == id_at;
    out += is_id ? app_id_literal : port;
    pos = at + (is_id ? kAppIdHole : kPortHole).size();
  }
  out.append(script.substr(pos));
  out += "</script>";
  return out;
}

}  // namespace quorvel::factory::page
