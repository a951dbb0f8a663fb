/*
 * Delays two engine calls while a test holds them, then hands them with unchanged arguments to the
 * inner engine and returns its answer. Each wait is a coroutine loop that rereads atomic settings
 * between short timer sleeps, so a release needs no notification. The inner engine must be set
 * before either call.
 */
#include "holding_engine.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "quorvel/builder/build_stop.hpp"
#include "quorvel/builder/phrases/user_notes.hpp"

namespace quorvel::dev_bridge {

namespace asio = boost::asio;

engine::EngineTask<core::json::Value> HoldingEngine::fill_step_settings(const core::PlanStep& step,
                                                                        const core::json::Value& input_schema,
                                                                        const core::json::Value& context) {
  // Counts even while nothing is held. With steps_before_hold at 2, calls 1 and 2 pass and call 3
  // waits.
  const int filled = ++steps_filled;
  const int before = steps_before_hold.load();
  if (before >= 0 && filled > before) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    // Raising the limit from 2 to 5 leaves call 3 waiting; a negative limit or a stop ends the
    // wait, and the step then still goes to the inner engine.
    while (steps_before_hold.load() >= 0 && !(run_stopping && run_stopping())) {
      timer.expires_after(poll);
      co_await timer.async_wait(asio::use_awaitable);
    }
  }
  auto task = inner->fill_step_settings(step, input_schema, context);
  auto answer = co_await std::move(task);
  co_return answer;
}

engine::EngineTask<core::ToolChange> HoldingEngine::build_or_change_tool(
    const core::AppBlueprint& blueprint, const core::CompilePatchRequest& request, const core::json::Value& data,
    std::span<const core::ConnectorDescriptor> connectors) {
  // A held build has a stop flag of its own, as the builder's builds do.
  const builder::ToolBuild held(request.app_id);
  if (hold_builds.load()) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    while (hold_builds.load()) {
      // A build stopped while held ends with an error, without reaching the inner engine.
      if (held.stop_requested()) {
        co_return std::unexpected(core::CoreError::inference(std::string(builder::kBuildStoppedText)));
      }
      timer.expires_after(poll);
      co_await timer.async_wait(asio::use_awaitable);
    }
  }
  auto answer = co_await inner->build_or_change_tool(blueprint, request, data, connectors);
  co_return answer;
}

}  // namespace quorvel::dev_bridge
