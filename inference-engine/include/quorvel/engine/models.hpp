#pragma once
// The model files the engine works from: the fixed catalogue of files that can
// be downloaded, the rules that find each file on disk, the store that holds
// the models folder and the latest download progress of each file, and the two
// views of the catalogue the rest of the program shows (`ModelArtifact`
// records and the set-up rows). The download itself is model_download.hpp.
//
// Everything here blocks at most on a few file-system queries; run the
// functions that touch the disk on the blocking pool.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/error.hpp"
#include "quorvel/core/events.hpp"
#include "quorvel/core/http_client.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/records.hpp"

namespace quorvel::engine {

// One row of the catalogue; data a distributor sets, read once at start.
struct ModelCatalogueEntry {
  std::string key;
  std::string role;
  // owner "/" name on the model hub; empty when the file is not on the hub.
  std::string repo_id;
  // The pinned hub revision (40 lowercase hex digits); empty without repo_id.
  std::string revision;
  // The same in the models folder and on the server; a plain file name.
  std::string filename;
  // 64 lowercase hex digits; empty when the catalogue gives none.
  std::string sha256;
  std::uint64_t expected_bytes = 0;
  // The local model cannot run without it.
  bool needed = false;
  // A companion fetched together with the needed files when it can be.
  bool wanted = false;
  // The file's own download address (http or https); empty: made from the
  // hub (repo_id) or the download site.
  std::string url = {};
  // The model hub's base address (the catalogue's "hub"); empty: none.
  std::string hub = {};
};

// The catalogue file: {"hub": base address, "files": [entries]}, each entry
// with the members of ModelCatalogueEntry ("key", "filename" and
// "expected_bytes" required). Unknown members, repeated keys or file names,
// a file name that is not plain, a revision or digest of the wrong form, and
// addresses that are not http or https are refused.
inline constexpr std::string_view kModelCatalogueFile = "model-catalogue.json";
// Names the catalogue file to read instead of the one beside the program.
inline constexpr const char* kModelCatalogueSetting = "QUORVEL_MODEL_CATALOGUE";

// Reads a catalogue text; the error says what is wrong, in words.
core::Result<std::vector<ModelCatalogueEntry>> parse_model_catalogue(std::string_view text);

// Where the catalogue is looked for, in order: the setting (then nothing
// else), else beside the program, then in the program's share/quorvel
// folder (an installed copy).
std::vector<std::filesystem::path> model_catalogue_candidates();

// The catalogue as the store reads it at start.
struct ModelCatalogue {
  std::vector<ModelCatalogueEntry> entries;
  // The file read; none for the copy the program carries.
  std::optional<std::filesystem::path> file;
  // Why the catalogue could not be read (then there are no entries).
  std::string problem;
};
// The first candidate that exists (a setting must exist), read; the copy the
// program carries when there is none.
ModelCatalogue load_model_catalogue();
// The copy the program carries: the catalogue file it is built with.
const std::vector<ModelCatalogueEntry>& shipped_model_catalogue();

// Whether the entry's digest is one a download can be checked against: 64
// hex digits, not all of them zero.
bool has_real_digest(const ModelCatalogueEntry& entry);

// Sent with every download request.
inline constexpr std::string_view kDownloadUserAgent = "Quorvel/0.5.1";
// Progress is recorded at most once per this many body bytes.
inline constexpr std::uint64_t kDownloadProgressStep = 4 * 1024 * 1024;

// One catalogue entry as the engine status and a finished download show it.
// Built afresh from the catalogue and the disk each time it is asked for.
struct ModelArtifact {
  std::string key;
  std::string role;
  std::string repo_id;
  std::string filename;
  std::optional<std::string> fallback_filename;  // no entry carries one
  std::string download_url;
  std::filesystem::path local_path;
  // local_path leads to a regular file (a symbolic link counts by its target,
  // as it does for the path finders and the server that opens the file).
  bool exists_on_disk = false;
  std::uint64_t size_bytes = 0;
  std::uint64_t expected_bytes = 0;
  std::string sha256;
  bool needed = false;
};

inline constexpr std::string_view kStatusDownloading = "downloading";
inline constexpr std::string_view kStatusChecking = "checking";
inline constexpr std::string_view kStatusCompleted = "completed";
inline constexpr std::string_view kStatusFailed = "failed";

// The latest download progress of one entry.
struct DownloadStatus {
  std::string status;  // one of the kStatus* texts
  std::uint64_t downloaded_bytes = 0;
  std::uint64_t total_bytes = 0;  // always the entry's expected_bytes
  std::string problem;            // the failure's message for "failed", else empty

  bool operator==(const DownloadStatus&) const = default;
};

// Writing fails with this text for a path that is not valid UTF-8.
inline constexpr std::string_view kInvalidPathText = core::kInvalidPathText;

// The record forms, fields in declaration order. write_* report a failure
// through the writer (a local_path that is not UTF-8 fails it with
// kInvalidPathText), so the engine status can embed them.
void write_model_artifact(core::json::Writer& writer, const ModelArtifact& artifact);
core::Result<std::string> model_artifact_to_json(const ModelArtifact& artifact);
void write_download_status(core::json::Writer& writer, const DownloadStatus& status);
core::Result<std::string> download_status_to_json(const DownloadStatus& status);

// How downloads talk to the server.
struct DownloadClient {
  std::string user_agent{kDownloadUserAgent};
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(30);
  // A transfer that stays below this floor for the whole period ends as a
  // stopped download, so a stalled server never holds its key for good. No
  // other time limit applies to the transfer.
  core::http::LowSpeedLimit stall_limit{1024, std::chrono::seconds(60)};
};

struct ModelStoreOptions {
  // The rows the store serves; none: load_model_catalogue.
  std::optional<std::vector<ModelCatalogueEntry>> catalogue{};
  DownloadClient client{};
  std::uint64_t progress_step_bytes = kDownloadProgressStep;
};

// The models folder, the download client and the latest download progress of
// each catalogue key. Shared by the engine and its users; every member may be
// called from any thread.
class ModelStore {
 public:
  // Makes the models folder (models_dir, with its parents); its failure is
  // the storage error of the file error and nothing is built. The store
  // publishes its ModelDownloadProgress events through its copy of `events`,
  // always outside its lock.
  static core::Result<std::shared_ptr<ModelStore>> build(core::EventBus events, ModelStoreOptions options = {});

