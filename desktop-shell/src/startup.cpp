#include "quorvel/shell/startup.hpp"

#include <pthread.h>

#include <cstdio>

#include <spdlog/spdlog.h>

#include "quorvel/bridge/sync_bridge.hpp"
#include "quorvel/commands/engine_commands.hpp"
#include "quorvel/core/folders.hpp"
#include "quorvel/core/uuid.hpp"
#include "quorvel/shell/app_config.hpp"
#include "quorvel/shell/app_shell.hpp"
#include "quorvel/shell/app_state.hpp"
#include "quorvel/shell/bridge_hooks.hpp"
#include "quorvel/shell/bridge_port.hpp"
#include "quorvel/shell/dispatcher.hpp"
#include "quorvel/shell/page_log.hpp"
#include "quorvel/shell/tool_viewer.hpp"

namespace quorvel::shell {

namespace {

constexpr std::size_t kContextStack = std::size_t{8} << 20;

void* run_work(void* data) {
  (*static_cast<const std::function<void()>*>(data))();
  return nullptr;
}

}  // namespace

CommandLine parse_command_line(std::span<const std::string> args) {
  CommandLine line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--tool") {
      if (i + 1 < args.size()) {
        line.kind = "tool";
        line.tool_app_id = args[i + 1];
      }
      break;
    }
  }
  for (const std::string& arg : args) line.background = line.background || arg == "--background";
  return line;
}

bool run_on_big_stack(const std::function<void()>& work) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setstacksize(&attributes, kContextStack);
  pthread_t thread;
  const int started = pthread_create(&thread, &attributes, &run_work, const_cast<std::function<void()>*>(&work));
  pthread_attr_destroy(&attributes);
  if (started != 0) return false;
  pthread_join(thread, nullptr);
  return true;
}

int shell_main(StartupInputs inputs) {
  ShellSeams& seams = inputs.seams;
  // 1-2. The command line, then the crash handling before anything can fail.
  const CommandLine line = parse_command_line(inputs.args);
  seams.install_crash_handling(line.kind);

  // The application context: the configuration and the embedded front end,
  // built on a thread of its own with an 8 MiB stack. The viewer needs it
  // too, for its window's pages.
  std::optional<core::Result<AppContext>> built;
  if (!run_on_big_stack([&] { built = build_app_context(inputs.assets, inputs.icon_png); })) {
    seams.internal_failure("unable to create thread with 8MiB stack");
    return 101;
  }
  if (!built || !*built) {
    const std::string why = built ? core::shown_text(built->error()) : "no context";
    std::fprintf(stderr, "The generated application context failed during creation: %s\n", why.c_str());
    return 101;
  }
  AppContext context = std::move(**built);

  // 3. A tool viewer does nothing of the app's.
  if (line.kind == "tool") return run_tool_viewer(line.tool_app_id, context, seams, inputs.make_windows);

  // 4-6. The data folders, then one running copy per data folder.
  core::prepare_data_dirs();
  if (const std::optional<int> ended = seams.hand_over_to_running_copy(line.background)) return *ended;

  // 7-15. The parts, in their order: events, engine, bridge port, factory,
  // connectors, programs, media, then the bridge (with its outbox and this
  // run's pairing token). Part pages are lent to the bridge before it is
  // built.
  bridge::set_part_page_hook([](std::string_view part_id) { return render_part_page(part_id); });
  AppStateOptions options;
  options.bridge_port = bridge::choose_bridge_port(shell_state_folder());
  auto state = build_app_state(std::move(options));
  if (!state) {
    seams.internal_failure(core::shown_text(state.error()));
    return 101;
  }

  // 16-18. The shell around the state; the dispatcher over it. These live
  // until the process ends: threads of the app (the keeper, the watchdog,
  // the notices, command tasks) may still reach them while it exits, so they
  // are never taken down.
  auto* shell_ptr = new AppShell();
  AppShell& shell = *shell_ptr;
  shell.state = state->release();
  context.model_sheet_first = [app_state = shell.state] { return commands::model_sheet_applies(*app_state); };
  shell.context = new AppContext(std::move(context));
  shell.bridge = shell.state->bridge;
  shell.instance_token = core::new_uuid_v4();
  shell.background = line.background;
  shell.seams = seams;
  auto* dispatcher_ptr = new Dispatcher(*shell.state, app_shell_hooks(shell));
  Dispatcher& dispatcher = *dispatcher_ptr;
  register_all_commands(dispatcher);

  // 20. The application: the window framework with the shell's handlers.
  platform::FrameworkConfig config;
  config.application_id = std::string(kDesktopName);
  config.program_name = std::string(kProductName);
  config.scheme = std::string(kAppScheme);
  const AppContext* app_context = shell.context;
  config.scheme_handler = [app_context](std::string_view path) { return scheme_answer(*app_context, path); };
  config.default_icon_png = app_context->default_icon_png;
  config.ipc = [&dispatcher, &shell](platform::IpcCall call, platform::IpcResolver resolve) {
    handle_app_ipc(dispatcher, shell, std::move(call), std::move(resolve));
  };
  config.on_window_event = [&shell](const std::string& label, platform::WindowEvent& event) {
    on_main_window_event(shell, label, event);
  };
  config.on_run_event = [&shell](platform::RunEvent& event) { on_run_event(shell, event); };
  // The bridge's pages, at the port it listens on now.
  config.own_page = [&shell](std::string_view address) {
    return shell.bridge && is_bridge_page(address, bridge::bridge_port(*shell.bridge));
  };
  config.on_first_paint = [](const std::string& label) {
    static const std::shared_ptr<spdlog::logger> log = spdlog::default_logger()->clone("desktop_shell_lib::window");
    log->info("window {} shows its page", label);
  };
  config.on_page_failed = [&shell](const std::string& label, std::string_view reason) {
    if (shell.windows != nullptr && shell.seams.page_failed) shell.seams.page_failed(*shell.windows, label, reason);
  };
  config.on_page_problem = [](const std::string& label, const platform::PageProblem& problem) {
    record_page_problem(label, problem.kind, problem.text);
  };
  if (shell.bridge) add_page_log_secret(shell.bridge->pairing_token);
  add_page_log_secret(shell.instance_token);
  std::unique_ptr<platform::WindowFramework> windows = inputs.make_windows(std::move(config));
  if (!windows) {
    seams.internal_failure("error while starting Quorvel: the window framework could not start");
    return 101;
  }
  // Kept to the end of the process, as the shell is; once its loop has ended
  // it answers every window operation as a closed one.
  shell.windows = windows.release();
  if (inputs.before_setup) inputs.before_setup(shell, dispatcher);

  // The set-up hook, once, before the loop handles its first event; then
  // 21. the loop owns the main thread until an exit goes through.
  setup_app(shell);
  const int code = shell.windows->run();
  stop_model_requests(*shell.state);
  return code;
}

}  // namespace quorvel::shell
