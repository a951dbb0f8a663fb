#pragma once
// Test support: the folders the application writes to, checked to lie in a
// test's own temporary folder. Each has its own override (QUORVEL_DATA_DIR,
// QUORVEL_MODELS_DIR, QUORVEL_LOGS_DIR, QUORVEL_LIBRARY_DIR); one left unset
// falls back to the home folder of whoever runs the tests, where the state
// the test builds would make the folder or write its logs.

#include <filesystem>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "quorvel/core/folders.hpp"
#include "quorvel/library/library.hpp"

namespace quorvel::shell::testing {

// Success when every one of them lies in `dir`; else a failure that names
// the first that does not. For ASSERT_TRUE before the state is built.
inline ::testing::AssertionResult own_folders(const std::filesystem::path& dir) {
  const std::pair<std::string_view, std::filesystem::path> folders[] = {
      {"data", core::data_dir()},
      {"models", core::models_dir()},
      {"logs", core::logs_dir()},
      {"library", library::library_dir()},
  };
  for (const auto& [name, folder] : folders) {
    const std::filesystem::path inside = folder.lexically_relative(dir);
    if (inside.empty() || *inside.begin() == "..")
      return ::testing::AssertionFailure()
             << "the " << name << " folder " << folder << " is not in the test's own folder " << dir;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace quorvel::shell::testing
