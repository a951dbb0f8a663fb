#pragma once
// The lock a writer of one of the program's small stores (a file it reads,
// changes and writes back whole: the allowed connections, the kept
// sign-ins, the account record, the update choice) holds from its read to
// its write: the lock of the store's folder itself (FolderLock), which every
// process of this computer sees. So another program on the same data folder
// (a second copy, the development bridge) never writes the file between
// this one's read and its write, and no removed file lifts the lock.
// Within a process the writers of one store still queue on a mutex of
// their own first: the folder's lock is then taken by one thread at a time.

#include <chrono>
#include <filesystem>
#include <string_view>

#include "quorvel/core/error.hpp"
#include "quorvel/core/folder_lock.hpp"

namespace quorvel::core {

// How long a writer waits for another program's writer of the same folder.
inline constexpr std::chrono::milliseconds kStoreLockPatience{10000};

// Makes `folder` when it is missing (0700), then takes its lock, waiting
// while another holds it (tried again at short intervals). Fails, with a
// sentence for the person that names `what` ("the allowed connections"),
// when the folder cannot be made, keeps no locks (a network share), or is
// held past `patience`.
Result<FolderLock> lock_store_folder(const std::filesystem::path& folder, std::string_view what,
                                     std::chrono::milliseconds patience = kStoreLockPatience);

}  // namespace quorvel::core
