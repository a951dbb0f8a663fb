// Starting and stopping the managed llama-server, and the idle watchdog.

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "quorvel/core/http_client.hpp"
#include "quorvel/core/time.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/core/uuid.hpp"
#include "quorvel/engine/lora.hpp"
#include "quorvel/platform/port_owner.hpp"
#include "sidecar/sidecar_state.hpp"

namespace quorvel::engine {

namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace http = core::http;

namespace detail {

SidecarState::SidecarState(std::string key, SidecarModelPaths model_paths, fs::path binary, fs::path key_dir,
                           core::EventBus bus, SidecarTimings waits, std::uint16_t first_port)
    : server_key(std::move(key)),
      models(std::move(model_paths)),
      server_binary(std::move(binary)),
      key_folder(std::move(key_dir)),
      key_file(key_folder / "server.key"),
      events(std::move(bus)),
      timings(std::move(waits)),
      port(first_port),
      held_ports{first_port} {
  stamp();
}

SidecarState::~SidecarState() {
  // The handle kills and reaps a child that still runs; the key goes after it.
  child.reset();
  key_hold.reset();
}

void SidecarState::set_problem(std::string raw, SidecarFailure failure) {
  // Paths in it need not be UTF-8; the text goes into JSON answers.
  std::string text = core::unicode::lossy_utf8(raw);
  if (!text.empty() && failure.kind == SidecarFailure::Kind::None) failure.kind = SidecarFailure::Kind::Other;
  bool changed = false;
  {
    std::lock_guard lock(problem_lock);
    changed = text != start_problem;
    start_problem = text;
    start_failure = std::move(failure);
  }
  if (changed && !text.empty()) log_sidecar_warning(text);
}

std::string SidecarState::problem() const {
  std::lock_guard lock(problem_lock);
  return start_problem;
}

SidecarFailure SidecarState::failure() const {
  std::lock_guard lock(problem_lock);
  return start_failure;
}

std::int64_t SidecarState::unix_now() const {
  if (timings.unix_now) return timings.unix_now();
  return core::unix_seconds(std::chrono::system_clock::now());
}

void SidecarState::stamp() {
  const std::int64_t now = unix_now();
  last_use.exchange(now < 0 ? 0 : static_cast<std::uint64_t>(now));
}

std::optional<std::uint64_t> SidecarState::idle_now() const {
  const std::uint64_t last = last_use.load();
  const std::int64_t now = unix_now();
  if (now < 0) return std::nullopt;
  const auto now_u = static_cast<std::uint64_t>(now);
  return now_u > last ? now_u - last : 0;
}

std::uint16_t SidecarState::read_port() const {
  std::shared_lock lock(port_lock);
  return port;
}

void SidecarState::write_port(std::uint16_t value) {
  std::unique_lock lock(port_lock);
  port = value;
  if (std::find(held_ports.begin(), held_ports.end(), value) == held_ports.end()) held_ports.push_back(value);
}

bool SidecarState::held_port(std::uint16_t value) const {
  std::shared_lock lock(port_lock);
  return std::find(held_ports.begin(), held_ports.end(), value) != held_ports.end();
}

}  // namespace detail

namespace {

using detail::SidecarState;

// Ends a child on the blocking pool (SIGTERM, then SIGKILL once `grace` is
// over: llama-server stops the answers under way on a SIGTERM but does not
// end while their clients hold them open), then
// forgets it and removes its key. A failed stop is not reported: the handle
// still kills its process group when it goes.
SidecarTask<void> discard_child(std::optional<platform::ChildProcess>& child, std::optional<detail::KeyFolder>& key,
                                std::chrono::milliseconds grace) {
  if (child) {
    auto stopping = core::spawn_blocking([&child, &grace] {
      (void)child->stop(grace);
      child.reset();
    });
    co_await std::move(stopping);
  }
  key.reset();
}

// The server's last lines on stderr (those that held the key left out:
// the program never prints it, and such a line would not be shown).
std::string last_lines_text(const SidecarState& state, const std::shared_ptr<detail::OutputTail>& output) {
  std::vector<std::string> lines = output ? output->lines() : std::vector<std::string>();
  std::erase_if(lines, [&state](const std::string& line) { return line.find(state.server_key) != std::string::npos; });
  if (lines.empty()) return {};
  std::string text = " Its last lines:";
  for (const std::string& line : lines) {
    text += "\n";
    text += line;
  }
  return text;
}

// The words for a start whose server never became healthy.
std::string failed_start_text(const SidecarState& state, std::optional<platform::ExitStatus> ended,
                              const std::shared_ptr<detail::OutputTail>& output, const fs::path& log) {
  std::string text;
  if (ended && ended->code()) {
    text = "llama-server ended while it started (exit code " + std::to_string(*ended->code()) + ").";
  } else if (ended && ended->signal()) {
    text = "llama-server ended while it started (signal " + std::to_string(*ended->signal()) + ").";
  } else {
    text = "llama-server was not ready after " + wait_words(state.timings.health_limit) +
           " (a 4B model loads within that on a CPU), so Quorvel stopped it.";
  }
  if (!log.empty()) text += " Its log is at " + log.string() + ".";
  const std::string lines = last_lines_text(state, output);
  if (lines.empty()) return text + " It wrote nothing on stderr.";
  return text + lines;
}

// The words for a model file the server could not load and that is shorter
// than the catalogue's size for it.
std::string incomplete_model_text(const SidecarState& state, const SidecarFailure& failure,
                                  const std::shared_ptr<detail::OutputTail>& output) {
  std::string text = "The model file " + failure.model.string() + " is incomplete: it holds " +
                     std::to_string(failure.model_bytes) + " bytes of the " + std::to_string(failure.expected_bytes) +
                     " it should have, and llama-server could not load it. Remove it from the models folder and "
                     "download it again under Model; Quorvel does not start the server on this file again until it "
                     "changes.";
  if (!failure.log.empty()) text += " The server's log is at " + failure.log.string() + ".";
  return text + last_lines_text(state, output);
}

// Probes GET /health until a 2xx answer, the child's end or the end of the
// wait (timings.health_limit after it began). `ended` is how the child
// ended, when it did.
SidecarTask<bool> health_wait(const SidecarState& state, platform::ChildProcess& child, std::uint16_t port,
                              std::optional<platform::ExitStatus>& ended) {
  asio::steady_timer pause(co_await asio::this_coro::executor);
  http::Request probe;
  probe.method = http::Method::Get;
  probe.url = "http://127.0.0.1:" + std::to_string(port) + "/health";
  probe.headers.set("Authorization", "Bearer " + state.server_key);
  probe.timeout = state.timings.probe_timeout;
  probe.connect_timeout = state.timings.probe_timeout;
  const auto deadline = std::chrono::steady_clock::now() + state.timings.health_limit;
  for (bool first = true;; first = false) {
    if (!first) {
      if (std::chrono::steady_clock::now() + state.timings.health_pause > deadline) break;
      pause.expires_after(state.timings.health_pause);
      co_await pause.async_wait(asio::use_awaitable);
    }
    // A failed question is not an end: the probe decides.
    if (auto status = child.try_wait(); status && status->has_value()) {
      ended = **status;
      co_return false;
    }
    const bool healthy = co_await core::spawn_blocking([&probe] {
      // Only the status counts; the body is never read.
      int status = 0;
      http::Request request = probe;
      request.on_head = [&status](const http::Response& head) {
        status = head.status;
        return false;
      };
      (void)http::send(request);
      return status >= 200 && status <= 299;
    });
    if (!healthy) continue;
    // The answer is the child's only when the child holds the port: another
    // program can take a picked port before the child binds it, and
    // llama-server answers /health without the key, so another one answers
    // as well as the child would. The child then ends on its taken port.
    // When the system cannot tell, the answer counts.
    const pid_t group = child.pid();
    auto asking = core::spawn_blocking([group, port] { return platform::group_listens_on(group, port); });
    const std::optional<bool> own = co_await std::move(asking);
    if (own.value_or(true)) co_return true;
  }
  co_return false;
}

struct LaunchPlan {
  fs::path program;
  std::vector<std::string> args;
  std::optional<fs::path> working_dir;
  fs::path model;
  fs::path projector;
  // Where the server's stderr goes; empty: nowhere but the start problem.
  fs::path log;
  std::optional<detail::KeyFolder> key;
};

std::string too_old_text(const fs::path& program, const LlamaServerVersion& version) {
  return "The llama-server at " + program.string() + " is build " + std::to_string(version.build) +
         ", and Quorvel needs build " + std::to_string(kMinimumLlamaServerBuild) +
         " or newer (from late August 2025). Install a newer llama-server.";
}

std::string unknown_build_text(const fs::path& program, std::string_view missing) {
  return "The llama-server at " + program.string() +
         " does not tell its build (--version says none, or 0 as builds from a source tree without git do), and "
         "its usage (--help) does not show " +
         std::string(missing) + ", which Quorvel passes. Install llama-server build " +
         std::to_string(kMinimumLlamaServerBuild) + " or newer.";
}

// The files of a start, looked up on the blocking pool under the child lock,
// and the key written. None when the model or the program is missing, the
// program is too old or may not know a flag it would get, or the key cannot
// be written (all but the first two keep a problem).
std::optional<LaunchPlan> plan_launch(SidecarState& state) {
  const fs::path model = detail::primary_model_of(state.models);
  if (!detail::anything_at(model)) {
    // What a start said of a file that is gone no longer holds.
    state.refused_model.reset();
    state.set_problem({});
    return std::nullopt;
  }
  // A file the server could not load waits until it changes (the problem
  // says why).
  if (state.refused_model && *state.refused_model == detail::file_state(model)) return std::nullopt;
  LaunchPlan plan;
  plan.model = model;
  if (state.models.server_log) plan.log = state.models.server_log();
  if (detail::runnable_program(state.server_binary)) {
    plan.program = state.server_binary;
  } else {
    plan.program = find_llama_server_binary();
    if (!detail::runnable_program(plan.program)) return std::nullopt;
  }
  // Read before the first start (and again when the program changes): an
  // older build would only end on flags it does not know.
  const detail::CheckedProgram& checked = detail::checked_program(state, plan.program);
  if (checked.version && checked.version->build < kMinimumLlamaServerBuild) {
    state.set_problem(too_old_text(plan.program, *checked.version));
    return std::nullopt;
  }
  const auto adapters = detail::adapters_of(state.models);
  if (!checked.version) {
    // Nothing says which flags it knows but its usage; a flag it does not
    // know would only end it.
    std::optional<std::string_view> missing;
    if (!checked.flash_attn_value)
      missing = "-fa with a value (on, off or auto)";
    else if (!adapters.empty() && !checked.lora_list)
      missing = "--lora taking comma-separated paths";
    if (missing) {
      state.set_problem(unknown_build_text(plan.program, *missing));
      return std::nullopt;
    }
  }
  auto key = detail::KeyFolder::make(state.key_folder, state.server_key);
  if (!key) {
    state.set_problem(key.error().text());
    return std::nullopt;
  }
  plan.key.emplace(std::move(*key));
  plan.projector = detail::projector_of(state.models);
  // The port is filled in once it is picked.
  plan.args = detail::build_server_args(model, plan.projector, 0, state.key_file, adapters, checked.lora_list,
                                        detail::PathText::Exact);
  const fs::path folder = plan.program.parent_path();
  std::error_code ec;
  if (!folder.empty() && fs::is_directory(folder, ec)) plan.working_dir = folder;
  return plan;
}

void set_port_arg(std::vector<std::string>& args, std::uint16_t port) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--port") {
      args[i + 1] = std::to_string(port);
      return;
    }
  }
}

