#pragma once
// The instance hook is a process-wide cell that keeps its first value, so
// every test installs the same recording hook with the same token.

#include <mutex>
#include <vector>

#include "quorvel/bridge/sync_bridge.hpp"

namespace bridge_test {

inline constexpr const char* kInstanceToken = "3f0e5c1a-9b2d-4c7e-8f10-aa55bb66cc77";

struct Recorded {
  std::mutex mutex;
  std::vector<quorvel::bridge::InstanceMessage> messages;
};

inline Recorded& recorded() {
  static Recorded r;
  return r;
}

inline void install_recording_instance_hook() {
  quorvel::bridge::set_instance_hook(kInstanceToken, [](quorvel::bridge::InstanceMessage message) {
    std::lock_guard lock(recorded().mutex);
    recorded().messages.push_back(std::move(message));
  });
}

}  // namespace bridge_test
