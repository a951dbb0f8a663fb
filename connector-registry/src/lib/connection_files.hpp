#pragma once
// The two files of the connections in the data folder, and the one lock
// under which each of their changes reads, changes and replaces a file.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace quorvel::connectors::detail {

std::filesystem::path allowed_connections_file();
std::filesystem::path connection_sign_ins_file();

// Held from the read to the write of every change of either file.
std::mutex& connection_files_mutex();


}  // namespace quorvel::connectors::detail
