// What the managed server says of itself: its version, read before the first
// start, and the last lines it wrote on stderr, kept for a start that fails.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <thread>
#include <utility>

#include <spdlog/spdlog.h>

#include "quorvel/core/unicode.hpp"
#include "sidecar/sidecar_state.hpp"

namespace quorvel::engine {

namespace fs = std::filesystem;

namespace {

// What a probe keeps of each stream of the program's output at most.
constexpr std::size_t kMaxProgramOutputBytes = 256 * 1024;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

std::optional<LlamaServerVersion> version_in_line(std::string_view line) {
  constexpr std::string_view kLead = "version:";
  line = core::unicode::trim(line);
  if (!line.starts_with(kLead)) return std::nullopt;
  line = core::unicode::trim(line.substr(kLead.size()));
  std::size_t digits = 0;
  while (digits < line.size() && is_digit(line[digits])) ++digits;
  if (digits == 0 || digits > 9) return std::nullopt;
  LlamaServerVersion version;
  for (std::size_t i = 0; i < digits; ++i)
    version.build = version.build * 10 + static_cast<std::uint32_t>(line[i] - '0');
  line = core::unicode::trim(line.substr(digits));
  if (line.starts_with('(')) {
    const std::size_t close = line.find(')');
    if (close != std::string_view::npos) version.commit = std::string(line.substr(1, close - 1));
  }
  return version;
}

spdlog::logger& sidecar_log() {
  static const std::shared_ptr<spdlog::logger> logger = spdlog::default_logger()->clone("inference_engine::sidecar");
  return *logger;
}

}  // namespace

namespace {

// What the usage says of one option: the text after its name, up to the
// next line that begins with an option.
std::optional<std::string_view> option_words(std::string_view help, std::string_view option) {
  const std::size_t at = help.find(option);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view about = help.substr(at + option.size());
  return about.substr(0, std::min<std::size_t>(about.find("\n-"), 400));
}

}  // namespace

bool lora_takes_a_list(std::string_view help) {
  const auto about = option_words(help, "--lora FNAME");
  return about && about->find("comma") != std::string_view::npos;
}

bool flash_attn_takes_a_value(std::string_view help) {
  // "-fa, --flash-attn [on|off|auto]  set Flash Attention use ('on', 'off',
  // or 'auto', ...)"; older builds: "enable Flash Attention (default: ...)".
  const auto about = option_words(help, "--flash-attn");
  return about && about->find("auto") != std::string_view::npos;
}

std::optional<LlamaServerVersion> parse_llama_server_version(std::string_view output) {
  std::size_t from = 0;
  while (from <= output.size()) {
    const std::size_t end = output.find('\n', from);
    const std::string_view line =
        output.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from);
    if (auto version = version_in_line(line)) {
      if (version->build == 0) return std::nullopt;
      return version;
    }
    if (end == std::string_view::npos) break;
    from = end + 1;
  }
  return std::nullopt;
}

namespace detail {

void log_sidecar_warning(const std::string& text) {
  sidecar_log().warn("{}", text);
}

// ---- the server's log ------------------------------------------------------

namespace {

// A line longer than this goes to the log in pieces of this size.
constexpr std::size_t kLogLineBytes = 64 * 1024;
constexpr std::string_view kLogFullLine = "(the rest of the server's output is not kept)\n";

}  // namespace

std::shared_ptr<ServerLog> ServerLog::open(const fs::path& path, const fs::path& previous, std::string hidden) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return nullptr;
  // The last start's log tells why it ended: it is kept for one more.
  fs::rename(path, previous, ec);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  return std::shared_ptr<ServerLog>(new ServerLog(path, fd, std::move(hidden)));
}

ServerLog::~ServerLog() {
  ::close(fd_);
}

void ServerLog::write_line(std::string_view line) {
  if (full_) return;
  if (!hidden_.empty() && line.find(hidden_) != std::string_view::npos) return;
  std::string text(line);
  text += '\n';
  if (written_ + text.size() > kServerLogBytes) {
    full_ = true;
    text = kLogFullLine;
  }
  std::size_t off = 0;
  while (off < text.size()) {
    const ssize_t n = ::write(fd_, text.data() + off, text.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      full_ = true;
      return;
    }
    off += static_cast<std::size_t>(n);
  }
  written_ += text.size();
}

void ServerLog::add(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  while (!bytes.empty()) {
    const std::size_t line_feed = bytes.find('\n');
    line_.append(bytes.substr(0, line_feed));
    if (line_feed == std::string_view::npos) {
      while (line_.size() >= kLogLineBytes) {
        write_line(std::string_view(line_).substr(0, kLogLineBytes));
        line_.erase(0, kLogLineBytes);
      }
      return;
    }
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    write_line(line_);
    line_.clear();
    bytes.remove_prefix(line_feed + 1);
  }
}

void ServerLog::finish() {
  std::lock_guard lock(mutex_);
  if (!line_.empty()) write_line(line_);
  line_.clear();
}

