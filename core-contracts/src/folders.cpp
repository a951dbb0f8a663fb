#include "quorvel/core/ascii.hpp"
#include "quorvel/core/folders.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <system_error>

#include "quorvel/core/brand.hpp"
#include "quorvel/core/private_files.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::core {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRootName = "Quorvel";
constexpr std::string_view kFallbackRootName = ".quorvel";
constexpr std::string_view kPackageMarker = "WindowsApps";

// A variable counts only when it is present and not empty.
std::optional<std::string> env_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::optional<fs::path> env_path(const char* name) {
  if (auto value = env_value(name)) return fs::path(*value);
  return std::nullopt;
}

// The user's local application data: $XDG_DATA_HOME, else $HOME/.local/share.
std::optional<fs::path> local_data_home() {
  if (auto dir = env_path("XDG_DATA_HOME")) return dir;
  if (auto home = env_path("HOME")) return *home / ".local" / "share";
  return std::nullopt;
}

// The user's roaming application data: $XDG_CONFIG_HOME, else $HOME/.config.
std::optional<fs::path> roaming_data_home() {
  if (auto dir = env_path("XDG_CONFIG_HOME")) return dir;
  if (auto home = env_path("HOME")) return *home / ".config";
  return std::nullopt;
}

// The component right after the first "WindowsApps" component; none when there
// is no marker or nothing follows it.
std::optional<std::string> install_folder_of(const fs::path& program) {
  for (auto it = program.begin(); it != program.end(); ++it) {
    if (!core::ascii_iequal(it->native(), kPackageMarker)) continue;
    auto next = std::next(it);
    if (next == program.end() || next->empty()) return std::nullopt;
    return next->native();
  }
  return std::nullopt;
}

// Something is at `p` (a dangling link counts); an answer we cannot get counts
// as "something" so that nothing is moved over it.
bool entry_exists(const fs::path& p) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(p, ec);
  if (ec) return ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory;
  return fs::exists(status);
}

bool is_existing_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// One rename that never replaces what appeared at the destination meanwhile.
void move_entry(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
  if (errno != EINVAL && errno != ENOSYS) return;
  // The file system has no exclusive rename; the destination was checked just before.
  std::error_code ec;
  fs::rename(from, to, ec);
}

}  // namespace

std::optional<fs::path> own_executable() {
  std::error_code ec;
  fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec || program.empty()) return std::nullopt;
  return program;
}

std::optional<fs::path> local_app_root() {
  if (auto local = local_data_home()) return *local / kRootName;
  return std::nullopt;
}

fs::path app_root() {
  if (auto root = local_app_root()) return *root;
  std::error_code ec;
  fs::path current = fs::current_path(ec);
  if (ec || current.empty()) return fs::path(".") / kFallbackRootName;
  return current / kFallbackRootName;
}

std::optional<fs::path> data_dir_override() {
  return env_path("QUORVEL_DATA_DIR");
}

fs::path data_dir() {
  if (auto dir = data_dir_override()) return *dir;
  return app_root() / "data";
}

fs::path app_data_dir() {
  if (auto dir = data_dir_override()) return *dir / "data";
  return app_root() / "data";
}

fs::path cache_dir() {
  if (auto dir = data_dir_override()) return *dir / "cache";
  return app_root() / "cache";
}

fs::path models_dir() {
  if (auto dir = env_path("QUORVEL_MODELS_DIR")) return *dir;
  return app_root() / "models";
}

fs::path logs_dir() {
  if (auto dir = env_path("QUORVEL_LOGS_DIR")) return *dir;
  if (auto root = packaged_root()) return *root / "Logs";
  return app_root() / "Logs";
}

fs::path tool_app_icons_dir() {
  if (auto dir = data_dir_override()) return *dir / "data" / "tool-apps";
  if (auto root = packaged_root()) return *root / "app-icons";
  return app_root() / "app-icons";
}

bool is_packaged_path(const fs::path& program) {
  for (const auto& component : program) {
    if (core::ascii_iequal(component.native(), kPackageMarker)) return true;
  }
  return false;
}

std::optional<std::string> package_family_name(std::string_view install_folder) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t cut = install_folder.find('_', start);
    if (cut == std::string_view::npos) {
      pieces.push_back(install_folder.substr(start));
      break;
    }
    pieces.push_back(install_folder.substr(start, cut - start));
    start = cut + 1;
  }
  if (pieces.size() < 5 || pieces.front().empty() || pieces.back().empty()) return std::nullopt;
  std::string family(pieces.front());
  family += '_';
  family += pieces.back();
  return family;
}

std::optional<fs::path> packaged_root_for(const fs::path& program, const std::optional<fs::path>& local_data) {
  if (!is_packaged_path(program)) return std::nullopt;
  const auto install_folder = install_folder_of(program);
  if (!install_folder) return std::nullopt;
  const auto family = package_family_name(*install_folder);
  if (!family || !local_data) return std::nullopt;
  return *local_data / "Packages" / *family / "LocalCache" / "Local" / kRootName;
}

