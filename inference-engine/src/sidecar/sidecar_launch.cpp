// What a start of llama-server needs before the spawn: a port, the program
// and its arguments.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string_view>
#include <system_error>

#include "quorvel/core/folders.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/platform/process.hpp"
#include "sidecar/sidecar_state.hpp"

namespace quorvel::engine {

namespace fs = std::filesystem;
using core::CoreError;

namespace {

// Taken when QUORVEL_GPU_LAYERS is unset or env_u32 cannot read it. A readable number is passed on
// as it is, 0 included; unlike the context size it has no range.
constexpr std::uint32_t kDefaultGpuLayers = 99;
constexpr std::uint32_t kDefaultContextTokens = 16384;
// Both bounds are allowed values. A number outside them is not clamped but replaced by the
// default: 2048 gives 16384, not 4096.
constexpr std::uint32_t kMinContextTokens = 4096;
constexpr std::uint32_t kMaxContextTokens = 131072;

std::string os_error_text(int error) {
  return core::io_error_text(std::error_code(error, std::system_category()));
}

// An unsigned 32-bit number from the variable: UTF-8, trimmed, one optional
// leading "+", then decimal digits only.
std::optional<std::uint32_t> env_u32(const char* name) {
  const char* raw = std::getenv(name);
  if (raw == nullptr) return std::nullopt;
  std::string_view text(raw);
  if (!core::json::is_valid_utf8(text)) return std::nullopt;
  text = core::unicode::trim(text);
  // Only one sign is taken off: "+8" reads as 8, while "++8" fails in the loop at its second plus.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so the 64-bit value cannot wrap however long the text is:
    // 4294967295 passes, 4294967296 gives no number.
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// Exact keeps the bytes of the path, so the server opens the very file that was checked. Lossy
// gives valid UTF-8 for text, and a path changed that way may no longer name the file.
std::string path_text(const fs::path& path, detail::PathText form) {
  const std::string& bytes = path.native();
  if (form == detail::PathText::Exact || core::json::is_valid_utf8(bytes)) return bytes;
  std::string out;
  out.reserve(bytes.size() + 8);
  // The loop has no step of its own: decode_at moves pos past what it read.
  for (std::size_t pos = 0; pos < bytes.size();) core::unicode::append_utf8(out, core::unicode::decode_at(bytes, pos));
  return out;
}

// Says once for each path that an adapter is left out for its comma.
void note_comma_path(const fs::path& path) {
  static std::mutex lock;
  static std::set<std::string> said;
  {
    // The set is shared by all threads. The lock ends with this block, before the warning is
    // written.
    std::lock_guard guard(lock);
    if (!said.insert(path.native()).second) return;
  }
  detail::log_sidecar_warning("The adapter " + path.string() +
                              " is not loaded: its path holds a comma, which llama-server reads as the end of one "
                              "adapter's path. Move it to a folder whose path has no comma.");
}

}  // namespace

namespace detail {

// A failed lookup counts as nothing there instead of throwing. A folder counts as something.
bool anything_at(const fs::path& path) {
  if (path.empty()) return false;
  std::error_code ec;
  return fs::exists(path, ec);
}

// An unset callback gives an empty path, which anything_at takes as missing.
fs::path primary_model_of(const SidecarModelPaths& models) {
  return models.primary_model ? models.primary_model() : fs::path();
}

fs::path projector_of(const SidecarModelPaths& models) {
  return models.projector_model ? models.projector_model() : fs::path();
}

// The decision adapter comes before the writer adapter, and the arguments keep that order. If the
// first is left out, the second moves to the front.
std::vector<fs::path> adapters_of(const SidecarModelPaths& models) {
  std::vector<fs::path> out;
  auto take = [&out](std::optional<fs::path> path) {
    if (!path || path->empty()) return;
    // The server splits its one --lora value at commas.
    if (path->native().find(',') != std::string::npos) {
      note_comma_path(*path);
      return;
    }
    out.push_back(std::move(*path));
  };
  if (models.decision_adapter) take(models.decision_adapter());
  if (models.writer_adapter) take(models.writer_adapter());
  return out;
}

// A bare program name fails here, which is how callers learn that find_llama_server_binary found
// nothing.
bool runnable_program(const fs::path& program) {
  return program.is_absolute() && anything_at(program);
}

// A flag and its value stay two neighbouring elements: plan_launch passes port 0, and set_port_arg
// later overwrites the element after "--port". start_sidecar also looks for "--lora" as an element
// of its own.
std::vector<std::string> build_server_args(const fs::path& model, const fs::path& projector, std::uint16_t port,
                                           const fs::path& api_key_file, std::span<const fs::path> adapter_paths,
                                           bool adapters_as_list, PathText form) {
  std::vector<std::string> args;
  // The fixed part is at most 22 elements, with the projector and the last adapter flag; separate
  // adapters add two each.
  args.reserve(24 + 2 * adapter_paths.size());
  args.push_back("-m");
  args.push_back(path_text(model, form));
  if (anything_at(projector)) {
    args.push_back("--mmproj");
    args.push_back(path_text(projector, form));
  }
  args.push_back("--host");
  args.push_back("127.0.0.1");
  args.push_back("--port");
  args.push_back(std::to_string(port));
  args.push_back("--api-key-file");
  // The key goes by file, since a command line can be read by other processes.
  args.push_back(path_text(api_key_file, form));
  args.push_back("--jinja");
  args.push_back("--reasoning-format");
  args.push_back("deepseek");
  args.push_back("-ngl");
  args.push_back(std::to_string(env_u32("QUORVEL_GPU_LAYERS").value_or(kDefaultGpuLayers)));
  args.push_back("-fa");
  args.push_back("auto");
  std::uint32_t context = env_u32("QUORVEL_CONTEXT_TOKENS").value_or(kDefaultContextTokens);
  if (context < kMinContextTokens || context > kMaxContextTokens) context = kDefaultContextTokens;
  args.push_back("-c");
  args.push_back(std::to_string(context));
  args.push_back("--cache-reuse");
  args.push_back("256");
  if (!adapter_paths.empty()) {
    if (adapters_as_list) {
      std::string joined;
      for (const auto& adapter : adapter_paths) {
        // Two adapters become "a.gguf,b.gguf". Paths must hold no comma themselves, which
        // adapters_of sees to.
        if (!joined.empty()) joined.push_back(',');
        joined += path_text(adapter, form);
      }
      args.push_back("--lora");
      args.push_back(std::move(joined));
    } else {
      for (const auto& adapter : adapter_paths) {
        args.push_back("--lora");
        args.push_back(path_text(adapter, form));
      }
    }
    args.push_back("--lora-init-without-apply");
  }
  return args;
}

}  // namespace detail

// Binding to port 0 lets the system choose, and getsockname tells which port it was. The port is
// free again once the socket closes, so another program may take it before the server binds;
// start_sidecar then picks anew.
core::Result<std::uint16_t> pick_free_port() {
  // Close-on-exec keeps a child spawned meanwhile from inheriting the socket and holding the port.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return std::unexpected(
        CoreError::inference("Failed to allocate ephemeral port on 127.0.0.1:0: " + os_error_text(errno)));
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    // Saved first, because close may change errno.
    const int error = errno;
    ::close(fd);
    return std::unexpected(
        CoreError::inference("Failed to allocate ephemeral port on 127.0.0.1:0: " + os_error_text(error)));
  }
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    const int error = errno;
    ::close(fd);
    return std::unexpected(CoreError::inference("Failed to read ephemeral local_addr: " + os_error_text(error)));
  }
  ::close(fd);
  return ntohs(addr.sin_port);
}

