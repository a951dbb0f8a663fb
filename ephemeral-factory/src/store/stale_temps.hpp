#pragma once
// Temporary files that saves killed half-way leave in an app folder.

#include <chrono>
#include <filesystem>
#include <string_view>

namespace quorvel::factory::store {

// How old a temporary file whose writer may still run must be before it is
// taken for a dead save's: a save that is writing one now has just made it.
inline constexpr std::chrono::minutes kStaleTempAge{10};

// Whether `name` is one of the temporary names the store's atomic writes
// give its own files (".data.json.tmp-4711-Ab12Cd", and without the writer's
// process id as earlier releases named them).
bool is_store_temp_name(std::string_view name);

// Removes the store's own temporary files in `folder` whose writer has ended
// (a save killed half-way) or that were last written more than kStaleTempAge
// ago; anything else stays. Failures are passed over (the files are only
// clutter).
void clear_stale_temp_files(const std::filesystem::path& folder);

}  // namespace quorvel::factory::store
