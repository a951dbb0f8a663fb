#include "quorvel/shell/instance.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <fstream>
#include <iterator>
#include <thread>

#include "quorvel/bridge/sync_bridge.hpp"
#include "quorvel/core/atomic_write.hpp"
#include "quorvel/core/folders.hpp"
#include "quorvel/core/json_read.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/platform/open_outside.hpp"
#include "quorvel/platform/process.hpp"
#include "quorvel/shell/bridge_port.hpp"

namespace quorvel::shell {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;
using platform::UniqueFd;

constexpr std::string_view kRunningKeys[] = {"pid", "port", "token"};
constexpr json::StructShape kRunningShape{"Running", kRunningKeys, 0b111};

std::optional<std::string> read_whole_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

// ---- the exchange ----------------------------------------------------------

int millis(std::chrono::milliseconds time) {
  return static_cast<int>(std::min<std::chrono::milliseconds::rep>(time.count(), INT_MAX));
}

timeval to_timeval(std::chrono::milliseconds time) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(time.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((time.count() % 1000) * 1000);
  if (tv.tv_sec == 0 && tv.tv_usec == 0) tv.tv_usec = 1;  // zero would mean "no limit"
  return tv;
}

UniqueFd connect_loopback(std::uint16_t port, std::chrono::milliseconds limit) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return {};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS) return {};
    pollfd waiting{fd.get(), POLLOUT, 0};
    int ready = 0;
    do {
      ready = ::poll(&waiting, 1, millis(limit));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return {};
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return {};
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return {};
  return fd;
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Everything the server sends until it closes; an error or the read
// time-out ends the reading with what has come.
std::string read_until_closed(int fd) {
  std::string answer;
  char buffer[16384];
  while (true) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(got));
  }
  return answer;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view trim_ascii(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Whether the head (status line and fields, without the blank line) names
// chunked as the last transfer coding.
bool head_says_chunked(std::string_view head) {
  std::size_t start = head.find("\r\n");
  while (start != std::string_view::npos) {
    start += 2;
    const std::size_t end = head.find("\r\n", start);
    const std::string_view line = head.substr(start, end == std::string_view::npos ? head.npos : end - start);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && ascii_iequal(trim_ascii(line.substr(0, colon)), "transfer-encoding")) {
      std::string_view codings = line.substr(colon + 1);
      const std::size_t comma = codings.rfind(',');
      if (comma != std::string_view::npos) codings.remove_prefix(comma + 1);
      return ascii_iequal(trim_ascii(codings), "chunked");
    }
    start = end;
  }
  return false;
}

// The chunks of a chunked body joined; none when it is not well formed
// (the body is then taken as it came).
std::optional<std::string> join_chunks(std::string_view body) {
  std::string joined;
  while (true) {
    const std::size_t line_end = body.find("\r\n");
    if (line_end == std::string_view::npos) return std::nullopt;
    std::string_view size_text = body.substr(0, line_end);
    if (const std::size_t ext = size_text.find(';'); ext != std::string_view::npos) size_text = size_text.substr(0, ext);
    size_text = trim_ascii(size_text);
    if (size_text.empty() || size_text.size() > 15) return std::nullopt;
    std::size_t size = 0;
    for (char c : size_text) {
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      if (digit < 0) return std::nullopt;
      size = size * 16 + static_cast<std::size_t>(digit);
    }
    body.remove_prefix(line_end + 2);
    if (size == 0) return joined;  // trailer fields are not needed
    if (body.size() < size + 2 || body.substr(size, 2) != "\r\n") return std::nullopt;
    joined.append(body.substr(0, size));
    body.remove_prefix(size + 2);
  }
}

std::optional<std::string> answer_body(std::string_view answer) {
  const std::size_t head_end = answer.find("\r\n\r\n");
  if (head_end == std::string_view::npos || head_end < 12) return std::nullopt;
  const std::string_view status = answer.substr(0, 12);
  if (status != "HTTP/1.1 200" && status != "HTTP/1.0 200") return std::nullopt;
  const std::string_view body = answer.substr(head_end + 4);
  if (head_says_chunked(answer.substr(0, head_end))) {
    if (auto joined = join_chunks(body)) return core::unicode::lossy_utf8(*joined);
  }
  return core::unicode::lossy_utf8(body);
}

// ---- processes -------------------------------------------------------------

bool usable_pid(std::uint32_t pid) { return pid > 1 && pid <= static_cast<std::uint32_t>(INT_MAX); }

std::string exe_link(const std::string& link) {
  std::error_code error;
  std::string target = fs::read_symlink(link, error).string();
  if (error) return {};
  constexpr std::string_view kDeleted = " (deleted)";
  if (target.ends_with(kDeleted)) target.resize(target.size() - kDeleted.size());
  return target;
}

