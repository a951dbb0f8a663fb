#include "quorvel/commands/engine_commands.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "quorvel/core/runtime.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/engine/engine_service.hpp"
#include "quorvel/engine/engine_status.hpp"
#include "quorvel/engine/gbnf.hpp"
#include "quorvel/engine/model_download.hpp"
#include "quorvel/engine/models.hpp"
#include "quorvel/engine/sidecar.hpp"
#include "quorvel/ingest/locate.hpp"
#include "quorvel/media/media_tools.hpp"
#include "quorvel/shell/dispatcher.hpp"
#include "quorvel/shell/updates.hpp"

namespace quorvel::commands {

namespace json = core::json;
namespace fs = std::filesystem;
using shell::CommandCall;
using shell::CommandReply;
using shell::CommandTask;

namespace {

constexpr std::string_view kFolderNotOpened = "The folder could not be opened on this computer.";

CommandReply status_reply(const engine::EngineStatus& status) {
  return shell::reply_json(engine::engine_status_to_json(status));
}

CommandTask get_engine_settings(CommandCall& call) {
  const engine::EngineStatus status = co_await engine::select_engine(*call.state.engine);
  co_return status_reply(status);
}

CommandTask update_engine_settings(CommandCall& call) {
  // Every argument is read before anything changes, so a bad one changes
  // no setting.
  auto url = call.args.text("llamaServerUrl");
  if (!url) co_return std::unexpected(std::move(url.error()));
  auto force_fallback = call.args.yes_no("forceFallback");
  if (!force_fallback) co_return std::unexpected(std::move(force_fallback.error()));
  auto thinking = call.args.optional_yes_no("thinkingModeEnabled");
  if (!thinking) co_return std::unexpected(std::move(thinking.error()));

  engine::CompositeInferenceEngine& engine = *call.state.engine;
  // The engine keeps only an http or https address as an outside server
  // and never takes its own managed server for one; any other text leaves
  // the address as it was.
  (void)engine.set_llama_server_url(std::move(*url));
  engine.set_force_fallback(*force_fallback);
  if (*thinking) engine.set_thinking_mode(**thinking);
  const engine::EngineStatus status = co_await engine::select_engine(engine);
  co_return status_reply(status);
}

bool env_set_not_blank(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && !core::unicode::trim(value).empty();
}

// QUORVEL_SETUP exactly "on" or "off" decides; otherwise the sheet applies
// unless the data folder is moved elsewhere.
bool setup_on() {
  if (const char* setup = std::getenv("QUORVEL_SETUP")) {
    const std::string_view value(setup);
    if (value == "on") return true;
    if (value == "off") return false;
  }
  const char* data_dir = std::getenv("QUORVEL_DATA_DIR");
  return data_dir == nullptr || *data_dir == '\0';
}

bool all_needed_files_here(const json::Value& rows) {
  const auto files = rows.find("files");
  if (files == rows.end() || !files->is_array()) return true;
  for (const json::Value& row : *files) {
    if (!row.is_object()) continue;
    const auto needed = row.find("needed");
    const auto here = row.find("here");
    const bool is_needed = needed != row.end() && needed->is_boolean() && needed->get<bool>();
    const bool is_here = here != row.end() && here->is_boolean() && here->get<bool>();
    if (is_needed && !is_here) return false;
  }
  return true;
}

// A model server the person runs, given in the settings or the environment.
bool own_model_server(engine::CompositeInferenceEngine& engine) {
  return engine::uses_external_server(engine.sidecar()) || env_set_not_blank("QUORVEL_LLAMA_URL");
}

CommandTask model_setup_state(CommandCall& call) {
  engine::CompositeInferenceEngine& engine = *call.state.engine;
  auto listed = engine::list_model_artifacts(engine.model_store());
  if (!listed) co_return std::unexpected(shell::worded(std::move(listed.error())));
  json::Value answer = std::move(*listed);
  const bool external = own_model_server(engine);
  const bool on = setup_on();
  answer["applies"] = on && !all_needed_files_here(answer) && !external;
  answer["fetches"] = on && !external;
  answer["program_here"] = engine::llama_server_binary_found();
  answer["packaged"] = shell::has_package_identity();
  // What reads pictures, voice notes and documents without a model, so the
  // Model card can say what works now: the picture program, the speech
  // program and the document reader, found as their jobs find them.
  const media::MediaTools& tools = call.state.media;
  answer["picture_program_here"] = tools.tesseract_cli.has_value() || media::find_tesseract().has_value();
  answer["speech_program_here"] = tools.whisper_cli.has_value() || media::find_whisper_cli().has_value();
  answer["document_reader_here"] = ingest::find_nolk_script().has_value();
  // Why nothing can be fetched (a catalogue that could not be read), and why
  // the last start of the model server failed, for the person; null when
  // there is nothing to say.
  auto text_or_null = [](const std::string& text) { return text.empty() ? json::Value() : json::Value(text); };
  answer["catalogue_problem"] = text_or_null(engine.model_store().catalogue_problem());
  answer["server_problem"] = text_or_null(engine::sidecar_start_problem(engine.sidecar()));
  co_return shell::reply_value(answer);
}

CommandTask download_model_artifact(CommandCall& call) {
  auto key = call.args.text("artifactKey");
  if (!key) co_return std::unexpected(std::move(key.error()));
  const std::shared_ptr<engine::ModelStore> store = call.state.engine->shared_model_store();
  // The whole transfer blocks (the download's own client streams the body
  // into the part file), so it runs on the blocking pool.
  core::Result<engine::ModelArtifact> artifact =
      co_await core::spawn_blocking([&store, &key] { return engine::download_artifact(*store, *key); });
  if (!artifact) co_return shell::reply_error(artifact.error());
  co_return shell::reply_json(engine::model_artifact_to_json(*artifact));
}

CommandTask open_models_folder(CommandCall& call) {
  const fs::path folder = call.state.engine->model_store().folder();
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) {
    CommandReply refused = std::unexpected(shell::worded(core::storage_error_from_io(error)));
    co_return refused;
  }
  if (!call.shell.open_folder || !call.shell.open_folder(folder)) {
    CommandReply refused = std::unexpected(shell::worded(core::CoreError::process(std::string(kFolderNotOpened))));
    co_return refused;
  }
  co_return shell::reply_null();
}

CommandTask compile_schema_to_gbnf(CommandCall& call) {
  auto schema = call.args.value("schema");
  if (!schema) co_return std::unexpected(std::move(schema.error()));
  co_return shell::reply_value(json::Value(engine::schema_to_gbnf(*schema)));
}

}  // namespace

bool model_sheet_applies(shell::AppState& state) {
  engine::CompositeInferenceEngine& engine = *state.engine;
  if (!setup_on() || own_model_server(engine)) return false;
  // Unlisted, the command answers a failure, and the page shows no sheet.
  auto listed = engine::list_model_artifacts(engine.model_store());
  return listed && !all_needed_files_here(*listed);
}

void register_engine_commands(shell::Dispatcher& dispatcher) {
  dispatcher.add("get_engine_settings", get_engine_settings);
  dispatcher.add("update_engine_settings", update_engine_settings);
  dispatcher.add("model_setup_state", model_setup_state);
  dispatcher.add("download_model_artifact", download_model_artifact);
  dispatcher.add("open_models_folder", open_models_folder);
  dispatcher.add("compile_schema_to_gbnf", compile_schema_to_gbnf);
}

}  // namespace quorvel::commands
