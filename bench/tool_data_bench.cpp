// Run by hand: a big tool's data through the page's commands, the way the
// main window reaches them (its IPC entry, handle_app_ipc, over the real
// dispatcher and application state in a temporary folder), with one event
// listener (--listeners N) that writes every event out as the bridge's event
// stream does.
//
//   tool_data_bench loads [count]   loads a 50,000-row tool (7.2 MB) `count`
//                                   times (48) and reports the resident
//                                   memory as it goes, its peak, and what is
//                                   left once the process is idle; then opens
//                                   each of the other tools (--tools, 4 in
//                                   all) once, and reports the first open of
//                                   each tool (no earlier load of it to
//                                   answer from) beside the loads again
//   tool_data_bench save [runs]     saves that tool `runs` times (9), each
//                                   made from the revision it was loaded at,
//                                   and reports the save's wall time and CPU
//                                   time beside one parse of the same
//                                   argument text and one pretty write of
//                                   its data, by the JSON kit and by
//                                   Python's json (python3, its own
//                                   process time of json.loads and
//                                   json.dumps(indent=2)), both taken right
//                                   after each save (the ratio of each pair,
//                                   then their median)
//   tool_data_bench tiles [pairs]   a load of the tool and its tile
//                                   (load_tool_tiles) in turn, `pairs` times
//                                   (9), the order alternating: the medians
//                                   and their ratio; then, `pairs` times, a
//                                   save and the tile of the revision it
//                                   made (met for the first time), beside
//                                   the loads
//   tool_data_bench many [--tools T]
//                                   opens T different tools (200) once each,
//                                   as a person going through them: the
//                                   resident memory as it goes, its peak, and
//                                   what is left once the process is idle
//   tool_data_bench bigread [MB]    one load of a tool whose data.json
//                                   another program made MB big (232), in
//                                   the store's own layout, then of the
//                                   biggest tool a load answers (its rows in
//                                   another layout, so that the load reads
//                                   them into a value), then a save that
//                                   shrinks that one: the resident memory
//                                   after each and once the process is idle
//   tool_data_bench sample <file>   writes a save's argument text (the
//                                   50,000 rows, compact) to <file>
//   tool_data_bench roundtrip <in> <out>
//                                   reads <in>, parses it with the kit and
//                                   writes its "data" pretty to <out>: the
//                                   kit as a whole process, for timing
//                                   beside Python's json (/usr/bin/time)
//
// The save's CPU time is the whole process's from the call until 400 ms
// after its answer (so that what it leaves behind, freeing and handing
// memory back, is counted), less what the listeners' threads spent writing
// the event out; that is reported beside it, and the whole process's with
// it. Under valgrind --tool=callgrind each save, parse and write is dumped
// on its own (instruction counts).
//
// Options: --rows N (50,000), --tools T (4, for loads), --listeners N (1;
// --quiet-events: none), --foreign (the
// tool's data.json written as another program might, its keys out of order,
// so that no load can answer the stored text as it is). The data folder
// is made under TMPDIR (else /tmp) and removed at the end. Pin it to a few
// cores (taskset -c 4-7): the runtime sizes its pools for the cores the
// process may use.

#include <malloc.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app_folders.hpp"

#include "quorvel/core/events.hpp"
#include "quorvel/core/input_limits.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/core/system_event.hpp"
#include "quorvel/factory/data_revisions.hpp"
#include "quorvel/factory/factory.hpp"
#include "quorvel/shell/app_shell.hpp"
#include "quorvel/shell/app_state.hpp"
#include "quorvel/shell/dispatcher.hpp"

namespace {

namespace fs = std::filesystem;
namespace core = quorvel::core;
namespace json = quorvel::core::json;
namespace shell = quorvel::shell;
namespace platform = quorvel::platform;
using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "tool_data_bench: %s\n", why.c_str());
  std::exit(1);
}

long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t length = std::char_traits<char>::length(field);
  while (std::getline(in, line)) {
    if (line.compare(0, length, field) == 0) return std::stol(line.substr(length));
  }
  return -1;
}

double megabytes(long kib) { return static_cast<double>(kib) * 1024.0 / 1e6; }

double process_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double ms_since(Clock::time_point begin) {
  return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}


// One IPC call from window "main", waited for: the answer's text or the
// refusal.
struct IpcAnswer {
  bool ok = false;
  std::string text;
};

