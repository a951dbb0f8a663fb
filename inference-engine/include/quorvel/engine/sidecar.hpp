#pragma once
// The managed llama-server: the one child process that runs the local model.
//
// The manager starts the server on demand, on 127.0.0.1 and a port the system
// hands out, guarded by a key made fresh for each run. The key reaches the
// server through a 0600 file in a private 0700 folder (never the command
// line, which every local user can read), which exists only while a server
// runs: it is written just before the spawn and removed when the server
// ends. Folders that a run which ended without tidying up left behind are
// cleared when the next manager is built. Every request carries the key as
// "Authorization: Bearer <key>".
//
// Before the first start the program's version is read (`--version`): a
// build older than kMinimumLlamaServerBuild is not started, and the reason is
// kept as the start problem. Its usage (`--help`) tells how it takes several
// adapters: current builds want one comma-separated --lora (and keep only
// the last of a repeated one), older ones a --lora for each. A build that
// tells no version (a build from a source tree without git says 0) is
// started only when its usage shows -fa taking a value and, when adapters
// are passed, the comma form of --lora; otherwise the start problem names
// the flag it lacks. A start waits until the server answers
// GET /health with 2xx, for as long as a 4B model takes to load on a CPU at
// most; when it fails, the child's last lines on stderr are kept with the
// problem (and logged). The server's stderr goes to its log file, when the
// paths name one (the previous start's log is kept beside it). A server
// that could not load a model file shorter than the catalogue's size for it
// is not started again for that file until the file changes. A server started with adapters has
// their global scales set to 0 once it is healthy: llama-server applies
// every loaded adapter to a request without its own list, also after
// --lora-init-without-apply. The child runs in its own process
// group and dies with the application.
//
// An idle watchdog, started with the manager, stops the server once nobody
// has used it for 300 seconds. A server is never stopped, and never
// restarted to load a projector, while a request is in flight: every model
// request holds a SidecarRequestGuard from before its start_sidecar until it
// has read its answer.
//
// Lock order: the child lock (an async mutex, held by a start from before the
// spawn to the end of its health wait, and by a stop) before the port cell's
// reader-writer lock, never the reverse. The last-use cell and the flags are
// atomics.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/error.hpp"
#include "quorvel/core/events.hpp"
#include "quorvel/engine/endpoint.hpp"

namespace boost::asio {
class any_io_executor;
template <typename T, typename Executor>
class awaitable;
}  // namespace boost::asio

namespace quorvel::platform {
class ChildProcess;
}

namespace quorvel::engine {

template <class T>
using SidecarTask = boost::asio::awaitable<T, boost::asio::any_io_executor>;

// The reasons SidecarStateChanged carries.
inline constexpr std::string_view kSidecarSpawnedReason = "Spawned managed llama-server sidecar";
inline constexpr std::string_view kSidecarIdleStopReason =
    "Auto-terminated llama-server after 300s inactivity (VRAM Sleep Watchdog)";
// The idle time after which the watchdog stops the server.
inline constexpr std::uint64_t kSidecarIdleTimeoutSecs = 300;
// How the key is shown anywhere outside the server: eight U+2022 bullets and
// nothing of the key itself.
inline constexpr std::string_view kMaskedServerKey =
    "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2";
// The program's file name.
inline constexpr std::string_view kLlamaServerProgram = "llama-server";
// The key folders are named this, the id of the process whose server it
// serves, "-" and a random part.
inline constexpr std::string_view kKeyFolderPrefix = "quorvel-sidecar-";
// How many of the child's last stderr lines a failed start shows, and how
// long each may be (bytes).
inline constexpr std::size_t kServerOutputLines = 20;
inline constexpr std::size_t kServerOutputLineBytes = 400;

// What `llama-server --version` said of itself.
struct LlamaServerVersion {
  std::uint32_t build = 0;
  std::string commit;  // empty when not given

