// A tool's folder as the store finds it on disk: manifest.json, data.json,
// blueprint.json and the project folder's notices.json, each whatever the
// input gives (parts are cut at lines that read "----"; "@FOLDER@" stands for
// the tool's folder). The store lists the tool, finds it as its manifest
// names it, reads its data and blueprint as they read on their own (or makes
// the default blueprint, keeping an unreadable file beside it), and the
// notice check runs over it. Nothing fails that the files do not explain.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/events.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/records.hpp"
#include "quorvel/factory/app_files.hpp"
#include "quorvel/factory/factory.hpp"
#include "quorvel/factory/flag_notices.hpp"

namespace fs = std::filesystem;
namespace core = quorvel::core;
namespace factory = quorvel::factory;
namespace json = quorvel::core::json;

namespace {

factory::EphemeralFactory& store() {
  static factory::EphemeralFactory* const made = [] {
    const fs::path root = quorvel::fuzz::scratch_folder();
    auto folders = factory::open_factory_dirs(root / "cache", root / "data", 4173, false);
    if (!folders) std::abort();
    return new factory::EphemeralFactory(std::move(*folders), nullptr, core::event_channel(16));
  }();
  return *made;
}

std::string with_folder(std::string_view text, const std::string& folder) {
  std::string out(text);
  for (std::size_t at = out.find("@FOLDER@"); at != std::string::npos; at = out.find("@FOLDER@", at + folder.size()))
    out.replace(at, 8, folder);
  return out;
}

void write(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  factory::EphemeralFactory& tools = store();
  const fs::path folder = tools.folders().project_apps / "fuzz-app";
  quorvel::fuzz::FuzzInput input(data, size);
  const std::string manifest_text = with_folder(input.take_until_line("----"), folder.string());
  const std::string data_text(input.take_until_line("----"));
  const bool has_blueprint = !input.empty();
  const std::string blueprint_text(input.take_until_line("----"));
  const bool has_notices = !input.empty();
  const std::string notices_text(input.take_rest());

  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::remove(tools.folders().project_apps / "notices.json", ec);
  fs::create_directories(folder);
  write(folder / factory::kManifestFile, manifest_text);
  write(folder / factory::kDataFile, data_text);
  if (has_blueprint) write(folder / factory::kBlueprintFile, blueprint_text);
  if (has_notices) write(tools.folders().project_apps / "notices.json", notices_text);

  const auto listed = tools.list_apps();
  FUZZ_CHECK(listed.has_value(), manifest_text);
  const auto meta = core::mini_app_metadata_from_slice(manifest_text);
  // A record that names another tool than its folder's is a damaged folder,
  // shown apart and not listed (a folder copied beside its tool).
  const bool own_record = meta && meta->app_id == folder.filename().string();
  FUZZ_CHECK(listed->size() == (own_record ? 1u : 0u), manifest_text);
  if (!own_record) return 0;
  const std::string& id = meta->app_id;
  const auto found = tools.find_app(id);
  FUZZ_CHECK(found.has_value() && found->title == meta->title, manifest_text);

  // The store reads and writes where the manifest says the tool's files
  // are; only a manifest that names the tool's own folder is followed on.
  if (meta->storage_dir != folder) return 0;
  const auto loaded = tools.load_data(id);
  const auto data_value = json::parse(data_text);
  FUZZ_CHECK(loaded.has_value() == data_value.has_value(), data_text);
  if (loaded) FUZZ_CHECK(json::json_equal(*loaded, *data_value), data_text);
  (void)tools.load_page(id);

  const auto blueprint = tools.load_blueprint(id);
  FUZZ_CHECK(blueprint.has_value(), blueprint_text);
  const auto blueprint_read = core::app_blueprint_from_slice(blueprint_text);
  if (has_blueprint && blueprint_read) {
    FUZZ_CHECK(core::records_equal(*blueprint, *blueprint_read), blueprint_text);
  } else {
    const auto stored = core::app_blueprint_from_slice([&] {
      std::ifstream in(folder / factory::kBlueprintFile, std::ios::binary);
      return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }());
    FUZZ_CHECK(stored.has_value() && core::records_equal(*stored, *blueprint), blueprint_text);
  }
  FUZZ_CHECK(tools.find_app(id).has_value(), manifest_text);
  (void)factory::collect_flag_notices(tools);
  return 0;
}
