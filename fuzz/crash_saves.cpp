// The crash test: saves of a tool's data, its blueprint and the phone outbox,
// each through the program's own store code, in a child process that is
// killed with SIGKILL at a random moment; after each kill the files are
// checked as the next start of the program would find them.
//
//   quorvel_crash_test [rounds] [-seed=N] [-folder=PATH]
//
// The child runs numbered steps in turn (data, blueprint, outbox, data, ...)
// and reports each step's number on a pipe once the store has answered it.
// After the kill every file must read, and hold for each kind either the
// value of the last step reported or that of the step under way: the data's
// rows are those of every reported save, in order (the row under way may be
// there too), the blueprint and the manifest name the same title, and the
// outbox holds every note reported, once. The next child goes on from there.
//
// The folder is a new temporary one (removed when every round held), or
// -folder; the random moments come from -seed, so a failing run is repeated
// with the same seed.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/bridge/outbox.hpp"
#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/events.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/records.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/factory/app_files.hpp"
#include "quorvel/factory/factory.hpp"

namespace fs = std::filesystem;
namespace bridge = quorvel::bridge;
namespace core = quorvel::core;
namespace factory = quorvel::factory;
namespace json = quorvel::core::json;

namespace {

constexpr std::string_view kTool = "crash-tool";

enum class Kind { Data, Blueprint, Outbox };
Kind kind_of(std::uint64_t step) {
  return static_cast<Kind>(step % 3);
}

std::string row_id(std::uint64_t step) {
  return "row-" + std::to_string(step);
}
std::string note_of(std::uint64_t step) {
  return "note " + std::to_string(step);
}
std::string title_of(std::uint64_t step) {
  return "Title " + std::to_string(step);
}

// A row big enough that a save takes a while to write.
json::Value row_of(std::uint64_t step) {
  return json::Value::object({{"id", row_id(step)},
                              {"step", step},
                              {"text", std::string(200, static_cast<char>('a' + step % 26))},
                              {"amount", static_cast<double>(step) / 4}});
}

struct Store {
  std::unique_ptr<factory::EphemeralFactory> tools;
  std::shared_ptr<bridge::OutboxStore> outbox;
};

std::optional<Store> open_store(const fs::path& root, std::string& why) {
  auto folders = factory::open_factory_dirs(root / "cache", root / "data", 0, false);
  if (!folders) {
    why = "the tool folders could not be opened: " + folders.error().message();
    return std::nullopt;
  }
  auto outbox = bridge::open_outbox_at(root / "outbox");
  if (!outbox) {
    why = "the outbox could not be opened: " + outbox.error().message();
    return std::nullopt;
  }
  Store store;
  store.tools = std::make_unique<factory::EphemeralFactory>(std::move(*folders), nullptr, core::event_channel(64));
  store.outbox = std::move(*outbox);
  return store;
}

// ---- the child ---------------------------------------------------------------

void report(int fd, std::uint64_t step) {
  const std::string line = std::to_string(step) + "\n";
  if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) std::_Exit(3);
}

[[noreturn]] void child_failed(const std::string& what) {
  std::fprintf(stderr, "crash test child: %s\n", what.c_str());
  std::_Exit(4);
}

// Runs steps from `step` on until it is killed.
[[noreturn]] void run_child(const fs::path& root, std::uint64_t step, int fd) {
  std::string why;
  auto store = open_store(root, why);
  if (!store) child_failed(why);
  factory::EphemeralFactory& tools = *store->tools;
  auto data = tools.load_data(kTool);
  if (!data || !data->is_object()) child_failed("the data does not read");
  json::Value current = std::move(*data);
  report(fd, 0);  // ready
  for (;; ++step) {
    switch (kind_of(step)) {
      case Kind::Data: {
        json::Value next = current;
        next["rows"].push_back(row_of(step));
        auto task = tools.save_data(kTool, next, "crash test");
        auto saved = core::block_on(std::move(task));
        if (!saved) child_failed("a data save failed: " + saved.error().message());
        current = std::move(next);
        break;
      }
      case Kind::Blueprint: {
        auto blueprint = tools.load_blueprint(kTool);
        if (!blueprint) child_failed("the blueprint does not read: " + blueprint.error().message());
        blueprint->title = title_of(step);
        blueprint->description = "Saved at step " + std::to_string(step);
        auto task = tools.save_blueprint(kTool, std::move(*blueprint));
        auto saved = core::block_on(std::move(task));
        if (!saved) child_failed("a blueprint save failed: " + saved.error().message());
        break;
      }
      case Kind::Outbox: {
        auto added = bridge::outbox_insert(*store->outbox, kTool, "text/plain", note_of(step));
        if (!added) child_failed("an outbox note failed: " + added.error().message());
        break;
      }
    }
    report(fd, step);
  }
}

