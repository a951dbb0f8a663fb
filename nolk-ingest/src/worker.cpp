/*
 * Runs a Node child process that takes JSON requests, one to a line, on its input and answers on
 * its output. spawn_nolk_worker starts the process and two detached threads: one moves output
 * lines into a LineChannel, the other keeps the end of the error stream in an ErrorTail.
 * nolk_worker_call writes a request with a fresh id, waits on the channel for the answer with that
 * id, and uses the error tail to explain a worker that stopped. The threads hold the channel and
 * the tail through shared pointers, so they can outlast the worker object.
 */
#include "quorvel/ingest/worker.hpp"

#include <pthread.h>

#include <spdlog/spdlog.h>

#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "quorvel/core/unicode.hpp"

namespace quorvel::ingest {

namespace json = core::json;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A single answer line holds a reading of at most a quarter of a million
// characters; anything far longer is no answer.
constexpr std::size_t kMaxLineBytes = std::size_t{64} << 20;
// How long a failed write waits for the dying worker's last words.
constexpr std::chrono::milliseconds kLastWordsWait{50};
constexpr std::size_t kQuotedChars = 160;

void name_this_thread(const char* name) {
  ::pthread_setname_np(::pthread_self(), name);
}

// One line of a stream, without its LF (and a CR before it), read as UTF-8
// with U+FFFD for what is not; none at the end of the stream or on an error.
std::optional<std::string> next_line(platform::PipeReader& pipe) {
  auto line = pipe.read_line(kMaxLineBytes);
  // An outer failure is a read error and an empty inner value is the end of the stream; both end
  // the loop of the thread that reads.
  if (!line || !*line) return std::nullopt;
  std::string& text = **line;
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return core::unicode::lossy_utf8(text);
}

void pump_output(platform::PipeReader out, std::shared_ptr<LineChannel> lines) {
  name_this_thread("nolk-out");
  while (!lines->receiving_closed()) {
    auto line = next_line(out);
    if (!line) break;
    lines->send(std::move(*line));
  }
  // Without this, a call would sit until its deadline after the worker's output had ended.
  lines->close_sending();
}

// The error stream is drained all the time, since a full pipe would block the worker on its next
// write.
void collect_errors(platform::PipeReader err, std::shared_ptr<ErrorTail> tail) {
  name_this_thread("nolk-err");
  while (auto line = next_line(err)) tail->append_line(*line);
  tail->close();
}

std::string quoted_line(std::string_view line) {
  return std::string(core::unicode::clip_chars(line, kQuotedChars));
}

// Whether a JSON value is the answer to request `id`.
bool answers(const json::Value& value, std::uint64_t id) {
  if (!value.is_object()) return false;
  const auto found = value.find("id");
  if (found == value.end()) return false;
  if (found->is_number_unsigned()) return found->get<std::uint64_t>() == id;
  if (found->is_number_integer()) {
    const auto n = found->get<std::int64_t>();
    // Negatives are ruled out before the cast, which would turn -1 into 18446744073709551615.
    return n >= 0 && static_cast<std::uint64_t>(n) == id;
  }
  return false;
}

std::string member_text(const json::Value& value) {
  if (value.is_string()) return value.get<std::string>();
  return json::to_text(value).value_or(std::string("null"));
}

// The views point into tail, which must outlive them. Lines are trimmed and blank ones dropped, so
// that "one", an empty line and "  two" give "one" and "two".
std::vector<std::string_view> tail_lines(std::string_view tail) {
  std::vector<std::string_view> lines;
  while (!tail.empty()) {
    const std::size_t end = tail.find('\n');
    std::string_view line = tail.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = core::unicode::trim(line);
    if (!line.empty()) lines.push_back(line);
    if (end == std::string_view::npos) break;
    tail.remove_prefix(end + 1);
  }
  return lines;
}

// "TypeError: ..." or "Error: ...": the text before the first ':' ends with
// "Error" and holds no space.
bool is_error_line(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view head = line.substr(0, colon);
  return head.ends_with("Error") && head.find(' ') == std::string_view::npos;
}

// "at readSheet (/opt/reader/worker.js:88:12)": a frame that names a file,
// not one of Node's own.
bool is_stack_line(std::string_view line) {
  // Node indents its frames, so this relies on tail_lines having trimmed them. A frame of Node's
  // own can hold a slash too, hence the separate test for "(node:".
  return line.starts_with("at ") && line.find("(node:") == std::string_view::npos &&
         line.find_first_of("/\\") != std::string_view::npos;
}

}  // namespace

// ---- the channel of output lines

void LineChannel::send(std::string line) {
  {
    std::lock_guard lock(mutex_);
    // Once the receiver is gone, lines are dropped instead of piling up unread.
    if (receiving_closed_) return;
    lines_.push_back(std::move(line));
  }
  changed_.notify_all();
}

