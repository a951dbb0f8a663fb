#pragma once
// The state every handle of one sidecar manager shares.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "quorvel/core/events.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/engine/sidecar.hpp"
#include "quorvel/platform/process.hpp"

namespace quorvel::engine::detail {

// The private folder that holds the key while one server runs: made 0700
// and locked (so that a clean-up at another start leaves it alone), the key
// file 0600 inside. Going away removes both, and so does the end of the
// process while the object still lives (the application's state is never
// taken down at its exit).
class KeyFolder {
 public:
  // Makes (or takes over, when a folder of ours alone is there already) the
  // folder, locks it and writes the key file. Refuses a folder that is not a
  // plain folder of this user with no access for others.
  static core::Result<KeyFolder> make(const std::filesystem::path& folder, std::string_view key);

  KeyFolder(KeyFolder&& other) noexcept;
  KeyFolder& operator=(KeyFolder&& other) noexcept;
  KeyFolder(const KeyFolder&) = delete;
  KeyFolder& operator=(const KeyFolder&) = delete;
  ~KeyFolder();

 private:
  KeyFolder(std::filesystem::path folder, int fd) : folder_(std::move(folder)), fd_(fd) {}
  void remove() noexcept;

  std::filesystem::path folder_;
  int fd_ = -1;
};

// Removes the key folders of this user under `root` that no live run holds
// and whose process has ended, or that are at least `min_age` old. Folders
// of other users, links and other names are left alone.
void clear_stale_key_folders(const std::filesystem::path& root, std::chrono::seconds min_age);

// The name of this process's key folders: the prefix, its process id, "-"
// and `random`.
std::string key_folder_name(std::string_view random);

// The per-user folder for short-lived private files: XDG_RUNTIME_DIR when it
// is an absolute folder, else the temporary folder.
std::filesystem::path private_temp_root();

// A server's log file: its stderr line by line, at most kServerLogBytes of
// it, lines that hold `hidden` left out.
class ServerLog {
 public:
  // Moves the log of the previous start aside (`previous`), then makes the
  // file anew (0600, its folder too); none when it cannot be made.
  static std::shared_ptr<ServerLog> open(const std::filesystem::path& path, const std::filesystem::path& previous,
                                         std::string hidden);
  ServerLog(const ServerLog&) = delete;
  ServerLog& operator=(const ServerLog&) = delete;
  ~ServerLog();

  const std::filesystem::path& path() const { return path_; }
  void add(std::string_view bytes);
  // Writes what is left of a last line that did not end.
  void finish();

 private:
  ServerLog(std::filesystem::path path, int fd, std::string hidden)
      : path_(std::move(path)), fd_(fd), hidden_(std::move(hidden)) {}
  void write_line(std::string_view line);

  const std::filesystem::path path_;
  const int fd_;
  const std::string hidden_;
  std::mutex mutex_;
  std::string line_;
  std::uint64_t written_ = 0;
  bool full_ = false;
};

// The last lines a child wrote on one of its streams, kept by a thread of
// its own that reads the pipe to its end.
class OutputTail {
 public:
  OutputTail(std::size_t max_lines, std::size_t max_line_bytes) : max_lines_(max_lines), max_bytes_(max_line_bytes) {}

  // Reads `pipe` on a detached thread until its end; every piece read goes
  // to `log` as well, when there is one.
  static std::shared_ptr<OutputTail> follow(platform::PipeReader pipe, std::size_t max_lines,
                                            std::size_t max_line_bytes, std::shared_ptr<ServerLog> log = nullptr);

  void add(std::string_view bytes);
  void close();
  // Waits at most `limit` for the end of the stream; true when it came.
  bool wait_closed(std::chrono::milliseconds limit);
  // The kept lines, oldest first, as UTF-8 text.
  std::vector<std::string> lines() const;

 private:
  void push_line();

  const std::size_t max_lines_;
  const std::size_t max_bytes_;
  mutable std::mutex mutex_;
  std::condition_variable closed_cv_;
  bool closed_ = false;
  std::vector<std::string> lines_;  // a ring once full
  std::size_t next_ = 0;            // where the next line goes once full
  std::string current_;
  bool current_cut_ = false;
};

// A file as it is on disk now: its size and time of change (0 and 0 when it
// cannot be read).
struct FileState {
  std::filesystem::path path;
  std::uintmax_t size = 0;
  std::int64_t modified_ns = 0;