// ---- the parent --------------------------------------------------------------

// What the files held after the last round: the truth the next round is
// checked against.
struct Kept {
  std::vector<std::string> rows;   // row ids, in order
  std::vector<std::string> notes;  // outbox payloads, oldest first
  std::string title;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Check {
  std::vector<std::string> failures;
  // Whether the step under way was found done: the kill came after its
  // write, before the store had answered.
  bool under_way_landed = false;
  void fail(std::string what) { failures.push_back(std::move(what)); }
};

// `done`: the steps reported in this round; `under_way`: the step the child
// was in when it was killed.
Kept check_after_kill(const fs::path& root, const Kept& before, const std::vector<std::uint64_t>& done,
                      std::uint64_t under_way, Check& check) {
  Kept now = before;
  std::string why;
  auto store = open_store(root, why);
  if (!store) {
    check.fail(why);
    return now;
  }
  factory::EphemeralFactory& tools = *store->tools;
  const fs::path folder = tools.folders().project_apps / kTool;

  // Every file reads on its own, as it is on disk.
  const auto manifest = core::mini_app_metadata_from_slice(read_file(folder / factory::kManifestFile));
  if (!manifest) check.fail("manifest.json does not read: " + manifest.error().message());
  const auto stored_blueprint = core::app_blueprint_from_slice(read_file(folder / factory::kBlueprintFile));
  if (!stored_blueprint) check.fail("blueprint.json does not read: " + stored_blueprint.error().message());
  const auto data = json::parse(read_file(folder / factory::kDataFile));
  if (!data) check.fail("data.json does not read: " + data.error().message());

  // The data: the rows kept before, those of each reported save, and
  // possibly the one under way; each row whole.
  std::vector<std::string> want_rows = before.rows;
  for (std::uint64_t step : done)
    if (kind_of(step) == Kind::Data) want_rows.push_back(row_id(step));
  auto loaded = tools.load_data(kTool);
  if (!loaded) {
    check.fail("the store does not read the data: " + loaded.error().message());
  } else {
    std::vector<std::string> rows;
    const json::Value& list = loaded->is_object() && loaded->contains("rows") ? loaded->at("rows") : json::Value();
    if (!list.is_array()) check.fail("the data has no rows");
    for (const json::Value& row : list.is_array() ? list : json::Value::array()) {
      const std::string id = row.is_object() && row.contains("id") && row.at("id").is_string()
                                 ? row.at("id").get<std::string>()
                                 : std::string();
      const std::uint64_t step = id.starts_with("row-") ? std::strtoull(id.c_str() + 4, nullptr, 10) : 0;
      if (id.empty() || !json::json_equal(row, row_of(step))) check.fail("a row is not whole: " + id);
      rows.push_back(id);
    }
    std::vector<std::string> with_under_way = want_rows;
    if (kind_of(under_way) == Kind::Data) with_under_way.push_back(row_id(under_way));
    if (rows != want_rows && rows == with_under_way) check.under_way_landed = true;
    if (rows != want_rows && rows != with_under_way)
      check.fail("the data holds " + std::to_string(rows.size()) + " rows where " + std::to_string(want_rows.size()) +
                 " were saved (rows lost or out of order)");
    now.rows = rows;
  }

  // The blueprint: the title of the last reported save, or of the one under
  // way; the tool's record names the same title once the store has read it.
  std::string want_title = before.title;
  for (std::uint64_t step : done)
    if (kind_of(step) == Kind::Blueprint) want_title = title_of(step);
  auto blueprint = tools.load_blueprint(kTool);
  if (!blueprint) {
    check.fail("the store does not read the blueprint: " + blueprint.error().message());
  } else {
    const bool under_way_title = kind_of(under_way) == Kind::Blueprint && blueprint->title == title_of(under_way);
    if (blueprint->title != want_title && under_way_title) check.under_way_landed = true;
    if (blueprint->title != want_title && !under_way_title)
      check.fail("the blueprint is titled \"" + blueprint->title + "\" where \"" + want_title + "\" was saved");
    auto record = tools.find_app(kTool);
    if (!record) {
      check.fail("the tool is not listed: " + record.error().message());
    } else if (record->title != blueprint->title) {
      check.fail("the list names the tool \"" + record->title + "\", its blueprint \"" + blueprint->title + "\"");
    }
    now.title = blueprint->title;
  }
  auto listed = tools.list_apps();
  if (!listed || listed->size() != 1) check.fail("the store does not list the one tool");

  // The outbox: every note kept before and reported since, once each, and
  // possibly the one under way.
  std::vector<std::string> want_notes = before.notes;
  for (std::uint64_t step : done)
    if (kind_of(step) == Kind::Outbox) want_notes.push_back(note_of(step));
  auto items = bridge::outbox_list(*store->outbox);
  if (!items) {
    check.fail("the outbox does not read: " + items.error().message());
  } else {
    std::vector<std::string> notes;
    // Newest first; notes of one second keep their order by id only, so
    // they are compared as sets in step order.
    for (const bridge::OutboxItem& item : *items) notes.push_back(item.payload);
    const auto step_of = [](const std::string& note) { return std::strtoull(note.c_str() + 5, nullptr, 10); };
    std::sort(notes.begin(), notes.end(),
              [&](const std::string& a, const std::string& b) { return step_of(a) < step_of(b); });
    std::vector<std::string> with_under_way = want_notes;
    if (kind_of(under_way) == Kind::Outbox) with_under_way.push_back(note_of(under_way));
    if (notes != want_notes && notes == with_under_way) check.under_way_landed = true;
    if (notes != want_notes && notes != with_under_way)
      check.fail("the outbox holds " + std::to_string(notes.size()) + " notes where " +
                 std::to_string(want_notes.size()) + " were sent");
    now.notes = notes;
  }
  return now;
}

struct Options {
  std::uint64_t rounds = 1000;
  std::uint64_t seed = 1;
  std::optional<fs::path> folder;
};

std::optional<Options> read_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    char* end = nullptr;
    if (arg.starts_with("-seed=")) {
      o.seed = std::strtoull(argv[i] + 6, &end, 10);
    } else if (arg.starts_with("-folder=")) {
      o.folder = fs::path(arg.substr(8));
      continue;
    } else {
      o.rounds = std::strtoull(argv[i], &end, 10);
    }
    if (end == nullptr || *end != '\0') {
      std::fprintf(stderr, "crash test: %s is not understood\n", argv[i]);
      return std::nullopt;
    }
  }
  return o;
}

