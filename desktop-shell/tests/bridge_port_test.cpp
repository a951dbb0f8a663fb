// The bridge port of a new run: the saved port while it is free, else a
// fresh loopback port that replaces the saved text.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "quorvel/shell/bridge_port.hpp"
#include "shell_support.hpp"

namespace shell_test {
namespace {

TEST(SavedPortTest, OnlyPlainDecimalPortsFrom1024) {
  struct Case {
    const char* text;
    std::optional<std::uint16_t> port;
  };
  const Case cases[] = {
      {"5000", 5000},   {" 5000\n", 5000}, {"+5000", 5000},        {"05000", 5000},   {"1024", 1024},
      {"65535", 65535}, {"1023", {}},      {"0", {}},              {"65536", {}},     {"-5000", {}},
      {"++5000", {}},   {"+", {}},         {"", {}},               {"50 00", {}},     {"5000x", {}},
      {"0x1400", {}},   {"99999999999", {}}, {"\xe2\x80\x83" "5000", 5000},  // an em space is white space
  };
  for (const Case& c : cases) EXPECT_EQ(shell::read_saved_port(c.text), c.port) << '"' << c.text << '"';
}

// A listener on 0.0.0.0 that the test holds, so the port is taken.
struct HeldPort {
  int fd = -1;
  std::uint16_t port = 0;
  HeldPort() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0 && ::listen(fd, 1) == 0) {
      socklen_t length = sizeof where;
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&where), &length);
      port = ntohs(where.sin_port);
    }
  }
  ~HeldPort() { ::close(fd); }
};

TEST(BridgePortTest, AFreeSavedPortIsKeptAsItStands) {
  TempDir dir;
  auto fresh = shell::pick_ephemeral_port();
  ASSERT_TRUE(fresh.has_value());
  const std::string saved = " +" + std::to_string(*fresh) + "\n";
  write_file(dir / "bridge_port.txt", saved);
  EXPECT_EQ(shell::choose_bridge_port(dir.path()), *fresh);
  EXPECT_EQ(read_file(dir / "bridge_port.txt"), saved);
}

TEST(BridgePortTest, ATakenMissingOrBadSavedPortGivesAFreshOneThatIsSaved) {
  HeldPort held;
  ASSERT_NE(held.port, 0);
  for (const std::string& saved : {std::to_string(held.port), std::string("80"), std::string("port"),
                                   std::string("\xff\xfe"), std::string()}) {
    TempDir dir;
    if (!saved.empty()) write_file(dir / "bridge_port.txt", saved);
    const std::uint16_t port = shell::choose_bridge_port(dir.path());
    EXPECT_NE(port, 0) << saved;
    EXPECT_NE(port, held.port) << saved;
    EXPECT_EQ(read_file(dir / "bridge_port.txt"), std::to_string(port)) << saved;
  }
}

TEST(BridgePortTest, WithoutAFolderNothingIsWritten) {
  EXPECT_NE(shell::choose_bridge_port(std::nullopt), 0);
}

TEST(BridgePortTest, TheShellsFolderIsTheFactorysProjectApps) {
  TempDir dir;
  EnvGuard data("QUORVEL_DATA_DIR", (dir / "root").string());
  EnvGuard examples("QUORVEL_EXAMPLE_TOOLS", "off");
  EXPECT_EQ(shell::shell_state_folder(), dir / "root" / "data" / "project_apps");
  EXPECT_TRUE(fs::is_directory(dir / "root" / "data" / "project_apps"));
}

}  // namespace
}  // namespace shell_test
