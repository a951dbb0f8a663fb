#include "quorvel/shell/bridge_port.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "quorvel/core/atomic_write.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/factory/factory.hpp"

namespace quorvel::shell {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPortFile = "bridge_port.txt";
constexpr std::uint32_t kLowestSavedPort = 1024;

std::string system_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// A socket closed when it goes away.
struct Socket {
  int fd = -1;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

// Binds and listens on the address and port; the error number on failure.
int bind_listener(Socket& socket, in_addr_t address, std::uint16_t port) {
  socket.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket.fd < 0) return errno;
  const int on = 1;
  ::setsockopt(socket.fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(port);
  where.sin_addr.s_addr = address;
  if (::bind(socket.fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) return errno;
  if (::listen(socket.fd, 1) != 0) return errno;
  return 0;
}

bool port_is_free(std::uint16_t port) {
  Socket socket;
  return bind_listener(socket, htonl(INADDR_ANY), port) == 0;
}

std::optional<std::string> read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

}  // namespace

std::optional<fs::path> shell_state_folder() {
  auto folders = factory::open_default_factory_dirs(0);
  if (!folders) return std::nullopt;
  return folders->project_apps;
}

core::Result<std::uint16_t> pick_ephemeral_port() {
  Socket socket;
  if (const int error = bind_listener(socket, htonl(INADDR_LOOPBACK), 0); error != 0)
    return std::unexpected(
        core::CoreError::sync("Failed to allocate ephemeral port via 127.0.0.1:0: " + system_text(error)));
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  if (::getsockname(socket.fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0)
    return std::unexpected(core::CoreError::sync("Failed to read ephemeral local_addr: " + system_text(errno)));
  return ntohs(bound.sin_port);
}

std::optional<std::uint16_t> read_saved_port(std::string_view text) {
  std::string_view digits = core::unicode::trim(text);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  if (value < kLowestSavedPort || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::uint16_t choose_bridge_port(const std::optional<fs::path>& shell_folder) {
  if (shell_folder) {
    const auto text = read_whole(*shell_folder / kPortFile);
    if (text && core::json::is_valid_utf8(*text)) {
      const auto saved = read_saved_port(*text);
      if (saved && port_is_free(*saved)) return *saved;
    }
  }
  auto fresh = pick_ephemeral_port();
  if (!fresh) return 0;  // the bridge and the server choose later
  if (shell_folder) (void)core::write_file_atomic(*shell_folder / kPortFile, std::to_string(*fresh));
  return *fresh;
}

}  // namespace quorvel::shell