// Reads what the child has reported so far: its being ready, and the steps
// it has made (into `done`). False once the pipe is closed or, when it does
// not block, holds nothing more now.
bool read_reports(int fd, std::string& pending, std::vector<std::uint64_t>& done, bool& ready) {
  char buffer[4096];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n <= 0) return false;
  pending.append(buffer, static_cast<std::size_t>(n));
  std::size_t at;
  while ((at = pending.find('\n')) != std::string::npos) {
    const std::uint64_t step = std::strtoull(pending.c_str(), nullptr, 10);
    pending.erase(0, at + 1);
    if (step == 0) {
      ready = true;
    } else {
      done.push_back(step);
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string_view(argv[1]) == "--child") {
    run_child(argv[2], std::strtoull(argv[3], nullptr, 10), std::atoi(argv[4]));
  }
  const auto options = read_options(argc, argv);
  if (!options) return 2;
  fs::path root;
  if (options->folder) {
    root = *options->folder;
    fs::create_directories(root);
  } else {
    std::string pattern = (fs::temp_directory_path() / "quorvel-crash-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("crash test: no temporary folder");
      return 2;
    }
    root = pattern;
  }

  Kept kept;
  {
    std::string why;
    auto store = open_store(root, why);
    if (!store) {
      std::fprintf(stderr, "crash test: %s\n", why.c_str());
      return 2;
    }
    factory::MiniAppDraft draft;
    draft.title = "Crash tool";
    draft.html = "<!DOCTYPE html><html><head></head><body><p>rows</p></body></html>";
    draft.data = json::Value::object({{"rows", json::Value::array()}});
    auto made = store->tools->create_app(kTool, core::LifespanTier::Project, draft);
    if (!made) {
      std::fprintf(stderr, "crash test: the tool could not be made: %s\n", made.error().message().c_str());
      return 2;
    }
    auto blueprint = store->tools->load_blueprint(kTool);
    kept.title = blueprint ? blueprint->title : draft.title;
  }

  std::mt19937_64 random(options->seed);
  std::uint64_t next_step = 1;
  std::uint64_t steps_done = 0;
  std::uint64_t landed = 0;
  std::vector<std::string> failures;
  const auto started = std::chrono::steady_clock::now();
  std::uint64_t round = 0;
  for (; round < options->rounds && failures.empty(); ++round) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
      std::perror("crash test: pipe");
      return 2;
    }
    const std::string step_text = std::to_string(next_step);
    const std::string fd_text = std::to_string(pipe_fds[1]);
    const pid_t child = ::fork();
    if (child == 0) {
      ::fcntl(pipe_fds[1], F_SETFD, 0);
      ::execl("/proc/self/exe", argv[0], "--child", root.c_str(), step_text.c_str(), fd_text.c_str(),
              static_cast<char*>(nullptr));
      std::_Exit(5);
    }
    ::close(pipe_fds[1]);
    if (child < 0) {
      std::perror("crash test: fork");
      return 2;
    }
    // The kill comes a random time after the child is ready: mostly within
    // the first few steps, now and then after many.
    const auto delay = std::chrono::microseconds(random() % (random() % 8 == 0 ? 200'000 : 30'000));
    std::vector<std::uint64_t> done;
    std::string pending;
    bool ready = false;
    bool alive = true;
    while (!ready && (alive = read_reports(pipe_fds[0], pending, done, ready))) {
    }
    if (alive) {
      const auto kill_at = std::chrono::steady_clock::now() + delay;
      const int flags = ::fcntl(pipe_fds[0], F_GETFL);
      ::fcntl(pipe_fds[0], F_SETFL, flags | O_NONBLOCK);
      while (std::chrono::steady_clock::now() < kill_at) {
        (void)read_reports(pipe_fds[0], pending, done, ready);
        ::usleep(50);
      }
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // What the child had reported before it died counts as done.
    const int flags = ::fcntl(pipe_fds[0], F_GETFL);
    ::fcntl(pipe_fds[0], F_SETFL, flags & ~O_NONBLOCK);
    while (read_reports(pipe_fds[0], pending, done, ready)) {
    }
    ::close(pipe_fds[0]);
    if (!(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) {
      failures.push_back("round " + std::to_string(round) + ": the child ended by itself (status " +
                         std::to_string(status) + ")");
      break;
    }
    const std::uint64_t under_way = done.empty() ? next_step : done.back() + 1;
    Check check;
    kept = check_after_kill(root, kept, done, under_way, check);
    if (check.under_way_landed) ++landed;
    for (std::string& f : check.failures)
      failures.push_back("round " + std::to_string(round) + " (step " + std::to_string(under_way) +
                         " under way): " + f);
    steps_done += done.size();
    next_step = under_way + 1;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  std::printf(
      "crash test: %llu rounds, %llu saves reported before the kills, %llu written but not yet reported, %zu rows, "
      "%zu outbox notes, seed %llu, %.1f s: %s\n",
      static_cast<unsigned long long>(round), static_cast<unsigned long long>(steps_done),
      static_cast<unsigned long long>(landed), kept.rows.size(), kept.notes.size(),
      static_cast<unsigned long long>(options->seed), seconds,
      failures.empty() ? "every file whole, no row lost" : "FAILED");
  for (const std::string& f : failures) std::printf("  %s\n", f.c_str());
  if (!failures.empty()) {
    std::printf("  the files are kept in %s\n", root.c_str());
    return 1;
  }
  if (!options->folder) {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  return 0;
}
