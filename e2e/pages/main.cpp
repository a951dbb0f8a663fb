// quorvel_e2e_pages <out-dir> <set>: writes the fixture files of one page set
// into <out-dir>. Exit status 0 when written, 3 when no set has that name (a
// test file that needs no C++ pages), 2 for a usage or write error.
//   quorvel_e2e_pages --list   prints the names of the sets.

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "fixture_pages.hpp"
#include "quorvel/core/atomic_write.hpp"

namespace quorvel::e2e {
namespace {

std::map<std::string, PageSetMaker, std::less<>>& registry() {
  static std::map<std::string, PageSetMaker, std::less<>> sets;
  return sets;
}

bool plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

bool register_page_set(const char* name, PageSetMaker make) {
  registry().emplace(name, make);
  return true;
}

}  // namespace quorvel::e2e

int main(int argc, char** argv) {
  using quorvel::e2e::registry;
  if (argc == 2 && std::string_view(argv[1]) == "--list") {
    for (const auto& [name, make] : registry()) std::printf("%s\n", name.c_str());
    return 0;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: quorvel_e2e_pages <out-dir> <set> | --list\n");
    return 2;
  }
  const std::filesystem::path out_dir = argv[1];
  const auto found = registry().find(std::string_view(argv[2]));
  if (found == registry().end()) {
    std::fprintf(stderr, "quorvel_e2e_pages: no page set \"%s\"; the test gets no fixture pages\n", argv[2]);
    return 3;
  }
  for (const auto& file : found->second()) {
    if (!quorvel::e2e::plain_file_name(file.name)) {
      std::fprintf(stderr, "quorvel_e2e_pages: \"%s\" is not a plain file name\n", file.name.c_str());
      return 2;
    }
    auto written = quorvel::core::write_file_atomic(out_dir / file.name, file.text);
    if (!written) {
      std::fprintf(stderr, "quorvel_e2e_pages: cannot write %s\n", (out_dir / file.name).c_str());
      return 2;
    }
  }
  return 0;
}
