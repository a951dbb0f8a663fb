/*
 * Drives spawn, ChildProcess and the pipe classes with real programs on Linux: data through pipes,
 * exit statuses, refused starts, group kills, lifetimes and the environment. Children usually come
 * from start(), which aborts if the start fails; spawn is called directly where a failure has to
 * be seen or survived. Tests that could block on a pipe or a wait have a Watchdog or a time limit.
 * Several results are read from /proc instead of the handle, so that a handle with a wrong idea of
 * its child is noticed.
 */
#include "quorvel/platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "quorvel/testing/support.hpp"

namespace quorvel::platform {
namespace {

using namespace std::chrono_literals;
using core::CoreError;

// Kills the child if the test has not finished with it in time, so that no
// blocking read or wait in a test can hang: the kill closes the child's pipe
// ends, which ends every read and write on them.
class Watchdog {
public:
  // The thread keeps a reference to the child, so the child must outlive the Watchdog. Declaring
  // the Watchdog after the child in the same scope ensures that, as it is then destroyed first.
  explicit Watchdog(ChildProcess& child, std::chrono::seconds limit = 20s)
      : thread_([this, &child, limit] {
          std::unique_lock lock(mutex_);
          // With a predicate, wait_for returns the value of done_ once the limit has passed, and a
          // spurious wake-up just waits on. The kill therefore runs only if the limit is over and
          // the test is still at work.
          if (!cv_.wait_for(lock, limit, [this] { return done_; })) (void)child.kill();
        }) {}
  ~Watchdog() {
    {
      // The flag changes under the mutex. Otherwise the thread could read it as false, miss the
      // notification that follows and sleep on until the limit, with the join below waiting for
      // it.
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    cv_.notify_one();
    // After the join no kill can begin any more, so the child may be destroyed next.
    thread_.join();
  }

private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  // Must stay the last member: members are initialised in the order of their declaration, and the
  // thread uses the mutex, the condition variable and the flag as soon as it starts.
  std::thread thread_;
};

// A failed start ends the whole test program, after a message with the reason. There is no handle
// to return, and ASSERT macros cannot be used in a function that returns a value.
ChildProcess start(Command command) {
  auto child = spawn(command);
  if (!child) {
    ADD_FAILURE() << "spawn " << command.program << ": " << core::format_core_error(child.error());
    std::abort();
  }
  return std::move(*child);
}

Command sh(std::string script) { return Command{.program = "/bin/sh", .args = {"-c", std::move(script)}}; }

// A process that is gone or a zombie has ended; /proc keeps zombies around
// until whoever adopted them reaps them.
bool alive(pid_t pid) {
  std::string stat = testing::read_file("/proc/" + std::to_string(pid) + "/stat");
  // The command name stands in parentheses and may itself contain spaces and parentheses, so only
  // the last ')' is a sure mark. In `42 (a) b) S 1` the state `S` is two places after it.
  auto paren = stat.rfind(')');
  // A missing or cut-off entry counts as not alive.
  if (stat.empty() || paren == std::string::npos || paren + 2 >= stat.size()) return false;
  char state = stat[paren + 2];
  return state != 'Z' && state != 'X';
}

// Polls /proc because waitpid works only on a process's own children, and the callers ask about
// grandchildren.
bool gone_within(pid_t pid, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (alive(pid)) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// The link text names what is open, such as `/dev/null` or `pipe:[1234]`, and both ends of one
// pipe show the same text. An empty string means that the link could not be read.
std::string fd_target(pid_t pid, int fd) {
  std::error_code ec;
  auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), ec);
  return ec ? std::string() : target.string();
}

// The entry names are the descriptor numbers. The set is empty if the folder cannot be opened, so
// callers should compare it with a full expected set and not just look for a number that is
// absent.
std::set<std::string> open_fds(pid_t pid) {
  std::set<std::string> fds;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    fds.insert(entry.path().filename().string());
  }
  return fds;
}

// Reads one line from a pipe the test expects to answer promptly.
std::string line_within(PipeReader& reader, std::chrono::milliseconds limit = 10s) {
  std::string line;
  auto status = reader.read_line_for(line, limit);
  EXPECT_TRUE(status.has_value()) << (status ? "" : status.error().text());
  // An error is turned into TimedOut so that the comparison fails instead of reading a value that
  // is not there. These checks do not end the test: after a failure the caller gets the line as
  // the read left it.
  EXPECT_EQ(status.value_or(LineStatus::TimedOut), LineStatus::Line);
  return line;
}

// ------------------------------------------------------------------ pipes

TEST(ProcessPipes, LinesThroughCatComeBackAsWritten) {
  auto cat = start({.program = "/bin/cat", .stdin_mode = Stdio::Pipe, .stdout_mode = Stdio::Pipe});
  Watchdog dog(cat);
  // Empty lines, a kept '\r', a JSON line and a last line without '\n'.
  ASSERT_TRUE(cat.stdin_pipe().write_all("first\n\nsecond\r\n{\"id\":1,\"text\":\"a b\"}\nlast").has_value());
  // cat ends only at the end of its input. Without this close the loop below would wait for
  // another line until the Watchdog steps in.
  cat.stdin_pipe().close();

  std::vector<std::string> lines;
  for (;;) {
    auto line = cat.stdout_pipe().read_line();
    ASSERT_TRUE(line.has_value()) << line.error().text();
    // The outer value tells an error, the inner one the end of the stream. An empty line is a
    // value as well, so it does not end the loop.
    if (!*line) break;
    lines.push_back(**line);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"first", "", "second\r", "{\"id\":1,\"text\":\"a b\"}", "last"}));
  // The end stays the end.
  auto again = cat.stdout_pipe().read_line();
  ASSERT_TRUE(again.has_value());
  EXPECT_FALSE(again->has_value());
  auto status = cat.wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, ExitStatus::exited_with(0));
}