void LineChannel::close_sending() {
  {
    std::lock_guard lock(mutex_);
    sending_closed_ = true;
  }
  changed_.notify_all();
}

void LineChannel::close_receiving() {
  std::lock_guard lock(mutex_);
  receiving_closed_ = true;
  lines_.clear();
}

bool LineChannel::receiving_closed() const {
  std::lock_guard lock(mutex_);
  return receiving_closed_;
}

LineChannel::Status LineChannel::receive_until(Clock::time_point deadline, std::string& line) {
  std::unique_lock lock(mutex_);
  // Queued lines come before both other outcomes: a line is handed over even if the deadline has
  // passed, and Closed is reported once the queue is empty. An answer written just before the
  // worker exits is therefore not lost.
  if (!changed_.wait_until(lock, deadline, [this] { return !lines_.empty() || sending_closed_; }))
    return Status::TimedOut;
  if (lines_.empty()) return Status::Closed;
  line = std::move(lines_.front());
  lines_.pop_front();
  return Status::Line;
}

// ---- the error tail

void ErrorTail::append_line(std::string_view line) {
  std::lock_guard lock(mutex_);
  tail_.append(line);
  tail_.push_back('\n');
  if (tail_.size() <= kMaxBytes) return;
  // A tail 5 bytes over the limit starts with a cut of 5. If byte 5 is the second byte of a
  // two-byte character, the cut moves to 6, so the tail may end slightly under the limit.
  std::size_t cut = tail_.size() - kMaxBytes;
  // Never start inside a character: skip its continuation bytes.
  while (cut < tail_.size() && (static_cast<unsigned char>(tail_[cut]) & 0xC0) == 0x80) ++cut;
  tail_.erase(0, cut);
}

void ErrorTail::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  closed_changed_.notify_all();
}

bool ErrorTail::wait_closed(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return closed_changed_.wait_for(lock, limit, [this] { return closed_; });
}

std::string ErrorTail::text() const {
  std::lock_guard lock(mutex_);
  return tail_;
}

std::string ErrorTail::summary() const {
  std::lock_guard lock(mutex_);
  // The lock stays held during the summary, which works on views into tail_ that append_line could
  // otherwise change.
  return summarize_error_tail(tail_);
}

// Takes the first error line and the first file frame after it: "TypeError: x is null", then "at
// read (/opt/r/a.js:1:2)", gives "TypeError: x is null (at read (/opt/r/a.js:1:2))". Without such
// a frame the error line stands alone.
std::string summarize_error_tail(std::string_view tail) {
  const std::vector<std::string_view> lines = tail_lines(tail);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!is_error_line(lines[i])) continue;
    for (std::size_t j = i + 1; j < lines.size(); ++j)
      if (is_stack_line(lines[j])) return std::string(lines[i]) + " (" + std::string(lines[j]) + ")";
    return std::string(lines[i]);
  }
  // With no error line, the last line is used, passing over the version line that Node prints as
  // it dies.
  std::size_t end = lines.size();
  while (end > 0 && lines[end - 1].starts_with("Node.js v")) --end;
  if (end == 0) return "it said nothing";
  return std::string(lines[end - 1]);
}

// ---- the worker

NolkWorker::NolkWorker(platform::ChildProcess child, std::shared_ptr<LineChannel> lines,
                       std::shared_ptr<ErrorTail> errors)
    : child_(std::make_unique<platform::ChildProcess>(std::move(child))),
      lines_(std::move(lines)),
      errors_(std::move(errors)) {}

NolkWorker::~NolkWorker() {
  end();
}

void NolkWorker::end() {
  // Closed before the process is killed, so that output still arriving is dropped.
  if (lines_) lines_->close_receiving();
  // Dropping the process handle kills the worker's process group and reaps
  // it; its pipes then end, and with them its two threads.
  child_.reset();
}

std::expected<NolkWorker, NolkError> spawn_nolk_worker(const fs::path& node, const fs::path& script,
                                                       std::uint32_t heap_mb) {
  std::error_code ec;
  // The child starts in the script's folder, so a relative script path would be resolved from
  // there and miss the file.
  fs::path absolute_script = fs::absolute(script, ec);
  if (ec) absolute_script = script;
  platform::Command command;
  command.program = node.native();
  // The heap option is in MiB and must precede the script, or Node would hand it to the script as
  // an argument.
  command.args = {"--max-old-space-size=" + std::to_string(heap_mb), absolute_script.native()};
  command.working_dir = absolute_script.has_parent_path() ? absolute_script.parent_path() : fs::path(".");
  command.stdin_mode = platform::Stdio::Pipe;
  command.stdout_mode = platform::Stdio::Pipe;
  command.stderr_mode = platform::Stdio::Pipe;
  auto child = platform::spawn(command);
  if (!child) return std::unexpected(NolkError::unavailable(node.string() + ": " + child.error().text()));
  if (!child->stdin_pipe().valid()) return std::unexpected(NolkError::worker_stopped("no input pipe"));
  if (!child->stdout_pipe().valid()) return std::unexpected(NolkError::worker_stopped("no output pipe"));
  if (!child->stderr_pipe().valid()) return std::unexpected(NolkError::worker_stopped("no error pipe"));

  auto lines = std::make_shared<LineChannel>();
  auto errors = std::make_shared<ErrorTail>();
  // The output and error pipes are taken out before child is moved; the input pipe stays with it
  // for nolk_worker_call.
  platform::PipeReader out = std::move(child->stdout_pipe());
  platform::PipeReader err = std::move(child->stderr_pipe());
  NolkWorker worker(std::move(*child), lines, errors);
  try {
    std::thread(pump_output, std::move(out), lines).detach();
    std::thread(collect_errors, std::move(err), errors).detach();
  } catch (const std::system_error& error) {
    // The worker ends as it goes out of scope; a thread already started
    // ends with its pipe.
    return std::unexpected(NolkError::worker_stopped(error.what()));
  }
  return worker;
}

