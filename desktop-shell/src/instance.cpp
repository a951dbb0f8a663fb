#include "quorvel/core/whole_file.hpp"
#include "quorvel/shell/instance.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include <spdlog/spdlog.h>

#include "quorvel/bridge/sync_bridge.hpp"
#include "quorvel/core/atomic_write.hpp"
#include "quorvel/core/folder_lock.hpp"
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

spdlog::logger& instance_log() {
  static const std::shared_ptr<spdlog::logger> logger = spdlog::default_logger()->clone("desktop_shell_lib::instance");
  return *logger;
}

constexpr std::string_view kRunningKeys[] = {"pid", "port", "token", "folder"};
constexpr json::StructShape kRunningShape{"Running", kRunningKeys, 0b0111};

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

// Whether this process is the app and holds the shell folder's lock, which
// it keeps until it ends: the lock goes only with the process.
std::atomic<bool> holds_folder_lock{false};

void end_if_this_program(pid_t pid) {
  if (pid == ::getpid() || !runs_this_program(pid)) return;
  if (::kill(pid, SIGKILL) != 0) return;
  for (int i = 0; i < 50 && !platform::process_gone(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// The record kept beside the lock (instance.lock), as instance.json is read:
// a start finds the app through it when instance.json alone was removed.
std::optional<Running> held_record_in(const fs::path& folder) {
  const auto text = core::read_whole_file(folder / kInstanceLockName);
  if (!text) return std::nullopt;
  auto record = parse_instance_record(*text);
  if (record && !record->folder.empty() && record->folder != instance_folder_id(folder)) return std::nullopt;
  return record;
}

// The record in instance.json, else the one beside the lock.
std::optional<Running> recorded_in(const fs::path& folder) {
  if (auto record = read_instance_record_in(folder)) return record;
  return held_record_in(folder);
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
  if (!record.folder.empty()) {
    w.key("folder");
    w.string(record.folder);
  }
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
      case 3: return src.read_string(record.folder);
      default: return true;
    }
  });
  if (!ok || !src.finish()) return std::nullopt;
  return record;
}

std::string instance_folder_id(const fs::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return {};
  return std::to_string(static_cast<std::uintmax_t>(st.st_dev)) + ":" +
         std::to_string(static_cast<std::uintmax_t>(st.st_ino));
}

std::optional<Running> read_instance_record_in(const fs::path& folder) {
  const auto text = core::read_whole_file(folder / kInstanceFileName);
  if (!text) return std::nullopt;
  auto record = parse_instance_record(*text);
  // Copied here with the folder it was written in: the app it names serves
  // that folder, not this one.
  if (record && !record->folder.empty() && record->folder != instance_folder_id(folder)) {
    instance_log().debug("{} names the app of another data folder (this one is a copy), so it is not this folder's",
                         kInstanceFileName);
    return std::nullopt;
  }
  return record;
}

std::optional<Running> read_instance_record() {
  const auto folder = shell_state_folder();
  if (!folder) return std::nullopt;
  return read_instance_record_in(*folder);
}

void write_instance_record(std::uint16_t port, std::string_view token) {
  const auto folder = shell_state_folder();
  if (!folder) return;
  const Running record{static_cast<std::uint32_t>(::getpid()), port, std::string(token), instance_folder_id(*folder)};
  core::AtomicWriteOptions options;
  options.mode = 0600;
  // It tells of this run only: readers need it whole, not on the disk. A
  // second start reads it to hand over to this one; without it the next
  // start runs beside this one, so the failure is told.
  options.durable = false;
  const std::string text = instance_record_text(record);
  if (auto written = core::write_file_atomic(*folder / kInstanceFileName, text, options); !written)
    instance_log().warn("{} could not be written, so a second start will not find this one: {}", kInstanceFileName,
                        core::format_core_error(written.error()));
  // The same beside the folder's lock: a second start hands over through it
  // when instance.json was taken away.
  if (auto written = core::write_file_atomic(*folder / kInstanceLockName, text, options); !written)
    instance_log().warn("{} could not be written: {}", kInstanceLockName, core::format_core_error(written.error()));
}