  bool operator==(const LlamaServerVersion&) const = default;
};

// Reads "version: 6300 (abc1234)" (the commit in brackets may be missing)
// from a line of the output; other lines (device reports, "built with ...")
// are passed over. None when no line says it or the build is 0, which builds
// made from a source tree without git say ("version: 0 (unknown)"); such a
// build is started only when its usage shows the flags the engine passes.
std::optional<LlamaServerVersion> parse_llama_server_version(std::string_view output);

// Whether the usage (`--help`) says that --lora takes comma-separated paths,
// as current builds do (and keep only the last of a repeated --lora); older
// ones take one path for each --lora.
bool lora_takes_a_list(std::string_view help);
// Whether the usage shows -fa (--flash-attn) taking a value (on, off or
// auto), as builds from 6250 on do; older ones take it as a switch.
bool flash_attn_takes_a_value(std::string_view help);

// Where the manager finds the files a start needs, and where it keeps the
// server's log. Each is asked afresh at every start and status read, since
// files come and go while the program runs. They may touch the disk; the
// manager calls them on the blocking pool. An empty callable counts as "no
// such file".
struct SidecarModelPaths {
  // The language model (-m).
  std::function<std::filesystem::path()> primary_model;
  // The picture projector (--mmproj when something exists there).
  std::function<std::filesystem::path()> projector_model;
  // The adapters (--lora), each when there is one.
  std::function<std::optional<std::filesystem::path>()> decision_adapter;
  std::function<std::optional<std::filesystem::path>()> writer_adapter;
  // The size the catalogue gives for the model file at a path (by its
  // name); none when the catalogue has no such file.
  std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> expected_model_bytes;
  // The file the server's stderr is written to at each start; empty: none.
  std::function<std::filesystem::path()> server_log;
};

// The server's log in the logs folder, and the previous start's log.
inline constexpr std::string_view kServerLogFile = "llama-server.log";
inline constexpr std::string_view kPreviousServerLogFile = "llama-server.old.log";
// What one start writes to the log at most; the rest is not kept.
inline constexpr std::uint64_t kServerLogBytes = 8 * 1024 * 1024;

// The waits of a start and of the watchdog. The defaults are the program's;
// tests shorten them.
struct SidecarTimings {
  // The health wait: probes of GET /health, the first at once, each bounded
  // by probe_timeout, with health_pause between two, until health_limit has
  // passed since the spawn. A 4B model loads on a CPU from a slow disk well
  // within three minutes; a server not ready by then is taken as one that
  // will not start.
  std::chrono::milliseconds health_limit{std::chrono::minutes(3)};
  std::chrono::milliseconds health_pause{250};
  std::chrono::milliseconds probe_timeout{500};
  // The watchdog checks at once and then every watchdog_period; a check
  // finds the server idle at idle_limit_secs or more without use.
  std::chrono::milliseconds watchdog_period{15000};
  std::uint64_t idle_limit_secs = kSidecarIdleTimeoutSecs;
  // Whole seconds since 1970-01-01 00:00:00 UTC (negative before that);
  // empty: the system clock.
  std::function<std::int64_t()> unix_now{};
  // How long `llama-server --version` may take.
  std::chrono::milliseconds version_timeout{10000};
  // How long a failed start waits for the child's last stderr lines once
  // the child has ended.
  std::chrono::milliseconds output_wait{2000};
  // How long a server that is stopped (SIGTERM) may take to end before it is
  // killed; llama-server does not end while a client holds an answer that
  // was under way open.
  std::chrono::milliseconds stop_grace{5000};
  // A key folder that no live run holds is cleared at start when the
  // process it was made for has ended; one whose process may still run
  // (a folder of an earlier release, without the id) only when it is at
  // least this old, so that one a run is making that very moment stays.
  std::chrono::seconds stale_key_age{60};
  // Picks the port of a start; empty: pick_free_port.
  std::function<core::Result<std::uint16_t>()> pick_port{};
};

// How many ports a start tries when the server says it could not bind the
// one it was given (another program took it between the pick and the bind).
inline constexpr std::uint32_t kSidecarBindTries = 3;

class ModelStore;

namespace detail {
struct SidecarState;
}

class SidecarManager;

// Marks one model request in flight. While any guard lives, the watchdog
// does not stop the server and a start does not restart it. Taking it and
// letting it go both stamp the last-use cell. Take it before awaiting
// start_sidecar for the request (and pass it there), so that no stop can fall
// between the start and the request.
class SidecarRequestGuard {
 public:
  // Marks nothing.
  SidecarRequestGuard() = default;
  SidecarRequestGuard(SidecarRequestGuard&& other) noexcept = default;
  SidecarRequestGuard& operator=(SidecarRequestGuard&& other) noexcept;
  SidecarRequestGuard(const SidecarRequestGuard&) = delete;
  SidecarRequestGuard& operator=(const SidecarRequestGuard&) = delete;
  ~SidecarRequestGuard();