bool kill_on_close_job() {
  return true;
}

// Attaches nothing, only checks that the child leads its own group, as the group kill and the port
// check in health_wait expect. A failed getpgid returns -1 and so warns too.
void attach_to_kill_job(const platform::ChildProcess& child) {
  const pid_t pid = child.pid();
  if (::getpgid(pid) == pid) return;
  detail::log_sidecar_warning("llama-server (process " + std::to_string(pid) +
                              ") is not in a process group of its own and may outlive Quorvel");
}

// The order is the variable, the folders beside the program, then PATH. An unusable variable is
// passed over without an error, and the last resort is the bare name.
fs::path find_llama_server_binary() {
  // An explicit choice, but only as an absolute path: a relative one would
  // be taken from whatever the current folder happens to be.
  if (const char* chosen = std::getenv("LLAMA_SERVER_BIN"); chosen != nullptr) {
    fs::path path(chosen);
    if (core::json::is_valid_utf8(chosen) && detail::runnable_program(path)) return path;
  }
  for (const auto& folder : core::find_beside_exe("llama")) {
    if (!folder.is_absolute()) continue;
    fs::path candidate = folder / kLlamaServerProgram;
    if (detail::anything_at(candidate)) return candidate;
  }
  if (auto found = platform::find_on_path(kLlamaServerProgram)) return *found;
  return fs::path(kLlamaServerProgram);
}

// Searches anew on each call, so a program installed meanwhile is noticed.
bool llama_server_binary_found() {
  return detail::runnable_program(find_llama_server_binary());
}

std::vector<std::string> llama_server_args(const fs::path& model, const fs::path& projector, std::uint16_t port,
                                           const fs::path& api_key_file, std::span<const fs::path> adapter_paths,
                                           bool adapters_as_list) {
  // Lossy suits arguments that are shown; plan_launch builds the ones it spawns with Exact.
  return detail::build_server_args(model, projector, port, api_key_file, adapter_paths, adapters_as_list,
                                   detail::PathText::Lossy);
}

}  // namespace quorvel::engine
