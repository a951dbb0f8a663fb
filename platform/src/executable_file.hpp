#pragma once
// The check that a search of PATH makes on each candidate, shared by the
// process starter and the outside opener so that both take the same files
// for programs.

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace quorvel::platform::detail {

// Whether `path` is a regular file that this process may execute.
inline bool is_executable_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace quorvel::platform::detail