TEST(ProcessPipes, MegabytesPassBothWaysWhileTheOtherSideIsBusy) {
  // More than any pipe buffer: the write only finishes if the child reads
  // while the parent reads the child's output.
  std::string payload;
  // At least 3 MiB, since 3 << 20 is 3145728 bytes.
  for (int i = 0; payload.size() < (3u << 20); ++i) payload += "line " + std::to_string(i) + "\n";
  auto cat = start({.program = "/bin/cat", .stdin_mode = Stdio::Pipe, .stdout_mode = Stdio::Pipe});
  Watchdog dog(cat);
  // Writing needs a thread of its own. cat stops reading once its output pipe is full, so a single
  // thread that wrote everything before it read anything would never finish.
  std::thread writer([&] {
    EXPECT_TRUE(cat.stdin_pipe().write_all(payload).has_value());
    cat.stdin_pipe().close();
  });
  // A line first, then the rest: read_to_end must include what read_line buffered.
  std::string first = line_within(cat.stdout_pipe());
  // Returns only at the end of the stream, which comes once the writer has closed cat's input and
  // cat has ended.
  auto rest = cat.stdout_pipe().read_to_end();
  // Joined before an ASSERT can leave the test, because destroying a std::thread that is still
  // joinable ends the program.
  writer.join();
  ASSERT_TRUE(rest.has_value()) << rest.error().text();
  EXPECT_EQ(first, "line 0");
  // A plain comparison under EXPECT_TRUE keeps megabytes of text out of the failure message.
  EXPECT_TRUE(first + "\n" + *rest == payload);
}

TEST(ProcessPipes, PartialLineWaitsAcrossTimeOuts) {
  auto cat = start({.program = "/bin/cat", .stdin_mode = Stdio::Pipe, .stdout_mode = Stdio::Pipe});
  Watchdog dog(cat);
  std::string line = "untouched";
  auto before = cat.stdout_pipe().read_line_for(line, 50ms);
  ASSERT_TRUE(before.has_value());
  EXPECT_EQ(*before, LineStatus::TimedOut);

  ASSERT_TRUE(cat.stdin_pipe().write_all("par").has_value());
  // `par` was sent without a newline. The reader keeps it to itself and leaves `line` alone, and
  // with the later `tial` it makes the single line `partial`.
  auto partial = cat.stdout_pipe().read_line_for(line, 200ms);
  ASSERT_TRUE(partial.has_value());
  EXPECT_EQ(*partial, LineStatus::TimedOut);
  EXPECT_EQ(line, "untouched");

  ASSERT_TRUE(cat.stdin_pipe().write_all("tial\nnext\n").has_value());
  EXPECT_EQ(line_within(cat.stdout_pipe()), "partial");
  // Both lines were written at once, so this one may already sit in the reader's buffer and must
  // be served from there.
  EXPECT_EQ(line_within(cat.stdout_pipe()), "next");
  cat.stdin_pipe().close();
  auto end = cat.stdout_pipe().read_line_for(line, 10s);
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(*end, LineStatus::EndOfStream);
}