class Ipc {
 public:
  Ipc(shell::Dispatcher& dispatcher, shell::AppShell& app) : dispatcher_(dispatcher), app_(app) {}

  IpcAnswer call(std::string command, std::string args_json) {
    std::mutex mutex;
    std::condition_variable done_changed;
    bool done = false;
    IpcAnswer answer;
    platform::IpcCall call{"main", std::move(command), std::move(args_json)};
    shell::handle_app_ipc(dispatcher_, app_, std::move(call), [&](platform::IpcResult result) {
      std::lock_guard lock(mutex);
      answer = IpcAnswer{result.ok, std::move(result.text)};
      done = true;
      done_changed.notify_all();
    });
    std::unique_lock lock(mutex);
    done_changed.wait(lock, [&] { return done; });
    return answer;
  }

 private:
  shell::Dispatcher& dispatcher_;
  shell::AppShell& app_;
};

// Reads every event and writes it as compact text, as a page's event stream
// does, until the bus closes.
class EventListener {
 public:
  explicit EventListener(const core::EventBus& bus)
      : receiver_(core::subscribe_events(bus)), thread_([this] { run(); }) {}
  ~EventListener() {
    stop_ = true;
    thread_.join();
  }
  // The events written so far, and the CPU time the listener's thread has
  // spent on them.
  std::size_t seen() const { return seen_.load(); }
  double cpu_ms() const { return static_cast<double>(cpu_ns_.load()) / 1e6; }

 private:
  void run() {
    while (!stop_) {
      auto next = receiver_.next_event_for(std::chrono::milliseconds(50));
      if (!next) continue;
      const auto* event = std::get_if<core::SystemEvent>(&*next);
      if (event == nullptr) {
        if (std::holds_alternative<core::EventsClosed>(*next)) return;
        continue;
      }
      // As the bridge's sessions write it: once for all of them.
      auto text = core::system_event_text(*event);
      if (text) bytes_ += (*text)->size();
      next.reset();
      timespec t{};
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
      cpu_ns_ = static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
      ++seen_;
    }
  }

  core::EventReceiver receiver_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> bytes_{0};
  std::atomic<std::size_t> seen_{0};
  std::atomic<long long> cpu_ns_{0};
  std::thread thread_;
};

// The tool's rows: about 144 bytes each in data.json.
json::Value tool_data(int rows, int changed_row_amount) {
  json::Value list = json::Value::array();
  for (int i = 0; i < rows; ++i) {
    const int amount = i == 0 ? changed_row_amount : (i * 37) % 100000;
    list.push_back(json::Value{{"amount", amount / 100.0},
                               {"date", fmt::format("2024-{:02}-{:02}", 1 + i % 12, 1 + i % 28)},
                               {"id", fmt::format("row-{:06}", i)},
                               {"paid", i % 3 == 0},
                               {"vendor", fmt::format("Supplier {:04}", i % 1000)}});
  }
  return json::Value{{"expenses", std::move(list)}};
}

std::string text_of(const json::Value& value, json::Style style = json::Style::Compact) {
  auto text = json::to_text(value, style);
  if (!text) die("a value could not be written: " + text.error().message());
  return std::move(*text);
}

// The rows of tool_data's pretty text with each row's "amount" line moved
// to the row's end.
std::string keys_turned(const std::string& pretty) {
  std::string out;
  out.reserve(pretty.size() + 16);
  std::size_t at = 0;
  for (;;) {
    const std::size_t amount = pretty.find("      \"amount\": ", at);
    if (amount == std::string::npos) break;
    const std::size_t line_end = pretty.find('\n', amount) + 1;
    const std::size_t row_end = pretty.find("\n    }", line_end);
    out.append(pretty, at, amount - at);
    out.append(pretty, line_end, row_end - line_end);
    out += ",\n";
    out.append(pretty, amount, line_end - amount - 2);  // without ",\n"
    at = row_end;
  }
  out.append(pretty, at, std::string::npos);
  return out;
}

// The member "__revision" of a load's or save's answer.
std::string revision_in(const std::string& answer) {
  constexpr std::string_view kLead = "\"__revision\":\"";
  const std::size_t at = answer.rfind(kLead);
  if (at == std::string::npos) die("the answer carries no revision");
  const std::size_t begin = at + kLead.size();
  return answer.substr(begin, answer.find('"', begin) - begin);
}

struct Options {
  std::string mode;
  int count = 0;
  int rows = 50'000;
  int tools = 4;
  int listeners = 1;
  bool foreign = false;
  std::vector<std::string> files;
};

