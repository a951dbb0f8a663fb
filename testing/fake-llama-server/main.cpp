// fake-llama-server: a stand-in for the local model server in tests. It takes
// the real server's command line, checks the Bearer key, answers the routes
// the engine uses and plays back a JSON script of answers (see README.md).

#include <cstdio>
#include <filesystem>
#include <string>

#include "config.hpp"
#include "server.hpp"

namespace {

int refuse(const fake_llama::StartupError& error) {
  std::fprintf(stderr, "%s\n", error.message.c_str());
  return error.code;
}

bool is_file(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

int main(int argc, char** argv) {
  fake_llama::ServerState state;
  if (auto error = fake_llama::parse_command_line(argc, argv, state.options)) return refuse(*error);
  if (!fake_llama::open_log(state)) return refuse({2, "error: cannot open the log " + *state.options.log_path});
  if (auto error = fake_llama::load_script(state.options.script_path, state.script)) return refuse(*error);
  if (state.options.version_requested || state.options.help_requested) {
    // As the real server: the version on stderr, the usage on stdout,
    // whatever else was given.
    fake_llama::log_version_probe(state, state.options.version_requested ? "version" : "help");
    const std::string text =
        state.options.version_requested ? fake_llama::version_text(state.script) : fake_llama::help_text(state.script);
    std::fwrite(text.data(), 1, text.size(), state.options.version_requested ? stderr : stdout);
    return 0;
  }
  fake_llama::log_start(state);
  state.options.loras = fake_llama::lora_paths(state.options, state.script, state.options.warnings);
  for (const auto& warning : state.options.warnings) std::fprintf(stderr, "%s\n", warning.c_str());
  if (auto error = fake_llama::check_flags_for_version(state.options, state.script)) return refuse(*error);
  if (state.script.exit_code && state.script.exit_after_ms == 0) {
    if (!state.script.stderr_text.empty()) std::fprintf(stderr, "%s\n", state.script.stderr_text.c_str());
    return *state.script.exit_code;
  }

  // The real server refuses to start without its files.
  const auto& o = state.options;
  if (o.model.empty()) return refuse({1, "error: no model given (-m)"});
  if (!is_file(o.model)) return refuse({1, "error: failed to load model '" + o.model + "': no such file"});
  if (o.mmproj && !is_file(*o.mmproj))
    return refuse({1, "error: failed to load the projector '" + *o.mmproj + "': no such file"});
  for (const auto& lora : o.loras) {
    if (!is_file(lora)) return refuse({1, "error: failed to load the adapter '" + lora + "': no such file"});
  }

  return fake_llama::run_server(state);
}
