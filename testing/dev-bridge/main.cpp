// quorvel_dev_bridge: the test-only development bridge (see dev_bridge.hpp).
//
//   quorvel_dev_bridge --dist <built front end> [--data <folder>] [--port <n>]
//                      [--examples on|off] [--tools <n>] [--revisions-kept <n>]
//   quorvel_dev_bridge --help
//
// --revisions-kept makes the store keep only that many revisions of a tool's
// data as bases to merge saves with, so that a page's copy becomes older than
// what the store keeps after a few saves elsewhere.
//
// Everything the application keeps goes under the data folder (a fresh
// temporary folder, removed at the end, unless --data names one). Once it
// serves, it writes one line {"port": <n>, "data": "<folder>"} to standard
// output. It ends on SIGINT or SIGTERM, or when standard input closes (so it
// never outlives the test that started it).

#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "app_folders.hpp"
#include "dev_bridge.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/core/uuid.hpp"
#include "quorvel/factory/data_revisions.hpp"
#include "quorvel/runtime/executor.hpp"
#include "quorvel/runtime/program_runs.hpp"
#include "quorvel/shell/app_config.hpp"
#include "quorvel/shell/tool_viewer.hpp"

namespace fs = std::filesystem;
namespace json = quorvel::core::json;
namespace shell = quorvel::shell;
using quorvel::dev_bridge::DevBridgeState;

namespace {

struct Options {
  fs::path dist;
  fs::path data;
  std::uint16_t port = 0;
  bool examples = true;
  int tools = 0;
  std::size_t revisions_kept = 0;  // 0: as the program keeps them
};

constexpr const char* kUsage =
    "usage: quorvel_dev_bridge --dist <folder> [--data <folder>] [--port <n>] [--examples on|off] [--tools <n>]\n"
    "                          [--revisions-kept <n>]\n";

constexpr const char* kHelp =
    "Serves the built front end to a plain browser and answers its commands with the\n"
    "program's own dispatcher, over an application state of its own. For trying the\n"
    "app where no window can open, and for the browser tests; never part of the\n"
    "program.\n"
    "\n"
    "  --dist <folder>     the built front end (build/dist: cmake --build build\n"
    "                      --target quorvel_front_end_dist quorvel_dev_bridge); required\n"
    "  --data <folder>     the data folder to use and keep (default: a new temporary\n"
    "                      folder, removed when the bridge ends)\n"
    "  --port <n>          the port on 127.0.0.1 to serve on (default: a free one)\n"
    "  --examples on|off   whether a data folder without tools gets the two example\n"
    "                      tools (default: on)\n"
    "  --tools <n>         make <n> tools, each with a table of a few rows (default: 0)\n"
    "  --revisions-kept <n>\n"
    "                      keep only <n> earlier revisions of a tool's data to merge\n"
    "                      saves with (default: as the program keeps them)\n"
    "  --help              show this and end\n"
    "\n"
    "Once it serves, it prints one line, {\"data\":\"<folder>\",\"port\":<n>}: open\n"
    "http://127.0.0.1:<n>/?bridge=<n> in a browser. It ends on Ctrl+C or SIGTERM, or\n"
    "when its standard input closes, so run it in the foreground.\n";

[[noreturn]] void usage(const std::string& problem) {
  std::cerr << "quorvel_dev_bridge: " << problem << "\n" << kUsage << "(--help says more)\n";
  std::exit(2);
}

// A whole number from `lowest` to `highest`, or the usage.
long whole_number(const std::string& key, const std::string& value, long lowest, long highest) {
  std::size_t used = 0;
  long number = 0;
  try {
    number = std::stol(value, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != value.size() || number < lowest || number > highest)
    usage(key + " takes a whole number from " + std::to_string(lowest) + " to " + std::to_string(highest) +
          ", not " + value);
  return number;
}

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string key = argv[i];
    if (key == "--help" || key == "-h") {
      std::cout << "quorvel_dev_bridge: the development bridge.\n\n" << kUsage << "\n" << kHelp;
      std::exit(0);
    }
  }
  for (int i = 1; i < argc; i += 2) {
    const std::string key = argv[i];
    if (i + 1 >= argc) usage("missing value for " + key);
    const std::string value = argv[i + 1];
    if (key == "--dist")
      options.dist = value;
    else if (key == "--data")
      options.data = value;
    else if (key == "--port")
      options.port = static_cast<std::uint16_t>(whole_number(key, value, 0, 65535));
    else if (key == "--examples" && (value == "on" || value == "off"))
      options.examples = value == "on";
    else if (key == "--examples")
      usage("--examples takes on or off, not " + value);
    else if (key == "--tools")
      options.tools = static_cast<int>(whole_number(key, value, 0, 100000));
    else if (key == "--revisions-kept")
      options.revisions_kept = static_cast<std::size_t>(whole_number(key, value, 0, 1000000));
    else
      usage("unknown option " + key);
  }
  if (options.dist.empty()) usage("--dist is required");
  return options;
}

fs::path make_temp_folder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/quorvel-dev-bridge.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) usage("cannot make a temporary folder");
  return pattern;
}


