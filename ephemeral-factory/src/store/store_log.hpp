#pragma once
// The store's log, for what it could not do and went on without: a file
// other processes read that could not be written, a tool app that could not
// be removed.

#include <functional>
#include <string_view>

#include <spdlog/logger.h>

#include "quorvel/core/error.hpp"

namespace quorvel::factory::store {

spdlog::logger& store_log();

// Logs a failed write of `what` (a file the tool's page, its viewer or the
// desktop reads) that the store goes on without.
void log_unwritten_error(const core::CoreError& error, std::string_view what);
template <typename T>
void log_unwritten(const core::Result<T>& written, std::string_view what) {
  if (!written) log_unwritten_error(written.error(), what);
}

// Removes the tool app of `app_id` when there is a remover; its removal is
// best effort, so a failure (one that throws) is logged and the caller goes
// on.
void remove_tool_app_best_effort(const std::function<void(std::string_view)>& remove_tool_app,
                                 std::string_view app_id);

}  // namespace quorvel::factory::store
