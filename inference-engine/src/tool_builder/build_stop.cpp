/*
 * One process-wide atomic flag, made on first use, that asks a build to stop.
 */
#include "quorvel/builder/build_stop.hpp"

namespace quorvel::builder {

std::atomic<bool>& build_stop_flag() {
  static std::atomic<bool> flag{false};
  return flag;
}

void request_build_stop() { build_stop_flag().store(true); }

void clear_build_stop() { build_stop_flag().store(false); }

}  // namespace quorvel::builder