// ---- the lock --------------------------------------------------------------

// The open lock file of this process once it is the app; never closed, so
// the lock goes only with the process.
int held_lock_fd = -1;

void note_lock_holder(int fd) {
  const std::string pid = std::to_string(::getpid());
  if (::ftruncate(fd, 0) == 0) {
    [[maybe_unused]] const ssize_t written = ::pwrite(fd, pid.data(), pid.size(), 0);
  }
}

std::optional<pid_t> lock_holder(const fs::path& lock_path) {
  const auto text = read_whole_file(lock_path);
  if (!text) return std::nullopt;
  const auto pid = json::parse_uint64(core::unicode::trim(*text));
  if (!pid || !usable_pid(static_cast<std::uint32_t>(std::min<std::uint64_t>(*pid, UINT32_MAX)))) return std::nullopt;
  return static_cast<pid_t>(*pid);
}

void end_if_this_program(pid_t pid) {
  if (pid == ::getpid() || !runs_this_program(pid)) return;
  if (::kill(pid, SIGKILL) != 0) return;
  for (int i = 0; i < 50 && !platform::process_gone(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace

std::string instance_record_text(const Running& record) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("pid");
  w.number(record.pid);
  w.key("port");
  w.number(record.port);
  w.key("token");
  w.string(record.token);
  w.end_object();
  return out;
}

std::optional<Running> parse_instance_record(std::string_view text) {
  if (!json::is_valid_utf8(text)) return std::nullopt;
  json::TextSource src(text);
  Running record;
  const bool ok = src.read_struct(kRunningShape, [&](std::size_t field) -> bool {
    switch (field) {
      case 0: return json::read_uint(src, record.pid, json::kU32);
      case 1: return json::read_uint(src, record.port, json::kU16);
      case 2: return src.read_string(record.token);
      default: return true;
    }
  });
  if (!ok || !src.finish()) return std::nullopt;
  return record;
}

std::optional<Running> read_instance_record_in(const fs::path& folder) {
  const auto text = read_whole_file(folder / kInstanceFileName);
  if (!text) return std::nullopt;
  return parse_instance_record(*text);
}

std::optional<Running> read_instance_record() {
  const auto folder = shell_state_folder();
  if (!folder) return std::nullopt;
  return read_instance_record_in(*folder);
}

void write_instance_record(std::uint16_t port, std::string_view token) {
  const auto folder = shell_state_folder();
  if (!folder) return;
  const Running record{static_cast<std::uint32_t>(::getpid()), port, std::string(token)};
  core::AtomicWriteOptions options;
  options.mode = 0600;
  // It tells of this run only: readers need it whole, not on the disk.
  options.durable = false;
  (void)core::write_file_atomic(*folder / kInstanceFileName, instance_record_text(record), options);
}

void remove_instance_record() {
  const auto folder = shell_state_folder();
  if (!folder) return;
  const auto record = read_instance_record_in(*folder);
  if (!record || record->pid != static_cast<std::uint32_t>(::getpid())) return;
  std::error_code ignored;
  fs::remove(*folder / kInstanceFileName, ignored);
  // The port file names where the app is while it runs; once it has ended,
  // a port left there would send whoever reads it to nothing, or to
  // another program.
  if (bridge::read_bridge_port_file(*folder) == record->port)
    fs::remove(*folder / bridge::kBridgePortFileName, ignored);
}

bool runs_this_program(pid_t pid) {
  if (pid <= 0) return false;
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  struct stat theirs{};
  struct stat ours{};
  if (::stat(link.c_str(), &theirs) == 0 && ::stat("/proc/self/exe", &ours) == 0 && theirs.st_dev == ours.st_dev &&
      theirs.st_ino == ours.st_ino) {
    return true;
  }
  // A program file replaced since that process started keeps its path.
  const std::string their_path = exe_link(link);
  return !their_path.empty() && their_path == exe_link("/proc/self/exe");
}

void end_stale_instance(const Running& record) {
  if (record.pid == static_cast<std::uint32_t>(::getpid())) return;
  // 0 and 1 (and ids past pid_t) would signal a group or init, never a copy.
  if (usable_pid(record.pid)) end_if_this_program(static_cast<pid_t>(record.pid));
  if (const auto folder = shell_state_folder()) {
    std::error_code ignored;
    fs::remove(*folder / kInstanceFileName, ignored);
  }
}

std::optional<std::string> instance_http_request(const Running& record, std::string_view method,
                                                 std::string_view path, std::string_view body,
                                                 const InstanceClientTimes& times, std::string_view bridge_token) {
  UniqueFd fd = connect_loopback(record.port, times.connect);
  if (!fd) return std::nullopt;
  const timeval read_limit = to_timeval(times.read);
  const timeval write_limit = to_timeval(times.write);
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &read_limit, sizeof read_limit);
  ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &write_limit, sizeof write_limit);

  std::string request;
  request.append(method).append(" ").append(path).append(" HTTP/1.1\r\n");
  request.append("Host: 127.0.0.1:").append(std::to_string(record.port)).append("\r\n");
  request.append("Content-Type: application/json\r\n");
  request.append(kInstanceTokenHeader).append(": ").append(record.token).append("\r\n");
  if (!bridge_token.empty()) request.append("x-quorvel-token: ").append(bridge_token).append("\r\n");
  request.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
  request.append("Connection: close\r\n\r\n");
  request.append(body);
  if (!send_all(fd.get(), request)) return std::nullopt;
  return answer_body(read_until_closed(fd.get()));
}