TEST(ProcessPipes, OverlongLineIsAnError) {
  auto cat = start({.program = "/bin/cat", .stdin_mode = Stdio::Pipe, .stdout_mode = Stdio::Pipe});
  Watchdog dog(cat);
  ASSERT_TRUE(cat.stdin_pipe().write_all("0123456789\n").has_value());
  cat.stdin_pipe().close();
  // Ten bytes stand before the newline and the limit is eight, so even a complete line is refused.
  auto line = cat.stdout_pipe().read_line(8);
  ASSERT_FALSE(line.has_value());
  EXPECT_EQ(line.error(), CoreError::process("a line from the child is longer than 8 bytes"));
  // Same without a newline in sight yet.
  auto cat2 = start({.program = "/bin/cat", .stdin_mode = Stdio::Pipe, .stdout_mode = Stdio::Pipe});
  Watchdog dog2(cat2);
  ASSERT_TRUE(cat2.stdin_pipe().write_all("0123456789").has_value());
  std::string out;
  // The input stays open and no newline comes, so the reader has to give up because of the length.
  // A time-out would be a value, not an error, and would fail the next check.
  auto timed = cat2.stdout_pipe().read_line_for(out, 10s, 8);
  ASSERT_FALSE(timed.has_value());
  EXPECT_EQ(timed.error(), CoreError::process("a line from the child is longer than 8 bytes"));
}

TEST(ProcessPipes, StdoutToDevNullLeavesStderrAlone) {
  auto command = sh("echo to-stdout; echo to-stderr >&2");
  command.stdout_mode = Stdio::Null;
  command.stderr_mode = Stdio::Pipe;
  auto child = start(command);
  Watchdog dog(child);
  // Only a stream set to Stdio::Pipe gets a valid end on the handle; stdin was left at its default
  // here.
  EXPECT_FALSE(child.stdout_pipe().valid());
  EXPECT_FALSE(child.stdin_pipe().valid());
  auto err = child.stderr_pipe().read_to_end();
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(*err, "to-stderr\n");
  auto status = child.wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->success());
}

TEST(ProcessPipes, EachStreamGoesWhereItWasSent) {
  auto child = start({.program = "/bin/sleep",
                      .args = {"30"},
                      .stdin_mode = Stdio::Null,
                      .stdout_mode = Stdio::Pipe,
                      .stderr_mode = Stdio::Inherit});
  EXPECT_EQ(fd_target(child.pid(), 0), "/dev/null");
  // Equal link texts mean the same pipe, so what the child writes arrives at the end this handle
  // reads.
  EXPECT_EQ(fd_target(child.pid(), 1), fd_target(::getpid(), child.stdout_pipe().fd()));
  EXPECT_EQ(fd_target(child.pid(), 2), fd_target(::getpid(), 2));
  // Two links that cannot be read would be equal too, both empty; this rules that out for the
  // pipe.
  EXPECT_NE(fd_target(child.pid(), 1), "");
}

