#pragma once
// The planner: a goal becomes a program in status Draft, its steps numbered
// from 1, the connectors the person must allow listed in order of first use
// and, when the goal asks for repeats, a note that tasks do not repeat. The
// language work is the engine's plan_job.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "quorvel/connectors/registry.hpp"
#include "quorvel/core/error.hpp"
#include "quorvel/core/program_records.hpp"
#include "quorvel/engine/engine_service.hpp"

namespace quorvel::runtime {

// The permission of a manifest entry whose connector is not registered.
inline constexpr std::string_view kUnverifiedPermission = "unverified:plugin";

// `rejection`: why an earlier plan for this goal was rejected; it is told to
// the engine when it holds more than white space. The engine's error is
// answered unchanged. The goal and rejection are borrowed until the task
// completes.
boost::asio::awaitable<core::Result<core::ProgramBlueprint>> plan_program(
    std::shared_ptr<engine::EngineService> engine, std::shared_ptr<connectors::SharedConnectorRegistry> registry,
    std::string_view goal, std::optional<std::string_view> rejection);

// The text the engine plans from.
std::string planning_text(std::string_view goal, std::optional<std::string_view> rejection);

// The words of the goal that ask for it to be repeated ("every Monday",
// "each week", "daily" where it says when), as written; none when it asks
// for no repeats.
std::optional<std::string> schedule_words(std::string_view goal);
// What the plan and its runs tell the person when the goal asks for
// repeats, which tasks do not keep; none otherwise.
std::optional<std::string> schedule_note(std::string_view goal);

}  // namespace quorvel::runtime
