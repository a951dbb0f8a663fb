#pragma once
// Fetching one catalogue file into the models folder: resumed from the
// ".part" file an earlier attempt left, held to the expected size while the
// body streams in, checked by SHA-256 at the end, and only then renamed into
// place. Every function here blocks; run them on the blocking pool.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "quorvel/core/error.hpp"
#include "quorvel/engine/models.hpp"

namespace quorvel::engine {

// The target's ".part" file: the same folder, ".part" after the whole name.
std::filesystem::path partial_download_path(const std::filesystem::path& target);

// The file's SHA-256 as 64 lowercase hex digits, read 1 MiB at a time; the
// file error when it cannot be opened or read.
std::expected<std::string, std::error_code> sha256_file(const std::filesystem::path& path);

// Downloads the entry `key` of the store's catalogue into the store's folder
// and answers its fresh ModelArtifact. Blocks for the whole transfer.
//
// Unknown keys are NotFound ("Unknown model artifact key: '<key>'"); a
// catalogue that could not be read, an entry without a real digest or
// without an address, and a key already being downloaded are Validation
// ("That file is already being downloaded."). None of them records anything
// or sends a request. Every other failure records "failed" with the part
// file's size and the message, and answers the Inference variant holding the
// message.
core::Result<ModelArtifact> download_artifact(ModelStore& store, std::string_view key);

}  // namespace quorvel::engine
