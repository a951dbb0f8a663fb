/*
 * Keeps the update choice, the last check time and the available and staged versions in memory and
 * in a JSON file, and turns them into the status that is shown. load_update_state reads the file
 * once; later changes go through change_stored_locked, which reads it again under a folder lock,
 * applies the change and replaces the file. The stored values, the passing line and the loaded
 * list each have their own mutex. Version comparison decides which stored versions still matter.
 * One state is shared by the process, built on first use unless another was set.
 */
#include "quorvel/core/whole_file.hpp"
#include "quorvel/shell/updates.hpp"

#include <algorithm>
#include <fstream>
#include <limits>
#include <vector>

#include <spdlog/spdlog.h>

#include "quorvel/core/atomic_write.hpp"
#include "quorvel/core/folders.hpp"
#include "quorvel/core/kept_aside.hpp"
#include "quorvel/core/store_lock.hpp"
#include "quorvel/core/time.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::shell {
namespace json = core::json;

bool has_package_identity() { return false; }

std::string_view update_choice_text(UpdateChoice choice) {
  switch (choice) {
    case UpdateChoice::Auto: return "auto";
    case UpdateChoice::Off: return "off";
    case UpdateChoice::Tell: break;
  }
  // Also reached by a value outside the enumeration, so some text is always returned.
  return "tell";
}

// Unknown text becomes tell here, whereas parse_stored_updates refuses a file with an unknown
// choice.
UpdateChoice update_choice_from_text(std::string_view text) {
  if (text == "auto") return UpdateChoice::Auto;
  if (text == "off") return UpdateChoice::Off;
  return UpdateChoice::Tell;
}

// updates_itself_ is worked out from the member setup_, as the parameter has been moved from by
// then. Members are initialised in the order of their declaration, so setup_ must be declared
// before it.
UpdateState::UpdateState(UpdateSetup setup, StoredUpdates stored)
    : setup_(std::move(setup)), updates_itself_(setup_.base && setup_.feed.has_value()), stored_(std::move(stored)) {}

StoredUpdates UpdateState::stored() const {
  std::lock_guard lock(stored_lock_);
  return stored_;
}

// The system clock is held at 0 or above; a clock given in the setup is returned as it is,
// negative values included.
std::int64_t UpdateState::now() const {
  if (setup_.now) return setup_.now();
  return std::max<std::int64_t>(0, core::unix_seconds(std::chrono::system_clock::now()));
}

namespace {

const std::shared_ptr<spdlog::logger>& updates_log() {
  static const std::shared_ptr<spdlog::logger> log = spdlog::default_logger()->clone("desktop_shell_lib::updates");
  return log;
}

// What is read of the file holds only what this copy can do: versions not
// newer than the running one are none, and auto is tell unless the copy
// updates itself.
void keep_to_this_copy(StoredUpdates& stored, std::string_view version, bool updates_itself) {
  // The running version itself is not newer, so a staged 1.4.0 is dropped once 1.4.0 is the copy
  // that runs. That is how the "is installed" line goes away after an update.
  if (stored.available && !is_newer_version(*stored.available, version)) stored.available.reset();
  if (stored.staged && !is_newer_version(*stored.staged, version)) stored.staged.reset();
  if (stored.choice == UpdateChoice::Auto && !updates_itself) stored.choice = UpdateChoice::Tell;
}

}  // namespace

// The caller must hold stored_lock_. The change runs exactly once on each path, which lets a
// callback move its data out, as mark_update_staged does. Memory is changed even when the file
// cannot be.
void UpdateState::change_stored_locked(const std::function<void(StoredUpdates&)>& change) {
  // A bare file name has an empty parent path, so the current folder is locked instead.
  const std::filesystem::path folder = setup_.path.has_parent_path() ? setup_.path.parent_path() : ".";
  // Another program on the same data folder (a second copy, the
  // development bridge) may have written the file since this one read it:
  // the change is made to the file as it is, under the folder's lock, so
  // that neither undoes the other's.
  auto held = core::lock_store_folder(folder, "the update choices");
  if (!held) {
    change(stored_);
    updates_log()->warn("the update choice could not be kept: {}", held.error().text());
    return;
  }
  std::error_code ec;
  // symlink_status does not follow links, so a link whose target is gone still counts as present
  // and is handled as unreadable. With no file at all, the change starts from what is in memory.
  if (std::filesystem::exists(std::filesystem::symlink_status(setup_.path, ec))) {
    const auto text = core::read_whole_file(setup_.path);
    auto read = text ? parse_stored_updates(*text) : std::nullopt;
    if (read) {
      keep_to_this_copy(*read, setup_.version, updates_itself_);
      // The file's contents replace the whole of memory before the change, so a choice saved by
      // another process survives a change to the check time here.
      stored_ = std::move(*read);
    } else if (auto kept = core::keep_file_aside(setup_.path, "unreadable"); !kept) {
      // What cannot be read and cannot be kept is not written over.
      change(stored_);
      updates_log()->warn("{} could not be read, nor kept aside ({}), so the update choice was not kept",
                          setup_.path.string(), kept.error().text());
      return;
    } else if (*kept) {
      updates_log()->warn("{} could not be read; it was kept as {} before it was written anew", setup_.path.string(),
                          (*kept)->filename().string());
    }
  }
  change(stored_);
  // Replaced as a whole so that a crash never leaves half a file; a failure
  // leaves the choice in memory for the rest of the run, and is told.
  if (auto written = core::write_file_atomic(setup_.path, stored_updates_text(stored_)); !written)
    updates_log()->warn("the update choice could not be kept: {}", core::format_core_error(written.error()));
}

