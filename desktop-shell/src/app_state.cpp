#include "quorvel/shell/app_state.hpp"

#include "quorvel/core/written.hpp"

#include <chrono>

#include "quorvel/bridge/server.hpp"
#include "quorvel/builder/build_stop.hpp"
#include "quorvel/core/folders.hpp"
#include "quorvel/media/media_tools.hpp"

namespace quorvel::shell {
namespace {

using core::CoreError;

// A part that could not be made ends the start with one sentence, printed
// as it stands: "Failed to initialize <part>: " and the display text of the
// part's own error, whose kind it keeps.
CoreError failed_to_initialize(std::string_view part, const CoreError& cause) {
  std::string text = "Failed to initialize " + std::string(part) + ": " + core::format_core_error(cause);
  CoreError error = [&] {
    switch (cause.kind()) {
      case CoreError::Kind::Inference: return CoreError::inference(std::move(text));
      case CoreError::Kind::Connector: return CoreError::connector(cause.connector_id(), std::move(text));
      case CoreError::Kind::Validation: return CoreError::validation(std::move(text));
      case CoreError::Kind::ManifestApproval: return CoreError::manifest_approval(std::move(text));
      case CoreError::Kind::Storage: return CoreError::storage(std::move(text));
      case CoreError::Kind::MediaPipeline: return CoreError::media_pipeline(std::move(text));
      case CoreError::Kind::Sync: return CoreError::sync(std::move(text));
      case CoreError::Kind::NotFound: return CoreError::not_found(std::move(text));
      case CoreError::Kind::CannotPlan: return CoreError::cannot_plan(std::move(text));
      case CoreError::Kind::Process: return CoreError::process(std::move(text));
    }
    return CoreError::storage(std::move(text));
  }();
  return std::move(error).marked(CoreError::Mark::Worded);
}

}  // namespace

core::Result<std::unique_ptr<AppState>> build_app_state(AppStateOptions options) {
  core::EventBus events = core::event_channel(256);

  auto engine = engine::build_engine(events, std::move(options.engine_options));
  if (!engine) return std::unexpected(failed_to_initialize("CompositeInferenceEngine", engine.error()));
  std::shared_ptr<engine::CompositeInferenceEngine> app_engine = std::move(*engine);

  const std::uint16_t port = options.bridge_port;

  const std::filesystem::path cache_folder = options.cache_folder ? *options.cache_folder : core::cache_dir();
  const std::filesystem::path data_folder = options.data_folder ? *options.data_folder : core::app_data_dir();
  const bool examples = options.install_examples ? *options.install_examples : factory::example_tools_enabled();
  auto folders = factory::open_factory_dirs(cache_folder, data_folder, port, examples);
  if (!folders) return std::unexpected(failed_to_initialize("EphemeralFactory", folders.error()));
  std::shared_ptr<engine::EngineService> factory_engine =
      options.factory_engine ? options.factory_engine : std::shared_ptr<engine::EngineService>(app_engine);
  auto mini_apps = std::make_shared<factory::EphemeralFactory>(std::move(*folders), factory_engine, events);

  auto registry = connectors::load_connector_registry(mini_apps);
  auto programs =
      std::make_shared<runtime::ProgramExecutor>(runtime::new_program_executor(app_engine, registry, events));
  media::MediaTools media = media::new_media_tools();
  auto bridge = bridge::start_companion_bridge_at(data_folder, mini_apps, media, events, port);
  if (!bridge) return std::unexpected(failed_to_initialize("SyncBridge", bridge.error()));
  // One port cell for the bridge and the factory, holding the port the
  // bridge took when none was chosen.
  mini_apps->set_bridge_port(bridge::bridge_port(*bridge));
  bridge->port = mini_apps->folders().bridge_port;

  return std::make_unique<AppState>(AppState{
      .bridge = std::move(*bridge),
      .media = std::move(media),
      .events = std::move(events),
      .engine = std::move(app_engine),
      .connectors = std::move(registry),
      .programs = std::move(programs),
      .factory = std::move(mini_apps),
  });
}

void stop_model_requests(AppState& state) {
  // A reading of what came in (a long note, a file's rows) stops at its next
  // line, so that the end never waits for it; what it read is kept by no one.
  core::written::set_readings_stopped(true);
  // Stopped exchanges end within a twentieth of a second; a request still
  // waiting for the server's start is not waited for longer than this.
  constexpr std::chrono::milliseconds kMostWait{2000};
  if (state.engine) (void)state.engine->model_side().stop_all_requests(kMostWait);
  // After the stop of the requests, so that a build ended here answers
  // with the model's stop, not with the person's.
  builder::stop_every_build();
  (void)bridge::wait_for_answers_under_way(kMostWait);
}

}  // namespace quorvel::shell