  bool operator==(const FileState&) const = default;
};
FileState file_state(const std::filesystem::path& path);

// A program whose version was read, as it was on disk then.
struct CheckedProgram {
  std::filesystem::path path;
  std::uintmax_t size = 0;
  std::int64_t modified_ns = 0;
  std::optional<LlamaServerVersion> version;
  // Its --lora takes several paths in one value (its usage says so); else
  // each adapter gets a --lora of its own.
  bool lora_list = false;
  // Its usage shows -fa taking a value (on, off, auto).
  bool flash_attn_value = false;
};

struct SidecarState {
  SidecarState(std::string key, SidecarModelPaths model_paths, std::filesystem::path binary,
               std::filesystem::path key_dir, core::EventBus bus, SidecarTimings waits, std::uint16_t first_port);
  SidecarState(const SidecarState&) = delete;
  SidecarState& operator=(const SidecarState&) = delete;
  // Kills a child that still runs, then removes its key folder.
  ~SidecarState();

  const std::string server_key;
  const SidecarModelPaths models;
  const std::filesystem::path server_binary;
  // Where the key lives while a server runs; made at each start.
  const std::filesystem::path key_folder;
  const std::filesystem::path key_file;
  const core::EventBus events;
  const SidecarTimings timings;

  // Starts and stops hold it; `child`, `key_hold` and `checked` are touched
  // only under it.
  core::AsyncMutex child_lock;
  std::optional<platform::ChildProcess> child;
  std::optional<KeyFolder> key_hold;
  std::optional<CheckedProgram> checked;
  // A model file the server could not load, shorter than the catalogue's
  // size for it, as it was then: no start runs the server on it again until
  // it changes.
  std::optional<FileState> refused_model;
  // Whether `child` held a running server when it was last set, dropped or
  // checked under child_lock: what a status read answers while a watchdog
  // check holds the lock, instead of a passing "not running".
  std::atomic<bool> child_up{false};
  // How many starts have ended that went past a running child (bumped with
  // child_lock held): a caller that waited for the lock while one ran takes
  // its outcome rather than starting again.
  std::atomic<std::uint64_t> starts_ended{0};

  // Written only with child_lock held, read from anywhere.
  mutable std::shared_mutex port_lock;
  std::uint16_t port = 0;
  // Every port the cell has held this run, so that an address the front end
  // read before a restart is still known as the managed server's own.
  std::vector<std::uint16_t> held_ports;

  std::atomic<std::uint64_t> last_use{0};
  std::atomic<bool> external_server{false};
  std::atomic<bool> projector_loaded{false};
  // How the program last checked takes several adapters (for the launch
  // plan, which does not take the child lock).
  std::atomic<bool> adapters_as_list{true};
  std::atomic<std::uint64_t> in_flight{0};

  mutable std::mutex problem_lock;
  std::string start_problem;
  SidecarFailure start_failure;

  // The clock (or the test's), seconds since 1970, negative before.
  std::int64_t unix_now() const;
  void stamp();
  // Seconds since the last use as seen now; none when the clock reads
  // earlier than 1970.
  std::optional<std::uint64_t> idle_now() const;

  std::uint16_t read_port() const;
  void write_port(std::uint16_t value);
  bool held_port(std::uint16_t value) const;

  // Replaces the start problem and what became of the start (empty: none);
  // a new one is logged.
  void set_problem(std::string text, SidecarFailure failure = {});
  std::string problem() const;
  SidecarFailure failure() const;
};

// Whether something exists at `path` (a dangling link does not count).
bool anything_at(const std::filesystem::path& path);
// The primary model path, empty when the callable is missing.
std::filesystem::path primary_model_of(const SidecarModelPaths& models);
std::filesystem::path projector_of(const SidecarModelPaths& models);
// The adapters for the command line (sidecar_adapter_paths).
std::vector<std::filesystem::path> adapters_of(const SidecarModelPaths& models);
// Whether `program` can be started: an absolute path at which something exists.
bool runnable_program(const std::filesystem::path& program);

enum class PathText { Exact, Lossy };
// llama_server_args, with the paths either as their own bytes (what the child
// gets) or as UTF-8 text (what the status shows).
std::vector<std::string> build_server_args(const std::filesystem::path& model, const std::filesystem::path& projector,
                                           std::uint16_t port, const std::filesystem::path& api_key_file,
                                           std::span<const std::filesystem::path> adapter_paths, bool adapters_as_list,
                                           PathText form);

// What running `program --version` gave: the version, when the output said
// one. Waits at most `timeout` and kills a program that takes longer.
std::optional<LlamaServerVersion> read_server_version(const std::filesystem::path& program,
                                                      std::chrono::milliseconds timeout);
// What `program --help` writes: its usage.
std::string read_server_usage(const std::filesystem::path& program, std::chrono::milliseconds timeout);
// The program's version and adapter form, read once for each state of its
// file on disk (path, size, time of change), under the child lock.
const CheckedProgram& checked_program(SidecarState& state, const std::filesystem::path& program);

// The engine's logger for the managed server.
void log_sidecar_warning(const std::string& text);

// The watchdog: checks at once, then every timings.watchdog_period, until
// the state is gone.
SidecarTask<void> idle_watchdog(std::weak_ptr<SidecarState> weak);

}  // namespace quorvel::engine::detail