Options parse_options(int argc, char** argv) {
  Options options;
  bool tools_given = false;
  std::vector<std::string> words(argv + 1, argv + argc);
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "--rows" && i + 1 < words.size()) {
      options.rows = std::max(1, std::atoi(words[++i].c_str()));
    } else if (words[i] == "--tools" && i + 1 < words.size()) {
      options.tools = std::max(1, std::atoi(words[++i].c_str()));
      tools_given = true;
    } else if (words[i] == "--quiet-events") {
      options.listeners = 0;
    } else if (words[i] == "--listeners" && i + 1 < words.size()) {
      options.listeners = std::max(0, std::atoi(words[++i].c_str()));
    } else if (words[i] == "--foreign") {
      options.foreign = true;
    } else if (options.mode.empty()) {
      options.mode = words[i];
    } else if (options.mode == "sample" || options.mode == "roundtrip") {
      options.files.push_back(words[i]);
    } else {
      options.count = std::max(1, std::atoi(words[i].c_str()));
    }
  }
  const bool files_right = (options.mode == "sample" && options.files.size() == 1) ||
                           (options.mode == "roundtrip" && options.files.size() == 2);
  if (options.mode != "loads" && options.mode != "save" && options.mode != "tiles" && options.mode != "many" &&
      options.mode != "bigread" && !files_right)
    die("usage: tool_data_bench loads [count] [--tools T] | save [runs] | tiles [pairs] | many [--tools T] | bigread "
        "[MB] | sample <file> | roundtrip <in> <out>, with [--rows N] [--listeners N | --quiet-events] [--foreign]");
  if (options.count == 0) options.count = options.mode == "loads" ? 48 : options.mode == "bigread" ? 232 : 9;
  if (options.mode == "many" && !tools_given) options.tools = 200;
  return options;
}

// One row of tool_data as the store lays it out in data.json (pretty, the
// keys in byte order), the comma after it and its line end included.
std::string stored_row(int i, bool last) {
  return fmt::format(
      "    {{\n      \"amount\": {},\n      \"date\": \"2024-{:02}-{:02}\",\n      \"id\": \"row-{:07}\",\n"
      "      \"paid\": {},\n      \"vendor\": \"Supplier {:04}\"\n    }}{}\n",
      ((i * 37) % 100000) / 100.0, 1 + i % 12, 1 + i % 28, i, i % 3 == 0 ? "true" : "false", i % 1000, last ? "" : ",");
}

// Writes a data.json of about `bytes` in the store's layout, row by row.
void write_big_data(const fs::path& file, std::size_t bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  const std::string head = "{\n  \"expenses\": [\n";
  out << head;
  std::size_t written = head.size();
  for (int i = 0;; ++i) {
    const bool last = written + 2 * stored_row(i, false).size() >= bytes;
    const std::string row = stored_row(i, last);
    out << row;
    written += row.size();
    if (last) break;
  }
  out << "  ]\n}";
}

