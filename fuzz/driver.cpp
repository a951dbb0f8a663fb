// The runner that fuzz targets are linked with in the ordinary (g++) builds,
// where libFuzzer is not to be had. It takes the same flags as libFuzzer, so
// one command line serves both:
//
//   fuzz_<target> [-flag=value ...] <seed folder or file>...
//
// Files named on the command line are run once each, nothing more. Folders
// are read as the seed corpus: every seed runs once, then mutations of the
// seeds run until -max_total_time seconds (or -runs inputs) are used up. The
// mutations come from one random generator seeded with -seed, so a run is
// repeated exactly by giving the same seed; there is no coverage feedback
// (that is what the libFuzzer build in scripts/fuzz.sh adds). As under
// libFuzzer, SIGALRM comes in while the inputs run (every 5 ms here).
//
// An input that crashes the target (a sanitizer report, a signal, an abort
// from a failed check, an exception that escapes) is written to
// <artifact_prefix>crash-<hash> before the process dies; one that runs
// longer than -timeout seconds to timeout-<hash>. Either file, named on the
// command line, runs that input again.
//
// Flags: -max_total_time=S (0: replay the seeds only), -runs=N, -seed=N,
// -max_len=N (mutations are cut to this length; default 4096 or the longest
// seed), -timeout=S (default 60), -dict=FILE (libFuzzer's dictionary form),
// -artifact_prefix=PATH. Other flags starting with "-" are ignored.

#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <locale>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" __attribute__((weak)) void __sanitizer_set_death_callback(void (*callback)());

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

struct Options {
  double max_total_time = 0;
  std::optional<std::uint64_t> runs;
  std::uint64_t seed = 1;
  std::size_t max_len = 0;
  double timeout = 60;
  std::string dict;
  std::string artifact_prefix = "./";
  std::vector<std::string> paths;
};

// ---- what a dying process leaves behind ----------------------------------
// Written from signal handlers and the sanitizers' death callback: only
// async-signal-safe calls, on buffers prepared before the input runs.

std::atomic<const std::uint8_t*> g_input{nullptr};
std::atomic<std::size_t> g_input_size{0};
std::atomic<std::int64_t> g_input_started{0};  // steady clock, ns; 0: none running
std::atomic<bool> g_written{false};
char g_prefix[4096];

void put(const char* text) {
  const std::size_t n = std::strlen(text);
  ssize_t ignored = ::write(STDERR_FILENO, text, n);
  (void)ignored;
}

std::uint64_t fnv1a(const std::uint8_t* data, std::size_t size) {
  std::uint64_t h = 1469598103934665603ULL;
  for (std::size_t i = 0; i < size; ++i) {
    h ^= data[i];
    h *= 1099511628211ULL;
  }
  return h;
}

void write_artifact(const char* kind) {
  if (g_written.exchange(true)) return;
  const std::uint8_t* data = g_input.load();
  const std::size_t size = g_input_size.load();
  if (data == nullptr && size != 0) return;
  char path[4200];
  std::uint64_t h = fnv1a(data, size);
  char hex[17];
  for (int i = 15; i >= 0; --i) {
    hex[i] = "0123456789abcdef"[h & 15];
    h >>= 4;
  }
  hex[16] = '\0';
  std::size_t at = 0;
  for (const char* part : {static_cast<const char*>(g_prefix), kind, "-", static_cast<const char*>(hex)}) {
    for (const char* c = part; *c != '\0' && at + 1 < sizeof path; ++c) path[at++] = *c;
  }
  path[at] = '\0';
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    put("==fuzz== the input could not be kept\n");
    return;
  }
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  put("==fuzz== the input is kept in ");
  put(path);
  put("\n");
}

void on_death() {
  write_artifact("crash");
}

void on_signal(int signal) {
  write_artifact("crash");
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void install_crash_handlers() {
  if (__sanitizer_set_death_callback != nullptr) __sanitizer_set_death_callback(on_death);
  struct sigaction action {};
  action.sa_handler = on_signal;
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  // AddressSanitizer reports bad accesses itself (and then calls the death
  // callback); an abort comes through here in every build.
  std::vector<int> signals{SIGABRT};
#ifndef __SANITIZE_ADDRESS__
  signals.insert(signals.end(), {SIGSEGV, SIGBUS, SIGFPE, SIGILL});
#endif
  for (int s : signals) sigaction(s, &action, nullptr);
  std::set_terminate([] {
    put("==fuzz== an exception escaped the target\n");
    std::abort();
  });
}

void start_watchdog(double timeout_seconds) {
  if (timeout_seconds <= 0) return;
  const auto limit = std::chrono::nanoseconds(static_cast<std::int64_t>(timeout_seconds * 1e9));
  std::thread([limit] {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      const std::int64_t started = g_input_started.load();
      if (started == 0) continue;
      const auto now = Clock::now().time_since_epoch().count();
      if (now - started > limit.count()) {
        put("==fuzz== one input ran past the time limit\n");
        write_artifact("timeout");
        std::_Exit(70);
      }
    }
  }).detach();
}

