#pragma once
// A sidecar manager whose program is the llama-server stand-in, with its own
// model folder, script, log, key folder and event receiver.

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "quorvel/core/events.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/engine/sidecar.hpp"
#include "quorvel/engine/testing/fake_server.hpp"
#include "quorvel/testing/support.hpp"

namespace sidecar_test {

namespace fs = std::filesystem;
namespace core = quorvel::core;
namespace engine = quorvel::engine;
using namespace std::chrono_literals;

inline void touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  quorvel::testing::write_file(path, "");
}

// The command line of a start without projector or adapters.
inline std::vector<std::string> base_args(const std::string& model, std::uint16_t port, const std::string& key_file) {
  // Order matters: the watchdog test reads the key file's path from a logged start as args.at(7),
  // which is its place in this list, counting "-m" as 0.
  return {"-m",
          model,
          "--host",
          "127.0.0.1",
          "--port",
          std::to_string(port),
          "--api-key-file",
          key_file,
          "--jinja",
          "--reasoning-format",
          "deepseek",
          "-ngl",
          "99",
          "-fa",
          "auto",
          "-c",
          "16384",
          "--cache-reuse",
          "256"};
}

// Whether a process with this id exists (a zombie counts).
inline bool process_exists(std::int64_t pid) {
  // Signal 0 delivers nothing and only asks whether the process could be signalled; EPERM means it
  // exists but belongs to someone else. Ids of 0 or below are turned away first, because kill
  // would take them as process groups.
  return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// Polls `done` until it holds or `limit` passes; answers its last value.
template <class Pred>
bool eventually(Pred done, std::chrono::milliseconds limit = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the deadline, so it is checked at least once, and one that
  // comes true during the last sleep still counts.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Short waits for everything, and a clock the test moves by hand.
inline engine::SidecarTimings quick_timings(std::shared_ptr<std::atomic<std::int64_t>> clock = nullptr) {
  engine::SidecarTimings t;
  t.health_limit = 4s;  // enough for a loaded machine
  t.health_pause = 10ms;
  t.probe_timeout = 500ms;
  t.watchdog_period = 10ms;
  // The lambda holds its own share of the clock, so the clock lives as long as any copy of these
  // timings. Without a clock, unix_now keeps its default.
  if (clock) t.unix_now = [clock] { return clock->load(); };
  return t;
}

class SidecarFixture : public ::testing::Test {
 protected:
  SidecarFixture()
      : runtime_dir_("XDG_RUNTIME_DIR", (dir_ / "run").string()),
        bin_("LLAMA_SERVER_BIN", std::string(QUORVEL_FAKE_LLAMA_SERVER)),
        script_env_("QUORVEL_FAKE_LLAMA_SCRIPT", (dir_ / "script.json").string()),
        log_env_("QUORVEL_FAKE_LLAMA_LOG", (dir_ / "fake.jsonl").string()),
        gpu_("QUORVEL_GPU_LAYERS", std::nullopt),
        ctx_("QUORVEL_CONTEXT_TOKENS", std::nullopt),
        bus_(core::event_channel(64)),
        receiver_(core::subscribe_events(bus_)) {
    fs::create_directories(dir_ / "run");
    // Replaces whatever mode the umask left with 0700, the mode a runtime directory must have.
    fs::permissions(dir_ / "run", fs::perms::owner_all);
    script("{}");
    // Only the main model is created; a test that wants the projector has to touch projector()
    // itself.
    touch(model());
  }

  fs::path model() const { return dir_ / "models" / "model.gguf"; }
  fs::path projector() const { return dir_ / "models" / "mmproj-F16.gguf"; }
  void script(const std::string& text) { quorvel::testing::write_file(dir_ / "script.json", text); }
  engine::testing::FakeLog log() const { return engine::testing::read_fake_log(dir_ / "fake.jsonl"); }

  engine::SidecarModelPaths paths() const {
    engine::SidecarModelPaths p;
    const fs::path folder = dir_ / "models";
    // Each lambda carries its own copy of the folder path, so none of them refers back to the
    // fixture.
    p.primary_model = [folder] { return folder / "model.gguf"; };
    p.projector_model = [folder] { return folder / "mmproj-F16.gguf"; };
    p.decision_adapter = [] { return std::optional<fs::path>(); };
    p.writer_adapter = [] { return std::optional<fs::path>(); };
    return p;
  }

  engine::SidecarManager make(engine::SidecarTimings timings) {
    auto manager = engine::new_sidecar_manager(paths(), bus_, std::move(timings));
    // The message is evaluated only when the check fails, so error() is not read from a good
    // result.
    EXPECT_TRUE(manager.has_value()) << manager.error().text();
    return std::move(*manager);
  }

  static core::Result<bool> start(const engine::SidecarManager& manager,
                                  const engine::SidecarRequestGuard* own = nullptr) {
    // Blocks the test's thread until the start has finished; a test that must act during a start
    // spawns the coroutine itself.
    return core::block_on(engine::start_sidecar(manager, own));
  }

  // The next SidecarStateChanged, skipping nothing else (nothing else is
  // published here); none when nothing comes in time.
  std::optional<core::events::SidecarStateChanged> next_state_event(std::chrono::milliseconds wait = 5s) {
    auto next = receiver_.next_event_for(wait);
    if (!next) return std::nullopt;
    // The event sits two variants deep. An item of another kind is used up and gives none, just as
    // a timeout does.
    const auto* event = std::get_if<core::SystemEvent>(&*next);
    if (event == nullptr) return std::nullopt;
    const auto* changed = std::get_if<core::events::SidecarStateChanged>(event);
    if (changed == nullptr) return std::nullopt;
    return *changed;
  }

  // Must stay the first member: the guards below build their values from its path, and members are
  // initialised in declaration order. Destruction runs in reverse, so the folder outlives them.
  quorvel::testing::TempDir dir_;
  quorvel::testing::EnvGuard runtime_dir_;
  quorvel::testing::EnvGuard bin_;
  quorvel::testing::EnvGuard script_env_;
  quorvel::testing::EnvGuard log_env_;
  quorvel::testing::EnvGuard gpu_;
  quorvel::testing::EnvGuard ctx_;
  core::EventBus bus_;
  // Declared after the bus it subscribes to. It subscribes before a test can make a manager, so
  // the first start's event is not missed.
  core::EventReceiver receiver_;
};

}  // namespace sidecar_test
