// A library file from the person's library folder, checked and merged into a
// copy of the built-in parts library. Whatever the file holds, the library
// stays whole (every part has its index entry and stem filter, and the id
// index points at the part of that id), and no part's page is read from
// outside the library folder.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "quorvel/library/library.hpp"
#include "quorvel/library/records.hpp"
#include "quorvel/library/user_folder.hpp"

namespace fs = std::filesystem;
namespace library = quorvel::library;

namespace {

constexpr std::string_view kOutsideMarker = "OUTSIDE-THE-LIBRARY-FOLDER";

struct Setting {
  fs::path folder;
  library::PartsLibrary base;
};

// A folder with a page in it, beside a page that must never be read.
const Setting& setting() {
  static const Setting made = [] {
    Setting s;
    const fs::path root = quorvel::fuzz::scratch_folder();
    s.folder = root / "library";
    fs::create_directories(s.folder);
    std::ofstream(s.folder / "page.html") << "<!DOCTYPE html><html><body>a part's page</body></html>";
    std::ofstream(root / "outside.html") << kOutsideMarker;
    std::ofstream(s.folder / "big.html") << std::string(400 * 1024, 'x');
    auto built = library::builtin_parts_library();
    if (!built) std::abort();
    s.base = std::move(*built);
    return s;
  }();
  return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Setting& s = setting();
  library::PartsLibrary merged = s.base;
  std::vector<std::string> problems;
  const library::LibraryFileReport report = library::check_library_file(merged, "fuzz.json", text, s.folder, problems);
  FUZZ_CHECK(report.file == "fuzz.json", text);

  FUZZ_CHECK(merged.index_entries.size() == merged.parts.size(), text);
  FUZZ_CHECK(merged.stem_filters.size() == merged.parts.size(), text);
  for (std::size_t i = 0; i < merged.parts.size(); ++i) {
    const library::Part& part = merged.parts[i];
    FUZZ_CHECK(library::find_part(merged, part.id) == &part, text);
    FUZZ_CHECK(part.page_text.find(kOutsideMarker) == std::string::npos, text);
  }
  (void)library::read_options_file(text);
  return 0;
}
