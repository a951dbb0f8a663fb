/*
 * Locates the outside programs and the speech model that media jobs use. A new MediaTools stores
 * both program paths as found at that moment, empty where the search found none, while the model
 * is looked for again on each call. For either program, an environment variable comes before the
 * search.
 */
#include "quorvel/media/media_tools.hpp"

#include <cstdlib>
#include <system_error>

#include "quorvel/core/folders.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/platform/process.hpp"

namespace quorvel::media {

namespace fs = std::filesystem;

namespace {

// Something is there: the file system reports it (whether it runs is not
// asked).
bool exists_at(const fs::path& path) {
  // With an error code, a failed query counts as absent instead of throwing.
  std::error_code ec;
  return !path.empty() && fs::exists(path, ec);
}

// The variable's value when it is set and valid UTF-8.
std::optional<std::string> unicode_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !core::json::is_valid_utf8(value)) return std::nullopt;
  // Copied, since a later change to the environment may invalidate getenv's pointer.
  return std::string(value);
}

}  // namespace

MediaTools::MediaTools() : media_lock(std::make_shared<core::AsyncMutex>()) {}

MediaTools new_media_tools() {
  MediaTools tools;
  tools.whisper_cli = find_whisper_cli();
  tools.tesseract_cli = find_tesseract();
  return tools;
}

std::optional<fs::path> find_tesseract() {
  // Taken without an existence check: a path to a missing file is still returned, and PATH is not
  // searched.
  if (auto named = unicode_env("TESSERACT_CLI_PATH"); named && !named->empty()) return fs::path(*named);
  return platform::find_on_path("tesseract");
}

std::optional<fs::path> find_whisper_cli() {
  // Unlike the tesseract setting, a path where nothing exists is passed over and the search goes
  // on.
  if (auto named = unicode_env("WHISPER_CLI_PATH"); named && exists_at(*named)) return fs::path(*named);
  for (const fs::path& folder : core::find_beside_exe("whisper")) {
    const fs::path candidate = folder / "whisper-cli";
    if (exists_at(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<fs::path> speech_model_path() {
  const fs::path model = core::model_file_path(kSpeechModelFile);
  if (!exists_at(model)) return std::nullopt;
  return model;
}

}  // namespace quorvel::media
