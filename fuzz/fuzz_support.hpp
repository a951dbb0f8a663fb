#pragma once
// What the fuzz targets share: cutting one input into the pieces a target
// needs, and checks whose failure is a finding (they abort, so that the
// runner or libFuzzer keeps the input).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::fuzz {

// Reads an input front to back; every take is safe past the end (it gives
// what is left, possibly nothing).
class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : text_(reinterpret_cast<const char*>(data), size) {}

  bool empty() const { return text_.empty(); }
  // The next byte (0 past the end).
  std::uint8_t take_byte() {
    if (text_.empty()) return 0;
    const auto b = static_cast<std::uint8_t>(text_.front());
    text_.remove_prefix(1);
    return b;
  }
  // Up to the next `end` (which is taken too), or everything left.
  std::string_view take_until(char end) {
    const std::size_t at = text_.find(end);
    const std::string_view piece = text_.substr(0, at);
    text_.remove_prefix(at == std::string_view::npos ? text_.size() : at + 1);
    return piece;
  }
  std::string_view take_line() { return take_until('\n'); }
  // Up to the next line that is exactly `marker` (taken too), or everything left.
  std::string_view take_until_line(std::string_view marker) {
    std::size_t from = 0;
    while (true) {
      const std::size_t at = text_.find(marker, from);
      if (at == std::string_view::npos) break;
      const bool starts_line = at == 0 || text_[at - 1] == '\n';
      const std::size_t after = at + marker.size();
      const bool ends_line = after == text_.size() || text_[after] == '\n';
      if (starts_line && ends_line) {
        const std::string_view piece = text_.substr(0, at == 0 ? 0 : at - 1);
        text_.remove_prefix(std::min(after + 1, text_.size()));
        return piece;
      }
      from = at + 1;
    }
    return take_rest();
  }
  std::string_view take_rest() {
    const std::string_view rest = text_;
    text_ = {};
    return rest;
  }

 private:
  std::string_view text_;
};

// The pieces of `text` between `separator`s (an empty text gives none).
inline std::vector<std::string> split_list(std::string_view text, char separator) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  while (true) {
    const std::size_t at = text.find(separator);
    out.emplace_back(text.substr(0, at));
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return out;
}

// A folder of this process's own under the temporary folder, made at first
// use and removed with everything in it when the process ends normally.
inline const std::filesystem::path& scratch_folder() {
  static const std::filesystem::path* const folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    auto* made = new std::filesystem::path(pattern);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(scratch_folder(), ignored);
    });
    return made;
  }();
  return *folder;
}

[[noreturn]] inline void finding(const char* what, std::string_view detail) {
  std::fprintf(stderr, "==fuzz== check failed: %s\n", what);
  if (!detail.empty()) {
    const std::size_t shown = detail.size() < 2000 ? detail.size() : 2000;
    std::fprintf(stderr, "==fuzz== %.*s\n", static_cast<int>(shown), detail.data());
  }
  std::abort();
}

}  // namespace quorvel::fuzz

// A property the target holds for every input; a failure is a finding.
#define FUZZ_CHECK(condition, detail)                                 \
  do {                                                                \
    if (!(condition)) ::quorvel::fuzz::finding(#condition, (detail)); \
  } while (0)
