#pragma once
// The app store's view of the manifests in one lifespan folder. The listing
// is kept in memory, with its apps by id, and only what changed on disk is
// read again; the answers are those of reading every file afresh.

#include <filesystem>
#include <functional>
#include <string_view>

#include "quorvel/core/error.hpp"
#include "quorvel/core/records.hpp"

namespace quorvel::factory::store {

// Hands each valid manifest of the sub-folders of `folder` to `take`, in the
// order the folder listing gives; a missing folder has none, a folder that
// cannot be listed is a Storage error. `take` runs under the index's lock and
// must not call back into the store.
core::Result<void> each_manifest(const std::filesystem::path& folder,
                                 const std::function<void(const core::MiniAppMetadata&)>& take);
// The same for the manifests with this app id only, in the same order; it
// reads only those and what changed since the last lookup.
core::Result<void> each_manifest_with_id(const std::filesystem::path& folder, std::string_view app_id,
                                         const std::function<void(const core::MiniAppMetadata&)>& take);

}  // namespace quorvel::factory::store