// Tools for a page with many of them (the Tools page benchmark): each with a
// table and a few rows.
void make_tools(shell::Dispatcher& dispatcher, int count) {
  for (int i = 1; i <= count; ++i) {
    shell::InvokePayload made;
    made.args = json::Value{{"title", "Tool " + std::to_string(i)}, {"prompt", ""}, {"lifespan", "Project"}};
    auto created = dispatcher.call_blocking("create_mini_app", std::move(made));
    if (!created) usage("cannot make tool " + std::to_string(i) + ": " + quorvel::core::shown_text(created.error()));
    const std::string id = (*json::parse(created->json_text()))["app_id"].get<std::string>();
    json::Value rows = json::Value::array();
    for (int r = 1; r <= 3; ++r) {
      rows.push_back(json::Value{{"id", "row-" + std::to_string(r)},
                                 {"vendor", "Supplier " + std::to_string(r)},
                                 {"amount", 10 * i + r},
                                 {"category", r % 2 == 0 ? "Labour" : "Materials"}});
    }
    shell::InvokePayload saved;
    saved.args = json::Value{{"appId", id}, {"data", json::Value{{"expenses", rows}}}};
    auto answer = dispatcher.call_blocking("save_mini_app_data", std::move(saved));
    if (!answer) usage("cannot fill tool " + std::to_string(i) + ": " + quorvel::core::shown_text(answer.error()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  // The first line of the standard output says where the bridge is, for the
  // browser tests and scripts that start it: the log goes to the error
  // output, so that no warning (a port taken, say) comes before it.
  spdlog::set_default_logger(spdlog::stderr_color_mt("quorvel_dev_bridge"));

  // Signals are taken by sigwait below; the runtime's threads inherit the mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  const bool own_folder = options.data.empty();
  const fs::path data = own_folder ? make_temp_folder() : fs::absolute(options.data);
  fs::create_directories(data);
  quorvel::dev_bridge::point_folders_at(data);

  auto port = quorvel::dev_bridge::bind_loopback(options.port);
  if (!port) usage("cannot listen on 127.0.0.1:" + std::to_string(options.port));

  auto bridge = std::make_shared<DevBridgeState>();
  bridge->engine = std::make_shared<quorvel::dev_bridge::HoldingEngine>();
  bridge->dist = fs::absolute(options.dist);
  bridge->compressed = std::make_shared<quorvel::dev_bridge::CompressedFiles>(QUORVEL_DEV_BRIDGE_PACKED);
  bridge->port = *port;
  bridge->pairing_token = quorvel::core::new_uuid_v4();

  shell::AppStateOptions state_options;
  state_options.bridge_port = *port;
  state_options.install_examples = options.examples;
  state_options.factory_engine = bridge->engine;
  auto built = shell::build_app_state(std::move(state_options));
  if (!built) usage(quorvel::core::shown_text(built.error()));
  bridge->state = std::move(*built);
  bridge->engine->inner = bridge->state->engine;
  // Tasks run through the same engine, so that their steps can be held.
  *bridge->state->programs = quorvel::runtime::new_program_executor(bridge->engine, bridge->state->connectors,
                                                                    bridge->state->events);
  bridge->engine->run_stopping = [programs = bridge->state->programs] {
    const auto latest = quorvel::runtime::latest_run(*programs);
    return latest && latest->stop_asked();
  };
  if (options.revisions_kept > 0) {
    quorvel::factory::RevisionBounds bounds;
    bounds.most_kept = options.revisions_kept;
    bridge->state->factory->folders().revisions->set_bounds_for_test(bounds);
  }

  // No windows and no outside programs: a tool's own window is its page on
  // this server, the address the program's tool window shows with this
  // server in place of the app's scheme (the page opens it in a tab);
  // folders are not shown, page heartbeats are not kept.
  shell::ShellHooks hooks;
  hooks.start_tool_viewer = [](std::string_view) { return false; };
  hooks.open_miniapp_window = [state = bridge->state.get(), here = *port](
                                  std::string_view app_id, std::string_view title,
                                  std::uint16_t) -> quorvel::core::Result<std::string> {
    std::string address = shell::tool_window_address(app_id, here, title, state->bridge.pairing_token);
    return "http://127.0.0.1:" + std::to_string(here) + address.substr(shell::kAppOrigin.size());
  };
  hooks.open_folder = [](const fs::path&) { return true; };
  hooks.page_heartbeat = [](const shell::CallingWindow&, bool) {};
  bridge->dispatcher = std::make_unique<shell::Dispatcher>(*bridge->state, std::move(hooks));
  shell::register_all_commands(*bridge->dispatcher);

  if (options.tools > 0) make_tools(*bridge->dispatcher, options.tools);

  quorvel::dev_bridge::start_serving(bridge);
  std::cout << json::to_text(json::Value{{"port", *port}, {"data", data.string()}}).value_or("{}") << std::endl;

  // Standard input closing ends the bridge too.
  std::thread([] {
    char buffer[256];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    kill(getpid(), SIGTERM);
  }).detach();
  int taken = 0;
  sigwait(&stop_signals, &taken);

  quorvel::shell::stop_model_requests(*bridge->state);
  quorvel::core::shutdown_runtime();
  bridge.reset();
  if (own_folder) {
    std::error_code ignored;
    fs::remove_all(data, ignored);
  }
  return 0;
}
