#pragma once
// Temporary files that saves killed half-way leave in an app folder, and
// that archives killed half-way leave in the archives folder.

#include <chrono>
#include <filesystem>
#include <string_view>

namespace quorvel::factory::store {

// How old a temporary file whose writer may still run must be before it is
// taken for a dead save's: a save that is writing one now has just made it.
inline constexpr std::chrono::minutes kStaleTempAge{10};

// Whether `name` is one of the files of an app folder the store writes.
bool is_store_file_name(std::string_view name);
// Whether it is one of those that the store keeps aside, a data.json,
// blueprint.json or intake.json that could not be read
// ("data.json.unreadable-<ms>"), or a data.json or blueprint.json changed
// from outside that a save replaced ("data.json.outside-<ms>").
bool is_kept_aside_name(std::string_view name);

// Whether `name`, right inside a tool's folder, is one of the files the
// store keeps there: its four files, the intake record, what it kept aside,
// and their temporary files. Anything else there is the person's own.
bool is_kept_by_store(std::string_view name);

// Whether `name` is one of the temporary names the store's atomic writes
// give its own files (".data.json.tmp-4711-Ab12Cd", and without the writer's
// process id as earlier releases named them).
bool is_store_temp_name(std::string_view name);

// Whether `name` is one of the archive exports ("<app id>_archive.md",
// "<app id>_archive.html", "<app id>_archive_data.json" and the files the
// tool kept aside, "<app id>_archive_<kept-aside name>").
bool is_archive_file_name(std::string_view name);

// Removes the store's own temporary files in `folder` (those of the files
// `owned` names: an app folder's, by default) whose writer has ended (a save
// killed half-way) or that were last written more than kStaleTempAge ago;
// anything else stays. Failures are passed over (the files are only
// clutter).
void clear_stale_temp_files(const std::filesystem::path& folder,
                            bool (*owned)(std::string_view target) = &is_store_file_name);

}  // namespace quorvel::factory::store