// ---- the tail of a stream --------------------------------------------------

std::shared_ptr<OutputTail> OutputTail::follow(platform::PipeReader pipe, std::size_t max_lines,
                                               std::size_t max_line_bytes, std::shared_ptr<ServerLog> log) {
  auto tail = std::make_shared<OutputTail>(max_lines, max_line_bytes);
  if (!pipe.valid()) {
    tail->close();
    return tail;
  }
  // The thread ends with the stream, which ends with the child (its whole
  // process group is killed), so nothing waits for it.
  std::thread([tail, log = std::move(log), pipe = std::move(pipe)]() mutable {
    std::array<char, 4096> buffer{};
    for (;;) {
      auto got = pipe.read_some(buffer);
      if (!got || *got == 0) break;
      const std::string_view piece(buffer.data(), *got);
      if (log) log->add(piece);
      tail->add(piece);
    }
    if (log) log->finish();
    tail->close();
  }).detach();
  return tail;
}

void OutputTail::push_line() {
  std::string line = std::move(current_);
  current_.clear();
  current_cut_ = false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (lines_.size() < max_lines_) {
    lines_.push_back(std::move(line));
    return;
  }
  if (max_lines_ == 0) return;
  lines_[next_] = std::move(line);
  next_ = (next_ + 1) % max_lines_;
}

void OutputTail::add(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  while (!bytes.empty()) {
    const std::size_t line_feed = bytes.find('\n');
    const std::string_view part = bytes.substr(0, line_feed);
    if (!current_cut_) {
      const std::size_t room = max_bytes_ > current_.size() ? max_bytes_ - current_.size() : 0;
      current_.append(part.substr(0, room));
      current_cut_ = part.size() > room;
    }
    if (line_feed == std::string_view::npos) return;
    push_line();
    bytes.remove_prefix(line_feed + 1);
  }
}

void OutputTail::close() {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    if (!current_.empty()) push_line();
    closed_ = true;
  }
  closed_cv_.notify_all();
}

bool OutputTail::wait_closed(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return closed_cv_.wait_for(lock, limit, [this] { return closed_; });
}

std::vector<std::string> OutputTail::lines() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  out.reserve(lines_.size());
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    out.push_back(core::unicode::lossy_utf8(lines_[(next_ + i) % lines_.size()]));
  }
  return out;
}

// ---- the version --------------------------------------------------------------

namespace {

// What running the program with one flag wrote on stderr and on stdout, both
// read as they come so that neither can fill up; a program that has not
// ended within `timeout` is killed.
std::array<std::string, 2> program_output(const fs::path& program, std::string_view flag,
                                          std::chrono::milliseconds timeout) {
  platform::Command command;
  command.program = program.native();
  command.args = {std::string(flag)};
  auto run = platform::run_captured(std::move(command), timeout, kMaxProgramOutputBytes);
  if (!run) return {};
  return {std::move(run->err), std::move(run->out)};
}

}  // namespace

std::optional<LlamaServerVersion> read_server_version(const fs::path& program, std::chrono::milliseconds timeout) {
  // Most builds write it on stderr, some on stdout.
  const auto outputs = program_output(program, "--version", timeout);
  if (auto version = parse_llama_server_version(outputs[0])) return version;
  return parse_llama_server_version(outputs[1]);
}

std::string read_server_usage(const fs::path& program, std::chrono::milliseconds timeout) {
  // On stdout as a rule; a build that writes it on stderr is read there.
  auto outputs = program_output(program, "--help", timeout);
  return outputs[1].find("--") != std::string::npos ? std::move(outputs[1]) : std::move(outputs[0]);
}

FileState file_state(const fs::path& path) {
  FileState out{path};
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    out.modified_ns =
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    out.size = static_cast<std::uintmax_t>(st.st_size);
  }
  return out;
}

const CheckedProgram& checked_program(SidecarState& state, const fs::path& program) {
  const FileState now = file_state(program);
  if (state.checked && state.checked->path == program && state.checked->size == now.size &&
      state.checked->modified_ns == now.modified_ns)
    return *state.checked;
  CheckedProgram checked{program, now.size, now.modified_ns,
                         read_server_version(program, state.timings.version_timeout)};
  if (!checked.version) {
    log_sidecar_warning("llama-server at " + program.string() +
                        " did not tell its build (--version); it is started only if its usage shows the flags "
                        "Quorvel passes");
  }
  // Only a build new enough to start is asked how it takes its flags.
  if (!checked.version || checked.version->build >= kMinimumLlamaServerBuild) {
    const std::string usage = read_server_usage(program, state.timings.version_timeout);
    checked.lora_list = lora_takes_a_list(usage);
    checked.flash_attn_value = flash_attn_takes_a_value(usage);
  }
  state.checked = std::move(checked);
  state.adapters_as_list.store(state.checked->lora_list);
  return *state.checked;
}

}  // namespace detail
}  // namespace quorvel::engine
