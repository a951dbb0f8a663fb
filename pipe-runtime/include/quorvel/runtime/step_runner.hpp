#pragma once
// One run of one step of an approved program: announced, its connector
// found, its settings filled by the engine under the connector's schema for
// this goal and checked against it, references resolved, a condition's
// tested value checked to come from this run, the connector run (once more,
// with the failure in view, when that is safe), the output and the trace
// recorded.

#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "quorvel/core/connector_records.hpp"
#include "quorvel/core/error.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/records.hpp"
#include "quorvel/runtime/run_context.hpp"

namespace quorvel::runtime {

// True when a condition step found its condition not met. Inside a loop the
// caller passes the item and its label ("Item 2 of 5"). The step, item and
// label are borrowed until the task completes.
boost::asio::awaitable<core::Result<bool>> run_program_step(RunContext& run, const core::PlanStep& step,
                                                            const std::optional<core::json::Value>& current_item,
                                                            const std::optional<std::string>& item_label);

// Whether a connector may be run a second time after it failed. A call to an
// outside service that changes things may have been carried out even though
// it failed (a time-out after the service acted), so only one that reads
// there is run again. A built-in connector acts on this computer and changes
// nothing when it fails (a tool's row is written whole or not at all), so a
// second attempt cannot repeat a change.
bool may_run_again(const core::ConnectorDescriptor& descriptor);

}  // namespace quorvel::runtime
