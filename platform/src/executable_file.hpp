#pragma once
// The search of PATH and the check it makes on each candidate, shared by the
// process starter, the outside opener and find_on_path so that all of them
// take the same files for programs.

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::platform::detail {

// The search list used when PATH is not set.
inline constexpr std::string_view kDefaultSearchPath = "/usr/local/bin:/usr/bin:/bin";

// Whether `path` is a regular file that this process may execute.
inline bool is_executable_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The first executable file named `program` in the colon-separated folders
// of `search`. Empty and relative entries would search the current folder,
// so they are skipped.
inline std::optional<std::string> first_on_search_path(std::string_view search, std::string_view program) {
  while (!search.empty()) {
    const std::size_t colon = search.find(':');
    const std::string_view dir = search.substr(0, colon);
    search = colon == std::string_view::npos ? std::string_view() : search.substr(colon + 1);
    if (dir.empty() || dir.front() != '/') continue;
    std::string candidate(dir);
    if (candidate.back() != '/') candidate.push_back('/');
    candidate += program;
    if (is_executable_file(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace quorvel::platform::detail