// Counts a start that went past a running child as ended when it goes.
struct StartEnd {
  explicit StartEnd(SidecarState& ended) : state(ended) {}
  StartEnd(const StartEnd&) = delete;
  StartEnd& operator=(const StartEnd&) = delete;
  ~StartEnd() { state.starts_ended.fetch_add(1); }

  SidecarState& state;
};

// What llama-server says when the port it was given is taken.
constexpr std::string_view kCouldNotBind = "couldn't bind HTTP server socket";

// One spawn of a start: the healthy child, or why there is none.
struct SpawnTry {
  std::optional<platform::ChildProcess> child;
  std::string problem;
  // How the server ended while it started, when it did, and what it wrote.
  std::optional<platform::ExitStatus> ended;
  std::shared_ptr<detail::OutputTail> output;
  // The log it wrote; empty when none could be made.
  fs::path log;
  // The server ended because it could not bind its port.
  bool bind_failed = false;
};

// Spawns the plan's program on `port` and waits until it is healthy; a child
// that is not is killed (the plan's key stays).
SidecarTask<SpawnTry> try_spawn(SidecarState& state, const LaunchPlan& plan, std::uint16_t port) {
  SpawnTry out;
  platform::Command command;
  command.program = plan.program.native();
  command.args = plan.args;
  command.working_dir = plan.working_dir;
  command.stdin_mode = platform::Stdio::Null;
  command.stdout_mode = platform::Stdio::Null;
  // Kept for a start that fails, and in the log: the server says why on
  // stderr.
  command.stderr_mode = platform::Stdio::Pipe;
  std::optional<platform::ChildProcess> child;
  std::shared_ptr<detail::ServerLog> log;
  {
    auto spawned = co_await core::spawn_blocking([&command, &plan, &log, &state] {
      if (!plan.log.empty())
        log = detail::ServerLog::open(plan.log, plan.log.parent_path() / kPreviousServerLogFile, state.server_key);
      return platform::spawn(command);
    });
    if (!spawned) {
      out.problem = "llama-server could not be started: " + spawned.error().text();
      co_return out;
    }
    child.emplace(std::move(*spawned));
  }
  if (log) out.log = log->path();
  attach_to_kill_job(*child);
  const auto output = detail::OutputTail::follow(std::move(child->stderr_pipe()), kServerOutputLines,
                                                 kServerOutputLineBytes, std::move(log));

  std::optional<platform::ExitStatus> ended;
  if (co_await health_wait(state, *child, port, ended)) {
    out.child = std::move(child);
    co_return out;
  }
  std::optional<detail::KeyFolder> no_key;
  co_await discard_child(child, no_key, state.timings.stop_grace);
  // The stream ends with the child; its last lines may still be on the way.
  const auto wait = state.timings.output_wait;
  co_await core::spawn_blocking([&output, &wait] { (void)output->wait_closed(wait); });
  out.problem = failed_start_text(state, ended, output, out.log);
  out.ended = ended;
  out.output = output;
  const std::vector<std::string> lines = output->lines();
  out.bind_failed = ended.has_value() && std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
                      return line.find(kCouldNotBind) != std::string::npos;
                    });
  co_return out;
}

