// Dropping a tool that holds nothing: one made and left as it was made.

#include "quorvel/factory/app_files.hpp"
#include "quorvel/factory/archive.hpp"
#include "quorvel/factory/factory.hpp"
#include "quorvel/factory/write_lock.hpp"
#include "store/store_log.hpp"

#include <algorithm>
#include <filesystem>
#include <iterator>

namespace quorvel::factory {

namespace {

bool only_made_files(const std::filesystem::path& dir) {
  static constexpr std::string_view kMade[] = {kManifestFile, kDataFile, kBlueprintFile, kPageFile};
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (std::find(std::begin(kMade), std::end(kMade), name) == std::end(kMade)) return false;
  }
  return !ec;
}

}  // namespace

FactoryTask<bool> EphemeralFactory::discard_app_if(std::string_view app_id, HoldsNothing holds_nothing) {
  // Under the writers' lock a save that comes while the tool is looked at
  // either lands first and keeps it, or finds it gone.
  auto lock = app_write_lock(app_id);
  auto locking = lock->lock();
  auto guard = co_await std::move(locking);
  if (!guard) co_return std::unexpected(std::move(guard.error()));
  auto meta = find_app_record(folders_, app_id);
  if (!meta) co_return std::unexpected(meta.error());
  // Any file beyond the four an app is made with (an unreadable blueprint
  // kept aside, a file added by hand) may be something a person wants.
  if (!only_made_files(meta->storage_dir)) co_return false;
  // A blueprint or data that cannot be read may still hold something.
  auto blueprint = read_blueprint_of(*meta);
  if (!blueprint) co_return false;
  auto data = load_data(app_id);
  if (!data) co_return false;
  if (!holds_nothing(*meta, *blueprint, *data)) co_return false;
  // As when archiving: the tool app's removal is best effort.
  store::remove_tool_app_best_effort(remove_tool_app, app_id);
  auto deleted = delete_app_folder(folders_, *meta);
  if (!deleted) co_return std::unexpected(deleted.error());
  co_return true;
}

}  // namespace quorvel::factory
