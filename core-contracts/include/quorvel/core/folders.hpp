#pragma once
// Where the application keeps its files. Every function reads the environment
// and the running program's path afresh, so a changed variable takes effect at
// the next call; none of them keeps state or reports an error.
//
// The user's local application data is $XDG_DATA_HOME (else $HOME/.local/share)
// and the roaming one $XDG_CONFIG_HOME (else $HOME/.config); a variable counts
// only when it is present and not empty. QUORVEL_DATA_DIR, QUORVEL_MODELS_DIR
// and QUORVEL_LOGS_DIR override parts of the layout.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace quorvel::core {

// Where an earlier release (kept under the name "stovrin") had its files.
struct LegacyRoot {
  std::filesystem::path roaming_data;  // <roaming>/wexlan/stovrin/data
  std::filesystem::path local_data;    // <local>/wexlan/stovrin/data
  std::filesystem::path local_cache;   // <local>/wexlan/stovrin/cache
};

// The running program's own file (/proc/self/exe), when it can be read.
std::optional<std::filesystem::path> own_executable();
// <local>/Quorvel; none when there is no local application data folder.
std::optional<std::filesystem::path> local_app_root();
// local_app_root, else <current directory>/.quorvel (./.quorvel when the
// current directory cannot be read).
std::filesystem::path app_root();
// The value of QUORVEL_DATA_DIR when it is set.
std::optional<std::filesystem::path> data_dir_override();
// QUORVEL_DATA_DIR itself, else app_root/data.
std::filesystem::path data_dir();
// QUORVEL_DATA_DIR/data, else app_root/data.
std::filesystem::path app_data_dir();
// QUORVEL_DATA_DIR/cache, else app_root/cache.
std::filesystem::path cache_dir();
// QUORVEL_MODELS_DIR itself, else app_root/models.
std::filesystem::path models_dir();
// QUORVEL_LOGS_DIR itself, else packaged_root/Logs, else app_root/Logs.
std::filesystem::path logs_dir();
// QUORVEL_DATA_DIR/data/tool-apps, else packaged_root/app-icons, else
// app_root/app-icons.
std::filesystem::path tool_app_icons_dir();

// Whether the running program sits inside a "WindowsApps" folder (any ASCII
// case). Never the case for a copy installed the Linux way, so these answer as
// an unpackaged copy does; the rules stay so that every caller keeps one path.
bool is_packaged();
// <local>/Packages/<family name>/LocalCache/Local/Quorvel for a packaged copy.
std::optional<std::filesystem::path> packaged_root();
// Whether the running program is the store edition (the brand's store identity).
bool is_store_install();
// <local>/Microsoft/WindowsApps/quorvel; none without local application data.
std::optional<std::filesystem::path> execution_alias_path();

// One entry when both the roaming and the local application data folder are
// known, none otherwise.
std::vector<LegacyRoot> legacy_roots();

// Candidate folders of an outside program kept in a folder named `folder_name`
// ("llama", "whisper"), in the order to search them. Not filtered: the caller
// tests whether its program file is in one of them.
std::vector<std::filesystem::path> find_beside_exe(std::string_view folder_name);

// The path of a model file: under models_dir when something exists there, else
// the first legacy copy that exists, else the (absent) path under models_dir.
// `file_name` must be a plain file name; callers check names from outside.
std::filesystem::path model_file_path(std::string_view file_name);

// The data folders at start: the one-time move of an earlier release's data
// into a new local_app_root (done only while that root is absent), then the
// data and cache folders made 0700 (with any folder above them that is
// missing), the data root closed to other accounts and everything in data
// and cache tightened to this user alone. Failures are ignored.
void prepare_data_dirs();

// Moves every entry of `source` into `target` (created when missing) by a
// single rename each. Entries whose name already exists in the target stay
// where they are; nothing is copied or overwritten; failures are ignored. The
// source folder is removed when it ends up empty.
void move_dir_contents(const std::filesystem::path& source, const std::filesystem::path& target);

// ---- the package rules on a given program path ----------------------------
// The functions above apply these to the running program.

// Whether some component of `program` is "WindowsApps" in any ASCII case.
bool is_packaged_path(const std::filesystem::path& program);
// The family name of an install folder named "<name>_<version>_<arch>_<res>_<id>":
// "<name>_<id>" when the name splits at "_" into at least five pieces whose
// first and last are not empty; none otherwise.
std::optional<std::string> package_family_name(std::string_view install_folder);
// The packaged root of a program at `program`, given the local application
// data folder (none when it is not known).
std::optional<std::filesystem::path> packaged_root_for(const std::filesystem::path& program,
                                                       const std::optional<std::filesystem::path>& local_data);
// Whether a program at `program` is the store edition with identity
// `store_identity`: its install folder, fully lower-cased, begins with the
// lower-cased identity and "_".
bool is_store_install_for(const std::filesystem::path& program, std::string_view store_identity);

}  // namespace quorvel::core
