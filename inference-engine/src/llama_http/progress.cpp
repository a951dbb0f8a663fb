/*
 * Turns worker progress into timestamped log events and builds the short preview text shown for a
 * model's reasoning and answer. log_worker_progress stamps each entry with the local time from
 * progress_timestamp and publishes it through the engine's events; thinking_preview works on its
 * arguments alone.
 */
#include "quorvel/engine/progress.hpp"

#include <ctime>
#include <utility>

#include "quorvel/core/events.hpp"
#include "quorvel/core/system_event.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/engine/model_access.hpp"

namespace quorvel::engine {

namespace {

// Pads with a zero and keeps the last two decimal digits: 7 gives "07", 60 gives "60".
void append_two_digits(std::string& out, int value) {
  out.push_back(static_cast<char>('0' + value / 10 % 10));
  out.push_back(static_cast<char>('0' + value % 10));
}

bool is_blank(std::string_view text) {
  return core::unicode::trim(text).empty();
}

}  // namespace

std::string progress_timestamp(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return "00:00:00";
  std::string out;
  out.reserve(8);
  append_two_digits(out, local.tm_hour);
  out.push_back(':');
  append_two_digits(out, local.tm_min);
  out.push_back(':');
  // A leap second shows as 60, as the clock has it.
  append_two_digits(out, local.tm_sec);
  return out;
}

void log_worker_progress(ModelAccess& engine, std::string_view phase, std::string message,
                         std::optional<std::string> detail) {
  core::events::WorkerProgressLog entry;
  entry.phase = std::string(phase);
  entry.message = std::move(message);
  entry.detail = std::move(detail);
  entry.timestamp = progress_timestamp(std::chrono::system_clock::now());
  // Without an events object the entry is dropped silently.
  if (const auto events = engine.events()) core::publish_event(*events, std::move(entry));
}

std::string thinking_preview(std::string_view reasoning, std::string_view answer) {
  const std::string_view answer_tail = core::unicode::last_chars(answer, kPreviewAnswerChars);
  std::string out;
  // Reasoning of nothing but white space gets no heading, so the preview is then the answer's tail
  // alone.
  if (!is_blank(reasoning)) {
    const std::string_view reasoning_tail = core::unicode::last_chars(reasoning, kPreviewReasoningChars);
    // 13 is the 11 bytes of "[Thinking] " plus the two line feeds.
    out.reserve(13 + reasoning_tail.size() + answer_tail.size());
    out += "[Thinking] ";
    out += reasoning_tail;
    out += "\n\n";
  }
  out += answer_tail;
  return out;
}

}  // namespace quorvel::engine
