#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

#include "quorvel/core/atomic_write.hpp"
#include "quorvel/core/http_client.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/engine/testing/fake_server.hpp"

namespace quorvel::engine::testing {

namespace fs = std::filesystem;
namespace json = core::json;
using core::CoreError;
using core::Result;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kStartAttempts = 3;

// A file that cannot be opened gives the same empty text as an empty one, so a log the child has
// not created yet reads as an empty log.
std::string read_all(const fs::path& path) {
  std::string text;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return text;
  char buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  std::fclose(f);
  return text;
}

std::string string_member(const json::Value& v, const char* name) {
  auto it = v.find(name);
  return it != v.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::vector<std::string> string_list(const json::Value& v, const char* name) {
  std::vector<std::string> out;
  auto it = v.find(name);
  if (it == v.end() || !it->is_array()) return out;
  for (const auto& item : *it) {
    if (item.is_string()) out.push_back(item.get<std::string>());
  }
  return out;
}

// Takes two lower-case digits for each byte, the high one first: "4a" is 4 * 16 + 10 = 74. A last
// digit without a partner is dropped.
std::string from_hex(std::string_view hex) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
  };
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(digit(hex[i]) * 16 + digit(hex[i + 1])));
  return out;
}

// A port the system had free a moment ago; the child binds it right after.
Result<std::uint16_t> pick_free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(CoreError::inference("socket() failed"));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose; getsockname then writes the chosen port into addr, in network
  // byte order.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  // The outcome is kept rather than returned at once, so the socket is closed on either path;
  // while open it would hold the port against the child.
  bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
  ::close(fd);
  if (!ok) return std::unexpected(CoreError::inference("no free port on 127.0.0.1"));
  return ntohs(addr.sin_port);
}

// A failed connection, a time-out and a status other than 200 all give false, as start() simply
// asks again. The short limits keep one probe from running far past its deadline.
bool healthy(const std::string& base_url, const std::string& key) {
  core::http::Request req;
  req.url = base_url + "/health";
  if (!key.empty()) req.headers.set("Authorization", "Bearer " + key);
  req.timeout = std::chrono::milliseconds(500);
  req.connect_timeout = std::chrono::milliseconds(500);
  auto res = core::http::send(req);
  return res && res->status == 200;
}

}  // namespace

namespace {
bool answered_health(const fs::path& log_path) {
  const FakeLog log = read_fake_log(log_path);
  return std::any_of(log.requests.begin(), log.requests.end(),
                     [](const LoggedRequest& r) { return r.path == "/health" && r.status == 200; });
}
}  // namespace

// Each line stands alone: one that does not parse, such as a last line still being written, is
// skipped, and so is an unknown kind. Records of one kind keep the order of their lines.
FakeLog read_fake_log(const fs::path& path) {
  FakeLog log;
  std::string text = read_all(path);
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    // A last line without a line feed ends at the text's end: for "a\nb" end is 3 and from becomes
    // 4, which ends the loop.
    if (end == std::string::npos) end = text.size();
    auto value = json::parse(std::string_view(text).substr(from, end - from));
    // Moves on before the checks below, whose continue would otherwise come back to the same line
    // for ever.
    from = end + 1;
    if (!value || !value->is_object()) continue;
    const json::Value& v = *value;
    std::string kind = string_member(v, "kind");
    if (kind == "start") {
      LoggedStart start;
      if (auto pid = v.find("pid"); pid != v.end() && pid->is_number_integer()) start.pid = pid->get<std::int64_t>();
      start.args = string_list(v, "args");
      log.starts.push_back(std::move(start));
    } else if (kind == "signal") {
      LoggedSignal signal;
      signal.name = string_member(v, "signal");
      if (auto busy = v.find("busy"); busy != v.end() && busy->is_number_unsigned())
        signal.busy = busy->get<std::uint64_t>();
      log.signals.push_back(std::move(signal));
    } else if (kind == "end") {
      LoggedEnd end;
      if (auto seq = v.find("seq"); seq != v.end() && seq->is_number_unsigned()) end.seq = seq->get<std::uint64_t>();
      end.how = string_member(v, "how");
      log.ends.push_back(std::move(end));
    } else if (kind == "version") {
      ++log.version_probes;
    } else if (kind == "help") {
      ++log.help_probes;
    } else if (kind == "request") {
      LoggedRequest r;
      if (auto seq = v.find("seq"); seq != v.end() && seq->is_number_integer()) r.seq = seq->get<std::uint64_t>();
      r.method = string_member(v, "method");
      r.target = string_member(v, "target");
      r.path = string_member(v, "path");
      if (auto headers = v.find("headers"); headers != v.end() && headers->is_object()) {
        for (const auto& [name, field] : headers->items()) {
          if (field.is_string()) r.headers[name] = field.get<std::string>();
        }
      }
      // body_hex takes precedence over body; hexadecimal can carry bytes that a JSON string
      // cannot.
      r.body = v.contains("body_hex") ? from_hex(string_member(v, "body_hex")) : string_member(v, "body");
      if (auto status = v.find("status"); status != v.end() && status->is_number_integer())
        r.status = status->get<int>();
      if (auto rule = v.find("rule"); rule != v.end() && rule->is_string()) r.rule = rule->get<std::string>();
      if (auto grammar = v.find("grammar"); grammar != v.end() && grammar->is_string())
        r.grammar = grammar->get<std::string>();
      if (auto tokens = v.find("prompt_tokens"); tokens != v.end() && tokens->is_number_unsigned())
        r.prompt_tokens = tokens->get<std::uint64_t>();
      if (auto adapters = v.find("adapters"); adapters != v.end() && adapters->is_array()) {
        // Made before the loop, so that an empty array becomes an empty list and stays distinct
        // from no adapters member at all.
        r.adapters.emplace();
        for (const auto& entry : *adapters) {
          if (!entry.is_object() || !entry.contains("id") || !entry.at("id").is_number_unsigned()) continue;
          const auto scale = entry.find("scale");
          r.adapters->emplace_back(entry.at("id").get<std::uint64_t>(),
                                   scale != entry.end() && scale->is_number() ? scale->get<double>() : 0.0);
        }
      }
      log.requests.push_back(std::move(r));
    }
  }
  return log;
}