// Off also forgets the available version, and turning updates on again does not bring it back
// until a check finds it. A staged version stays, since it is already installed.
void UpdateState::set_update_choice(UpdateChoice choice) {
  if (choice == UpdateChoice::Auto && !updates_itself_) choice = UpdateChoice::Tell;
  std::lock_guard lock(stored_lock_);
  change_stored_locked([choice](StoredUpdates& stored) {
    stored.choice = choice;
    if (choice == UpdateChoice::Off) stored.available.reset();
  });
}

void UpdateState::mark_update_staged(std::string version) {
  std::lock_guard lock(stored_lock_);
  // The available version is left in place; update_status looks at staged first.
  change_stored_locked([&version](StoredUpdates& stored) { stored.staged = std::move(version); });
}

void UpdateState::set_update_line(std::optional<std::string> line) {
  std::lock_guard lock(line_lock_);
  line_ = std::move(line);
}

std::optional<std::string> UpdateState::update_line() const {
  std::lock_guard lock(line_lock_);
  return line_;
}

std::optional<std::string> UpdateState::loaded_list_version() const {
  std::lock_guard lock(list_lock_);
  if (!list_) return std::nullopt;
  return list_->version;
}

std::string stored_updates_text(const StoredUpdates& stored) {
  std::string out;
  json::Writer writer(out, json::Style::Pretty);
  writer.begin_object();
  writer.key("choice");
  writer.string(update_choice_text(stored.choice));
  writer.key("checked");
  writer.number(stored.checked);
  writer.key("available");
  writer.optional_string(stored.available);
  writer.key("staged");
  writer.optional_string(stored.staged);
  writer.end_object();
  return out;
}

// A missing key keeps its default, but a wrong type or an unknown choice rejects the whole text,
// upon which change_stored_locked sets the file aside. Unknown keys are ignored and vanish at the
// next write.
std::optional<StoredUpdates> parse_stored_updates(std::string_view text) {
  auto value = json::parse(text);
  if (!value || !value->is_object()) return std::nullopt;
  StoredUpdates stored;
  if (auto it = value->find("choice"); it != value->end()) {
    if (!it->is_string()) return std::nullopt;
    const auto& choice = it->get_ref<const std::string&>();
    if (choice == "auto") stored.choice = UpdateChoice::Auto;
    else if (choice == "tell") stored.choice = UpdateChoice::Tell;
    else if (choice == "off") stored.choice = UpdateChoice::Off;
    else return std::nullopt;
  }
  if (auto it = value->find("checked"); it != value->end()) {
    // Unsigned must be tested first, because is_number_integer holds for unsigned numbers as well
    // and the signed read would wrap. 9223372036854775808, one past the signed maximum, is
    // refused; -5 is accepted below, and 1.5 is neither kind.
    if (it->is_number_unsigned()) {
      const auto n = it->get<std::uint64_t>();
      if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
      stored.checked = static_cast<std::int64_t>(n);
    } else if (it->is_number_integer()) {
      stored.checked = it->get<std::int64_t>();
    } else {
      return std::nullopt;
    }
  }
  // Pointers to the two members let one loop fill both. A null and a missing key alike leave the
  // slot empty.
  for (auto [key, slot] : {std::pair{"available", &stored.available}, std::pair{"staged", &stored.staged}}) {
    auto it = value->find(key);
    if (it == value->end() || it->is_null()) continue;
    if (!it->is_string()) return std::nullopt;
    *slot = it->get<std::string>();
  }
  return stored;
}

