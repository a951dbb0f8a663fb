// The digest check of a model file against `openssl dgst -sha256` and the
// system's sha256sum on the same file, in one run: `sha256_bench [file]
// [rounds]` (5 rounds). Without a file it writes a 1 GiB file of pseudo-random
// bytes to a temporary folder and removes it at the end. All three hash the
// file from the page cache (it is read once first), so the figures compare
// the hashing, not the disk; the sides take turns going first, and each
// side's median round counts. `sha256_bench digest <file>` only prints the
// check's digest, for timing it as a whole process beside the other two.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "quorvel/engine/model_download.hpp"
#include "quorvel/platform/process.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kFileBytes = std::uint64_t{1} << 30;

bool write_random_file(const fs::path& path, std::uint64_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::vector<std::uint64_t> block((4u << 20) / sizeof(std::uint64_t));
  std::uint64_t x = 0x9e3779b97f4a7c15ULL;
  for (std::uint64_t written = 0; written < size;) {
    for (auto& word : block) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      word = x;
    }
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size() * 8, size - written));
    if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) {
      ::close(fd);
      return false;
    }
    written += n;
  }
  return ::close(fd) == 0;
}

// An outside program that prints a file's SHA-256: sha256sum prints
// "<hex>  <file>", openssl dgst "SHA2-256(<file>)= <hex>".
struct Outside {
  const char* name;
  std::string program;
  std::vector<std::string> args_before_file;
};

// The digest the program prints, and the time it took.
bool run_outside(const Outside& outside, const fs::path& path, std::string& digest, double& seconds) {
  namespace platform = quorvel::platform;
  std::vector<std::string> args = outside.args_before_file;
  args.push_back(path.string());
  const auto started = Clock::now();
  auto child = platform::spawn(platform::Command{
      .program = outside.program,
      .args = args,
      .stdout_mode = platform::Stdio::Pipe,
  });
  if (!child) return false;
  auto out = child->stdout_pipe().read_to_end();
  auto status = child->wait();
  seconds = std::chrono::duration<double>(Clock::now() - started).count();
  if (!out || !status) return false;
  const std::size_t equals = out->rfind("= ");
  const std::string text = equals == std::string::npos ? out->substr(0, out->find(' ')) : out->substr(equals + 2);
  digest = text.substr(0, std::min<std::size_t>(64, text.size()));
  return true;
}

double mib_per_s(std::uint64_t bytes, double seconds) {
  return static_cast<double>(bytes) / (1024.0 * 1024.0) / seconds;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // `sha256_bench digest <file>`: only the digest check, as a whole process,
  // for timing beside `openssl dgst -sha256` and `sha256sum` from outside.
  if (argc == 3 && std::string(argv[1]) == "digest") {
    auto digest = quorvel::engine::sha256_file(argv[2]);
    if (!digest) {
      std::fprintf(stderr, "sha256_file failed\n");
      return 1;
    }
    fmt::print("{}  {}\n", *digest, argv[2]);
    return 0;
  }
  fs::path file;
  fs::path made_folder;
  if (argc > 1) {
    file = argv[1];
  } else {
    std::string tmpl = (fs::temp_directory_path() / "sha256-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) {
      std::fprintf(stderr, "cannot make a temporary folder\n");
      return 1;
    }
    made_folder = tmpl;
    file = made_folder / "model.bin";
    fmt::print("writing a 1 GiB file to {}\n", file.string());
    if (!write_random_file(file, kFileBytes)) {
      std::fprintf(stderr, "cannot write the test file\n");
      fs::remove_all(made_folder);
      return 1;
    }
  }
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  std::error_code ec;
  const std::uint64_t bytes = fs::file_size(file, ec);
  if (ec) {
    std::fprintf(stderr, "cannot read the file's size\n");
    return 1;
  }

  // Brings the file into the page cache for all three.
  (void)quorvel::engine::sha256_file(file);

  // openssl uses the CPU's SHA instructions where it has them, as the check
  // does; Debian's sha256sum does not.
  const std::vector<Outside> outside = {{"openssl dgst -sha256", "openssl", {"dgst", "-sha256"}},
                                        {"sha256sum", "sha256sum", {}}};
  const std::size_t sides = outside.size() + 1;
  std::vector<std::vector<double>> seconds(sides);
  std::vector<std::string> digests(sides);
  for (int round = 0; round < rounds; ++round) {
    // Each round starts with another side, so that none always goes first.
    std::string line = fmt::format("round {}:", round + 1);
    for (std::size_t k = 0; k < sides; ++k) {
      const std::size_t side = (static_cast<std::size_t>(round) + k) % sides;
      double taken = 0;
      if (side == 0) {
        const auto started = Clock::now();
        auto digest = quorvel::engine::sha256_file(file);
        taken = std::chrono::duration<double>(Clock::now() - started).count();
        if (!digest) {
          std::fprintf(stderr, "sha256_file failed\n");
          return 1;
        }
        digests[0] = *digest;
      } else if (!run_outside(outside[side - 1], file, digests[side], taken)) {
        std::fprintf(stderr, "%s could not be run\n", outside[side - 1].name);
        return 1;
      }
      seconds[side].push_back(taken);
      line += fmt::format(" {} {:.3f} s;", side == 0 ? "sha256_file" : outside[side - 1].name, taken);
    }
    fmt::print("{}\n", line);
  }
  if (!made_folder.empty()) fs::remove_all(made_folder, ec);

  fmt::print("file: {} bytes, {} rounds, medians:\n", bytes, rounds);
  fmt::print("  sha256_file:          {:.0f} MiB/s\n", mib_per_s(bytes, median(seconds[0])));
  for (std::size_t i = 0; i < outside.size(); ++i)
    fmt::print("  {:<21} {:.0f} MiB/s; sha256_file at {:.0f}% of its rate\n", std::string(outside[i].name) + ":",
               mib_per_s(bytes, median(seconds[i + 1])), median(seconds[i + 1]) / median(seconds[0]) * 100);
  const double ratio = median(seconds[1]) / median(seconds[0]);
  fmt::print("target: at least 90% of openssl's rate\n");
  for (std::size_t i = 1; i < sides; ++i) {
    if (digests[i] != digests[0]) {
      fmt::print("digests differ: {} vs {} ({})\n", digests[0], digests[i], outside[i - 1].name);
      return 1;
    }
  }
  return ratio >= 0.9 ? 0 : 2;
}
