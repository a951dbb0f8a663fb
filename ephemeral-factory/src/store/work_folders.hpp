#pragma once
// A tool's folder while it is made or removed. A new tool is written whole
// in a hidden folder beside the others and then takes its name in one
// rename; a tool that is removed leaves its name in one rename before
// anything is deleted. Listings never show hidden folders, so a tool is
// always either there whole or not there at all, and what an end half-way
// leaves is a hidden folder that the next start clears (or, for a removal,
// finishes).

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/core/error.hpp"

namespace quorvel::factory::store {

// What a tool's hidden folder is for.
inline constexpr std::string_view kMakingStage = "making";      // a new tool, being written
inline constexpr std::string_view kRemovingStage = "removing";  // taken out, its archive not yet written
inline constexpr std::string_view kRemovedStage = "removed";    // archived, to be deleted

// ".<app id>.<stage>-<writer's process id>-XXXXXX"; what its name tells.
struct WorkFolder {
  std::string app_id;
  std::string stage;
  pid_t writer = 0;
};
std::optional<WorkFolder> read_work_folder_name(std::string_view name);

// Makes a new hidden folder (0700) for a tool being made, in `lifespan`.
core::Result<std::filesystem::path> make_work_folder(const std::filesystem::path& lifespan, std::string_view app_id);
// Renames `folder` to a new hidden name of `stage` beside it; never over
// anything that is there.
core::Result<std::filesystem::path> move_to_work_folder(const std::filesystem::path& folder, std::string_view app_id,
                                                        std::string_view stage);
// Renames `from` to `to` unless something is at `to` already; EEXIST then.
core::Result<void> rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Whether the hidden folder's writer can no longer be at work on it: it has
// ended, or the folder was last changed longer ago than any work takes.
bool work_folder_abandoned(const std::filesystem::path& folder, const WorkFolder& work);

// Clears what this program's own makings and removals that ended half-way
// left in one lifespan folder, and nothing else: the hidden folders of tools
// being made (they go) and of tools archived but not yet deleted (they go);
// a removal whose archive was not written yet is handed to
// `finish_removal`. A folder of a tool's name is never touched, whatever it
// holds or lacks. Only what no writer still works on is touched; failures
// are passed over.
void sweep_work_folders(const std::filesystem::path& lifespan,
                        const std::function<void(const std::filesystem::path& folder, const WorkFolder& work)>&
                            finish_removal);

}  // namespace quorvel::factory::store