// An unreadable file gives the defaults and is not touched here; the next change sets it aside.
std::shared_ptr<UpdateState> load_update_state(UpdateSetup setup) {
  StoredUpdates stored;
  if (const auto text = core::read_whole_file(setup.path)) {
    if (auto read = parse_stored_updates(*text)) stored = std::move(*read);
  }
  // The same rule as in the constructor, worked out here because the stored values must be
  // filtered before setup is moved away.
  keep_to_this_copy(stored, setup.version, setup.base && setup.feed.has_value());
  return std::make_shared<UpdateState>(std::move(setup), std::move(stored));
}

namespace {

// Gives at least one part, and a part that is empty, not a number or too large counts as 0.
// "1.x.3" gives 1, 0, 3; "1." gives 1, 0; "3-beta" gives 0. One leading plus per part is skipped.
std::vector<std::uint64_t> version_parts(std::string_view text) {
  text = core::unicode::trim(text);
  std::vector<std::uint64_t> parts;
  while (true) {
    const auto dot = text.find('.');
    std::string_view part = text.substr(0, dot);
    if (part.starts_with('+')) part.remove_prefix(1);
    std::uint64_t value = 0;
    bool ok = !part.empty();
    for (char c : part) {
      if (c < '0' || c > '9') {
        ok = false;
        break;
      }
      const auto digit = static_cast<std::uint64_t>(c - '0');
      // Tests before multiplying whether value * 10 + digit would pass the 64-bit maximum, as
      // unsigned arithmetic would wrap unnoticed.
      if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
        ok = false;
        break;
      }
      value = value * 10 + digit;
    }
    parts.push_back(ok ? value : 0);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return parts;
}

}  // namespace

// Parts are compared as numbers from the left and the first difference decides: 1.10 is newer than
// 1.9. Missing parts count as 0, so 1.2.0 is not newer than 1.2.
bool is_newer_version(std::string_view candidate, std::string_view running) {
  const auto a = version_parts(candidate);
  const auto b = version_parts(running);
  if (a.size() == 1 && a[0] == 0) return false;
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const auto x = i < a.size() ? a[i] : 0;
    const auto y = i < b.size() ? b[i] : 0;
    if (x != y) return x > y;
  }
  return false;
}

// Drops trailing zero parts for display: "2.0.0" becomes "2", while "1.10" stays because it does
// not end in ".0".
std::string version_display(std::string_view version) {
  std::string text(version);
  while (text.ends_with(".0")) text.resize(text.size() - 2);
  return text;
}

// The passing line comes first, then a staged version, then an available one; only the last brings
// an action. A copy that does not update itself reports just that nothing is offered.
json::Value update_status(const UpdateState& state) {
  if (!state.updates_itself()) return json::Value{{"offered", false}};
  const StoredUpdates stored = state.stored();
  std::string line;
  json::Value action = nullptr;
  if (auto override_line = state.update_line()) {
    line = *override_line;
  } else if (stored.staged) {
    line = "Quorvel " + version_display(*stored.staged) + " is installed. It opens the next time you start Quorvel.";
  } else if (stored.available && stored.choice != UpdateChoice::Off) {
    line = "Quorvel " + version_display(*stored.available) + " is available.";
    action = "update";
  }
  json::Value status = json::Value::object();
  status["offered"] = true;
  status["way"] = "windows";
  status["choice"] = std::string(update_choice_text(stored.choice));
  status["choices"] = json::Value::array({"auto", "tell", "off"});
  status["line"] = line;
  status["action"] = action;
  return status;
}

namespace {
std::mutex shared_lock;
std::shared_ptr<UpdateState> shared_state;
}  // namespace

std::shared_ptr<UpdateState> shared_update_state() {
  // Held while the state is built, file reading included, so that callers arriving together get
  // the same object.
  std::lock_guard lock(shared_lock);
  if (!shared_state) {
    UpdateSetup setup;
    setup.base = has_package_identity() && !core::is_store_install();
    setup.path = core::data_dir() / "updates.json";
    setup.feed = update_feed_url();
    setup.fetch = [](std::string_view address) { return fetch_update_list(address); };
    setup.public_key = std::string(built_in_update_key());
    shared_state = load_update_state(std::move(setup));
  }
  return shared_state;
}

// Holders of the earlier pointer go on using that state. Setting null makes the next
// shared_update_state build a new one.
void set_shared_update_state(std::shared_ptr<UpdateState> state) {
  std::lock_guard lock(shared_lock);
  shared_state = std::move(state);
}

}  // namespace quorvel::shell
