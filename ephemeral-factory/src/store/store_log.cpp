/*
 * Keeps one named logger for the store and turns failures the caller can live with into warnings.
 */
#include "store/store_log.hpp"

#include <exception>
#include <memory>

#include <spdlog/spdlog.h>

namespace quorvel::factory::store {

spdlog::logger& store_log() {
  // Cloned once, at the first call, with the sinks and level the default logger has at that
  // moment.
  static const std::shared_ptr<spdlog::logger> logger = spdlog::default_logger()->clone("ephemeral_factory::store");
  return *logger;
}

void log_unwritten_error(const core::CoreError& error, std::string_view what) {
  store_log().warn("{} could not be written: {}", what, core::format_core_error(error));
}

void remove_tool_app_best_effort(const std::function<void(std::string_view)>& remove_tool_app,
                                 std::string_view app_id) {
  // An empty std::function throws when called, which would log a failure where there was simply no
  // remover.
  if (!remove_tool_app) return;
  try {
    remove_tool_app(app_id);
  } catch (const std::exception& error) {
    store_log().warn("the tool app of {} could not be removed: {}", app_id, error.what());
  } catch (...) {
    store_log().warn("the tool app of {} could not be removed", app_id);
  }
}

}  // namespace quorvel::factory::store