// libFuzzer keeps time with SIGALRM, whose handler makes a blocking call of
// the target return EINTR now and then (a socket with a time-out even under
// SA_RESTART). The runner sends the same signal, and often, so that a target
// that takes EINTR for an answer fails here and not after hours of fuzzing.
void start_interruptions() {
  struct sigaction action {};
  action.sa_handler = [](int) {};
  action.sa_flags = 0;  // no SA_RESTART, as libFuzzer's
  sigemptyset(&action.sa_mask);
  sigaction(SIGALRM, &action, nullptr);
  itimerval every{};
  every.it_interval.tv_usec = 5000;
  every.it_value = every.it_interval;
  setitimer(ITIMER_REAL, &every, nullptr);
}

void run_one(const Bytes& input) {
  // An empty vector may have no storage; the target still gets a pointer.
  static const std::uint8_t empty = 0;
  const std::uint8_t* data = input.empty() ? &empty : input.data();
  g_input.store(data);
  g_input_size.store(input.size());
  g_input_started.store(Clock::now().time_since_epoch().count());
  LLVMFuzzerTestOneInput(data, input.size());
  g_input_started.store(0);
}

// ---- reading the command line, seeds and the dictionary ---------------------

std::optional<Options> read_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (!arg.starts_with("-")) {
      o.paths.emplace_back(arg);
      continue;
    }
    const std::size_t eq = arg.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view name = arg.substr(1, eq - 1);
    const std::string value(arg.substr(eq + 1));
    try {
      if (name == "max_total_time")
        o.max_total_time = std::stod(value);
      else if (name == "runs")
        o.runs = std::stoull(value);
      else if (name == "seed")
        o.seed = std::stoull(value);
      else if (name == "max_len")
        o.max_len = std::stoull(value);
      else if (name == "timeout")
        o.timeout = std::stod(value);
      else if (name == "dict")
        o.dict = value;
      else if (name == "artifact_prefix")
        o.artifact_prefix = value;
    } catch (const std::exception&) {
      std::fprintf(stderr, "fuzz: %s is not a number\n", argv[i]);
      return std::nullopt;
    }
  }
  return o;
}

std::optional<Bytes> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A dictionary holds lines `name="text"` or `"text"`, with \\, \" and \xNN
// escapes; "#" starts a comment line.
std::vector<Bytes> read_dictionary(const std::string& path) {
  std::vector<Bytes> words;
  if (path.empty()) return words;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t open = line.find('"');
    const std::size_t close = line.rfind('"');
    if (line.starts_with("#") || open == std::string::npos || close <= open) continue;
    Bytes word;
    for (std::size_t i = open + 1; i < close; ++i) {
      if (line[i] != '\\' || i + 1 >= close) {
        word.push_back(static_cast<std::uint8_t>(line[i]));
      } else if (line[i + 1] == 'x' && i + 3 < close && hex_digit(line[i + 2]) >= 0 && hex_digit(line[i + 3]) >= 0) {
        word.push_back(static_cast<std::uint8_t>(hex_digit(line[i + 2]) * 16 + hex_digit(line[i + 3])));
        i += 3;
      } else {
        word.push_back(static_cast<std::uint8_t>(line[++i]));
      }
    }
    if (!word.empty()) words.push_back(std::move(word));
  }
  return words;
}

// ---- mutations -------------------------------------------------------------

class Mutator {
 public:
  Mutator(std::uint64_t seed, std::vector<Bytes> dictionary, std::size_t max_len)
      : rng_(seed), dictionary_(std::move(dictionary)), max_len_(max_len) {}

  // A new input from `base`, with a few stacked changes; `other` gives
  // pieces to splice in.
  Bytes mutate(const Bytes& base, const Bytes& other) {
    Bytes out = base;
    const int changes = 1 + static_cast<int>(below(4)) + (below(4) == 0 ? static_cast<int>(below(12)) : 0);
    for (int i = 0; i < changes; ++i) change(out, other);
    if (out.size() > max_len_) out.resize(max_len_);
    return out;
  }

  std::uint64_t below(std::uint64_t n) { return n == 0 ? 0 : rng_() % n; }

 private:
  static constexpr std::string_view kBytes =
      std::string_view("\0\x01\x7f\x80\xff\"\\\n\r\t {}[],:09-.e%/<>=()|+*'#&?;@", 37);

