#pragma once
// File helpers of the app store: whole-file reads and atomic writes of text
// and pretty JSON, each failure a Storage error.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/error.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/records.hpp"

namespace quorvel::factory::store {

// The store reads and writes its files only inside its own folders: a file,
// or the folder it is in, that is a symbolic link is refused with a Storage
// error that says so (a link is never followed out).

// The whole file; a Storage error with the system's text when it cannot be
// read. `seen`, when given, gets the status of the very file that was read.
// A file of more than `most` bytes is not read (nor the rest of one that
// grows past it while it is read): the error is then the system's "file too
// large" (os_error EFBIG), and `seen` tells its size.
core::Result<std::string> read_whole_file(const std::filesystem::path& path, struct stat* seen = nullptr,
                                          std::size_t most = SIZE_MAX);
// Reads the file and checks that it is UTF-8.
core::Result<std::string> read_utf8_file(const std::filesystem::path& path, struct stat* seen = nullptr,
                                         std::size_t most = SIZE_MAX);

// A data text this big takes several times its size once parsed; after work
// on one the freed memory is handed back (core::release_freed_memory_soon),
// so that the process does not keep the peak of its biggest tool.
inline constexpr std::size_t kBigDataBytes = 1u << 20;
void release_memory_after(std::string_view data_text);

// A write that failed because the disk is full or its folder may not be
// written in, said as a sentence for the person: "The disk is full, so
// <what was not done>. Nothing was changed." Callers give it only where the
// failure left everything as it was. Other failures are answered as they
// are. The sentence is marked Worded.
core::CoreError worded_failure(const core::CoreError& error, std::string_view not_done);

core::Result<void> write_text(const std::filesystem::path& path, std::string_view text);
// A page drawn again at every opening of the store: written only when its
// bytes change, and without waiting for the disk (the next opening draws it
// again after a power cut). True when it was written.
core::Result<bool> write_redrawn_page(const std::filesystem::path& path, std::string_view text);
core::Result<void> write_json_value(const std::filesystem::path& path, const core::json::Value& value);
core::Result<void> write_manifest(const core::MiniAppMetadata& meta);
core::Result<void> write_blueprint(const std::filesystem::path& path, const core::AppBlueprint& blueprint);

}  // namespace quorvel::factory::store
