#include <utility>

#include "quorvel/engine/model_access.hpp"

namespace quorvel::engine {

boost::asio::awaitable<void> StoppableModelAccess::ensure_server(const InFlightRequest* own) {
  // Work that was stopped waits for no server to start.
  if (stop_requested()) co_return;
  auto task = inner_.ensure_server(own);
  co_await std::move(task);
}

}  // namespace quorvel::engine