  bool active() const { return state_ != nullptr; }
  // Whether it marks a request of this manager.
  bool belongs_to(const SidecarManager& manager) const;
  // Stamps the last-use cell again, e.g. at each chunk of a streamed answer.
  void stamp() const;
  // Ends the mark early (stamping the cell); the guard is then empty.
  void release();

 private:
  friend class SidecarManager;
  explicit SidecarRequestGuard(std::shared_ptr<detail::SidecarState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::SidecarState> state_;
};

// A handle to the manager; copies share the child, the port cell, the
// last-use cell, the flags, the key and the event sender. The shared state
// (and with it the running child and the key folder) goes away with the last
// handle; the watchdog holds none.
class SidecarManager {
 public:
  explicit SidecarManager(std::shared_ptr<detail::SidecarState> state) : state_(std::move(state)) {}

  // The per-run key: a random version 4 UUID, 36 lower-case characters. Only
  // for the Authorization header of requests to the managed server.
  const std::string& server_key() const;
  // The file llama-server reads the key from (0600, in a private folder);
  // it exists only while a managed server runs: the folder goes when the
  // server is stopped or found ended, and at the program's exit.
  const std::filesystem::path& api_key_file() const;
  // The program found when the manager was built.
  const std::filesystem::path& server_binary() const;
  const SidecarModelPaths& model_paths() const;

  // The last-use cell: whole seconds since 1970 of the last model use.
  std::uint64_t last_use() const;
  // Set together with an outside server's address; while set, no start
  // spawns anything.
  void set_external_server(bool on) const;
  // Model requests in flight (live guards).
  std::uint64_t requests_in_flight() const;

  SidecarRequestGuard begin_request() const;

  // For the sidecar's own functions.
  const std::shared_ptr<detail::SidecarState>& state() const { return state_; }

