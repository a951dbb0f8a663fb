#include "quorvel/platform/port_owner.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::platform {

namespace {

// The white-space separated fields of a line.
std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    const std::size_t start = at;
    while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
    if (at > start) out.push_back(line.substr(start, at - start));
  }
  return out;
}

template <class Number>
bool read_number(std::string_view text, Number& out, int base) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  return error == std::errc() && end == text.data() + text.size();
}

// An address of a table line that a connection to 127.0.0.1 reaches: the
// kernel writes the address's bytes as 32-bit words in the machine's order,
// so the text is compared with the words of the address as it lies in memory.
bool reaches_loopback(std::string_view address) {
  const auto words_are = [&](auto... words) {
    const std::array<std::uint32_t, sizeof...(words)> want{words...};
    if (address.size() != want.size() * 8) return false;
    for (std::size_t i = 0; i < want.size(); ++i) {
      std::uint32_t word = 0;
      if (!read_number(address.substr(i * 8, 8), word, 16) || word != want[i]) return false;
    }
    return true;
  };
  const std::uint32_t loopback = htonl(0x7F000001);
  const std::uint32_t mapped = htonl(0x0000FFFF);
  return words_are(loopback) || words_are(0u) || words_are(0u, 0u, 0u, 0u) || words_are(0u, 0u, mapped, loopback);
}

// The inodes of the sockets that listen on the port in one of the kernel's
// TCP tables; false when the table cannot be read.
bool listening_inodes(const char* table, std::uint16_t port, std::vector<std::string>& inodes) {
  std::ifstream in(table);
  if (!in) return false;
  std::string line;
  std::getline(in, line);  // the heading
  constexpr std::string_view kListen = "0A";
  while (std::getline(in, line)) {
    const std::vector<std::string_view> f = fields_of(line);
    if (f.size() < 10 || f[3] != kListen) continue;
    const std::string_view local = f[1];
    const std::size_t colon = local.rfind(':');
    std::uint16_t local_port = 0;
    if (colon == std::string_view::npos || !read_number(local.substr(colon + 1), local_port, 16)) continue;
    if (local_port != port || !reaches_loopback(local.substr(0, colon))) continue;
    inodes.push_back("socket:[" + std::string(f[9]) + "]");
  }
  return true;
}

// Whether one of the process's descriptors is one of the sockets.
bool holds_one_of(std::string_view pid, const std::vector<std::string>& sockets) {
  const std::string folder = "/proc/" + std::string(pid) + "/fd";
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  std::array<char, 64> target{};
  while (!found) {
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    const std::string link = folder + "/" + entry->d_name;
    const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) continue;
    const std::string_view text(target.data(), static_cast<std::size_t>(n));
    for (const std::string& socket : sockets) found = found || text == socket;
  }
  ::closedir(dir);
  return found;
}

}  // namespace

std::optional<bool> group_listens_on(pid_t group, std::uint16_t port) {
  std::vector<std::string> sockets;
  const bool v4 = listening_inodes("/proc/net/tcp", port, sockets);
  const bool v6 = listening_inodes("/proc/net/tcp6", port, sockets);
  if (!v4 && !v6) return std::nullopt;
  if (sockets.empty()) return false;
  // The leader first: a server started directly holds the socket itself.
  const std::string leader = std::to_string(group);
  if (holds_one_of(leader, sockets)) return true;
  // Else a process it started (a wrapper's server) in the same group.
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return std::nullopt;
  bool found = false;
  while (!found) {
    const dirent* entry = ::readdir(proc);
    if (entry == nullptr) break;
    const std::string_view pid = entry->d_name;
    pid_t number = 0;
    if (!read_number(pid, number, 10) || number == group || ::getpgid(number) != group) continue;
    found = holds_one_of(pid, sockets);
  }
  ::closedir(proc);
  return found;
}

}  // namespace quorvel::platform
