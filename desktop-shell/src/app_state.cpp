#include "quorvel/shell/app_state.hpp"

#include <cstdlib>

#include "quorvel/core/folders.hpp"

namespace quorvel::shell {

namespace {

// The speech program named by WHISPER_CLI_PATH when it is a file, else the
// first whisper-cli in a "whisper" folder beside the program; the picture
// program named by TESSERACT_CLI_PATH. Media jobs share one permit.
media::MediaTools media_setup() {
  media::MediaTools media;
  std::error_code ec;
  if (const char* named = std::getenv("WHISPER_CLI_PATH"); named != nullptr && *named != '\0') {
    if (std::filesystem::is_regular_file(named, ec)) media.speech_program = std::filesystem::path(named);
  }
  if (!media.speech_program) {
    for (const std::filesystem::path& folder : core::find_beside_exe("whisper")) {
      const std::filesystem::path candidate = folder / "whisper-cli";
      if (std::filesystem::is_regular_file(candidate, ec)) {
        media.speech_program = candidate;
        break;
      }
    }
  }
  if (const char* named = std::getenv("TESSERACT_CLI_PATH"); named != nullptr && *named != '\0')
    media.picture_program = std::filesystem::path(named);
  return media;
}

}  // namespace

std::expected<std::unique_ptr<AppState>, std::string> build_app_state(AppStateOptions options) {
  core::EventBus events = core::event_channel(256);

  auto engine = engine::build_engine(events, std::move(options.engine_options));
  if (!engine)
    return std::unexpected("Failed to initialize CompositeInferenceEngine: " + core::format_core_error(engine.error()));
  std::shared_ptr<engine::CompositeInferenceEngine> app_engine = std::move(*engine);

  const std::uint16_t port = options.bridge_port;

  const std::filesystem::path cache_folder = options.cache_folder ? *options.cache_folder : core::cache_dir();
  const std::filesystem::path data_folder = options.data_folder ? *options.data_folder : core::app_data_dir();
  const bool examples = options.install_examples ? *options.install_examples : factory::example_tools_enabled();
  auto folders = factory::open_factory_dirs(cache_folder, data_folder, port, examples);
  if (!folders)
    return std::unexpected("Failed to initialize EphemeralFactory: " + core::format_core_error(folders.error()));
  std::shared_ptr<engine::EngineService> factory_engine =
      options.factory_engine ? options.factory_engine : std::shared_ptr<engine::EngineService>(app_engine);
  auto mini_apps = std::make_shared<factory::EphemeralFactory>(std::move(*folders), factory_engine, events);

  auto registry = connectors::load_connector_registry(mini_apps);
  auto programs =
      std::make_shared<runtime::ProgramExecutor>(runtime::new_program_executor(app_engine, registry, events));
  media::MediaTools media = media_setup();
  auto bridge = bridge::start_companion_bridge_at(data_folder, mini_apps, media, events, port);
  if (!bridge) return std::unexpected("Failed to initialize SyncBridge: " + core::format_core_error(bridge.error()));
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

}  // namespace quorvel::shell
