#pragma once
// The person's "stop" for a tool build: one flag for the whole process, set
// by the stop command and cleared when a build starts. The engine reads it
// after a failed model build to decide whether the rule path may answer.

#include <atomic>

namespace quorvel::builder {

std::atomic<bool>& build_stop_flag();
void request_build_stop();
void clear_build_stop();

}  // namespace quorvel::builder
