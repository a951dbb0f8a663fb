#pragma once
// The media set-up: where the speech program (whisper-cli) and the picture
// program (tesseract) are, and the one lock that lets one media job run at a
// time. Built once at start-up; copies share the lock.
//
// Each program run has a time limit: the lock is held while a program
// runs, so one that hangs would otherwise stop every later media job.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace quorvel::core {
class AsyncMutex;
}

namespace quorvel::media {

// The speech model file (the model catalogue's whisper_audio entry).
inline constexpr std::string_view kSpeechModelFile = "ggml-large-v3-turbo-q5_0.bin";

struct MediaTools {
  // Programs unknown, a lock of its own, the shipped time limits.
  MediaTools();

  std::optional<std::filesystem::path> whisper_cli;
  std::optional<std::filesystem::path> tesseract_cli;
  std::shared_ptr<core::AsyncMutex> media_lock;
  // A voice note of several minutes takes minutes on a processor alone.
  std::chrono::milliseconds speech_limit{std::chrono::minutes(10)};
  std::chrono::milliseconds picture_limit{std::chrono::minutes(2)};
};

// The lock, then whisper-cli as find_whisper_cli finds it, then tesseract as
// find_tesseract finds it.
MediaTools new_media_tools();

// TESSERACT_CLI_PATH when it is set and not empty (start-up does not test
// it), else the tesseract that PATH leads to; read afresh at every call.
std::optional<std::filesystem::path> find_tesseract();

// WHISPER_CLI_PATH when something exists there, else the first
// <folder>/whisper-cli that exists among the folders beside the program
// (find_beside_exe("whisper")); read afresh at every call.
std::optional<std::filesystem::path> find_whisper_cli();

// The speech model's path when something exists there.
std::optional<std::filesystem::path> speech_model_path();

}  // namespace quorvel::media
