// The fixed catalogue and the download addresses made from it.

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/brand.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/engine/models.hpp"

namespace quorvel::engine {
namespace {

// Placeholder digests: the pinned files cannot be fetched where this is built.
// Replace each with the SHA-256 of the file at its pinned revision (for the
// writer adapter, of the file the download site serves). Until then a real
// download fails its check and is removed, never kept unverified.
constexpr std::string_view kPlaceholderDigest = "0000000000000000000000000000000000000000000000000000000000000000";

constexpr std::string_view kPrimaryRevision = "e87f176479d0855a907a41277aca2f8ee7a09523";

bool ascii_starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// QUORVEL_MODELS_FROM as a base: present, UTF-8 and not blank. Only http and
// https bases count; anything else (file:, ftp:, a bare path) leaves the
// entry without an address rather than fetching from where it points.
struct Override {
  bool set = false;
  std::string base;  // empty when `set` but refused
};

Override models_from() {
  const char* raw = std::getenv("QUORVEL_MODELS_FROM");
  if (raw == nullptr) return {};
  std::string_view value(raw);
  if (!core::json::is_valid_utf8(value) || core::unicode::trim(value).empty()) return {};
  if (!ascii_starts_with_nocase(value, "http://") && !ascii_starts_with_nocase(value, "https://")) return {true, {}};
  return {true, std::string(value)};
}

std::string_view strip_trailing_slashes(std::string_view base) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return base;
}

}  // namespace

const std::vector<ModelCatalogueEntry>& fixed_model_catalogue() {
  static const std::vector<ModelCatalogueEntry> catalogue{
      {
          .key = "primary_llm",
          .role = "Primary Orchestrator & Vision LLM (Qwen3.5-4B)",
          .repo_id = "unsloth/Qwen3.5-4B-GGUF",
          .revision = std::string(kPrimaryRevision),
          .filename = "Qwen3.5-4B-UD-Q4_K_XL.gguf",
          .sha256 = std::string(kPlaceholderDigest),
          .expected_bytes = 2912109728ULL,
          .needed = true,
          .wanted = false,
      },
      {
          .key = "writer_adapter",
          .role = "Quorvel's own adapter (the working-out sheet's questions)",
          .repo_id = "",
          .revision = "",
          .filename = "quorvel-writer-2-f16.gguf",
          .sha256 = std::string(kPlaceholderDigest),
          .expected_bytes = 84952704ULL,
          .needed = false,
          .wanted = true,
      },
      {
          .key = "mmproj_vision",
          .role = "Multimodal Projector (Receipt & Document OCR)",
          .repo_id = "unsloth/Qwen3.5-4B-GGUF",
          .revision = std::string(kPrimaryRevision),
          .filename = "mmproj-F16.gguf",
          .sha256 = std::string(kPlaceholderDigest),
          .expected_bytes = 672423616ULL,
          .needed = false,
          .wanted = false,
      },
      {
          .key = "whisper_audio",
          .role = "Audio Transcription Model (Whisper Large-v3-Turbo)",
          // The speech project's own model repository on the hub; to be
          // confirmed together with the digests.
          .repo_id = "ggerganov/whisper.cpp",
          .revision = "5359861c739e955e79d9a303bcbc70fb988958b1",
          .filename = "ggml-large-v3-turbo-q5_0.bin",
          .sha256 = std::string(kPlaceholderDigest),
          .expected_bytes = 574041195ULL,
          .needed = false,
          .wanted = false,
      },
  };
  return catalogue;
}

std::string artifact_url(const ModelCatalogueEntry& entry) {
  const Override from = models_from();
  if (from.set && from.base.empty()) return {};
  if (!entry.repo_id.empty()) {
    const std::string base = from.set ? from.base : "https://" + std::string(kModelHubHost);
    return std::string(strip_trailing_slashes(base)) + "/" + entry.repo_id + "/resolve/" + entry.revision + "/" +
           entry.filename;
  }
  std::string base;
  if (from.set) {
    base = from.base;
  } else if (auto site = core::download_site_url(core::brand())) {
    base = *site;
  } else {
    return {};
  }
  return std::string(strip_trailing_slashes(base)) + "/models/" + entry.filename;
}

std::string download_host(std::string_view address) {
  const auto start = address.find("//");
  if (start == std::string_view::npos) return std::string(address);
  std::string_view rest = address.substr(start + 2);
  return std::string(rest.substr(0, rest.find('/')));
}

}  // namespace quorvel::engine
