#pragma once
// The media set-up: where the speech-to-text and the picture-text programs
// are, and one permit that lets a single media job run at a time. Copies
// share the permit.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

namespace quorvel::media {

struct MediaTools {
  std::optional<std::filesystem::path> speech_program;
  std::optional<std::filesystem::path> picture_program;
  std::shared_ptr<std::mutex> permit = std::make_shared<std::mutex>();
};

}  // namespace quorvel::media
