#pragma once
// Running a stored program after the person approved it: the program is
// found and copied, must have passed its check, every connector it needs
// must be among the approved ids; then its steps run in order, the steps
// after the first loop step once for each of at most 25 items, and a
// condition that is not met stops the later steps.

#include <span>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "quorvel/core/error.hpp"
#include "quorvel/runtime/executor.hpp"
#include "quorvel/runtime/program_records.hpp"

namespace quorvel::runtime {

// At most this many loop items run in one run; the rest are only counted.
inline constexpr std::size_t kMaxLoopItems = 25;

// The arguments are borrowed until the task completes.
boost::asio::awaitable<core::Result<ProgramRun>> execute_program(const ProgramExecutor& executor,
                                                                 std::string_view program_id,
                                                                 std::span<const std::string> approved_connector_ids);

}  // namespace quorvel::runtime