// What llama-server says when it cannot load a model file (among its last
// lines: "... model is corrupted or incomplete", "llama_model_load: error
// loading model: ...", "failed to load model '...'").
constexpr std::array<std::string_view, 3> kModelNotLoaded = {"corrupted or incomplete", "error loading model",
                                                              "failed to load model"};

bool said_model_not_loaded(const std::vector<std::string>& lines) {
  return std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return std::any_of(kModelNotLoaded.begin(), kModelNotLoaded.end(),
                       [&line](std::string_view words) { return line.find(words) != std::string::npos; });
  });
}

// Keeps why a start got no server. A server that ended while it started
// because it could not load a model file shorter than the catalogue's size
// for it: that file is not tried again until it changes. Touches the disk;
// the caller holds the child lock.
void note_failed_start(SidecarState& state, const LaunchPlan& plan, SpawnTry& tried) {
  SidecarFailure failure;
  failure.log = tried.log;
  if (!tried.output) {
    state.set_problem(std::move(tried.problem), std::move(failure));
    return;
  }
  const detail::FileState model = detail::file_state(plan.model);
  const std::optional<std::uint64_t> expected =
      state.models.expected_model_bytes ? state.models.expected_model_bytes(plan.model) : std::nullopt;
  if (tried.ended && expected && model.size < *expected && said_model_not_loaded(tried.output->lines())) {
    failure.kind = SidecarFailure::Kind::ModelIncomplete;
    failure.model = plan.model;
    failure.model_bytes = model.size;
    failure.expected_bytes = *expected;
    state.refused_model = model;
    std::string text = incomplete_model_text(state, failure, tried.output);
    state.set_problem(std::move(text), std::move(failure));
    return;
  }
  failure.kind = tried.ended ? SidecarFailure::Kind::Ended : SidecarFailure::Kind::NotReady;
  if (!tried.ended) failure.waited = state.timings.health_limit;
  state.set_problem(std::move(tried.problem), std::move(failure));
}

