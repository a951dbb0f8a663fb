// Who listens on a loopback port: a process group whose leader, or another
// member, holds the listening socket; not a group whose members hold none.

#include "quorvel/platform/port_owner.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace quorvel::platform {
namespace {

// A TCP socket of this process bound to a port the system picks, listening
// unless told not to; closed when it goes.
class Socket {
 public:
  explicit Socket(bool v6 = false, bool any = false, bool listening = true)
      : fd_(::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (fd_ < 0) return;
    sockaddr_storage addr{};
    socklen_t len = 0;
    if (v6) {
      auto& a = reinterpret_cast<sockaddr_in6&>(addr);
      a.sin6_family = AF_INET6;
      a.sin6_addr = in6addr_any;
      len = sizeof a;
    } else {
      auto& a = reinterpret_cast<sockaddr_in&>(addr);
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(any ? INADDR_ANY : INADDR_LOOPBACK);
      len = sizeof a;
    }
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0) return;
    if (listening && ::listen(fd_, 1) != 0) return;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return;
    port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6&>(addr).sin6_port : reinterpret_cast<sockaddr_in&>(addr).sin_port);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }
  std::uint16_t port() const { return port_; }

 private:
  int fd_;
  std::uint16_t port_ = 0;
};

// A process group of its own that holds a copy of a socket: in its leader,
// or only in a second member the leader started (the leader closes its own
// copy). The whole group is killed when it goes.
class Group {
 public:
  Group(const Socket& socket, bool leader_holds) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only calls that are safe after a fork of a threaded process. The
      // group keeps the one socket of the test and its pipe end, none of the
      // others this process holds.
      ::setpgid(0, 0);
      for (int fd = 3; fd < 4096; ++fd)
        if (fd != socket.fd() && fd != ready[1]) ::close(fd);
      if (!leader_holds) {
        if (::fork() == 0) {
          for (;;) ::pause();
        }
        ::close(socket.fd());
      }
      const char byte = 1;
      (void)::write(ready[1], &byte, 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    if (pid_ > 0) {
      ::setpgid(pid_, pid_);
      char byte = 0;
      (void)::read(ready[0], &byte, 1);
    }
    ::close(ready[0]);
  }
  Group(const Group&) = delete;
  Group& operator=(const Group&) = delete;
  ~Group() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t id() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

TEST(PortOwner, TheGroupThatHoldsTheListeningSocketListens) {
  const Socket loopback;
  const Socket any(false, true);
  const Socket other;
  ASSERT_NE(loopback.port(), 0);
  ASSERT_NE(any.port(), 0);
  ASSERT_NE(other.port(), 0);
  const Group leader(loopback, true);
  const Group member(any, false);
  ASSERT_GT(leader.id(), 0);
  ASSERT_GT(member.id(), 0);

  const struct {
    const char* name;
    pid_t group;
    std::uint16_t port;
    bool listens;
  } cases[] = {
      {"the leader holds it", leader.id(), loopback.port(), true},
      {"another member holds it, on every address", member.id(), any.port(), true},
      {"this process's own group", ::getpgrp(), other.port(), true},
      {"a group that holds another socket", leader.id(), other.port(), false},
      {"a group that holds none", member.id(), loopback.port(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(group_listens_on(c.group, c.port), c.listens) << c.name;
}

TEST(PortOwner, OnlyAListeningSocketCounts) {
  const Socket bound(false, false, false);
  ASSERT_NE(bound.port(), 0);
  EXPECT_EQ(group_listens_on(::getpgrp(), bound.port()), false) << "bound, not listening";
  // A socket of every IPv6 address takes connections to 127.0.0.1 too.
  const Socket v6(true);
  if (v6.port() == 0) GTEST_SKIP() << "no IPv6 here";
  EXPECT_EQ(group_listens_on(::getpgrp(), v6.port()), true);
}

}  // namespace
}  // namespace quorvel::platform
