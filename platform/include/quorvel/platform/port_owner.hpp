#pragma once
// Who listens on a TCP port of this computer. An answer on a loopback port
// tells only that something listens there: a port picked free and handed to
// a child can be taken by another program before the child binds it, and
// that program may answer just as the child would.

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace quorvel::platform {

// Whether a process of the process group `group` (a child of ours leads its
// own) holds a socket listening on TCP `port` of 127.0.0.1, of every address,
// or of the IPv6 forms of those. None when the system's socket tables cannot
// be read, so that a caller can tell "another program" from "cannot tell".
std::optional<bool> group_listens_on(pid_t group, std::uint16_t port);

}  // namespace quorvel::platform