bool is_store_install_for(const fs::path& program, std::string_view store_identity) {
  const auto install_folder = install_folder_of(program);
  if (!install_folder) return false;
  std::string prefix = unicode::to_lower(store_identity);
  prefix += '_';
  return unicode::to_lower(*install_folder).starts_with(prefix);
}

bool is_packaged() {
  const auto program = own_executable();
  return program && is_packaged_path(*program);
}

std::optional<fs::path> packaged_root() {
  const auto program = own_executable();
  if (!program) return std::nullopt;
  return packaged_root_for(*program, local_data_home());
}

bool is_store_install() {
  const auto program = own_executable();
  if (!program) return false;
  const auto& identity = brand().store_identity;
  if (!identity) return false;
  return is_store_install_for(*program, *identity);
}

std::optional<fs::path> execution_alias_path() {
  if (auto local = local_data_home()) return *local / "Microsoft" / "WindowsApps" / "quorvel";
  return std::nullopt;
}

std::vector<LegacyRoot> legacy_roots() {
  const auto roaming = roaming_data_home();
  const auto local = local_data_home();
  if (!roaming || !local) return {};
  const fs::path local_legacy = *local / "wexlan" / "stovrin";
  return {LegacyRoot{
      .roaming_data = *roaming / "wexlan" / "stovrin" / "data",
      .local_data = local_legacy / "data",
      .local_cache = local_legacy / "cache",
  }};
}

std::vector<fs::path> find_beside_exe(std::string_view folder_name) {
  std::vector<fs::path> candidates;
  if (const auto program = own_executable()) {
    const fs::path folder = program->parent_path();
    if (!folder.empty()) {
      candidates.push_back(folder / "bin" / folder_name);
      candidates.push_back(folder);
    }
  }
  candidates.push_back(app_root() / "bin" / folder_name);
  for (const auto& legacy : legacy_roots()) {
    candidates.push_back(legacy.local_data / "bin" / folder_name);
    candidates.push_back(legacy.local_data / "bin" / folder_name / "Release");
  }
  return candidates;
}

fs::path model_file_path(std::string_view file_name) {
  const fs::path candidate = models_dir() / file_name;
  std::error_code ec;
  if (fs::exists(candidate, ec)) return candidate;
  for (const auto& legacy : legacy_roots()) {
    const fs::path old = legacy.local_data / "models" / file_name;
    if (fs::exists(old, ec)) return old;
  }
  return candidate;
}

void move_dir_contents(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  fs::directory_iterator it(source, ec);
  if (ec) return;
  // Listed in full before anything moves, so the listing is not disturbed.
  std::vector<fs::path> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    names.push_back(it->path().filename());
  }
  if (ec) {
    // An entry that cannot be read ends the listing; what was listed still moves.
    ec.clear();
  }

  fs::create_directories(target, ec);
  if (ec || !is_existing_dir(target)) return;

  for (const auto& name : names) {
    const fs::path destination = target / name;
    if (entry_exists(destination)) continue;
    move_entry(source / name, destination);
  }

  // Only a real folder is removed (never a link to one), and only when empty:
  // removing a folder that still holds something fails and is ignored.
  if (fs::is_directory(fs::symlink_status(source, ec))) fs::remove(source, ec);
}

namespace {

void move_legacy_data() {
  if (data_dir_override()) return;
  if (is_packaged()) return;
  const auto root = local_app_root();
  if (!root) return;
  if (entry_exists(*root)) return;

  for (const auto& legacy : legacy_roots()) {
    if (!is_existing_dir(legacy.roaming_data) && !is_existing_dir(legacy.local_data)) continue;
    move_dir_contents(legacy.roaming_data, *root / "data");
    move_dir_contents(legacy.local_data / "models", *root / "models");
    move_dir_contents(legacy.local_data / "bin", *root / "bin");
    move_dir_contents(legacy.local_cache, *root / "cache");
  }
}

// The folder that holds data and cache (and, by default, models and logs):
// no other account may enter it.
void close_root(const fs::path& root) {
  struct stat st {};
  if (::lstat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return;
  if ((st.st_mode & 077) != 0) (void)::chmod(root.c_str(), st.st_mode & 07700);
}

}  // namespace

void prepare_data_dirs() {
  move_legacy_data();
  // The person's tools, their data, the phone's outbox and the sign-ins are
  // this account's alone: 0700 folders, 0600 files, and what an earlier
  // release made readable for everyone is tightened.
  (void)make_private_folders(app_data_dir());
  (void)make_private_folders(cache_dir());
  close_root(data_dir_override() ? *data_dir_override() : app_root());
  tighten_private_tree(app_data_dir());
  tighten_private_tree(cache_dir());
}

}  // namespace quorvel::core
