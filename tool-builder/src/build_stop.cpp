/*
 * Keeps one process-wide list of running builds, so that a stop can reach them by tool name from
 * any thread. A ToolBuild enters the list when constructed and leaves it when destroyed, and its
 * entry shares the build's atomic flag. All access to the list goes through one mutex.
 */
#include "quorvel/builder/build_stop.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

namespace quorvel::builder {

namespace {

struct RunningBuild {
  const ToolBuild* build;
  std::string tool;
  std::string window;
  std::shared_ptr<std::atomic<bool>> flag;
};

// The builds running now, oldest first.
struct Registry {
  std::mutex mutex;
  std::vector<RunningBuild> builds;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

}  // namespace

ToolBuild::ToolBuild(std::string tool, std::string window)
    : tool_(std::move(tool)), window_(std::move(window)), flag_(std::make_shared<std::atomic<bool>>(false)) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.builds.push_back({this, tool_, window_, flag_});
}

ToolBuild::~ToolBuild() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  std::erase_if(r.builds, [this](const RunningBuild& b) { return b.build == this; });
}

// Tells whether a matching build had already been flagged; false also when none is running.
bool request_build_stop(std::string_view tool) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  bool before = false;
  // The exchange stands left of the ||, so later matches are flagged even once before is true.
  for (RunningBuild& b : r.builds)
    if (b.tool == tool) before = b.flag->exchange(true) || before;
  return before;
}

void stop_every_build() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  for (RunningBuild& b : r.builds) b.flag->store(true);
}

// The newest build from the window wins; an empty window matches nothing.
std::string tool_built_from_window(std::string_view window) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  for (auto it = r.builds.rbegin(); it != r.builds.rend(); ++it)
    if (!it->window.empty() && it->window == window) return it->tool;
  return {};
}

bool build_stop_requested(std::string_view tool) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  for (const RunningBuild& b : r.builds)
    if (b.tool == tool && b.flag->load()) return true;
  return false;
}

}  // namespace quorvel::builder