TEST(ProcessPipes, WritingToAChildThatClosedItsInputIsAnErrorNotADeath) {
  // SIGPIPE keeps its default action (death) in this test process: only the
  // layer's own handling can keep the process alive here.
  struct sigaction current {};
  ASSERT_EQ(sigaction(SIGPIPE, nullptr, &current), 0);
  ASSERT_EQ(current.sa_handler, SIG_DFL);

  auto child = start({.program = "/bin/true", .stdin_mode = Stdio::Pipe});
  // The child must be gone before the write. While its read end is open, the few bytes would fit
  // into the pipe and the write would succeed.
  auto status = child.wait_for(10s);
  ASSERT_TRUE(status.has_value() && status->has_value());
  auto wrote = child.stdin_pipe().write_all("anyone there?\n");
  ASSERT_FALSE(wrote.has_value());
  EXPECT_EQ(wrote.error().kind(), CoreError::Kind::Process);
  EXPECT_NE(wrote.error().text().find("the child closed its input"), std::string::npos) << wrote.error().text();
  sigset_t pending;
  sigpending(&pending);
  // Blocking SIGPIPE around the write is not enough: the signal would stay pending and kill the
  // process once unblocked. So the write has to leave none behind.
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

TEST(ProcessPipes, ClosedStreamsAnswerWithErrors) {
  // Ends made without a descriptor must answer with an error, not with an end of stream, which
  // would look like a child that wrote nothing.
  PipeReader reader;
  PipeWriter writer;
  EXPECT_FALSE(reader.read_line().has_value());
  EXPECT_FALSE(reader.read_to_end().has_value());
  EXPECT_FALSE(writer.write_all("x").has_value());
}

// ------------------------------------------------------------- exit status

struct ExitCase {
  const char* name;
  Command command;
  ExitStatus expected;
};

TEST(ProcessExit, StatusTellsCodesFromSignals) {
  // `$$` is the shell's own process id, so the shell signals itself. The status must then carry
  // the signal and not an exit code such as 143, which a shell would report for TERM (128 + 15).
  const ExitCase cases[] = {
      {"true", {.program = "/bin/true"}, ExitStatus::exited_with(0)},
      {"false", {.program = "/bin/false"}, ExitStatus::exited_with(1)},
      {"exit 42", sh("exit 42"), ExitStatus::exited_with(42)},
      {"found through PATH", {.program = "true"}, ExitStatus::exited_with(0)},
      {"killed by TERM", sh("kill -TERM $$"), ExitStatus::killed_by(SIGTERM)},
      {"killed by KILL", sh("kill -KILL $$"), ExitStatus::killed_by(SIGKILL)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto child = start(c.command);
    auto status = child.wait_for(10s);
    ASSERT_TRUE(status.has_value() && status->has_value());
    EXPECT_EQ(**status, c.expected);
    EXPECT_EQ((*status)->success(), c.expected == ExitStatus::exited_with(0));
  }
  // The same number in both forms: each form answers only its own question, and the two do not
  // compare equal.
  EXPECT_EQ(ExitStatus::exited_with(9).code(), 9);
  EXPECT_EQ(ExitStatus::exited_with(9).signal(), std::nullopt);
  EXPECT_EQ(ExitStatus::killed_by(9).signal(), 9);
  EXPECT_EQ(ExitStatus::killed_by(9).code(), std::nullopt);
  EXPECT_NE(ExitStatus::exited_with(9), ExitStatus::killed_by(9));
}

TEST(ProcessExit, TryWaitSeesTheEndOnlyOnceItCame) {
  auto cat = start({.program = "/bin/cat", .stdin_mode = Stdio::Pipe});
  Watchdog dog(cat);
  // The outer value says that the call worked, the inner one that the child has ended. cat cannot
  // end while its input is open, so the inner one must be empty.
  auto running = cat.try_wait();
  ASSERT_TRUE(running.has_value());
  EXPECT_FALSE(running->has_value());
  auto still = cat.wait_for(100ms);
  ASSERT_TRUE(still.has_value());
  EXPECT_FALSE(still->has_value());

  cat.stdin_pipe().close();
  auto ended = cat.wait_for(10s);
  ASSERT_TRUE(ended.has_value() && ended->has_value());
  EXPECT_EQ(**ended, ExitStatus::exited_with(0));
  // Reaped now; the answer stays.
  auto after = cat.try_wait();
  ASSERT_TRUE(after.has_value() && after->has_value());
  EXPECT_EQ(**after, ExitStatus::exited_with(0));
  auto waited = cat.wait();
  ASSERT_TRUE(waited.has_value());
  EXPECT_EQ(*waited, ExitStatus::exited_with(0));
}

TEST(ProcessExit, WaitFromAnotherThreadEndsWhenTheChildIsKilled) {
  auto child = start({.program = "/bin/sleep", .args = {"30"}});
  Watchdog dog(child);
  std::optional<core::Result<ExitStatus>> seen;
  // wait blocks here while the main thread calls kill on the same handle, so a blocked wait must
  // not keep the kill out.
  std::thread waiter([&] { seen = child.wait(); });
  // Gives the other thread time to get into wait, so that the kill meets a wait already under way.
  std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(child.kill().has_value());
  waiter.join();
  ASSERT_TRUE(seen && seen->has_value());
  EXPECT_EQ(**seen, ExitStatus::killed_by(SIGKILL));
}

// A child that ends when asked ends by its SIGTERM, within the grace; one
// that takes the ask and ends on its own within the grace is waited for and
// not killed; one that does not end, or ends only after the grace, is killed
// once the grace is over.
TEST(ProcessExit, StopAsksFirstAndKillsOnceTheGraceIsOver) {
  struct StopCase {
    const char* name;
    Command command;
    std::chrono::milliseconds grace;
    ExitStatus expected;
  };
  // The shell waits on a child so that the ask reaches its trap at once.
  const StopCase cases[] = {
      {"ends when asked", sh("echo ready; exec sleep 30"), 30s, ExitStatus::killed_by(SIGTERM)},
      {"tidies up within the grace", sh("trap 'sleep 0.3; exit 7' TERM; echo ready; sleep 30 & wait"), 30s,
       ExitStatus::exited_with(7)},
      {"tidies up for longer than the grace", sh("trap 'sleep 5; exit 7' TERM; echo ready; sleep 30 & wait"), 200ms,
       ExitStatus::killed_by(SIGKILL)},
      {"ignores the ask", sh("trap '' TERM; echo ready; sleep 30"), 100ms, ExitStatus::killed_by(SIGKILL)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The table is const, so a copy of the command gets the pipe that carries the ready line.
    Command command = c.command;
    command.stdout_mode = Stdio::Pipe;
    auto child = start(command);
    Watchdog dog(child);
    // Once it has said so, the child is set up (its trap in place).
    auto ready = child.stdout_pipe().read_line();
    ASSERT_TRUE(ready.has_value() && ready->has_value());
    auto stopped = child.stop(c.grace);
    ASSERT_TRUE(stopped.has_value()) << stopped.error().text();
    EXPECT_EQ(*stopped, c.expected);
    // Reaped: a later stop or kill touches nothing.
    EXPECT_EQ(child.stop(c.grace).value_or(ExitStatus::exited_with(99)), c.expected);
  }
}

// ----------------------------------------------------------------- errors

struct ErrorCase {
  const char* name;
  Command command;
  CoreError::Kind kind;
  std::string text;  // empty: only the kind is checked
};

TEST(ProcessErrors, StartsThatCannotWorkAreErrorsNotChildren) {
  testing::TempDir dir;
  testing::write_file(dir / "plain.txt", "not a program\n");
  ::chmod((dir / "plain.txt").c_str(), 0644);
  testing::write_file(dir / "garbage", "\x01\x02\x03 not an executable format");
  ::chmod((dir / "garbage").c_str(), 0755);
  const std::string plain = (dir / "plain.txt").string();
  const std::string garbage = (dir / "garbage").string();
  const std::string missing_dir = (dir / "no-such-folder").string();

  // The kind tells three situations apart. No such program is NotFound; a program or working
  // folder that cannot be used is Process; a command that is malformed in itself is Validation.
  // The strings with a NUL are built with an explicit length of 3, as the plain literal would be
  // cut at the NUL.
  const ErrorCase cases[] = {
      {"missing path", {.program = "/no/such/program"}, CoreError::Kind::NotFound,
       "There is no program /no/such/program on this computer."},
      {"missing name", {.program = "quorvel-no-such-program"}, CoreError::Kind::NotFound,
       "There is no program quorvel-no-such-program on this computer."},
      {"not executable", {.program = plain}, CoreError::Kind::Process, "program is not executable: " + plain},
      {"no known format", {.program = garbage}, CoreError::Kind::Process, "program is not executable: " + garbage},
      {"a folder", {.program = dir.path().string()}, CoreError::Kind::Process,
       "program is not executable: " + dir.path().string()},
      {"missing working folder", {.program = "/bin/true", .working_dir = missing_dir}, CoreError::Kind::Process,
       "cannot enter the working folder " + missing_dir + ": " +
           core::io_error_text(std::error_code(ENOENT, std::system_category()))},
      {"no program", {.program = ""}, CoreError::Kind::Validation, "no program to start"},
      {"NUL in an argument", {.program = "/bin/true", .args = {std::string("a\0b", 3)}},
       CoreError::Kind::Validation, ""},
      {"bad variable name", {.program = "/bin/true", .set_env = {{"A=B", "1"}}}, CoreError::Kind::Validation,
       "invalid environment variable name: A=B"},
      {"NUL in a value", {.program = "/bin/true", .set_env = {{"A", std::string("x\0y", 3)}}},
       CoreError::Kind::Validation, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto child = spawn(c.command);
    ASSERT_FALSE(child.has_value());
    EXPECT_EQ(child.error().kind(), c.kind) << core::format_core_error(child.error());
    if (!c.text.empty()) {
      EXPECT_EQ(child.error().text(), c.text);
    }
  }
  // The children that failed to exec were reaped, not left as zombies.
  int raw;
  // With -1 and WNOHANG, 0 would mean that a child is still running and a positive value that a
  // dead one had not been reaped. Only -1 with ECHILD says that no child is left, so children of
  // tests that ran earlier in this process must be gone as well.
  EXPECT_EQ(::waitpid(-1, &raw, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// ------------------------------------------------- groups, kills, lifetime

TEST(ProcessGroup, ChildLeadsItsOwnGroup) {
  auto child = start({.program = "/bin/sleep", .args = {"30"}});
  EXPECT_EQ(::getpgid(child.pid()), child.pid());
  // The separate group lets a kill reach the child's descendants without hitting the test program.
  EXPECT_NE(::getpgid(child.pid()), ::getpgrp());
}

// A shell that starts a grandchild and tells its pid.
ChildProcess shell_with_grandchild(pid_t& grandchild) {
  // `$!` is the process id of the background sleep. `wait` keeps the shell alive, so both
  // processes are there when a test kills the group.
  auto command = sh("/bin/sleep 30 & echo $!; wait");
  command.stdout_mode = Stdio::Pipe;
  auto child = start(command);
  std::string line = line_within(child.stdout_pipe());
  // atoi gives 0 for text that is not a number, and the next check then fails.
  grandchild = static_cast<pid_t>(std::atoi(line.c_str()));
  EXPECT_GT(grandchild, 0) << line;
  EXPECT_TRUE(alive(grandchild));
  return child;
}

TEST(ProcessGroup, KillTakesTheWholeGroup) {
  pid_t grandchild = -1;
  auto child = shell_with_grandchild(grandchild);
  Watchdog dog(child);
  ASSERT_TRUE(child.kill().has_value());
  auto status = child.wait_for(10s);
  ASSERT_TRUE(status.has_value() && status->has_value());
  EXPECT_EQ(**status, ExitStatus::killed_by(SIGKILL));
  // The shell's status says nothing about the sleep it started. Had only the shell been killed,
  // the sleep would run on for its 30 s and this limit would pass.
  EXPECT_TRUE(gone_within(grandchild, 5s));
  // Reaped: a second kill touches nothing and the status stays.
  EXPECT_TRUE(child.kill().has_value());
  auto after = child.try_wait();
  ASSERT_TRUE(after.has_value() && after->has_value());
  EXPECT_EQ(**after, ExitStatus::killed_by(SIGKILL));
}

TEST(ProcessGroup, DroppingTheHandleKillsAndReapsTheGroup) {
  pid_t grandchild = -1;
  pid_t pid = -1;
  {
    auto first = shell_with_grandchild(grandchild);
    pid = first.pid();
    ChildProcess second = std::move(first);
    // The moved-from handle no longer owns the child.
    EXPECT_EQ(first.pid(), -1);
    // A handle without a child answers with an error, not with the empty value that means still
    // running.
    EXPECT_FALSE(first.try_wait().has_value());
    EXPECT_TRUE(alive(pid));
    { ChildProcess dropped = std::move(first); }
    // Destroying an empty handle must not touch the child, which `second` owns by now.
    EXPECT_TRUE(alive(pid));
    EXPECT_EQ(second.pid(), pid);
  }
  // Reaped by the destructor, so not even a zombie is left.
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid)));
  EXPECT_TRUE(gone_within(grandchild, 5s));
}

TEST(ProcessGroup, AssigningOverAHandleKillsTheChildItHeld) {
  auto held = start({.program = "/bin/sleep", .args = {"30"}});
  const pid_t old = held.pid();
  // The new child is started before the assignment ends the old one. Both exist for a moment, so
  // their process ids cannot be the same.
  held = start({.program = "/bin/sleep", .args = {"30"}});
  EXPECT_NE(held.pid(), old);
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(old)));
  EXPECT_TRUE(alive(held.pid()));
}

TEST(ProcessGroup, KillAllChildrenKillsEveryLiveGroup) {
  auto a = start({.program = "/bin/sleep", .args = {"30"}});
  auto b = start({.program = "/bin/sleep", .args = {"30"}});
  // No handle is passed, so the layer has to know its live children by itself. The handles stay
  // usable, and the waits below still get each status.
  kill_all_children();
  for (ChildProcess* child : {&a, &b}) {
    auto status = child->wait_for(10s);
    ASSERT_TRUE(status.has_value() && status->has_value());
    EXPECT_EQ(**status, ExitStatus::killed_by(SIGKILL));
  }
}

TEST(ProcessLifetime, ChildOutlivesTheThreadThatStartedIt) {
  // The kernel's parent-death signal follows the thread that forked; the
  // layer forks on its own thread, so a worker thread may come and go.
  std::optional<ChildProcess> child;
  // The start runs in the worker, but the handle goes into `child`, which lives on after the
  // worker has ended.
  std::thread worker([&] { child.emplace(start({.program = "/bin/sleep", .args = {"30"}})); });
  worker.join();
  ASSERT_TRUE(child.has_value());
  // Gives a kill tied to the worker's end 300 ms to show. The empty inner value expected below
  // means the child is still running.
  auto status = child->wait_for(300ms);
  ASSERT_TRUE(status.has_value());
  EXPECT_FALSE(status->has_value()) << "the child died with the thread that asked for it";
}

TEST(ProcessLifetime, ManyThreadsStartAtOnce) {
  constexpr int kThreads = 8;
  constexpr int kEach = 6;
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // Each child exits with a number of its own, from 0 to 47 (7 * 6 + 5), so a status that
        // reached the wrong handle is noticed. An exit code holds only 0 to 255, which limits how
        // far the two constants can grow.
        auto child = spawn(sh("exit " + std::to_string(t * kEach + i)));
        // A failed start is not reported here, but the total at the end then falls short of 48.
        if (!child) continue;
        auto status = child->wait_for(20s);
        if (status && *status && **status == ExitStatus::exited_with(t * kEach + i)) ++good;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(good.load(), kThreads * kEach);
}

TEST(ProcessLifetime, ChildDiesWhenTheAppIsKilled) {
  int report[2];
  ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
  const pid_t app = ::fork();
  ASSERT_GE(app, 0);
  if (app == 0) {
    // A stand-in for the app: start a child through the layer, tell its pid,
    // then wait to be killed without any chance to clean up.
    ::close(report[0]);
    auto child = spawn({.program = "/bin/sleep", .args = {"30"}});
    // -1 tells the test that the start failed, and its check on `grandchild` then stops it.
    pid_t pid = child ? child->pid() : -1;
    (void)!::write(report[1], &pid, sizeof pid);
    // The forked copy must not return from the test body, or it would go on to run the remaining
    // tests a second time.
    for (;;) ::pause();
  }
  ::close(report[1]);
  pid_t grandchild = -1;
  pollfd p{report[0], POLLIN, 0};
  // Waits at most 10 s, in case the forked process hangs before it writes; `grandchild` then stays
  // -1.
  if (::poll(&p, 1, 10000) == 1) (void)!::read(report[0], &grandchild, sizeof grandchild);
  ::close(report[0]);
  ::kill(app, SIGKILL);
  int raw;
  ASSERT_EQ(::waitpid(app, &raw, 0), app);
  ASSERT_GT(grandchild, 0) << "the stand-in app could not start its child";
  EXPECT_TRUE(gone_within(grandchild, 5s)) << "the child outlived the app";
}

TEST(ProcessLifetime, NoDescriptorLeaksIntoTheChild) {
  // One descriptor opened the careless way, without close-on-exec, and a
  // second live child whose pipes must not reach the new one either.
  int careless[2];
  ASSERT_EQ(::pipe(careless), 0);
  auto other = start({.program = "/bin/cat", .stdin_mode = Stdio::Pipe, .stdout_mode = Stdio::Pipe});
  Watchdog other_dog(other);
  auto child = start({.program = "/bin/sleep",
                      .args = {"30"},
                      .stdin_mode = Stdio::Pipe,
                      .stdout_mode = Stdio::Pipe,
                      .stderr_mode = Stdio::Pipe});
  // The program may open a file for a moment while it starts; a leak stays.
  const std::set<std::string> expected{"0", "1", "2"};
  auto end = std::chrono::steady_clock::now() + 3s;
  std::set<std::string> fds = open_fds(child.pid());
  while (fds != expected && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(10ms);
    fds = open_fds(child.pid());
  }
  // A number above 2 could be the careless pipe, a pipe of `other`, or a second copy of one of the
  // child's own pipe ends.
  EXPECT_EQ(fds, expected);
  ::close(careless[0]);
  ::close(careless[1]);
  // The other child still sees the end of its input: nobody else holds it.
  other.stdin_pipe().close();
  auto status = other.wait_for(10s);
  ASSERT_TRUE(status.has_value() && status->has_value());
  EXPECT_EQ(**status, ExitStatus::exited_with(0));
}

// ------------------------------------------------- environment and folder

TEST(ProcessEnvironment, VariablesAreInheritedAddedAndRemoved) {
  testing::EnvGuard kept("QUORVEL_PROCESS_KEPT", "kept");
  testing::EnvGuard dropped("QUORVEL_PROCESS_DROPPED", "here");
  testing::EnvGuard replaced("QUORVEL_PROCESS_REPLACED", "old");
  struct Case {
    const char* name;
    Command command;
    std::string expected;
  };
  // `${NAME-unset}` gives `unset` only for a variable that does not exist. One set to an empty
  // value would print nothing, so removing and emptying can be told apart.
  const std::string script =
      "echo \"${QUORVEL_PROCESS_KEPT-unset}|${QUORVEL_PROCESS_DROPPED-unset}|"
      "${QUORVEL_PROCESS_REPLACED-unset}|${QUORVEL_PROCESS_ADDED-unset}\"";
  auto with = [&](auto change) {
    Command c = sh(script);
    c.stdout_mode = Stdio::Pipe;
    change(c);
    return c;
  };
  const Case cases[] = {
      {"inherited", with([](Command&) {}), "kept|here|old|unset\n"},
      {"changed", with([](Command& c) {
         c.remove_env = {"QUORVEL_PROCESS_DROPPED"};
         // One name is given twice: the later entry wins, so the expected text has `new` and not
         // `first`.
         c.set_env = {{"QUORVEL_PROCESS_REPLACED", "first"},
                      {"QUORVEL_PROCESS_ADDED", "a b;c"},
                      {"QUORVEL_PROCESS_REPLACED", "new"}};
       }),
       "kept|unset|new|a b;c\n"},
      {"cleared", with([](Command& c) {
         // Clearing has to come before set_env is applied. In the other order
         // QUORVEL_PROCESS_ADDED would be lost too and the line would end in `unset`.
         c.clear_env = true;
         c.set_env = {{"QUORVEL_PROCESS_ADDED", "only"}};
       }),
       "unset|unset|unset|only\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto child = start(c.command);
    Watchdog dog(child);
    auto out = child.stdout_pipe().read_to_end();
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out, c.expected);
  }

  // Nothing but what was set.
  auto env = start({.program = "/usr/bin/env",
                    .clear_env = true,
                    .set_env = {{"ONE", "1"}, {"TWO", "2"}},
                    .stdout_mode = Stdio::Pipe});
  Watchdog dog(env);
  auto out = env.stdout_pipe().read_to_end();
  ASSERT_TRUE(out.has_value());
  // The comparison covers the whole output, so an extra variable fails the test, and so does a
  // change in the order of the two.
  EXPECT_EQ(*out, "ONE=1\nTWO=2\n");
}

TEST(ProcessEnvironment, ChildRunsInTheWorkingFolder) {
  testing::TempDir dir;
  std::filesystem::create_directory(dir / "with space");
  auto child = start({.program = "/bin/pwd", .working_dir = dir / "with space", .stdout_mode = Stdio::Pipe});
  Watchdog dog(child);
  auto out = child.stdout_pipe().read_to_end();
  ASSERT_TRUE(out.has_value());
  // /bin/pwd prints the path with symbolic links resolved, so the expected path is resolved as
  // well, in case the temporary folder is reached through a link.
  EXPECT_EQ(*out, std::filesystem::canonical(dir / "with space").string() + "\n");
}

TEST(ProcessEnvironment, ArgumentsReachTheChildUntouched) {
  // Nothing is parsed by a shell on the way: quotes, globs and variables arrive as written.
  const std::vector<std::string> args = {"", "two words", "$HOME", "*", "'\"", "a;b|c", "-n"};
  // With `sh -c` the word after the script becomes `$0`. The extra `sh` takes that place, so `$@`
  // begins with the first argument under test. The brackets make the empty argument and the outer
  // spaces visible.
  Command command{.program = "/bin/sh", .args = {"-c", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done", "sh"}};
  command.args.insert(command.args.end(), args.begin(), args.end());
  command.stdout_mode = Stdio::Pipe;
  auto child = start(command);
  Watchdog dog(child);
  auto out = child.stdout_pipe().read_to_end();
  ASSERT_TRUE(out.has_value());
  std::string expected;
  for (const auto& a : args) expected += "[" + a + "]\n";
  EXPECT_EQ(*out, expected);
}

TEST(ProcessEnvironment, FindOnPathTakesTheFirstRunnableFileOfAnAbsoluteEntry) {
  testing::TempDir dir;
  for (const char* folder : {"first", "second", "relative"}) std::filesystem::create_directory(dir / folder);
  auto program = [&](const char* folder, mode_t mode) {
    const auto file = dir / folder / "tool";
    testing::write_file(file, "#!/bin/sh\n");
    ::chmod(file.c_str(), mode);
    return file;
  };
  program("first", 0644);  // not runnable: passed over
  const auto second = program("second", 0755);
  // A folder normally carries execute permission, so a lookup that tested only the permission
  // would take it for a program.
  std::filesystem::create_directory(dir / "first" / "dir-tool");
  // Four entries: a relative one, an empty one, which by convention means the current folder, then
  // `first`, and `second` with a slash at its end.
  const std::string entries = "relative::" + (dir / "first").string() + ":" + (dir / "second").string() + "/";
  testing::EnvGuard path("PATH", entries);
  // `first/tool` exists but is not executable, so the search goes on to `second/tool`. The slash
  // at the end of that entry makes no difference to the path returned.
  EXPECT_EQ(find_on_path("tool"), second);
  EXPECT_EQ(find_on_path("dir-tool"), std::nullopt);
  EXPECT_EQ(find_on_path("missing"), std::nullopt);
  // Names with a folder part and the empty name are not looked up.
  EXPECT_EQ(find_on_path("second/tool"), std::nullopt);
  EXPECT_EQ(find_on_path(""), std::nullopt);
}

}  // namespace
}  // namespace quorvel::platform
