#pragma once
// The live-viewer table: tool viewer processes that have been heard from
// lately, by viewer key "<process id>:<app id>", each with the monotonic
// time it was last heard. An entry counts while fewer than 35 whole seconds
// have passed (34.9 s keeps it, 35.0 s drops it).

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace quorvel::shell {

class ViewerRegistry {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;

  static constexpr std::chrono::seconds kStaleAfter{35};

  // `now` is the clock (tests give a fake one).
  explicit ViewerRegistry(Now now = &Clock::now) : now_(std::move(now)) {}
  ViewerRegistry(const ViewerRegistry&) = delete;
  ViewerRegistry& operator=(const ViewerRegistry&) = delete;

  // Sets the viewer's entry to now, adding it when new.
  void heard(std::string_view viewer);
  void forget(std::string_view viewer);
  // Removes stale entries and answers how many are left.
  std::size_t live_viewer_count();

  Clock::time_point now() const { return now_(); }

 private:
  Now now_;
  std::mutex lock_;
  std::map<std::string, Clock::time_point, std::less<>> seen_;
};

}  // namespace quorvel::shell
