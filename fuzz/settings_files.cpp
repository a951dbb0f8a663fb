// The settings the program keeps in files of its own: updates.json, the
// allowed connections and the kept sign-ins, and the update list it fetches.
// Each reader takes the same input, so one seed serves them all. None fails
// for any text; updates.json that reads is written into a text that reads back
// the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "quorvel/connectors/allowed_connections.hpp"
#include "quorvel/connectors/sign_ins.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/shell/updates.hpp"

namespace fs = std::filesystem;
namespace connectors = quorvel::connectors;
namespace json = quorvel::core::json;
namespace shell = quorvel::shell;

namespace {

bool same(const shell::StoredUpdates& a, const shell::StoredUpdates& b) {
  return a.choice == b.choice && a.checked == b.checked && a.available == b.available && a.staged == b.staged;
}

const fs::path& data_folder() {
  static const fs::path folder = [] {
    const fs::path root = quorvel::fuzz::scratch_folder() / "settings";
    fs::create_directories(root);
    // The connection files live in the data folder, read afresh each time.
    ::setenv("QUORVEL_DATA_DIR", root.c_str(), 1);
    return root;
  }();
  return folder;
}

void write(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const fs::path& folder = data_folder();

  if (const auto stored = shell::parse_stored_updates(text)) {
    const std::string written = shell::stored_updates_text(*stored);
    const auto again = shell::parse_stored_updates(written);
    FUZZ_CHECK(again.has_value() && same(*again, *stored), written);
  }
  if (const auto list = shell::parse_manifest(text)) {
    (void)shell::is_newer_version(list->version, "0.5.1");
    (void)shell::version_display(list->version);
  }

  write(folder / "allowed_connections.json", text);
  for (const auto& [id, entry] : connectors::read_allowed_entries())
    FUZZ_CHECK(entry.level != connectors::ConnectionLevel::none, id);
  write(folder / "connection_sign_ins.json", text);
  for (const auto& [id, sealed] : connectors::load_connection_sign_ins())
    FUZZ_CHECK(json::is_valid_utf8(id) && json::is_valid_utf8(sealed), id);
  return 0;
}