void run_big_read(Ipc& ipc, const std::vector<std::string>& app_ids, const fs::path& project_apps, int megabytes_big,
                  long start_kib, const std::function<std::size_t()>& kept_bytes) {
  const auto settled = [] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return megabytes(status_kib("VmRSS:"));
  };
  const auto load = [&](const std::string& app_id) {
    return ipc.call("load_mini_app_data", text_of(json::Value{{"appId", app_id}}));
  };
  fmt::print("before the loads: VmRSS {:.1f} MB\n", megabytes(start_kib));

  const fs::path big = project_apps / app_ids[0] / "data.json";
  write_big_data(big, static_cast<std::size_t>(megabytes_big) * 1'000'000);
  const double file_mb = static_cast<double>(fs::file_size(big)) / 1e6;
  IpcAnswer answer = load(app_ids[0]);
  const double after = megabytes(status_kib("VmRSS:"));
  fmt::print(
      "a load of a {:.1f} MB data.json: {} ({:.150}); VmRSS {:.1f} MB, 1.5 s later {:.1f} MB, peak VmHWM "
      "{:.1f} MB\n",
      file_mb, answer.ok ? "answered" : "refused", answer.text, after, settled(), megabytes(status_kib("VmHWM:")));

  // The biggest tool a load answers: its data just under the most a tool
  // may hold, its rows' first key last, as another program might write it.
  const fs::path most = project_apps / app_ids[1] / "data.json";
  const int rows = static_cast<int>(core::kToolDataBytes / 112);
  std::string text = keys_turned(text_of(tool_data(rows, 7), json::Style::Pretty));
  std::ofstream(most, std::ios::binary | std::ios::trunc) << text;
  text = {};
  malloc_trim(0);
  const double most_mb = static_cast<double>(fs::file_size(most)) / 1e6;
  const long before_kib = status_kib("VmRSS:");
  answer = load(app_ids[1]);
  if (!answer.ok) die("the biggest tool's load failed: " + answer.text);
  const std::size_t answer_bytes = answer.text.size();
  const std::string revision = revision_in(answer.text);
  answer = {};
  const double loaded = megabytes(status_kib("VmRSS:"));
  fmt::print(
      "a load of the biggest tool a load answers ({} rows, {:.1f} MB stored, {:.1f} MB answered), from VmRSS "
      "{:.1f} MB: VmRSS {:.1f} MB, 1.5 s later {:.1f} MB\n",
      rows, most_mb, static_cast<double>(answer_bytes) / 1e6, megabytes(before_kib), loaded, settled());
  json::Value args{{"appId", app_ids[1]}, {"data", json::Value{{"expenses", json::Value::array()}}}};
  args["data"]["__revision"] = revision;
  if (!ipc.call("save_mini_app_data", text_of(args)).ok) die("the save failed");
  const double saved = megabytes(status_kib("VmRSS:"));
  const double idle = settled();
  const struct mallinfo2 heap = mallinfo2();
  fmt::print(
      "after a save that leaves it {} bytes: VmRSS {:.1f} MB, 1.5 s later {:.1f} MB; the heap holds {:.1f} MB "
      "taken from the system, {:.1f} MB of it in use (the store keeps the texts last read as the bases of later "
      "merges: {:.1f} MB)\n",
      fs::file_size(most), saved, idle, static_cast<double>(heap.arena + heap.hblkhd) / 1e6,
      static_cast<double>(heap.uordblks + heap.hblkhd) / 1e6, static_cast<double>(kept_bytes()) / 1e6);
}

// `load_args` holds one tool's load arguments each, the first the tool
// loaded `count` times.
void run_loads(Ipc& ipc, const std::vector<std::string>& load_args, int count, long start_kib) {
  fmt::print("before the first load: VmRSS {:.1f} MB\n", megabytes(start_kib));
  std::vector<double> first_opens;
  std::vector<double> again;
  for (int i = 1; i <= count; ++i) {
    const auto begin = Clock::now();
    IpcAnswer answer = ipc.call("load_mini_app_data", load_args.front());
    (i == 1 ? first_opens : again).push_back(ms_since(begin));
    if (!answer.ok) die("the load failed: " + answer.text);
    if (i == 1 || i == 12 || i == count || i % 12 == 0)
      fmt::print("after {:2} loads: VmRSS {:.1f} MB (answer {:.1f} MB)\n", i, megabytes(status_kib("VmRSS:")),
                 static_cast<double>(answer.text.size()) / 1e6);
  }
  fmt::print("peak VmHWM {:.1f} MB (target: {} loads under 150 MB)\n", megabytes(status_kib("VmHWM:")), count);
  // The process hands freed memory back once big work has settled.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  fmt::print("1.5 s after the last load: VmRSS {:.1f} MB\n", megabytes(status_kib("VmRSS:")));

  // Each other tool opened once: nothing was loaded of it before.
  for (std::size_t t = 1; t < load_args.size(); ++t) {
    const auto begin = Clock::now();
    IpcAnswer answer = ipc.call("load_mini_app_data", load_args[t]);
    first_opens.push_back(ms_since(begin));
    if (!answer.ok) die("the load failed: " + answer.text);
  }
  fmt::print("first open of each of {} tools: median {:.1f} ms (min {:.1f}, max {:.1f}); the first tool loaded "
             "again: median {:.1f} ms ({} loads)\n",
             first_opens.size(), median(first_opens), *std::min_element(first_opens.begin(), first_opens.end()),
             *std::max_element(first_opens.begin(), first_opens.end()), again.empty() ? 0.0 : median(again),
             again.size());
  fmt::print("after the first opens: VmRSS {:.1f} MB, peak VmHWM {:.1f} MB\n", megabytes(status_kib("VmRSS:")),
             megabytes(status_kib("VmHWM:")));
}