// The stop itself; the caller holds the child lock.
SidecarTask<void> stop_locked(SidecarState& state, std::string reason) {
  if (!state.child) co_return;
  std::optional<platform::ChildProcess> child = std::exchange(state.child, std::nullopt);
  std::optional<detail::KeyFolder> key = std::exchange(state.key_hold, std::nullopt);
  state.child_up.store(false);
  co_await discard_child(child, key, state.timings.stop_grace);
  core::publish_event(state.events, core::events::SidecarStateChanged{false, state.read_port(), std::move(reason)});
}

bool idle_enough(const SidecarState& state) {
  const auto idle = state.idle_now();
  return idle && *idle >= state.timings.idle_limit_secs && state.in_flight.load() == 0;
}

// A server that ended by itself (it crashed, or was killed from outside)
// is forgotten with its key folder. Skipped while a start or a stop holds
// the lock: they see to the child themselves.
SidecarTask<void> forget_ended_server(SidecarState& state) {
  core::AsyncMutex::Guard guard = state.child_lock.try_lock();
  if (!guard.owns_lock() || !state.child) co_return;
  const auto status = state.child->try_wait();
  if (!status || !status->has_value()) co_return;
  std::optional<platform::ChildProcess> child = std::exchange(state.child, std::nullopt);
  std::optional<detail::KeyFolder> key = std::exchange(state.key_hold, std::nullopt);
  state.child_up.store(false);
  auto discarding = discard_child(child, key, state.timings.stop_grace);
  co_await std::move(discarding);
}

