// The digest check of a model file against the system's sha256sum on the same
// file, in one run: `sha256_bench [file] [rounds]`. Without a file it writes a
// 1 GiB file of pseudo-random bytes to a temporary folder and removes it at
// the end. Both hash the file from the page cache (it is read once first), so
// the figures compare the hashing, not the disk. Each side's best round counts.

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

// The digest sha256sum prints, and the time it took.
bool run_sha256sum(const fs::path& path, std::string& digest, double& seconds) {
  namespace platform = quorvel::platform;
  const auto started = Clock::now();
  auto child = platform::spawn(platform::Command{
      .program = "sha256sum",
      .args = {path.string()},
      .stdout_mode = platform::Stdio::Pipe,
  });
  if (!child) return false;
  auto out = child->stdout_pipe().read_to_end();
  auto status = child->wait();
  seconds = std::chrono::duration<double>(Clock::now() - started).count();
  if (!out || !status) return false;
  digest = out->substr(0, out->find(' '));
  return true;
}

double mib_per_s(std::uint64_t bytes, double seconds) {
  return static_cast<double>(bytes) / (1024.0 * 1024.0) / seconds;
}

}  // namespace

int main(int argc, char** argv) {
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
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  std::error_code ec;
  const std::uint64_t bytes = fs::file_size(file, ec);
  if (ec) {
    std::fprintf(stderr, "cannot read the file's size\n");
    return 1;
  }

  // Brings the file into the page cache for both.
  (void)quorvel::engine::sha256_file(file);

  double ours_best = 1e300;
  double theirs_best = 1e300;
  std::string ours_digest;
  std::string theirs_digest;
  for (int round = 0; round < rounds; ++round) {
    const auto started = Clock::now();
    auto digest = quorvel::engine::sha256_file(file);
    const double ours = std::chrono::duration<double>(Clock::now() - started).count();
    if (!digest) {
      std::fprintf(stderr, "sha256_file failed\n");
      return 1;
    }
    ours_digest = *digest;
    double theirs = 0;
    if (!run_sha256sum(file, theirs_digest, theirs)) {
      std::fprintf(stderr, "sha256sum could not be run\n");
      return 1;
    }
    fmt::print("round {}: sha256_file {:.3f} s ({:.0f} MiB/s), sha256sum {:.3f} s ({:.0f} MiB/s)\n", round + 1, ours,
               mib_per_s(bytes, ours), theirs, mib_per_s(bytes, theirs));
    ours_best = std::min(ours_best, ours);
    theirs_best = std::min(theirs_best, theirs);
  }
  if (!made_folder.empty()) fs::remove_all(made_folder, ec);

  const double ratio = theirs_best / ours_best;
  fmt::print("file: {} bytes\n", bytes);
  fmt::print("sha256_file: {:.0f} MiB/s (best of {})\n", mib_per_s(bytes, ours_best), rounds);
  fmt::print("sha256sum:   {:.0f} MiB/s (best of {})\n", mib_per_s(bytes, theirs_best), rounds);
  fmt::print("ours / sha256sum: {:.0f}% (target at least 90%)\n", ratio * 100);
  if (ours_digest != theirs_digest) {
    fmt::print("digests differ: {} vs {}\n", ours_digest, theirs_digest);
    return 1;
  }
  return ratio >= 0.9 ? 0 : 2;
}
