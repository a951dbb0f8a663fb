#pragma once
// The resident memory of a process, as the system counts it.

#include <sys/types.h>

#include <fstream>
#include <string>

namespace quorvel_bench {

// VmRSS of /proc/<pid>/status in KiB; -1 when it cannot be read.
inline long resident_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

}  // namespace quorvel_bench