// A load and a tile of the same tool in turn; then, after each of a few
// saves, the tile of the revision just saved (met for the first time).
void run_tiles(Ipc& ipc, const std::string& app_id, const std::string& load_args, int rows, int pairs) {
  const std::string tile_args = text_of(json::Value{{"appIds", json::Value::array({app_id})}});
  const auto timed = [&](const char* command, const std::string& args) {
    const auto begin = Clock::now();
    IpcAnswer answer = ipc.call(command, args);
    const double ms = ms_since(begin);
    if (!answer.ok) die(std::string(command) + " failed: " + answer.text);
    return ms;
  };
  // Both once first: the first load and the first tile read the file.
  (void)timed("load_mini_app_data", load_args);
  (void)timed("load_tool_tiles", tile_args);
  std::vector<double> loads, tiles, ratios;
  for (int i = 0; i < pairs; ++i) {
    double load = 0, tile = 0;
    if (i % 2 == 0) {
      load = timed("load_mini_app_data", load_args);
      tile = timed("load_tool_tiles", tile_args);
    } else {
      tile = timed("load_tool_tiles", tile_args);
      load = timed("load_mini_app_data", load_args);
    }
    loads.push_back(load);
    tiles.push_back(tile);
    ratios.push_back(tile / load);
  }
  fmt::print("{} rows, {} pairs: a load {:.1f} ms, its tile {:.1f} ms (medians); tile / load {:.2f}x (pairs: median "
             "{:.2f}x, {:.2f}x to {:.2f}x; target at most 1.5x)\n",
             rows, pairs, median(loads), median(tiles), median(tiles) / median(loads), median(ratios),
             *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
  // A new revision: saved through the store, then its first tile.
  std::vector<double> first_tiles;
  for (int i = 0; i < pairs; ++i) {
    IpcAnswer loaded = ipc.call("load_mini_app_data", load_args);
    json::Value args{{"appId", app_id}, {"data", tool_data(rows, 300 + i)}};
    args["data"]["__revision"] = revision_in(loaded.text);
    loaded = {};
    if (!ipc.call("save_mini_app_data", text_of(args)).ok) die("the save failed");
    first_tiles.push_back(timed("load_tool_tiles", tile_args));
  }
  fmt::print("the tile of a revision just saved: median {:.1f} ms of {}, {:.2f}x a load (target at most 2x)\n",
             median(first_tiles), first_tiles.size(), median(first_tiles) / median(loads));
}

// Each tool opened once, in turn.
void run_many(Ipc& ipc, const std::vector<std::string>& load_args, long start_kib) {
  fmt::print("before the first open: VmRSS {:.1f} MB\n", megabytes(start_kib));
  std::vector<double> opens;
  for (std::size_t t = 0; t < load_args.size(); ++t) {
    const auto begin = Clock::now();
    IpcAnswer answer = ipc.call("load_mini_app_data", load_args[t]);
    opens.push_back(ms_since(begin));
    if (!answer.ok) die("the load failed: " + answer.text);
    if ((t + 1) % 25 == 0 || t + 1 == load_args.size())
      fmt::print("after {:3} tools: VmRSS {:.1f} MB\n", t + 1, megabytes(status_kib("VmRSS:")));
  }
  fmt::print("{} tools opened once each: median {:.1f} ms an open; peak VmHWM {:.1f} MB\n", load_args.size(),
             median(opens), megabytes(status_kib("VmHWM:")));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const struct mallinfo2 heap = mallinfo2();
  fmt::print("1.5 s after the last open: VmRSS {:.1f} MB (target at most 150 MB); the heap holds {:.1f} MB taken "
             "from the system, {:.1f} MB of it in use\n",
             megabytes(status_kib("VmRSS:")), static_cast<double>(heap.arena + heap.hblkhd) / 1e6,
             static_cast<double>(heap.uordblks + heap.hblkhd) / 1e6);
}

// Python's json on the same argument text, in a process of its own: its
// own process time (ms) of json.loads, of json.dumps(indent=2) of the data
// (the stored layout; Python writes it with its encoder in Python) and of a
// compact json.dumps (its encoder in C), the interpreter's start and the
// file's read left out.
constexpr const char* kPythonPair =
    "import json, sys, time\n"
    "text = open(sys.argv[1], encoding='utf-8').read()\n"
    "t0 = time.process_time()\n"
    "value = json.loads(text)\n"
    "t1 = time.process_time()\n"
    "pretty = json.dumps(value['data'], indent=2, ensure_ascii=False)\n"
    "t2 = time.process_time()\n"
    "compact = json.dumps(value['data'], ensure_ascii=False, separators=(',', ':'))\n"
    "t3 = time.process_time()\n"
    "print((t1 - t0) * 1e3, (t2 - t1) * 1e3, (t3 - t2) * 1e3)\n";

struct PythonPair {
  double loads_ms = 0;
  double dumps_ms = 0;
  double compact_dumps_ms = 0;
};

std::optional<PythonPair> python_pair(const fs::path& script, const fs::path& text_file) {
  const std::string command = "python3 '" + script.string() + "' '" + text_file.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  PythonPair pair;
  const int read = std::fscanf(pipe, "%lf %lf %lf", &pair.loads_ms, &pair.dumps_ms, &pair.compact_dumps_ms);
  if (::pclose(pipe) != 0 || read != 3) return std::nullopt;
  return pair;
}

// Marks for a run under valgrind --tool=callgrind (instruction counts): each
// save, parse and write is dumped on its own. Nothing outside valgrind.
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define BENCH_COUNT_FROM_HERE() CALLGRIND_ZERO_STATS
#define BENCH_COUNTED(what) CALLGRIND_DUMP_STATS_AT(what)
#else
#define BENCH_COUNT_FROM_HERE()
#define BENCH_COUNTED(what)
#endif

void run_saves(Ipc& ipc, const std::string& app_id, const std::string& load_args, int rows, int runs,
               const std::vector<std::unique_ptr<EventListener>>& listeners) {
  // The page saves back what it loaded, with one amount changed each time.
  IpcAnswer loaded = ipc.call("load_mini_app_data", load_args);
  if (!loaded.ok) die("the load failed: " + loaded.text);
  std::string revision = revision_in(loaded.text);
  loaded = {};

  std::vector<double> wall_ms;
  std::vector<double> cpu_ms;
  std::vector<double> listener_ms;
  std::vector<double> whole_ms;
  std::vector<double> parse_ms;
  std::vector<double> write_ms;
  std::vector<double> ratios;
  std::vector<double> python_loads_ms;
  std::vector<double> python_dumps_ms;
  std::vector<double> python_ratios;
  std::vector<double> python_compact_ms;
  std::vector<double> python_compact_ratios;
  const fs::path scratch = fs::path(std::getenv("QUORVEL_DATA_DIR")).parent_path();
  const fs::path script = scratch / "python_pair.py";
  const fs::path text_file = scratch / "save_args.json";
  std::ofstream(script, std::ios::binary | std::ios::trunc) << kPythonPair;
  BENCH_COUNTED("setup");
  for (int i = 0; i < runs; ++i) {
    json::Value args{{"appId", app_id}, {"data", tool_data(rows, 100 + i)}};
    args["data"]["__revision"] = revision;
    std::string args_json = text_of(args);
    args = json::Value();

    std::vector<std::size_t> seen_before;
    double listeners_before = 0.0;
    for (const auto& listener : listeners) {
      seen_before.push_back(listener->seen());
      listeners_before += listener->cpu_ms();
    }
    BENCH_COUNT_FROM_HERE();
    const double cpu_before = process_cpu_ms();
    const auto begin = Clock::now();
    IpcAnswer saved = ipc.call("save_mini_app_data", args_json);
    wall_ms.push_back(ms_since(begin));
    if (!saved.ok) die("the save failed: " + saved.text);
    // The listeners' work on the save's event is the page's streams', not
    // the command's: it is waited for and taken out.
    for (std::size_t l = 0; l < listeners.size(); ++l) {
      const auto until = Clock::now() + std::chrono::seconds(10);
      while (listeners[l]->seen() == seen_before[l] && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // What the save leaves to do after its answer (freeing, handing memory
    // back) is counted too: the process is given time to finish it.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    double listener_spent = -listeners_before;
    for (const auto& listener : listeners) listener_spent += listener->cpu_ms();
    if (!listeners.empty()) listener_ms.push_back(listener_spent);
    whole_ms.push_back(process_cpu_ms() - cpu_before);
    cpu_ms.push_back(whole_ms.back() - listener_spent);
    BENCH_COUNTED("save");
    if (saved.text.find("\"__merged\"") != std::string::npos) die("the save was merged, not made from the current data");
    revision = revision_in(saved.text);
    saved = {};

    // One parse of the same argument text and one pretty write of the data
    // by the kit, right after, so that each pair meets the same machine; at
    // the kit's own rate, so after one parse and write not counted (that the
    // save handed its memory back must not slow the pair down).
    {
      auto warm = json::parse(args_json);
      if (warm) std::string pretty = text_of((*warm)["data"], json::Style::Pretty);
    }
    BENCH_COUNT_FROM_HERE();
    double cpu = process_cpu_ms();
    auto parsed = json::parse(args_json);
    if (!parsed) die("the kit could not read its own text");
    parse_ms.push_back(process_cpu_ms() - cpu);
    BENCH_COUNTED("parse");
    BENCH_COUNT_FROM_HERE();
    cpu = process_cpu_ms();
    std::string pretty = text_of((*parsed)["data"], json::Style::Pretty);
    write_ms.push_back(process_cpu_ms() - cpu);
    BENCH_COUNTED("write");
    ratios.push_back(cpu_ms.back() / (parse_ms.back() + write_ms.back()));

    std::ofstream(text_file, std::ios::binary | std::ios::trunc) << args_json;
    const std::optional<PythonPair> python = python_pair(script, text_file);
    if (!python) die("python3 could not read and write the same text");
    python_loads_ms.push_back(python->loads_ms);
    python_dumps_ms.push_back(python->dumps_ms);
    python_ratios.push_back(cpu_ms.back() / (python->loads_ms + python->dumps_ms));
    python_compact_ms.push_back(python->compact_dumps_ms);
    python_compact_ratios.push_back(cpu_ms.back() / (python->loads_ms + python->compact_dumps_ms));
  }
  std::error_code ec;
  const auto stored_bytes =
      fs::file_size(fs::path(std::getenv("QUORVEL_DATA_DIR")) / "data" / "project_apps" / app_id / "data.json", ec);

  fmt::print(
      "save of {} rows ({:.1f} MB stored), {} saves: wall median {:.1f} ms (min {:.1f}, max {:.1f}); CPU "
      "(the process's, less the event listeners') median {:.1f} ms\n",
      rows, static_cast<double>(stored_bytes) / 1e6, runs, median(wall_ms),
      *std::min_element(wall_ms.begin(), wall_ms.end()), *std::max_element(wall_ms.begin(), wall_ms.end()),
      median(cpu_ms));
  fmt::print("one parse {:.1f} ms + one pretty write {:.1f} ms (medians); the save's CPU over the pair next to it: "
             "median {:.2f}x (min {:.2f}, max {:.2f}) (targets: wall <= 250 ms, CPU <= 2x)\n",
             median(parse_ms), median(write_ms), median(ratios), *std::min_element(ratios.begin(), ratios.end()),
             *std::max_element(ratios.begin(), ratios.end()));
  fmt::print("Python's json: json.loads {:.1f} ms + json.dumps(indent=2) {:.1f} ms (medians); the save's CPU over "
             "that pair: median {:.2f}x (min {:.2f}, max {:.2f})\n",
             median(python_loads_ms), median(python_dumps_ms), median(python_ratios),
             *std::min_element(python_ratios.begin(), python_ratios.end()),
             *std::max_element(python_ratios.begin(), python_ratios.end()));
  fmt::print("Python's compact json.dumps {:.1f} ms (median); the save's CPU over json.loads and it: median {:.2f}x "
             "(min {:.2f}, max {:.2f})\n",
             median(python_compact_ms), median(python_compact_ratios),
             *std::min_element(python_compact_ratios.begin(), python_compact_ratios.end()),
             *std::max_element(python_compact_ratios.begin(), python_compact_ratios.end()));
  if (!listener_ms.empty())
    fmt::print("the {} event listeners' CPU together (taken out above): median {:.1f} ms a save\n", listeners.size(),
               median(listener_ms));
  fmt::print("the whole process's CPU a save, with {} event listeners: median {:.1f} ms (min {:.1f}, max {:.1f})\n",
             listeners.size(), median(whole_ms), *std::min_element(whole_ms.begin(), whole_ms.end()),
             *std::max_element(whole_ms.begin(), whole_ms.end()));
  fmt::print("peak VmHWM {:.1f} MB, VmRSS now {:.1f} MB\n", megabytes(status_kib("VmHWM:")),
             megabytes(status_kib("VmRSS:")));
}

// A save's argument text: the tool's rows, compact, as the page sends them.
std::string sample_text(int rows) {
  return text_of(json::Value{{"appId", "app-big-ledger"}, {"data", tool_data(rows, 7)}});
}

int roundtrip(const std::string& in, const std::string& out) {
  std::ifstream file(in, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  auto parsed = json::parse(text);
  if (!parsed) die("the kit could not read " + in);
  std::ofstream(out, std::ios::binary | std::ios::trunc) << text_of((*parsed)["data"], json::Style::Pretty);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse_options(argc, argv);
  if (options.mode == "sample") {
    std::ofstream(options.files[0], std::ios::binary | std::ios::trunc) << sample_text(options.rows);
    return 0;
  }
  if (options.mode == "roundtrip") return roundtrip(options.files[0], options.files[1]);
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/quorvel-data-bench.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) die("cannot make a temporary folder");
  const fs::path root = pattern;
  quorvel::dev_bridge::point_folders_at(root);

  {
    shell::AppStateOptions state_options;
    state_options.install_examples = false;
    auto built = shell::build_app_state(std::move(state_options));
    if (!built) die(core::shown_text(built.error()));
    std::unique_ptr<shell::AppState> state = std::move(*built);
    shell::AppShell app;
    app.state = state.get();
    shell::Dispatcher dispatcher(*state, shell::app_shell_hooks(app));
    shell::register_all_commands(dispatcher);
    Ipc ipc(dispatcher, app);

    // The tools, made through the commands; their rows written by the kit
    // straight into data.json, so that making them weighs on nothing below.
    std::string stored = text_of(tool_data(options.rows, 7), json::Style::Pretty);
    // Each row's first key last: the same data, in a layout the store does
    // not write.
    if (options.foreign) stored = keys_turned(stored);
    std::vector<std::string> app_ids;
    std::vector<std::string> load_args;
    const int tools = options.mode == "loads" || options.mode == "many" ? options.tools
                      : options.mode == "bigread"                       ? 2
                                                                        : 1;
    // Each tool's data its own (its first amount), so that no two are the
    // same text.
    const std::string first_amount = "\"amount\": 0.07,";
    for (int t = 0; t < tools; ++t) {
      const std::string title = t == 0 ? "Big ledger" : fmt::format("Big ledger {}", t + 1);
      IpcAnswer created = ipc.call("create_mini_app", text_of(json::Value{
                                                          {"title", title}, {"prompt", ""}, {"lifespan", "Project"}}));
      if (!created.ok) die("the tool could not be made: " + created.text);
      app_ids.push_back((*json::parse(created.text))["app_id"].get<std::string>());
      const fs::path file = root / "root" / "data" / "project_apps" / app_ids.back() / "data.json";
      if (options.mode == "many") {
        std::string own = stored;
        const std::size_t at = own.find(first_amount);
        if (at != std::string::npos) own.replace(at, first_amount.size(), fmt::format("\"amount\": {}.07,", t));
        std::ofstream(file, std::ios::binary | std::ios::trunc) << own;
      } else {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << stored;
      }
      load_args.push_back(text_of(json::Value{{"appId", app_ids.back()}}));
    }
    stored = {};
    malloc_trim(0);
    const std::string& app_id = app_ids.front();

    std::vector<std::unique_ptr<EventListener>> listeners;
    for (int l = 0; l < options.listeners; ++l) listeners.push_back(std::make_unique<EventListener>(state->events));
    fmt::print(
        "{} rows, {} CPUs allowed, {} event listeners\n", options.rows,
        [] {
          cpu_set_t set;
          CPU_ZERO(&set);
          return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : -1;
        }(),
        listeners.size());
    const long start_kib = status_kib("VmRSS:");
    if (options.mode == "loads") {
      run_loads(ipc, load_args, options.count, start_kib);
    } else if (options.mode == "tiles") {
      run_tiles(ipc, app_id, load_args.front(), options.rows, options.count);
    } else if (options.mode == "many") {
      run_many(ipc, load_args, start_kib);
    } else if (options.mode == "bigread") {
      run_big_read(ipc, app_ids, root / "root" / "data" / "project_apps", options.count, start_kib,
                   [&state] { return state->factory->folders().revisions->bytes_kept(); });
    } else {
      run_saves(ipc, app_id, load_args.front(), options.rows, options.count, listeners);
    }
    listeners.clear();
    core::shutdown_runtime();
  }
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return 0;
}
