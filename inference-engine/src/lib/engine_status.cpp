// The engine's status for the settings page.

#include "quorvel/engine/engine_status.hpp"

#include <utility>

#include "quorvel/core/records.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/engine/engine_service.hpp"

namespace quorvel::engine {

namespace json = core::json;


// Gathers one snapshot in order: the server check, the engine name that follows from it, the
// sidecar's state, then the disk reads and the model list. The coroutine holds `engine` by
// reference across several awaits, so the caller must keep it alive until the task ends.
boost::asio::awaitable<EngineStatus> select_engine(CompositeInferenceEngine& engine) {
  EngineStatus status;
  status.force_fallback = engine.force_fallback_enabled();
  if (!status.force_fallback) {
    // The check asks for the sidecar's start before it probes /health, so reading the status can
    // itself launch the managed server. With fallback forced, neither happens.
    auto checking = engine.model_side().start_and_check();
    const LlamaCppHttpEngine::ServerHealth health = co_await std::move(checking);
    status.llama_reachable = health.ready;
    // An outside server's own answer says why; the managed one's start does.
    if (!health.ready)
      status.llama_problem =
          uses_external_server(engine.sidecar()) ? health.problem : sidecar_start_problem(engine.sidecar());
  }
  // Ready means a 2xx answer to the probe: a server still loading its model that answers 503
  // leaves the rule engine's name here.
  status.active_engine_name = std::string(status.llama_reachable ? kModelEngineName : kRuleEngineName);

  // Read after the check, because the start may have changed whether the sidecar runs and on which
  // port.
  const SidecarManager& sidecar = engine.sidecar();
  SidecarStatus& side = status.sidecar;
  side.running = sidecar_running(sidecar);
  side.ephemeral_port = current_port(sidecar);
  side.session_api_key_masked = mask_api_key(sidecar);
  side.idle_seconds = idle_seconds(sidecar);
  side.idle_timeout_secs = kSidecarIdleTimeoutSecs;
  // The launch plan and the paths look at the disk.
  auto disk = co_await core::spawn_blocking([&sidecar] {
    // The worker fills a status of its own, and just the four fields it sets are moved back;
    // assigning the whole struct would wipe the running state, port and idle times set above.
    SidecarStatus s;
    s.launch_args = sidecar_launch_plan(sidecar);
    s.model_path = primary_model_path();
    s.mmproj_path = projector_model_path();
    s.whisper_model_path = speech_model_path();
    return s;
  });
  side.launch_args = std::move(disk.launch_args);
  side.model_path = std::move(disk.model_path);
  side.mmproj_path = std::move(disk.mmproj_path);
  side.whisper_model_path = std::move(disk.whisper_model_path);

  // An outside server's address if one is set, else the loopback address with the sidecar's
  // current port.
  status.llama_server_url = engine.llama_base_url();
  status.ephemeral_port = side.ephemeral_port;
  status.session_token_active = true;
  status.thinking_mode_enabled = engine.thinking_mode_enabled();
  status.cache_prompt = true;
  // Like the temperature below, a constant set here, not read from the engine.
  status.max_tokens = 8192;
  status.temperature = 0.1f;
  const ModelStore& store = engine.model_store();
  status.models = co_await core::spawn_blocking([&store] { return model_catalogue(store); });
  co_return status;
}

core::Result<std::string> engine_status_to_json(const EngineStatus& status) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("llama_server_url");
  w.string(status.llama_server_url);
  w.key("ephemeral_port");
  w.number(status.ephemeral_port);
  w.key("session_token_active");
  w.boolean(status.session_token_active);
  w.key("thinking_mode_enabled");
  w.boolean(status.thinking_mode_enabled);
  w.key("force_fallback");
  w.boolean(status.force_fallback);
  w.key("llama_reachable");
  w.boolean(status.llama_reachable);
  // Written for every status, also when the text is empty, so readers can count on the key.
  w.key("llama_problem");
  w.string(status.llama_problem);
  w.key("active_engine_name");
  w.string(status.active_engine_name);
  w.key("cache_prompt");
  w.boolean(status.cache_prompt);
  w.key("max_tokens");
  w.number(status.max_tokens);
  w.key("temperature");
  w.number(status.temperature);

  const SidecarStatus& side = status.sidecar;
  w.key("sidecar");
  w.begin_object();
  w.key("running");
  w.boolean(side.running);
  w.key("ephemeral_port");
  w.number(side.ephemeral_port);
  w.key("session_api_key_masked");
  w.string(side.session_api_key_masked);
  w.key("idle_seconds");
  w.number(side.idle_seconds);
  w.key("idle_timeout_secs");
  w.number(side.idle_timeout_secs);
  w.key("launch_args");
  w.begin_array();
  // With no launch arguments this leaves an empty array, not a missing key.
  for (const std::string& arg : side.launch_args) w.string(arg);
  w.end_array();
  w.key("model_path");
  core::write_path(w, side.model_path);
  w.key("mmproj_path");
  core::write_path(w, side.mmproj_path);
  w.key("whisper_model_path");
  core::write_path(w, side.whisper_model_path);
  w.end_object();

  w.key("models");
  w.begin_array();
  for (const ModelArtifact& artifact : status.models) write_model_artifact(w, artifact);
  w.end_array();
  w.end_object();
  // Failure is checked once, after the last write; the partly written text is then dropped and the
  // writer's error returned.
  if (w.failed()) return std::unexpected(core::CoreError::validation(w.error()));
  return out;
}

}  // namespace quorvel::engine
