#pragma once
// The one logger of the bridge's server: its listener, lanes and connections.

#include <memory>

#include <spdlog/spdlog.h>

namespace quorvel::bridge::detail {

inline spdlog::logger& server_log() {
  static const std::shared_ptr<spdlog::logger> logger = spdlog::default_logger()->clone("sync_bridge::server");
  return *logger;
}

}  // namespace quorvel::bridge::detail