void remove_instance_record() {
  const auto folder = shell_state_folder();
  if (!folder) return;
  const auto record = read_instance_record_in(*folder);
  if (!record || record->pid != static_cast<std::uint32_t>(::getpid())) return;
  std::error_code ignored;
  fs::remove(*folder / kInstanceFileName, ignored);
  if (const auto held = held_record_in(*folder); held && held->pid == record->pid)
    fs::remove(*folder / kInstanceLockName, ignored);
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
  const auto folder = shell_state_folder();
  // While another process holds the folder's lock the app runs there, maybe
  // the recorded one, busy or slow to answer: it is never ended, and its
  // record stays.
  if (folder && !holds_folder_lock.load() && core::folder_lock_held(*folder)) {
    instance_log().info("the app of {} holds its lock, so the process {} names is not ended", folder->string(),
                        kInstanceFileName);
    return;
  }
  // 0 and 1 (and ids past pid_t) would signal a group or init, never a copy.
  if (usable_pid(record.pid)) end_if_this_program(static_cast<pid_t>(record.pid));
  if (folder) {
    std::error_code ignored;
    fs::remove(*folder / kInstanceFileName, ignored);
  }
}

bool post_instance(const Running& record, std::string_view action, const json::Value& body,
                   const InstanceClientTimes& times) {
  auto text = json::to_text(body);
  if (!text) return false;
  return instance_http_request(record, "POST", "/api/instance/" + std::string(action), *text, times).has_value();
}

std::optional<Running> ping_running_instance(const InstanceClientTimes& times) {
  const auto folder = shell_state_folder();
  if (!folder) return std::nullopt;
  auto record = recorded_in(*folder);
  if (!record || !post_instance(*record, "ping", json::Value::object(), times)) return std::nullopt;
  return record;
}

InstanceWait instance_wait_from_environment() {
  InstanceWait wait;
  const char* value = std::getenv("QUORVEL_INSTANCE_WAIT_MS");
  if (value == nullptr) return wait;
  const auto ms = json::parse_uint64(core::unicode::trim(value));
  if (!ms) return wait;
  const auto total = std::chrono::milliseconds(std::min<std::uint64_t>(*ms, 24ULL * 3600 * 1000));
  wait.interval = std::clamp(total, std::chrono::milliseconds(1), wait.interval);
  wait.tries = static_cast<int>(total / wait.interval);
  return wait;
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

InstanceClaimed claim_single_instance(bool background, const InstanceWait& wait, const InstanceClientTimes& times) {
  const auto folder = shell_state_folder();
  if (!folder) return {InstanceClaim::BecomeApp, {}};

  // A running copy that answers gets the start, whoever holds the lock.
  auto hand_over = [&](const Running& record) {
    if (!background) post_instance(record, "show-main", json::Value::object(), times);
    return InstanceClaimed{InstanceClaim::HandedOver, {}};
  };

  // A hung holder makes each ping last its read limit, so the wait is bound
  // by the clock rather than by a count of pings.
  const auto deadline = std::chrono::steady_clock::now() + wait.interval * std::max(wait.tries, 0);
  while (true) {
    core::FolderLockAttempt attempt = core::try_lock_folder(*folder);
    if (attempt.outcome == core::FolderLockAttempt::Outcome::Failed) {
      return {InstanceClaim::NoLock, "Quorvel cannot lock its data folder " + folder->string() + " (" +
                                         attempt.problem +
                                         "), so it was not started: without that lock a second copy could save "
                                         "over this one's tools. Keep the data folder on a local disk "
                                         "(QUORVEL_DATA_DIR names another)."};
    }
    const bool locked = attempt.outcome == core::FolderLockAttempt::Outcome::Taken;
    auto record = recorded_in(*folder);
    // An app that answers, but does not hold the lock (a release before the
    // folder had one), is handed over to as well; the lock just taken goes.
    if (record && post_instance(*record, "ping", json::Value::object(), times)) return hand_over(*record);
    if (locked) {
      attempt.lock.keep_for_life();
      holds_folder_lock.store(true);
      // Nobody else holds the lock, so a record left is of a copy that is
      // gone (or of a release before the lock).
      if (auto stale = read_instance_record_in(*folder)) end_stale_instance(*stale);
      std::error_code ignored;
      fs::remove(*folder / kInstanceLockName, ignored);
      return {InstanceClaim::BecomeApp, {}};
    }
    // Another process holds the lock: a copy starting (its record comes once
    // its bridge is bound), or one whose record was taken away.
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(wait.interval);
  }
  // It holds the folder and stays silent: it is never ended, whatever it is
  // doing; this start gives way.
  return {InstanceClaim::Blocked,
          "Quorvel is already running for this data folder but does not answer, so it was not started again."};
}

}  // namespace quorvel::shell
