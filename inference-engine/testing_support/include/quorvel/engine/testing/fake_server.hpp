#pragma once
// Test support: runs fake-llama-server (the stand-in for the local model
// server) as a child on a free loopback port, with a script of answers and a
// request log, and reads that log back. Tests in which the engine starts the
// program itself point LLAMA_SERVER_BIN at it, give the script and log
// through QUORVEL_FAKE_LLAMA_SCRIPT and QUORVEL_FAKE_LLAMA_LOG and use
// read_fake_log.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/core/error.hpp"
#include "quorvel/platform/process.hpp"

namespace quorvel::engine::testing {

// One request the stand-in received.
struct LoggedRequest {
  std::uint64_t seq = 0;
  std::string method;
  std::string target;  // path and query as sent
  std::string path;
  std::map<std::string, std::string> headers;  // lower-case names; repeated fields joined by ", "
  std::string body;                            // byte for byte
  std::optional<int> status;                   // none when it dropped the connection or exited
  std::optional<std::string> rule;             // the script rule that chose the answer
  // Chat and completion requests: the adapters the answer was made with, as
  // (id, scale), those at scale 0 left out; none for other routes.
  std::optional<std::vector<std::pair<std::uint64_t, double>>> adapters;
  // A request with a grammar: "ok", "unbounded white space", or why the
  // server could not read it.
  std::optional<std::string> grammar;
  // Chat and completion requests: the prompt's length in the stand-in's
  // tokens (4 bytes each, 4 more for each message).
  std::optional<std::uint64_t> prompt_tokens;
};

// One launch of the stand-in.
struct LoggedStart {
  std::int64_t pid = 0;
  std::vector<std::string> args;
};

// A stop signal (SIGTERM, SIGINT) a launch received, and how many requests
// it was answering then.
struct LoggedSignal {
  std::string name;  // "TERM", "INT"
  std::uint64_t busy = 0;
};

// What became of a request after its line was written: "client gone" (it
// went away before its answer), "Context size has been exceeded." (the cache
// the slots share ran out while it was answered) or "stopped by a signal".
struct LoggedEnd {
  std::uint64_t seq = 0;
  std::string how;
};

struct FakeLog {
  std::vector<LoggedStart> starts;
  std::vector<LoggedRequest> requests;
  std::vector<LoggedSignal> signals;
  std::vector<LoggedEnd> ends;
  // Launches that only answered --version, and --help.
  std::size_t version_probes = 0;
  std::size_t help_probes = 0;
};

// Reads the log the stand-in appends to; a missing file is an empty log.
// Several launches may share one log file.
FakeLog read_fake_log(const std::filesystem::path& path);

struct FakeServerOptions {
  // Every field has a default, so designated initializers may name only
  // what they change.
  // The script's JSON text (the format is in testing/fake-llama-server/README.md).
  std::string script = "{}";
  // Written to a 0600 key file passed as --api-key-file; empty: no key at all.
  std::string api_key = "fake-server-key";
  // The -m path; by default an empty model file made in the helper's folder.
  std::optional<std::filesystem::path> model{};
  // Added after the helper's own arguments (--lora, --mmproj, ...).
  std::vector<std::string> extra_args{};
  // Whether start() waits for GET /health to answer 200.
  bool wait_until_healthy = true;
  std::chrono::milliseconds health_timeout = std::chrono::seconds(10);
};

class FakeLlamaServer {
 public:
  // Starts `program` on a free port of 127.0.0.1. With wait_until_healthy an
  // error comes back when the child ends or stays unhealthy past the time-out.
  static core::Result<FakeLlamaServer> start(const std::filesystem::path& program, FakeServerOptions options = {});

  FakeLlamaServer(FakeLlamaServer&&) noexcept;
  FakeLlamaServer& operator=(FakeLlamaServer&&) noexcept;
  FakeLlamaServer(const FakeLlamaServer&) = delete;
  FakeLlamaServer& operator=(const FakeLlamaServer&) = delete;
  // Stops the child (as stop() does) and removes the folder.
  ~FakeLlamaServer();

  // "http://127.0.0.1:<port>".
  const std::string& base_url() const;
  std::string url(std::string_view path) const;
  std::uint16_t port() const;
  const std::string& api_key() const;
  // "Bearer <key>".
  std::string authorization() const;
  // The helper's private folder (script, key file, log, model file).
  const std::filesystem::path& folder() const;
  const std::filesystem::path& log_path() const;
  FakeLog log() const;
  std::vector<LoggedRequest> requests() const;

  // Waits at most `timeout` for the child to end; its stderr is then kept.
  std::optional<platform::ExitStatus> wait_for_exit(std::chrono::milliseconds timeout);
  // What the child wrote to stderr, once wait_for_exit has seen it end.
  const std::string& stderr_text() const;
  pid_t pid() const;
  // SIGTERM; a second one after 100 ms if the child is still answering a
  // request, up to two seconds for it to end, then SIGKILL.
  void stop();

 private:
  struct State;
  explicit FakeLlamaServer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace quorvel::engine::testing