  static constexpr std::string_view kNumbers[] = {"0",
                                                  "-0",
                                                  "1",
                                                  "-1",
                                                  "255",
                                                  "256",
                                                  "65535",
                                                  "65536",
                                                  "4294967295",
                                                  "4294967296",
                                                  "9007199254740993",
                                                  "18446744073709551615",
                                                  "18446744073709551616",
                                                  "-9223372036854775809",
                                                  "1e308",
                                                  "1e309",
                                                  "-1e309",
                                                  "1e-400",
                                                  "0.1",
                                                  "1.5e3",
                                                  "NaN",
                                                  "Infinity",
                                                  "00",
                                                  "1.",
                                                  ".5",
                                                  "1e",
                                                  "0x10",
                                                  "99999999999999999999999999999"};

  static constexpr std::string_view kUtf8[] = {"\xc3\xa9",     "\xe2\x80\x99",     "\xf0\x9f\x98\x80", "\xc4\xb0",
                                               "\xce\xa3",     "\xe2\x80\xa8",     "\xef\xbb\xbf",     "\xc0\xaf",
                                               "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82",         "\xff",
                                               "\xc3",         "\xe3\x80\x80",     "\xc2\xa0"};

  void insert(Bytes& out, std::size_t at, const std::uint8_t* data, std::size_t n) {
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), data, data + n);
  }
  void insert(Bytes& out, std::size_t at, std::string_view text) {
    insert(out, at, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  }

  void change(Bytes& out, const Bytes& other) {
    const std::size_t size = out.size();
    const std::size_t at = below(size + 1);
    switch (below(14)) {
      case 0:
        if (size) out[at % size] ^= static_cast<std::uint8_t>(1u << below(8));
        break;
      case 1:
        if (size) out[at % size] = static_cast<std::uint8_t>(rng_());
        break;
      case 2:
        if (size) out[at % size] = static_cast<std::uint8_t>(kBytes[below(kBytes.size())]);
        break;
      case 3: {
        const std::size_t n = 1 + below(8);
        for (std::size_t i = 0; i < n; ++i) {
          const std::uint8_t b = static_cast<std::uint8_t>(rng_());
          insert(out, at, &b, 1);
        }
        break;
      }
      case 4:
        if (size) {
          const std::size_t from = at % size;
          const std::size_t n = 1 + below(std::min<std::size_t>(size - from, size / 4 + 1));
          out.erase(out.begin() + static_cast<std::ptrdiff_t>(from),
                    out.begin() + static_cast<std::ptrdiff_t>(from + n));
        }
        break;
      case 5:
        if (size) {
          const std::size_t from = below(size);
          const std::size_t n = 1 + below(std::min<std::size_t>(size - from, 64));
          const Bytes piece(out.begin() + static_cast<std::ptrdiff_t>(from),
                            out.begin() + static_cast<std::ptrdiff_t>(from + n));
          insert(out, at, piece.data(), piece.size());
        }
        break;
      case 6:
      case 7:
        if (!dictionary_.empty()) {
          const Bytes& word = dictionary_[below(dictionary_.size())];
          if (size && below(2) == 0) {
            const std::size_t from = at % size;
            const std::size_t n = std::min<std::size_t>(size - from, 1 + below(word.size() + 2));
            out.erase(out.begin() + static_cast<std::ptrdiff_t>(from),
                      out.begin() + static_cast<std::ptrdiff_t>(from + n));
            insert(out, from, word.data(), word.size());
          } else {
            insert(out, at, word.data(), word.size());
          }
        }
        break;
      case 8:
        if (!other.empty()) {
          const std::size_t from = below(other.size());
          const std::size_t n = 1 + below(other.size() - from);
          if (below(2) == 0 && size) out.resize(at % size);
          insert(out, std::min(at, out.size()), other.data() + from, n);
        }
        break;
      case 9:
        if (size) out.resize(at % size);
        break;
      case 10: insert(out, at, kUtf8[below(std::size(kUtf8))]); break;
      case 11: {
        // A run of digits (or any place) becomes an edge-case number.
        std::size_t from = at;
        std::size_t to = at;
        for (std::size_t i = 0; i < size; ++i) {
          const std::size_t p = (at + i) % size;
          if (out[p] >= '0' && out[p] <= '9') {
            from = p;
            to = p;
            while (from > 0 && out[from - 1] >= '0' && out[from - 1] <= '9') --from;
            while (to < size && ((out[to] >= '0' && out[to] <= '9') || out[to] == '.')) ++to;
            break;
          }
        }
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(from), out.begin() + static_cast<std::ptrdiff_t>(to));
        insert(out, from, kNumbers[below(std::size(kNumbers))]);
        break;
      }
      case 12: {
        // Many of one thing: deep nesting, long words, long runs.
        const std::size_t n = 16u << below(6);
        Bytes piece;
        if (size && below(2) == 0) {
          const std::size_t from = below(size);
          piece.assign(
              out.begin() + static_cast<std::ptrdiff_t>(from),
              out.begin() + static_cast<std::ptrdiff_t>(from + 1 + below(std::min<std::size_t>(size - from, 4))));
        } else {
          piece.push_back(static_cast<std::uint8_t>(kBytes[below(kBytes.size())]));
        }
        Bytes run;
        while (run.size() < n) run.insert(run.end(), piece.begin(), piece.end());
        insert(out, at, run.data(), run.size());
        break;
      }
      default:
        // Swap two bytes.
        if (size > 1) std::swap(out[below(size)], out[below(size)]);
        break;
    }
  }

  std::mt19937_64 rng_;
  std::vector<Bytes> dictionary_;
  std::size_t max_len_;
};

