// The answers the bridge is making, counted so that the program's end can
// wait for them.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "quorvel/bridge/server.hpp"

namespace quorvel::bridge {

namespace {

struct UnderWay {
  std::mutex mutex;
  std::condition_variable none_left;
  std::size_t count = 0;
};

UnderWay& under_way() {
  // Never destroyed: an answer may end on a runtime thread at exit.
  static UnderWay* const made = new UnderWay();
  return *made;
}

}  // namespace

AnswerUnderWay::AnswerUnderWay() {
  UnderWay& u = under_way();
  std::lock_guard lock(u.mutex);
  ++u.count;
}

AnswerUnderWay::~AnswerUnderWay() {
  UnderWay& u = under_way();
  std::lock_guard lock(u.mutex);
  if (--u.count == 0) u.none_left.notify_all();
}

bool wait_for_answers_under_way(std::chrono::milliseconds within) {
  UnderWay& u = under_way();
  std::unique_lock lock(u.mutex);
  return u.none_left.wait_for(lock, within, [&u] { return u.count == 0; });
}

}  // namespace quorvel::bridge
