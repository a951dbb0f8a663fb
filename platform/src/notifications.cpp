/*
 * Shows a desktop notice by running an external notifier program and waiting a bounded time for it
 * to end. A failed start, a failed wait, a time-out and an unsuccessful end all come back as
 * process errors with the same lead sentence.
 */
#include "quorvel/platform/notifications.hpp"

#include <cstdlib>

#include "quorvel/core/error.hpp"
#include "quorvel/platform/process.hpp"

namespace quorvel::platform {
namespace {

constexpr std::string_view kLead = "Quorvel could not show the notice: ";

std::unexpected<core::CoreError> failure(std::string_view reason) {
  return std::unexpected(core::CoreError::process(std::string(kLead) + std::string(reason)));
}

}  // namespace

std::string notifier_program() {
  const char* value = std::getenv("QUORVEL_NOTIFIER");
  // A variable set to the empty string counts as unset.
  if (value != nullptr && *value != '\0') return value;
  return "notify-send";
}

core::Result<void> show_notification(std::string_view title, std::string_view body, std::chrono::milliseconds wait) {
  // The bare "--" ends the options by convention, so a title such as "-5 degrees" stays text.
  auto child = spawn(Command{.program = notifier_program(),
                             .args = {"--app-name=Quorvel", "--", std::string(title), std::string(body)}});
  if (!child) return failure(child.error().text());
  auto ended = child->wait_for(wait);
  if (!ended) return failure(ended.error().text());
  // An empty optional means the time ran out with the notifier still running.
  if (!*ended) {
    (void)child->kill();
    return failure("the notifier did not answer in time");
  }
  if (!(*ended)->success()) {
    if (auto code = (*ended)->code()) return failure("the notifier ended with code " + std::to_string(*code));
    return failure("the notifier was stopped by signal " + std::to_string((*ended)->signal().value_or(0)));
  }
  return {};
}

}  // namespace quorvel::platform