// One watchdog check. The test runs before the lock and again under it: a
// request that began, or a start that ended, while the check waited for the
// lock keeps its server.
SidecarTask<void> stop_if_idle(std::shared_ptr<SidecarState> state) {
  if (!idle_enough(*state)) co_return;
  auto guard = co_await state->child_lock.lock();
  if (!idle_enough(*state)) co_return;
  co_await stop_locked(*state, std::string(kSidecarIdleStopReason));
}

}  // namespace

namespace detail {

SidecarTask<void> idle_watchdog(std::weak_ptr<SidecarState> weak) {
  asio::steady_timer tick(co_await asio::this_coro::executor);
  for (;;) {
    std::chrono::milliseconds period{0};
    {
      // Held only for the check, so that the manager can go away meanwhile.
      std::shared_ptr<SidecarState> state = weak.lock();
      if (!state) co_return;
      period = state->timings.watchdog_period;
      try {
        auto forgetting = forget_ended_server(*state);
        co_await std::move(forgetting);
        auto stopping = stop_if_idle(std::move(state));
        co_await std::move(stopping);
      } catch (const std::exception&) {
        // A failed check (say, no thread for the kill) waits for the next.
      }
    }
    tick.expires_after(period);
    co_await tick.async_wait(asio::use_awaitable);
  }
}

}  // namespace detail

// ---- handles ----------------------------------------------------------------