std::expected<json::Value, NolkError> nolk_worker_call(NolkWorker& worker, json::Value request,
                                                       std::chrono::milliseconds limit,
                                                       std::chrono::milliseconds exit_wait) {
  if (!worker.child_) return std::unexpected(NolkError::worker_stopped("the worker has ended"));
  // A plain counter with no lock: a worker serves one call at a time, which the pool ensures by
  // lending it to a single caller.
  const std::uint64_t id = worker.next_id_++;
  // request is this call's own copy, so the id does not reach the caller's value, which the pool
  // may send again.
  request["id"] = id;
  auto line = json::to_text(request);
  // Nothing has been sent yet, so this counts as a reader failure, which lets the pool keep the
  // worker.
  if (!line) return std::unexpected(NolkError::reader_failed("the request could not be written: " + line.error().message()));
  line->push_back('\n');
  if (!worker.child_->stdin_pipe().write_all(*line)) {
    // The worker is dying: give it a moment to say why.
    worker.errors_->wait_closed(kLastWordsWait);
    return std::unexpected(NolkError::worker_stopped(summarize_worker_errors(worker)));
  }

  // Set once, outside the loop, so that skipped lines do not extend the wait.
  const auto deadline = Clock::now() + limit;
  for (;;) {
    std::string text;
    switch (worker.lines_->receive_until(deadline, text)) {
      case LineChannel::Status::TimedOut: return std::unexpected(NolkError::timed_out());
      case LineChannel::Status::Closed: {
        // A worker that closed its output is ending; one that does not end
        // in time is ended here, so that nothing waits on it for ever.
        auto ended = worker.child_->wait_for(exit_wait);
        if (!ended || !*ended) {
          (void)worker.child_->kill();
          (void)worker.child_->wait();
        }
        // The error thread may lag behind the exit; waiting for it lets the summary include the
        // last lines.
        worker.errors_->wait_closed(exit_wait);
        return std::unexpected(NolkError::worker_stopped(summarize_worker_errors(worker)));
      }
      case LineChannel::Status::Line: break;
    }
    auto answer = json::parse(text);
    if (!answer)
      return std::unexpected(NolkError::worker_stopped("it wrote a line that is not an answer: " + quoted_line(text)));
    // JSON with another id, or none, is passed over: a call waiting for id 5 skips an answer to id
    // 4, while a line that is not JSON ends the call.
    if (!answers(*answer, id)) continue;
    // Looked for before the result, so an answer with both members counts as an error.
    if (const auto error = answer->find("error"); error != answer->end())
      return std::unexpected(NolkError::reader_failed(member_text(*error)));
    if (const auto result = answer->find("result"); result != answer->end()) return std::move(*result);
    return std::unexpected(NolkError::worker_stopped("an answer with no result: " + quoted_line(text)));
  }
}

std::string summarize_worker_errors(const NolkWorker& worker) {
  return worker.errors_ ? worker.errors_->summary() : std::string("it said nothing");
}

void end_nolk_worker(NolkWorker worker) {
  worker.end();
}

spdlog::logger& nolk_worker_log() {
  // Cloned at first use with the default logger's sinks and level of that moment, so the default
  // logger has to be set up before then.
  static const std::shared_ptr<spdlog::logger> logger = spdlog::default_logger()->clone("nolk_ingest::worker");
  return *logger;
}

std::string nolk_error_text(const NolkError& error) {
  switch (error.kind) {
    case NolkError::Kind::Unavailable: return "Nolk Viewer is not available: " + error.text;
    case NolkError::Kind::TimedOut: return "Nolk Viewer timed out reading the file";
    case NolkError::Kind::WorkerStopped: return "Nolk Viewer worker stopped: " + error.text;
    case NolkError::Kind::ReaderFailed: break;
  }
  return "Nolk Viewer reader failed: " + error.text;
}

}  // namespace quorvel::ingest