 private:
  std::shared_ptr<detail::SidecarState> state_;
};

// The model store's path finders: primary_model_path, projector_model_path,
// decision_adapter_path and writer_adapter_path of `store`, which the
// callables keep alive.
SidecarModelPaths sidecar_model_paths(std::shared_ptr<const ModelStore> store);

// Picks a free port, makes the key, clears stale key folders of this user,
// finds the program and starts the idle watchdog on the shared runtime.
// Fails only when no port can be had. Spawns nothing and writes no key.
core::Result<SidecarManager> new_sidecar_manager(SidecarModelPaths models, core::EventBus events,
                                                 SidecarTimings timings = {});
// The same over the engine's model store (sidecar_model_paths).
core::Result<SidecarManager> new_sidecar_manager(std::shared_ptr<const ModelStore> store, core::EventBus events,
                                                 SidecarTimings timings = {});

// Makes sure the managed server runs. True: it ran already, or it was started
// and passed its health wait (SidecarStateChanged is then published). False:
// none runs after the call (an outside server is configured, the model file or
// the program is missing, the program is too old, the key could not be
// written, the spawn failed, the server did not become healthy; all but the
// first three keep a start problem). An error only when no free port could
// be had. Stamps the last-use
// cell. `own_request` is the caller's own guard, if it holds one, so that it
// does not count as someone else's request in flight; it is read when the
// start begins.
SidecarTask<core::Result<bool>> start_sidecar(SidecarManager manager, const SidecarRequestGuard* own_request = nullptr);

// Stops the managed server, if one is recorded (SIGTERM, then SIGKILL once
// timings.stop_grace is over), and publishes SidecarStateChanged (not
// running, the port, `reason`). Waits for a start that holds the child lock.
SidecarTask<void> stop_sidecar(SidecarManager manager, std::string reason);

// A port of 127.0.0.1 that was free a moment ago.
core::Result<std::uint16_t> pick_free_port();

// The guard that ends the server with the application. The process layer
// gives it to every child it starts (a process group of its own, killed by
// the kernel when the application goes and at its normal exit), so here it
// is that layer's promise: true when children are started under it.
bool kill_on_close_job();
// Checks that a started server is under that guard (the leader of its own
// process group); one that is not is said in the log. Answers nothing.
void attach_to_kill_job(const platform::ChildProcess& child);

// Where llama-server is, looked for in this order: LLAMA_SERVER_BIN when it
// is an absolute path at which something exists; "llama-server" in the
// folders find_beside_exe gives for "llama" (absolute ones only); an
// executable "llama-server" in an absolute folder of PATH. Otherwise the bare
// name, which no start runs: nothing is ever taken from the current folder.
std::filesystem::path find_llama_server_binary();
// Whether find_llama_server_binary found a program.
bool llama_server_binary_found();

// The arguments after the program: -m, --mmproj (when something exists at
// the projector path), --host 127.0.0.1, --port, --api-key-file, --jinja,
// --reasoning-format deepseek, -ngl (QUORVEL_GPU_LAYERS, else 99), -fa auto,
// -c (QUORVEL_CONTEXT_TOKENS when 4096 to 131072, else 16384),
// --cache-reuse 256, then the adapters and --lora-init-without-apply when
// there is one: one --lora with the paths joined by "," when the program
// takes a list (current builds keep only the last of a repeated --lora),
// else a --lora for each (older builds read a comma as part of the path).
// Paths are written as UTF-8, with U+FFFD for bytes that are not; the
// variables are read at each call.
std::vector<std::string> llama_server_args(const std::filesystem::path& model, const std::filesystem::path& projector,
                                           std::uint16_t port, const std::filesystem::path& api_key_file,
                                           std::span<const std::filesystem::path> adapter_paths,
                                           bool adapters_as_list = true);

// The decision adapter, then the writer adapter, each when there is one. A
// path that holds a comma is left out (said once in the log): the server
// would read it as two paths.
std::vector<std::filesystem::path> sidecar_adapter_paths(const SidecarManager& manager);

// The port in the port cell: the one picked when the manager was built until
// the first start, then that of the last start, whether or not a server runs.
std::uint16_t current_port(const SidecarManager& manager);
// Whether the port cell has held `port` at any time since the manager was
// built (the current port included).
bool held_managed_port(const SidecarManager& manager, std::uint16_t port);

// ---- status reads ------------------------------------------------------------

// Writes the current time into the last-use cell (0 before 1970).
void stamp_last_use(const SidecarManager& manager);
// Now minus the last use, in whole seconds; 0 when the use is later than now
// or the clock reads earlier than 1970.
std::uint64_t idle_seconds(const SidecarManager& manager);
// kMaskedServerKey, whatever the key.
std::string mask_api_key(const SidecarManager& manager);
// The arguments a start would use now, for the status; they hold no secret.
// Touches the disk.
std::vector<std::string> sidecar_launch_plan(const SidecarManager& manager);
bool uses_external_server(const SidecarManager& manager);
// Whether a managed child is recorded and still runs. Never waits: while a
// start or a stop holds the child lock, the answer is false.
bool sidecar_running(const SidecarManager& manager);
// Why the last start that tried to run the program did not get a server, in
// words for the person, with the child's last stderr lines when it ran;
// empty once a start succeeds (and before any start failed, and while the
// model file is missing). Holds no key.
std::string sidecar_start_problem(const SidecarManager& manager);

// The same for the notes of work done without the server: what became of
// the last start.
struct SidecarFailure {
  enum class Kind {
    None,             // no start failed since the last one that ran
    NotReady,         // the server did not answer its health check within health_limit
    Ended,            // the server ended while it started
    ModelIncomplete,  // it could not load a model file shorter than the catalogue's size
    Other,            // the program is too old, the key could not be written, ...
  };
  Kind kind = Kind::None;
  // The server's log of that start; empty when none was written.
  std::filesystem::path log;
  // ModelIncomplete: the file, its size and the catalogue's.
  std::filesystem::path model;
  std::uint64_t model_bytes = 0;
  std::uint64_t expected_bytes = 0;
  // NotReady: how long it was waited for.
  std::chrono::milliseconds waited{0};

  bool operator==(const SidecarFailure&) const = default;
};
SidecarFailure sidecar_start_failure(const SidecarManager& manager);

// "3 minutes", "1 minute", "45 seconds", "200 ms": how long a wait was.
std::string wait_words(std::chrono::milliseconds wait);

}  // namespace quorvel::engine
