#pragma once
// The one interface of every connector: the eight built into the program,
// the web connections the program ships, and the connections of the
// person's library files. A connector is shared between threads through a
// counted handle; every operation may run on any thread at any time.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "quorvel/core/connector_records.hpp"
#include "quorvel/core/error.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::connectors {

// What execute gives: a computation that has not started. Nothing happens
// until it is first awaited; dropping it unawaited frees its settings and
// does nothing else. It ends with the step's output or an error.
using ConnectorTask = boost::asio::awaitable<core::Result<core::json::Value>>;

// Where a step of a task runs: the task, named by the goal the person wrote,
// and the file an earlier step of this run, or of this loop item, read, when
// one did, with what that step found in it (its output: an invoice's
// supplier, number, date, total and currency).
struct TaskStepOrigin {
  std::string task;
  std::optional<std::string> source_file;
  core::json::Value source_reading = nullptr;
};

// The planner note of a connector that has none.
std::optional<std::string> default_planner_note();

class ConnectorService {
 public:
  virtual ~ConnectorService() = default;

  // Made fresh on every call; callers may change what they get.
  virtual core::ConnectorDescriptor descriptor() const = 0;
  // The JSON Schema of the settings execute takes.
  virtual core::json::Value input_schema() const = 0;
  // The schema for one step with these words; the input schema unless a
  // connector narrows it.
  virtual core::json::Value schema_for_goal(std::string_view goal) const;
  // What the planner reads after the description.
  virtual std::optional<std::string> planner_note() const;
  // For a connector that answers with example data only: the sentence the
  // plan and its approval list show for its steps, saying what will not be
  // done. None for a connector that does its work.
  virtual std::optional<std::string> example_notice() const;
  // The caller keeps a handle to the connector until the task has ended.
  virtual ConnectorTask execute(core::json::Value settings) const = 0;
  // execute for a step of a task. A connector that keeps track of what each
  // task did (the row-adding one) looks at the origin; the others run as
  // execute does.
  virtual ConnectorTask execute_for_task(core::json::Value settings, TaskStepOrigin origin) const;
};

using SharedConnector = std::shared_ptr<const ConnectorService>;

// The failure of a connector: CoreError Connector with its id and a
// sentence for the person.
core::CoreError connector_error(std::string_view connector_id, std::string_view message);

}  // namespace quorvel::connectors
