#pragma once
// The app store's view of the manifests in one lifespan folder. The listing
// is kept in memory, with its apps by id, and only what changed on disk is
// read again; the answers are those of reading every file afresh.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "quorvel/core/error.hpp"
#include "quorvel/core/records.hpp"

namespace quorvel::factory::store {

// Hands each valid manifest of the sub-folders of `folder` to `take`, in the
// order the folder listing gives, with `storage_dir` the folder it lies in
// (the path the record holds is never taken); a record whose app id is not
// its folder's name is none; a missing folder has none, a folder that
// cannot be listed is a Storage error. `take` runs under the index's lock and
// must not call back into the store.
core::Result<void> each_manifest(const std::filesystem::path& folder,
                                 const std::function<void(const core::MiniAppMetadata&)>& take);
// The same for the manifests with this app id only, in the same order; it
// reads only those and what changed since the last lookup. When the folder
// of that name is no tool that can be opened, `damaged` (when given) gets
// why.
core::Result<void> each_manifest_with_id(const std::filesystem::path& folder, std::string_view app_id,
                                         const std::function<void(const core::MiniAppMetadata&)>& take,
                                         std::string* damaged = nullptr);
// Hands the name of each sub-folder of `folder` that is no tool that can be
// opened, and why, to `take`, in listing order. Hidden folders (the store's
// work in progress) are none.
core::Result<void> each_damaged_folder(
    const std::filesystem::path& folder,
    const std::function<void(std::string_view name, const std::string& problem)>& take);
// A number that stays the same while nothing changes on disk that a lookup
// of this app id in these lifespan folders, or the data file of what it
// finds, depends on: every change to a watched folder or file is an event,
// and each event read moves the number on. A change the store makes moves it
// on for every stamp asked for once the call that made it has returned
// (note_store_write); one that another program makes, within a millisecond
// (set_outside_change_look_for_test, app_files.hpp). None when the index cannot answer so
// without looking at the files: a folder not listed yet or changed since (a
// lookup lists it again), an app folder, manifest or data file that cannot
// be watched (a link, a file system whose changes may come from elsewhere),
// no data file. Renaming a folder above a lifespan folder is not an event of
// any watch.
std::optional<std::uint64_t> data_stamp(std::span<const std::filesystem::path* const> folders,
                                        std::string_view app_id);
// The same for the listings of these lifespan folders alone: it stays the
// same while nothing that each_manifest hands out of them changes on disk.
std::optional<std::uint64_t> listing_stamp(std::span<const std::filesystem::path* const> folders);
// Called by every write of the store once it has returned: the next data
// stamp reads what it changed.
void note_store_write();

}  // namespace quorvel::factory::store