// Held through a pointer, so moving a FakeLlamaServer hands over the child and folder without
// running this destructor; the moved-from object has no State left, and its accessors must not be
// called. child is empty until a spawn succeeds, folder until it exists.
struct FakeLlamaServer::State {
  fs::path folder;
  fs::path log_path;
  std::string api_key;
  std::uint16_t port = 0;
  std::string base_url;
  std::optional<platform::ChildProcess> child;
  std::optional<platform::ExitStatus> exit_status;
  std::string stderr_text;

  // Also runs on the error returns of start(), so a failed start is cleaned up the same way. The
  // child goes first because it works with files in the folder.
  ~State() {
    if (child) {
      stop_child();
      child.reset();
    }
    if (!folder.empty()) {
      std::error_code ec;
      fs::remove_all(folder, ec);
    }
  }

  // Keeps the exit status and stderr the first time the child is seen ended.
  bool note_exit(std::optional<platform::ExitStatus> status) {
    // No status means the child still runs. The result tells whether it has ended, not whether
    // this call was the first to see it.
    if (!status) return false;
    if (!exit_status) {
      exit_status = status;
      if (child->stderr_pipe().valid()) {
        // Read only after the end: while the child runs, this would wait for it to close its
        // stderr.
        auto text = child->stderr_pipe().read_to_end();
        if (text) stderr_text = std::move(*text);
      }
    }
    return true;
  }

  void stop_child() {
    // Once its end has been collected the pid may belong to another process, so no signal may be
    // sent to it.
    if (exit_status) return;
    ::kill(child->pid(), SIGTERM);
    auto status = child->wait_for(std::chrono::milliseconds(100));
    if (status && note_exit(*status)) return;
    // Still answering a request: a second signal ends it at once.
    ::kill(child->pid(), SIGTERM);
    status = child->wait_for(std::chrono::seconds(2));
    if (status && note_exit(*status)) return;
    (void)child->kill();
    auto killed = child->wait_for(std::chrono::seconds(2));
    if (killed) note_exit(*killed);
  }
};

