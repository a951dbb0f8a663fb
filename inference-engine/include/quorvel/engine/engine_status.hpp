#pragma once
// Which engine answers, whether the model server can be reached, the managed
// server's state and the model files, as the settings page shows them.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "quorvel/core/json.hpp"
#include "quorvel/engine/models.hpp"

namespace quorvel::engine {

class CompositeInferenceEngine;

inline constexpr std::string_view kModelEngineName =
    "LlamaCppHttpEngine (Qwen3.5-4B Managed Sidecar + GBNF + Bearer Auth)";
inline constexpr std::string_view kRuleEngineName = "DeterministicFallbackEngine (Zero-Setup Smart Fallback)";

// Fields in order.
struct SidecarStatus {
  bool running = false;
  std::uint16_t ephemeral_port = 0;
  std::string session_api_key_masked;
  std::uint64_t idle_seconds = 0;
  std::uint64_t idle_timeout_secs = 0;
  std::vector<std::string> launch_args;
  std::filesystem::path model_path;
  std::filesystem::path mmproj_path;
  std::filesystem::path whisper_model_path;
};

// Fields in order.
struct EngineStatus {
  std::string llama_server_url;
  std::uint16_t ephemeral_port = 0;
  bool session_token_active = true;
  bool thinking_mode_enabled = false;
  bool force_fallback = false;
  bool llama_reachable = false;
  // Why an outside server the person gave did not answer its health check,
  // as a sentence; empty when it did, with Quorvel's own server and with
  // the fallback forced.
  std::string llama_problem;
  std::string active_engine_name;
  bool cache_prompt = true;
  std::uint32_t max_tokens = 8192;
  float temperature = 0.1f;
  SidecarStatus sidecar;
  std::vector<ModelArtifact> models;
};

// Unless the fallback is forced: starts the managed server when it may run
// (as a model job would, stamping the last use) and probes it; then reads
// the status. Every failure shows in the fields.
boost::asio::awaitable<EngineStatus> select_engine(CompositeInferenceEngine& engine);

// The compact JSON text, keys in field order; a path that is not valid
// UTF-8 gives kInvalidPathText.
core::Result<std::string> engine_status_to_json(const EngineStatus& status);

}  // namespace quorvel::engine
