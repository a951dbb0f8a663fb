#pragma once
// The Model section of the settings page and the first-run model sheet: the
// engine's settings and status, the model files' set-up rows, one model
// download, the models folder and the grammar compiler.

namespace quorvel::shell {
class Dispatcher;
struct AppState;
}  // namespace quorvel::shell

namespace quorvel::commands {

// Whether the first-run model sheet comes before the first view now
// (model_setup_state's `applies`), read afresh at each call.
bool model_sheet_applies(shell::AppState& state);

// get_engine_settings, update_engine_settings, model_setup_state,
// download_model_artifact, open_models_folder, compile_schema_to_gbnf
void register_engine_commands(shell::Dispatcher& dispatcher);

}  // namespace quorvel::commands
