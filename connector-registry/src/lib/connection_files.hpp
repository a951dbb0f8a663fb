#pragma once
// The two files of the connections in the data folder, and the one lock
// under which each of their changes reads, changes and replaces a file.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/core/error.hpp"
#include "quorvel/core/folder_lock.hpp"

namespace quorvel::connectors::detail {

std::filesystem::path allowed_connections_file();
std::filesystem::path connection_sign_ins_file();

// Held from the read to the write of every change of either file: this
// process's writers queue on a mutex, and the holder also has the lock of
// the data folder the files are in, which other programs on that folder
// (a second copy, the development bridge) take too.
std::mutex& connection_files_mutex();
struct ConnectionFilesHeld {
  std::unique_lock<std::mutex> in_process;
  core::FolderLock across;
};
// `what` names the file's contents for the refusal ("the allowed
// connections").
core::Result<ConnectionFilesHeld> hold_connection_files(std::string_view what);

// Keeps `file` aside ("<name>.unreadable-<ms>") before a change writes it
// anew over contents it could not read whole; a copy that cannot be made
// stops the change (nothing written). The log says where it is.
core::Result<void> keep_unread_connection_file(const std::filesystem::path& file);

}  // namespace quorvel::connectors::detail