  ModelStore(const ModelStore&) = delete;
  ModelStore& operator=(const ModelStore&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  const DownloadClient& client() const { return client_; }
  std::span<const ModelCatalogueEntry> catalogue() const { return catalogue_; }
  // The catalogue file the rows came from (none: the copy the program
  // carries, or rows given by the options), and why it could not be read
  // (empty when it could).
  const std::optional<std::filesystem::path>& catalogue_file() const { return catalogue_file_; }
  const std::string& catalogue_problem() const { return catalogue_problem_; }
  std::uint64_t progress_step_bytes() const { return progress_step_; }
  // The entry whose key equals `key` exactly.
  const ModelCatalogueEntry* find_entry(std::string_view key) const;

  // Copies of the statuses, taken under the lock.
  std::map<std::string, DownloadStatus, std::less<>> statuses() const;
  std::optional<DownloadStatus> status_of(std::string_view key) const;

  // Holds the right to download one key; given up when it goes away.
  class DownloadClaim {
   public:
    DownloadClaim(DownloadClaim&& other) noexcept;
    DownloadClaim& operator=(DownloadClaim&&) = delete;
    DownloadClaim(const DownloadClaim&) = delete;
    ~DownloadClaim();

   private:
    friend class ModelStore;
    DownloadClaim(ModelStore* store, std::string key) : store_(store), key_(std::move(key)) {}
    ModelStore* store_;
    std::string key_;
  };
  // Tests and takes the right to download `key` in one step under the
  // statuses lock: none while the key's status is "downloading" or
  // "checking", or while another claim on it lives. Two downloads started at
  // the same moment therefore never both pass.
  std::optional<DownloadClaim> claim_download(std::string_view key);

 private:
  friend void record_download_status(ModelStore& store, const ModelCatalogueEntry& entry, std::string_view status,
                                     std::uint64_t downloaded_bytes, std::string problem);
  // Replaces the key's status (under the lock), then publishes the event.
  void record(const ModelCatalogueEntry& entry, DownloadStatus status);

  ModelStore(std::filesystem::path folder, core::EventBus events, ModelStoreOptions options);

  std::filesystem::path folder_;
  DownloadClient client_;
  core::EventBus events_;
  std::vector<ModelCatalogueEntry> catalogue_;
  std::optional<std::filesystem::path> catalogue_file_;
  std::string catalogue_problem_;
  std::uint64_t progress_step_;

  // Guards statuses_ and claimed_; held only to copy, look up or replace,
  // never across the network or the disk.
  mutable std::mutex mutex_;
  std::map<std::string, DownloadStatus, std::less<>> statuses_;
  std::set<std::string, std::less<>> claimed_;
};

// One ModelArtifact per catalogue entry of the store, in catalogue order.
std::vector<ModelArtifact> model_catalogue(const ModelStore& store);
// The ModelArtifact of one entry.
ModelArtifact model_artifact(const ModelCatalogueEntry& entry);

// ---- finding the model files --------------------------------------------

// The language model to run: the Q4_K_XL file where anything exists at its
// path, else the Q8_0 file where anything exists, else the Q4_K_XL path.
std::filesystem::path primary_model_path();
// model_file_path of the projector and of the speech model; no test of
// existence.
std::filesystem::path projector_model_path();
std::filesystem::path speech_model_path();
// QUORVEL_WRITER_ADAPTER (when set and UTF-8), else the store folder's adapter
// file: the first that leads to a regular file; none when neither does.
std::optional<std::filesystem::path> writer_adapter_path(const ModelStore& store);
// QUORVEL_DECISION_ADAPTER, else model_file_path of the decision adapter file,
// by the same rule.
std::optional<std::filesystem::path> decision_adapter_path();

// ---- addresses -------------------------------------------------------------

// The download address of an entry, or empty text when there is none.
// QUORVEL_MODELS_FROM (set, UTF-8, not blank after trimming; used unchanged)
// is the base of every entry; it must be an http or https address, and any
// other value leaves the entry without an address. Without it: the entry's
// own url, else the catalogue's hub for hub entries and the brand's download
// site for the others. Trailing "/" are removed from a base; hub entries get
// "{base}/{repo}/resolve/{revision}/{file}", the others "{base}/models/{file}".
std::string artifact_url(const ModelCatalogueEntry& entry);
// What follows the first "//" up to the next "/" (or the end); the whole text
// when it holds no "//".
std::string download_host(std::string_view address);

// ---- progress and the set-up view --------------------------------------

// Stores the progress (total_bytes = the entry's expected_bytes) and publishes
// ModelDownloadProgress; the problem text is not part of the event.
void record_download_status(ModelStore& store, const ModelCatalogueEntry& entry, std::string_view status,
                            std::uint64_t downloaded_bytes, std::string problem);

// {"files": one row per entry in catalogue order, "folder": the store's
// folder}, a free value (keys sorted). Fails with kInvalidPathText when the
// folder is not valid UTF-8.
core::Result<core::json::Value> list_model_artifacts(const ModelStore& store);

}  // namespace quorvel::engine
