/*
 * Reads a file's bytes unchanged, in binary mode; an empty file gives an empty string, one that
 * cannot be opened none.
 */
#include "quorvel/core/whole_file.hpp"

#include <fstream>
#include <iterator>

namespace quorvel::core {

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace quorvel::core
