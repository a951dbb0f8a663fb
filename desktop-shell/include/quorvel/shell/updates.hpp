#pragma once
// The updater's state: the user's update choice, the last check, the newer
// version found and the version installed for the next start, kept in
// updates.json in the data folder, and the status object the settings page
// shows. Only a packaged copy with an update list address updates itself;
// a copy installed the Linux way never does, so its status is
// {"offered":false} and it fetches and installs nothing.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/core/json.hpp"

namespace quorvel::shell {

// Whether the running copy has an app package identity. A copy installed
// the Linux way never has one.
bool has_package_identity();

enum class UpdateChoice { Auto, Tell, Off };

inline constexpr std::string_view kUpdateVersion = "0.5.1";
inline constexpr std::string_view kNotSelfUpdatingText = "This copy of Quorvel is not one that updates itself.";
inline constexpr std::string_view kUpdatingLine = "Updating\u2026";

std::string_view update_choice_text(UpdateChoice choice);
// "auto" and "off" exactly; every other text is tell.
UpdateChoice update_choice_from_text(std::string_view text);

// The content of updates.json; fields in order.
struct StoredUpdates {
  UpdateChoice choice = UpdateChoice::Tell;
  std::int64_t checked = 0;
  std::optional<std::string> available;
  std::optional<std::string> staged;
};

// The update list's work, given to the state by whoever builds it. Empty
// functions fail: a copy without them has nothing to read or install.
struct UpdateSteps {
  // Reads and checks the update list; on success the version it lists.
  std::function<std::expected<std::optional<std::string>, std::string>()> read_list;
  // Installs the listed package.
  std::function<std::expected<void, std::string>()> install;
};

class UpdateState {
 public:
  UpdateState(bool updates_itself, std::filesystem::path path, UpdateSteps steps, StoredUpdates stored);
  UpdateState(const UpdateState&) = delete;
  UpdateState& operator=(const UpdateState&) = delete;

  bool updates_itself() const { return updates_itself_; }
  const std::filesystem::path& path() const { return path_; }
  StoredUpdates stored() const;

  // Auto becomes tell unless the copy updates itself; off forgets the
  // available version; then updates.json is written (failures ignored).
  void set_update_choice(UpdateChoice choice);
  // Records an installed version and writes the file.
  void mark_update_staged(std::string version);
  void set_update_line(std::optional<std::string> line);
  std::optional<std::string> update_line() const;
  // Whether a list has been read in this run.
  bool list_read() const;

  // Blocking: reads the update list and keeps what it lists.
  std::expected<void, std::string> check_update_list();
  // Blocking: the update step (reads the list first when none was read,
  // installs, records the version as staged) and the status after it.
  std::expected<core::json::Value, std::string> apply_update();

 private:
  void write_locked() const;

  bool updates_itself_;
  std::filesystem::path path_;
  UpdateSteps steps_;
  mutable std::mutex stored_lock_;
  StoredUpdates stored_;
  mutable std::mutex list_lock_;
  bool list_read_ = false;
  std::optional<std::string> listed_version_;
  mutable std::mutex line_lock_;
  std::optional<std::string> line_;
};

// Reads updates.json at `path` (defaults for all four keys on any fault),
// drops available and staged versions that are not newer than the running
// one and turns auto into tell unless the copy updates itself. Writes nothing.
std::shared_ptr<UpdateState> load_update_state(bool updates_itself, std::filesystem::path path,
                                               UpdateSteps steps = {});
// The file's text: pretty, keys in field order, no final line break.
std::string stored_updates_text(const StoredUpdates& stored);
// Reads the file's text; none on any fault.
std::optional<StoredUpdates> parse_stored_updates(std::string_view text);

// Whether `candidate` is a newer version than `running` (dot-separated
// numbers; a bad part counts as 0; a lone 0 is never newer).
bool is_newer_version(std::string_view candidate, std::string_view running);
// Every trailing ".0" removed: 0.6.0 -> 0.6, 1.0.0 -> 1.
std::string version_display(std::string_view version);

// {"offered":false}, or the six keys (in byte order) of a copy that updates
// itself.
core::json::Value update_status(const UpdateState& state);

// The process's state, made at first use over data_dir()/updates.json. This
// build has no package identity, so it never updates itself.
std::shared_ptr<UpdateState> shared_update_state();
// Replaces the process's state (start-up wiring and tests).
void set_shared_update_state(std::shared_ptr<UpdateState> state);

}  // namespace quorvel::shell