std::string target_name(const char* argv0) {
  std::string name = fs::path(argv0).filename().string();
  if (name.starts_with("fuzz_")) name.erase(0, 5);
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  // The locale comes from the environment, as in the program, so that a
  // reader that goes through the locale shows up under a decimal comma.
  std::setlocale(LC_ALL, "");
  try {
    std::locale::global(std::locale(""));
  } catch (...) {
  }
  const auto options = read_options(argc, argv);
  if (!options) return 2;
  const std::string name = target_name(argv[0]);
  std::snprintf(g_prefix, sizeof g_prefix, "%s", options->artifact_prefix.c_str());
  install_crash_handlers();
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);

  // Files run once each; folders give the seeds.
  std::vector<fs::path> seed_files;
  bool only_files = !options->paths.empty();
  for (const std::string& path : options->paths) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
      only_files = false;
      for (const auto& entry : fs::recursive_directory_iterator(path, ec))
        if (entry.is_regular_file()) seed_files.push_back(entry.path());
    } else if (fs::is_regular_file(path, ec)) {
      seed_files.emplace_back(path);
    } else {
      std::fprintf(stderr, "fuzz %s: %s is neither a file nor a folder\n", name.c_str(), path.c_str());
      return 2;
    }
  }
  std::sort(seed_files.begin(), seed_files.end());

  std::vector<Bytes> corpus;
  std::size_t longest = 0;
  for (const fs::path& file : seed_files) {
    auto bytes = read_bytes(file);
    if (!bytes) {
      std::fprintf(stderr, "fuzz %s: %s cannot be read\n", name.c_str(), file.c_str());
      return 2;
    }
    longest = std::max(longest, bytes->size());
    corpus.push_back(std::move(*bytes));
  }

  start_watchdog(options->timeout);
  start_interruptions();
  const auto started = Clock::now();
  std::uint64_t runs = 0;
  for (const Bytes& seed : corpus) {
    run_one(seed);
    ++runs;
  }
  const std::uint64_t replayed = runs;

  if (!only_files && (options->max_total_time > 0 || options->runs)) {
    const std::size_t max_len = options->max_len ? options->max_len : std::max<std::size_t>(4096, longest);
    Mutator mutator(options->seed, read_dictionary(options->dict), max_len);
    // Mutants are sometimes kept, so that changes stack up over a run.
    std::vector<Bytes> pool = corpus;
    if (pool.empty()) pool.emplace_back();
    const std::size_t kept_seeds = pool.size();
    const auto deadline =
        started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options->max_total_time));
    while (true) {
      if (options->runs && runs >= *options->runs) break;
      if (options->max_total_time > 0 && (runs & 15) == 0 && Clock::now() >= deadline) break;
      const Bytes& base = pool[mutator.below(pool.size())];
      const Bytes& other = pool[mutator.below(pool.size())];
      Bytes input = mutator.mutate(base, other);
      run_one(input);
      ++runs;
      if (mutator.below(8) == 0) {
        if (pool.size() < kept_seeds + 512) {
          pool.push_back(std::move(input));
        } else {
          pool[kept_seeds + mutator.below(512)] = std::move(input);
        }
      }
    }
  }

  // Tenths of a second as whole numbers: the locale (a decimal comma, say)
  // must not change the figures' form.
  const auto tenths = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count() / 100;
  std::printf("fuzz %s: %llu inputs (%llu seeds, %llu mutated) in %lld.%lld s, seed %llu: no findings\n", name.c_str(),
              static_cast<unsigned long long>(runs), static_cast<unsigned long long>(replayed),
              static_cast<unsigned long long>(runs - replayed), static_cast<long long>(tenths / 10),
              static_cast<long long>(tenths % 10), static_cast<unsigned long long>(options->seed));
  return 0;
}
