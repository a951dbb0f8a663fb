#pragma once
// The app store's view of the manifests in one lifespan folder. Every lookup
// by app id visits every app folder, so the listing is kept in memory and
// only what changed on disk is read again; the answers are those of reading
// every file afresh.

#include <filesystem>
#include <functional>

#include "quorvel/core/error.hpp"
#include "quorvel/core/records.hpp"

namespace quorvel::factory::store {

// Hands each valid manifest of the sub-folders of `folder` to `take`, in the
// order the folder listing gives; a missing folder has none, a folder that
// cannot be listed is a Storage error. `take` runs under the index's lock and
// must not call back into the store.
core::Result<void> each_manifest(const std::filesystem::path& folder,
                                 const std::function<void(const core::MiniAppMetadata&)>& take);

}  // namespace quorvel::factory::store
