/*
 * Forwards each operation to the engine held in `inner` and hands back its answer as it came, an
 * error included. With no `inner`, the operations that can carry an error answer refusal(), while
 * choose_icon, whose result has no place for one, answers nullopt. `inner` is looked at anew in
 * each call, so one operation may be refused and a later one forwarded once an engine has been put
 * there.
 */
#include "quorvel/testing/stand_in_engine.hpp"

#include <utility>

namespace quorvel::testing {

namespace json = core::json;

// Each operation awaits its task as a local first (the coroutines of g++ 12).

engine::EngineTask<std::vector<core::PlanStep>> StandInEngine::plan_job(
    std::string_view goal, std::span<const core::ConnectorDescriptor> connectors) {
  // A coroutine keeps the view and the span themselves, not the text and descriptors behind them,
  // so the caller must keep those alive until the task has ended.
  if (!inner) co_return std::unexpected(refusal());
  auto task = inner->plan_job(goal, connectors);
  auto answer = co_await std::move(task);
  co_return answer;
}

engine::EngineTask<core::SuperCheckReport> StandInEngine::review_plan(
    const core::ProgramBlueprint& plan, std::span<const core::ConnectorDescriptor> connectors) {
  if (!inner) co_return std::unexpected(refusal());
  auto task = inner->review_plan(plan, connectors);
  auto answer = co_await std::move(task);
  co_return answer;
}

engine::EngineTask<json::Value> StandInEngine::fill_step_settings(const core::PlanStep& step,
                                                                  const json::Value& input_schema,
                                                                  const json::Value& context) {
  // The three reference parameters are not copied into the coroutine either: a temporary passed
  // here must outlive the awaiting of the task.
  if (!inner) co_return std::unexpected(refusal());
  auto task = inner->fill_step_settings(step, input_schema, context);
  auto answer = co_await std::move(task);
  co_return answer;
}

engine::EngineTask<core::SynthesizedMiniApp> StandInEngine::synthesize_mini_app(const core::MiniAppRequest& request) {
  if (!inner) co_return std::unexpected(refusal());
  auto task = inner->synthesize_mini_app(request);
  auto answer = co_await std::move(task);
  co_return answer;
}

engine::EngineTask<json::Value> StandInEngine::update_app_state(std::string_view new_input,
                                                                const json::Value& current_state,
                                                                const json::Value& state_schema,
                                                                const core::RowPlace& place) {
  if (!inner) co_return std::unexpected(refusal());
  auto task = inner->update_app_state(new_input, current_state, state_schema, place);
  auto answer = co_await std::move(task);
  co_return answer;
}

engine::EngineTask<core::ToolChange> StandInEngine::build_or_change_tool(
    const core::AppBlueprint& blueprint, const core::CompilePatchRequest& request, const json::Value& data,
    std::span<const core::ConnectorDescriptor> connectors) {
  if (!inner) co_return std::unexpected(refusal());
  auto task = inner->build_or_change_tool(blueprint, request, data, connectors);
  auto answer = co_await std::move(task);
  co_return answer;
}

engine::EngineTask<std::string> StandInEngine::read_picture_text(std::string_view picture) {
  if (!inner) co_return std::unexpected(refusal());
  auto task = inner->read_picture_text(picture);
  auto answer = co_await std::move(task);
  co_return answer;
}

boost::asio::awaitable<std::optional<std::string>> StandInEngine::choose_icon(std::string_view name,
                                                                              std::string_view what_for) {
  // The body of an asio awaitable starts when it is awaited, not when choose_icon is called, so
  // `inner` is checked at that moment and both texts must still exist then.
  if (!inner) co_return std::nullopt;
  auto task = inner->choose_icon(name, what_for);
  auto answer = co_await std::move(task);
  co_return answer;
}

// The parameter cannot be called `task`, since the local that holds the inner call has that name.
engine::EngineTask<json::Value> StandInEngine::run_small_job(const json::Value& task_object) {
  if (!inner) co_return std::unexpected(refusal());
  auto task = inner->run_small_job(task_object);
  auto answer = co_await std::move(task);
  co_return answer;
}

}  // namespace quorvel::testing
