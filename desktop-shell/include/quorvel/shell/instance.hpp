#pragma once
// One running app per data folder. The running app records itself in
// instance.json (its process id, its bridge port and this run's instance
// token) in the shell's folder; later processes of the program read the
// record and speak to the app over a small hand-written HTTP/1.1 client on
// the loopback interface (the bridge's instance API). A recorded copy that
// does not answer is ended, but only once /proc shows that the recorded
// process really is this program.
//
// Two copies started at the same moment must not both become the app, the
// record only appears once the bridge has bound its port, and a cleaner may
// take the record away while the app runs. So the app also holds a lock on
// the shell's folder itself (core::FolderLock) for its life, which no
// removed file lifts, and keeps a copy of its record beside instance.json in
// instance.lock. A process that holds that lock is never ended by another
// start: claim_single_instance is the one call start-up makes.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "quorvel/core/json.hpp"

namespace quorvel::shell {

// The record kept in instance.json. `folder` tells which data folder the
// app serves: the device and inode of the folder the record was written in
// ("<device>:<inode>"). A copy of a data folder (cp -a, a backup put back)
// carries the record of the app that serves the original, and that record
// is no record of the copy's: it names another folder than the one it lies
// in. Records of earlier releases have none.
struct Running {
  std::uint32_t pid = 0;
  std::uint16_t port = 0;
  std::string token;
  std::string folder;

  bool operator==(const Running&) const = default;
};

inline constexpr std::string_view kInstanceFileName = "instance.json";
inline constexpr std::string_view kInstanceLockName = "instance.lock";
inline constexpr std::string_view kInstanceTokenHeader = "x-quorvel-instance";

// {"pid":1,"port":2,"token":"...","folder":"..."}: compact, keys in this
// order (no "folder" when it is empty), no line end.
std::string instance_record_text(const Running& record);
// The first three keys are required, "folder" is not, others are ignored, a
// repeated key or a value out of range refuses the record; white space may
// follow the object, nothing else. None on any fault.
std::optional<Running> parse_instance_record(std::string_view text);

// What `folder` of a record written in this folder holds ("<device>:<inode>");
// empty when the folder cannot be looked at.
std::string instance_folder_id(const std::filesystem::path& folder);

// The record in `folder`, none when it is missing, not UTF-8, not a record,
// or the record of another data folder's app (its `folder` is not this
// folder's): no start, viewer or ending ever acts on it, so a copy of a data
// folder runs on its own data and never ends the app of the original.
std::optional<Running> read_instance_record_in(const std::filesystem::path& folder);
// The same in shell_state_folder() (none without that folder).
std::optional<Running> read_instance_record();
// Writes this process's record atomically (0600: the token opens the
// instance API). Failures are ignored. Called once the bridge has bound its
// port.
void write_instance_record(std::uint16_t port, std::string_view token);
// At the app's exit: removes the record when it names this process, and
// bridge_port.txt with it when that names the record's port.
void remove_instance_record();

// Whether the process `pid` runs the same program file as this process
// (/proc/<pid>/exe against /proc/self/exe, by file identity or by path).
bool runs_this_program(pid_t pid);
// Unless the record names this process, or another process holds the
// shell folder's lock (the app runs there: nothing is done): ends the
// recorded process (SIGKILL, then a short wait for it to go) when it runs
// this program, and removes instance.json either way. Errors are ignored.
void end_stale_instance(const Running& record);

// Time limits of one exchange; the defaults are the shipped values, tests
// shorten them.
struct InstanceClientTimes {
  std::chrono::milliseconds connect{1500};
  std::chrono::milliseconds read{5000};
  std::chrono::milliseconds write{5000};
};

// One exchange with the recorded app: a request written by hand (Host,
// Content-Type application/json, the instance token, Content-Length,
// Connection: close), the answer read until the server closes it (a read
// error or time-out ends the reading, keeping what came). The body text,
// when the answer begins with "HTTP/1.1 200" or "HTTP/1.0 200" and its head
// ends at byte 12 or later; none otherwise. A chunked body is joined back
// together; other header fields are not looked at. A bridge token, when
// given, goes along as x-quorvel-token (the bridge's routes other than the
// instance API want this run's pairing token).
std::optional<std::string> instance_http_request(const Running& record, std::string_view method,
                                                 std::string_view path, std::string_view body,
                                                 const InstanceClientTimes& times = {},
                                                 std::string_view bridge_token = {});
// POST /api/instance/<action> with the value's compact text; true when the
// app answered 200.
bool post_instance(const Running& record, std::string_view action, const core::json::Value& body,
                   const InstanceClientTimes& times = {});
// The record when instance.json exists, else the copy beside the lock
// (instance.lock), and the app it names answers ping.
std::optional<Running> ping_running_instance(const InstanceClientTimes& times = {});

// How long ensure_main_instance waits for an app it started. The defaults
// are the shipped values (160 pings 250 ms apart, about 40 s).
struct InstanceWait {
  int tries = 160;
  std::chrono::milliseconds interval{250};
  // The program started with --background; none: this program's own file.
  std::optional<std::filesystem::path> program;
};

// The shipped wait, or the whole milliseconds QUORVEL_INSTANCE_WAIT_MS
// gives (tests: a copy that holds the folder without answering is then
// given up on at once), spread over pings at most 250 ms apart.
InstanceWait instance_wait_from_environment();

// For tool viewers: the running app's record, starting the app in the
// background (detached, not waited for) when none answers; none when it
// cannot be started or never answers.
std::optional<Running> ensure_main_instance(const InstanceWait& wait = {});

// The title of the tool as the app's GET /api/apps lists it (asked with
// the bridge token, which that route wants).
std::optional<std::string> find_app_title(const Running& record, std::string_view app_id,
                                          const InstanceClientTimes& times = {},
                                          std::string_view bridge_token = {});
// The pure part: the text from the first "[" to the last "]" read as a JSON
// array; the first object whose app_id is this id decides (its title when
// that is a text, else none).
std::optional<std::string> app_title_from_answer(std::string_view body, std::string_view app_id);

// What start-up does after claim_single_instance.
enum class InstanceClaim {
  // This process is the app and holds the lock until it ends.
  BecomeApp,
  // A running copy answered (and was asked to show its window unless
  // --background was given): this process ends with exit code 0.
  HandedOver,
  // A copy holds the folder's lock and did not answer within the wait: it is
  // left running, and this process must not become the app; start-up ends
  // it with the message on stderr.
  Blocked,
  // The folder cannot be locked here (a file system without locks on
  // folders): this process must not become the app either, and says why.
  NoLock,
};

struct InstanceClaimed {
  InstanceClaim claim = InstanceClaim::BecomeApp;
  // With Blocked and NoLock: the line for the person.
  std::string message;
};

// The single-instance step of start-up, run on the main thread before any
// component is built. A recorded copy that answers (found through
// instance.json, else the record beside the lock) is handed over to. Else,
// when the folder's lock is free, it is taken for the life of the process,
// a silent record is ended and removed, and this process becomes the app.
// While another process holds the lock (a copy starting up, one that is
// ending, or one whose records were taken away), waits for it to answer or
// to let go, up to wait.tries x wait.interval; a copy that holds the lock
// and stays silent that long is left alone: Blocked. Without a shell folder
// there is nothing to lock or read: BecomeApp.
InstanceClaimed claim_single_instance(bool background, const InstanceWait& wait = {},
                                      const InstanceClientTimes& times = {});

}  // namespace quorvel::shell
