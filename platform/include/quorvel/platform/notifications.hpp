#pragma once
// Desktop notifications through the desktop's notifier program (notify-send
// in place of toasts), started from an argument vector, never a shell.

#include <chrono>
#include <string>
#include <string_view>

#include "quorvel/core/error.hpp"

namespace quorvel::platform {

// The notifier: QUORVEL_NOTIFIER when set and not empty (tests point it at a
// stand-in), else "notify-send". Read afresh on each call.
std::string notifier_program();

// Shows one notification: the notifier gets "--app-name=Quorvel", "--", the
// title and the body as separate arguments, and is waited for at most
// `wait` (then it is stopped). Fails with a Process error of "Quorvel could
// not show the notice: " and the reason when it cannot be started, ends with
// another code than 0, or does not end in time.
core::Result<void> show_notification(std::string_view title, std::string_view body,
                                     std::chrono::milliseconds wait = std::chrono::seconds(5));

}  // namespace quorvel::platform
