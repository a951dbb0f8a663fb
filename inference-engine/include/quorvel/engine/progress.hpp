#pragma once
// The running log of the model's work (WorkerProgressLog events) and the
// short preview shown while a long answer streams in.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::engine {

class ModelAccess;

// How much of each text a preview keeps, in characters, counted from the end.
inline constexpr std::size_t kPreviewReasoningChars = 400;
inline constexpr std::size_t kPreviewAnswerChars = 1200;

// Publishes one WorkerProgressLog event on the engine's channel, stamped with
// the local time. Never blocks on listeners and never fails; with nobody
// listening the event is dropped.
void log_worker_progress(ModelAccess& engine, std::string_view phase, std::string message,
                         std::optional<std::string> detail);

// The local time of day as a progress entry shows it: "09:05:03".
std::string progress_timestamp(std::chrono::system_clock::time_point time);

// "[Thinking] " with the last 400 characters of the reasoning and two line
// feeds (only when the reasoning is not blank), then the last 1200 characters
// of the answer. Both texts are taken untrimmed.
std::string thinking_preview(std::string_view reasoning, std::string_view answer);

}  // namespace quorvel::engine