bool post_instance(const Running& record, std::string_view action, const json::Value& body,
                   const InstanceClientTimes& times) {
  auto text = json::to_text(body);
  if (!text) return false;
  return instance_http_request(record, "POST", "/api/instance/" + std::string(action), *text, times).has_value();
}

std::optional<Running> ping_running_instance(const InstanceClientTimes& times) {
  auto record = read_instance_record();
  if (!record || !post_instance(*record, "ping", json::Value::object(), times)) return std::nullopt;
  return record;
}

std::optional<Running> ensure_main_instance(const InstanceWait& wait) {
  if (auto running = ping_running_instance()) return running;
  if (auto stale = read_instance_record()) end_stale_instance(*stale);
  const auto program = wait.program ? wait.program : core::own_executable();
  if (!program) return std::nullopt;
  if (!platform::start_detached(program->string(), {"--background"})) return std::nullopt;
  for (int i = 0; i < wait.tries; ++i) {
    std::this_thread::sleep_for(wait.interval);
    if (auto running = ping_running_instance()) return running;
  }
  return std::nullopt;
}

std::optional<std::string> app_title_from_answer(std::string_view body, std::string_view app_id) {
  const std::size_t first = body.find('[');
  const std::size_t last = body.rfind(']');
  if (first == std::string_view::npos || last == std::string_view::npos || last < first) return std::nullopt;
  const auto list = json::parse(body.substr(first, last - first + 1));
  if (!list || !list->is_array()) return std::nullopt;
  for (const json::Value& entry : *list) {
    if (!entry.is_object()) continue;
    const auto id = entry.find("app_id");
    if (id == entry.end() || !id->is_string() || id->get_ref<const std::string&>() != app_id) continue;
    const auto title = entry.find("title");
    if (title == entry.end() || !title->is_string()) return std::nullopt;
    return title->get<std::string>();
  }
  return std::nullopt;
}

std::optional<std::string> find_app_title(const Running& record, std::string_view app_id,
                                          const InstanceClientTimes& times, std::string_view bridge_token) {
  const auto body = instance_http_request(record, "GET", "/api/apps", "", times, bridge_token);
  if (!body) return std::nullopt;
  return app_title_from_answer(*body, app_id);
}

InstanceClaim claim_single_instance(bool background, const InstanceWait& wait, const InstanceClientTimes& times) {
  const auto folder = shell_state_folder();
  if (!folder) return InstanceClaim::BecomeApp;
  const fs::path lock_path = *folder / kInstanceLockName;
  UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));

  // A running copy that answers gets the start, whoever holds the lock.
  auto hand_over = [&](const Running& record) {
    if (!background) post_instance(record, "show-main", json::Value::object(), times);
    return InstanceClaim::HandedOver;
  };
  auto become_app = [&](std::optional<Running> stale) {
    if (stale) end_stale_instance(*stale);
    if (lock) {
      note_lock_holder(lock.get());
      held_lock_fd = lock.release();
    }
    return InstanceClaim::BecomeApp;
  };

  // A hung holder makes each ping last its read limit, so the wait is bound
  // by the clock rather than by a count of pings.
  const auto deadline = std::chrono::steady_clock::now() + wait.interval * std::max(wait.tries, 0);
  while (true) {
    // No lock to be had (no file, or a file system without locks): the
    // record alone decides, as it would without a lock.
    const bool locked = !lock || ::flock(lock.get(), LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
    auto record = read_instance_record_in(*folder);
    if (record && post_instance(*record, "ping", json::Value::object(), times)) return hand_over(*record);
    if (locked) return become_app(record);
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(wait.interval);
  }

  // The holder stayed silent all along: end it as a stale copy (its pid from
  // the record, else from the lock file) and take the lock once it is gone.
  if (auto record = read_instance_record_in(*folder)) end_stale_instance(*record);
  if (auto holder = lock_holder(lock_path)) end_if_this_program(*holder);
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) return become_app(std::nullopt);
    std::this_thread::sleep_for(wait.interval);
  }
  return InstanceClaim::Blocked;
}

}  // namespace quorvel::shell