SidecarRequestGuard& SidecarRequestGuard::operator=(SidecarRequestGuard&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

SidecarRequestGuard::~SidecarRequestGuard() {
  release();
}

bool SidecarRequestGuard::belongs_to(const SidecarManager& manager) const {
  return state_ != nullptr && state_ == manager.state();
}

void SidecarRequestGuard::stamp() const {
  if (state_) state_->stamp();
}

void SidecarRequestGuard::release() {
  if (!state_) return;
  // The end of a request is a use too: idle time counts from here.
  state_->stamp();
  state_->in_flight.fetch_sub(1);
  state_.reset();
}

const std::string& SidecarManager::server_key() const {
  return state_->server_key;
}
const fs::path& SidecarManager::api_key_file() const {
  return state_->key_file;
}
const fs::path& SidecarManager::server_binary() const {
  return state_->server_binary;
}
const SidecarModelPaths& SidecarManager::model_paths() const {
  return state_->models;
}
std::uint64_t SidecarManager::last_use() const {
  return state_->last_use.load();
}
void SidecarManager::set_external_server(bool on) const {
  state_->external_server.exchange(on);
}
std::uint64_t SidecarManager::requests_in_flight() const {
  return state_->in_flight.load();
}

SidecarRequestGuard SidecarManager::begin_request() const {
  state_->in_flight.fetch_add(1);
  state_->stamp();
  return SidecarRequestGuard(state_);
}

// ---- building, starting, stopping ---------------------------------------------

core::Result<SidecarManager> new_sidecar_manager(SidecarModelPaths models, core::EventBus events,
                                                 SidecarTimings timings) {
  auto port = pick_free_port();
  if (!port) return std::unexpected(port.error());
  std::string key = core::new_uuid_v4();
  // Runs that ended without tidying up (killed, or the power went) left
  // their key folders behind.
  const fs::path root = detail::private_temp_root();
  detail::clear_stale_key_folders(root, timings.stale_key_age);
  fs::path key_folder = root / detail::key_folder_name(core::new_uuid_v4_simple());
  auto state = std::make_shared<SidecarState>(std::move(key), std::move(models), find_llama_server_binary(),
                                              std::move(key_folder), std::move(events), std::move(timings), *port);
  asio::co_spawn(core::runtime(), detail::idle_watchdog(state), asio::detached);
  return SidecarManager(std::move(state));
}

SidecarTask<core::Result<bool>> start_sidecar(SidecarManager manager, const SidecarRequestGuard* own_request) {
  const std::shared_ptr<SidecarState> shared = manager.state();
  SidecarState& state = *shared;
  // Read now: the guard is the caller's and only needs to live until here.
  const std::uint64_t own = own_request != nullptr && own_request->belongs_to(manager) ? 1 : 0;
  state.stamp();
  if (state.external_server.load()) co_return false;

  const std::uint64_t ended_before = state.starts_ended.load();
  auto guard = co_await state.child_lock.lock();

  if (state.child) {
    const auto status = state.child->try_wait();
    if (status && !status->has_value()) {
      // A projector that turned up after the start is loaded by a restart,
      // but never under someone's request.
      bool restart = false;
      if (!state.projector_loaded.load() && state.in_flight.load() <= own) {
        restart =
            co_await core::spawn_blocking([&state] { return detail::anything_at(detail::projector_of(state.models)); });
        restart = restart && state.in_flight.load() <= own;
      }
      if (!restart) {
        state.stamp();
        co_return true;
      }
    }
    state.child_up.store(false);
    co_await discard_child(state.child, state.key_hold, state.timings.stop_grace);
  } else if (state.starts_ended.load() != ended_before) {
    // A start ran while this caller waited, and no server came of it: its
    // outcome is this caller's too, rather than a second start.
    co_return false;
  }
  // However this start ends, callers that waited for it take its outcome.
  const StartEnd start_end{state};

  std::optional<LaunchPlan> plan = co_await core::spawn_blocking([&state] { return plan_launch(state); });
  if (!plan) co_return false;

  const bool with_adapters = std::find(plan->args.begin(), plan->args.end(), "--lora") != plan->args.end();
  std::optional<platform::ChildProcess> child;
  std::uint16_t port = 0;
  for (std::uint32_t attempt = 1;; ++attempt) {
    auto picked = state.timings.pick_port ? state.timings.pick_port() : pick_free_port();
    if (!picked) co_return std::unexpected(picked.error());
    port = *picked;
    state.write_port(port);
    set_port_arg(plan->args, port);
    auto tried = co_await try_spawn(state, *plan, port);
    if (tried.child) {
      child = std::move(tried.child);
      break;
    }
    // Another program took the port between the pick and the server's own
    // bind: another port, with the same key.
    if (attempt < kSidecarBindTries && tried.bind_failed) continue;
    plan->key.reset();
    auto failing = core::spawn_blocking([&state, &plan, &tried] { note_failed_start(state, *plan, tried); });
    co_await std::move(failing);
    co_return false;
  }

  if (with_adapters) {
    // --lora-init-without-apply leaves every global scale at 1.0, so a
    // request without its own list would run with every adapter.
    const ModelEndpoint endpoint{"http://127.0.0.1:" + std::to_string(port), state.server_key};
    auto switching = core::spawn_blocking([&endpoint] { switch_adapters_off(endpoint); });
    co_await std::move(switching);
  }
  const fs::path projector = plan->projector;
  state.projector_loaded.exchange(
      co_await core::spawn_blocking([&projector] { return detail::anything_at(projector); }));
  state.child = std::move(child);
  state.child_up.store(true);
  state.key_hold = std::move(plan->key);
  state.refused_model.reset();
  state.set_problem({});
  core::publish_event(state.events, core::events::SidecarStateChanged{true, port, std::string(kSidecarSpawnedReason)});
  // However long the health wait took, the server was just started for use.
  state.stamp();
  co_return true;
}

SidecarTask<void> stop_sidecar(SidecarManager manager, std::string reason) {
  const std::shared_ptr<SidecarState> shared = manager.state();
  auto guard = co_await shared->child_lock.lock();
  co_await stop_locked(*shared, std::move(reason));
}

}  // namespace quorvel::engine
