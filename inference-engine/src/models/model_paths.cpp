// Where each model file is looked for on disk.

#include <cstdlib>
#include <optional>
#include <string_view>
#include <system_error>

#include "quorvel/core/folders.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/engine/models.hpp"

namespace quorvel::engine {
namespace fs = std::filesystem;
namespace {

// Resolves where each model file sits on disk from a fixed set of file names. The primary,
// projector and speech lookups always return a path, even when nothing is there, so callers must
// check the disk themselves. The two adapter lookups return a path only if it leads to a regular
// file, trying an environment variable before the default place. Nothing is cached here, so a
// changed file or variable can show at the next call.
constexpr std::string_view kPrimaryFile = "Qwen3.5-4B-UD-Q4_K_XL.gguf";
constexpr std::string_view kPrimaryHighFile = "Qwen3.5-4B-Q8_0.gguf";
constexpr std::string_view kProjectorFile = "mmproj-F16.gguf";
constexpr std::string_view kSpeechFile = "ggml-large-v3-turbo-q5_0.bin";
constexpr std::string_view kWriterAdapterFile = "quorvel-writer-2-f16.gguf";
constexpr std::string_view kDecisionAdapterFile = "tarvo-qwen35-4b-adapter-f16.gguf";

// A directory counts too, and a failed check reads as absent.
bool anything_at(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// A symbolic link counts by what it leads to, as everywhere else here.
bool regular_file_at(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::optional<fs::path> env_candidate(const char* name) {
  const char* raw = std::getenv(name);
  if (raw == nullptr || !core::json::is_valid_utf8(raw)) return std::nullopt;
  return fs::path(raw);
}

// An override that does not lead to a regular file is no error: the search silently moves on to
// the fallback.
std::optional<fs::path> first_regular_file(std::optional<fs::path> from_env, fs::path fallback) {
  if (from_env && regular_file_at(*from_env)) return from_env;
  if (regular_file_at(fallback)) return fallback;
  return std::nullopt;
}

}  // namespace

fs::path primary_model_path() {
  fs::path primary = core::model_file_path(kPrimaryFile);
  if (anything_at(primary)) return primary;
  fs::path high = core::model_file_path(kPrimaryHighFile);
  if (anything_at(high)) return high;
  // With neither file present, the caller still gets the first choice's path.
  return primary;
}

fs::path projector_model_path() {
  return core::model_file_path(kProjectorFile);
}

fs::path speech_model_path() {
  return core::model_file_path(kSpeechFile);
}

std::optional<fs::path> writer_adapter_path(const ModelStore& store) {
  return first_regular_file(env_candidate("QUORVEL_WRITER_ADAPTER"), store.folder() / kWriterAdapterFile);
}

std::optional<fs::path> decision_adapter_path() {
  return first_regular_file(env_candidate("QUORVEL_DECISION_ADAPTER"), core::model_file_path(kDecisionAdapterFile));
}

}  // namespace quorvel::engine