FakeLlamaServer::FakeLlamaServer(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here, where State is complete: the unique_ptr needs its destructor.
FakeLlamaServer::FakeLlamaServer(FakeLlamaServer&&) noexcept = default;
FakeLlamaServer& FakeLlamaServer::operator=(FakeLlamaServer&&) noexcept = default;
FakeLlamaServer::~FakeLlamaServer() = default;

Result<FakeLlamaServer> FakeLlamaServer::start(const fs::path& program, FakeServerOptions options) {
  auto state = std::make_unique<State>();
  std::string pattern = (fs::temp_directory_path() / "quorvel-fake-llama-XXXXXX").string();
  // mkdtemp replaces the X's in pattern itself. folder is set only after it succeeds, so the
  // destructor has no unmade path to remove.
  if (!::mkdtemp(pattern.data())) return std::unexpected(CoreError::storage("cannot make a temporary folder"));
  state->folder = pattern;
  state->log_path = state->folder / "requests.jsonl";
  state->api_key = options.api_key;

  const fs::path script_path = state->folder / "script.json";
  if (auto written = core::write_file_atomic(script_path, options.script); !written)
    return std::unexpected(written.error());
  fs::path model = options.model.value_or(state->folder / "model.gguf");
  if (!options.model) {
    if (auto written = core::write_file_atomic(model, ""); !written) return std::unexpected(written.error());
  }
  const fs::path key_path = state->folder / "server.key";
  if (!options.api_key.empty()) {
    core::AtomicWriteOptions secret;
    secret.mode = 0600;
    if (auto written = core::write_file_atomic(key_path, options.api_key + "\n", secret); !written)
      return std::unexpected(written.error());
  }

  for (int attempt = 1;; ++attempt) {
    auto port = pick_free_port();
    if (!port) return std::unexpected(port.error());
    state->port = *port;
    state->base_url = "http://127.0.0.1:" + std::to_string(*port);
    // Clears the last launch's record: a leftover exit status would make stop_child() return
    // without touching the new child, and note_exit() ignore its end.
    state->child.reset();
    state->exit_status.reset();
    state->stderr_text.clear();

    platform::Command command{.program = program.string()};
    command.args = {"-m", model.string(), "--host", "127.0.0.1", "--port", std::to_string(*port)};
    if (!options.api_key.empty()) command.args.insert(command.args.end(), {"--api-key-file", key_path.string()});
    command.args.insert(command.args.end(), {"--script", script_path.string(), "--log", state->log_path.string()});
    command.args.insert(command.args.end(), options.extra_args.begin(), options.extra_args.end());
    command.stderr_mode = platform::Stdio::Pipe;
    auto child = platform::spawn(command);
    if (!child) return std::unexpected(child.error());
    state->child.emplace(std::move(*child));

    // Without the wait the child may not have bound its port when start() returns, and a lost port
    // is not retried.
    if (!options.wait_until_healthy) break;
    const auto deadline = Clock::now() + options.health_timeout;
    bool ended = false;
    for (;;) {
      // Looked at before the probe, so a child that has ended is reported with its stderr instead
      // of using up the time-out.
      auto status = state->child->try_wait();
      if (status && state->note_exit(*status)) {
        ended = true;
        break;
      }
      // A health answer proves this child is up only when its own log has
      // the request: another test's server may hold the port this child
      // failed to bind, and would answer just as well.
      if (healthy(state->base_url, state->api_key) && answered_health(state->log_path)) break;
      // Checked after the probe, so even a zero time-out gets one try.
      if (Clock::now() >= deadline) {
        state->stop_child();
        return std::unexpected(CoreError::inference("fake-llama-server did not become healthy within " +
                                                    std::to_string(options.health_timeout.count()) + " ms"));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) break;
    // Another process may have taken the port between the pick and the bind.
    bool port_taken = state->stderr_text.find("couldn't bind HTTP server socket") != std::string::npos;
    // A taken port on launch 1 or 2 leads to another turn, which picks a new one; on launch 3, or
    // for another reason, the end is reported.
    if (!port_taken || attempt == kStartAttempts) {
      std::string code = state->exit_status->code() ? std::to_string(*state->exit_status->code()) : "signal";
      return std::unexpected(CoreError::inference("fake-llama-server ended before it was healthy (exit " + code +
                                                  "): " + state->stderr_text));
    }
  }
  return FakeLlamaServer(std::move(state));
}

const std::string& FakeLlamaServer::base_url() const {
  return state_->base_url;
}
std::string FakeLlamaServer::url(std::string_view path) const {
  return state_->base_url + std::string(path);
}
std::uint16_t FakeLlamaServer::port() const {
  return state_->port;
}
const std::string& FakeLlamaServer::api_key() const {
  return state_->api_key;
}
std::string FakeLlamaServer::authorization() const {
  return "Bearer " + state_->api_key;
}
const fs::path& FakeLlamaServer::folder() const {
  return state_->folder;
}
const fs::path& FakeLlamaServer::log_path() const {
  return state_->log_path;
}
FakeLog FakeLlamaServer::log() const {
  return read_fake_log(state_->log_path);
}
std::vector<LoggedRequest> FakeLlamaServer::requests() const {
  return log().requests;
}
const std::string& FakeLlamaServer::stderr_text() const {
  return state_->stderr_text;
}
pid_t FakeLlamaServer::pid() const {
  return state_->child->pid();
}

// Empty when the child outlasts the time-out or the wait fails. An end already recorded is
// returned at once, however often this is called.
std::optional<platform::ExitStatus> FakeLlamaServer::wait_for_exit(std::chrono::milliseconds timeout) {
  if (state_->exit_status) return state_->exit_status;
  auto status = state_->child->wait_for(timeout);
  if (status) state_->note_exit(*status);
  return state_->exit_status;
}

void FakeLlamaServer::stop() {
  state_->stop_child();
}

}  // namespace quorvel::engine::testing
