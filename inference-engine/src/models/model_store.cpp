// The model store, its download statuses, and the two views of the catalogue.

#include <system_error>
#include <utility>

#include "quorvel/core/folders.hpp"
#include "quorvel/engine/models.hpp"

namespace quorvel::engine {
namespace fs = std::filesystem;
namespace json = core::json;

// ---- the store -----------------------------------------------------------

ModelStore::ModelStore(fs::path folder, core::EventBus events, ModelStoreOptions options)
    : folder_(std::move(folder)),
      client_(std::move(options.client)),
      events_(std::move(events)),
      progress_step_(options.progress_step_bytes == 0 ? 1 : options.progress_step_bytes) {
  // A catalogue given in the options replaces loading altogether, so catalogue_file_ and
  // catalogue_problem_ are then left as they were initialised.
  if (options.catalogue) {
    catalogue_ = std::move(*options.catalogue);
  } else {
    ModelCatalogue loaded = load_model_catalogue();
    catalogue_ = std::move(loaded.entries);
    catalogue_file_ = std::move(loaded.file);
    catalogue_problem_ = std::move(loaded.problem);
  }
}

core::Result<std::shared_ptr<ModelStore>> ModelStore::build(core::EventBus events, ModelStoreOptions options) {
  fs::path folder = core::models_dir();
  std::error_code ec;
  // A folder that already exists is no error. The store is constructed only after this succeeds,
  // so a caller that gets one knows its folder was there at that moment.
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(core::storage_error_from_io(ec));
  return std::shared_ptr<ModelStore>(new ModelStore(std::move(folder), std::move(events), std::move(options)));
}

// Scans in catalogue order, so the first of two entries with the same key wins. The pointer leads
// into catalogue_ and must not be used after the store is gone; null means no such key.
const ModelCatalogueEntry* ModelStore::find_entry(std::string_view key) const {
  for (const auto& entry : catalogue_)
    if (entry.key == key) return &entry;
  return nullptr;
}

// Hands out a copy made under the lock, so the caller can walk it while downloads go on recording.
// It is a snapshot and does not follow later changes.
std::map<std::string, DownloadStatus, std::less<>> ModelStore::statuses() const {
  std::lock_guard lock(mutex_);
  return statuses_;
}

std::optional<DownloadStatus> ModelStore::status_of(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = statuses_.find(key);
  if (it == statuses_.end()) return std::nullopt;
  return it->second;
}

// Lets one download per key run at a time. Both checks sit under one lock: the status catches a
// download that has reported itself, and claimed_ covers the gap before its first report. If two
// callers ask for the same key before any status exists, the first inserts it and gets the claim,
// and the second finds it taken and gets nothing. Any other status, such as one left by a failure,
// does not block a new try once the old claim is destroyed. The key is not checked against the
// catalogue.
std::optional<ModelStore::DownloadClaim> ModelStore::claim_download(std::string_view key) {
  std::lock_guard lock(mutex_);
  if (auto it = statuses_.find(key);
      it != statuses_.end() && (it->second.status == kStatusDownloading || it->second.status == kStatusChecking))
    return std::nullopt;
  if (!claimed_.emplace(key).second) return std::nullopt;
  return DownloadClaim(this, std::string(key));
}

// Emptying the source's store_ keeps the key from being released twice. It also matters in
// claim_download, where the temporary claim is destroyed while mutex_ is still held: with a null
// store_ its destructor returns before it tries to lock.
ModelStore::DownloadClaim::DownloadClaim(DownloadClaim&& other) noexcept
    : store_(std::exchange(other.store_, nullptr)), key_(std::move(other.key_)) {}

// Releases the key, so a claim must live as long as its download. It holds a plain pointer to the
// store and must not outlive it, nor be destroyed by a thread that already holds mutex_.
ModelStore::DownloadClaim::~DownloadClaim() {
  if (store_ == nullptr) return;
  std::lock_guard lock(store_->mutex_);
  if (auto it = store_->claimed_.find(key_); it != store_->claimed_.end()) store_->claimed_.erase(it);
}

void ModelStore::record(const ModelCatalogueEntry& entry, DownloadStatus status) {
  // Built before the status is moved into the map below, because it copies fields from it. The
  // total comes from the catalogue entry, and the problem text is not part of the event.
  core::events::ModelDownloadProgress event{
      .artifact_key = entry.key,
      .repo_id = entry.repo_id,
      .filename = entry.filename,
      .downloaded_bytes = status.downloaded_bytes,
      .total_bytes = entry.expected_bytes,
      .status = status.status,
  };
  {
    std::lock_guard lock(mutex_);
    // Replaces the earlier status whole, so a problem text from a previous try does not linger.
    statuses_.insert_or_assign(entry.key, std::move(status));
  }
  // Published after the map is updated and the lock released: a listener that reads the status
  // back finds this one or a later one, and does not wait on a lock held here.
  core::publish_event(events_, core::SystemEvent(std::move(event)));
}

void record_download_status(ModelStore& store, const ModelCatalogueEntry& entry, std::string_view status,
                            std::uint64_t downloaded_bytes, std::string problem) {
  store.record(entry, DownloadStatus{
                          .status = std::string(status),
                          .downloaded_bytes = downloaded_bytes,
                          .total_bytes = entry.expected_bytes,
                          .problem = std::move(problem),
                      });
}

// ---- artifacts -------------------------------------------------------------

ModelArtifact model_artifact(const ModelCatalogueEntry& entry) {
  // Starts as absent with size 0, and the disk check below changes that only when it fully
  // succeeds. The primary_llm entry goes through primary_model_path, which may pick the other
  // primary file, so local_path can end in a different name than filename.
  ModelArtifact artifact{
      .key = entry.key,
      .role = entry.role,
      .repo_id = entry.repo_id,
      .filename = entry.filename,
      .fallback_filename = std::nullopt,
      .download_url = artifact_url(entry),
      .local_path = entry.key == "primary_llm" ? primary_model_path() : core::model_file_path(entry.filename),
      .exists_on_disk = false,
      .size_bytes = 0,
      .expected_bytes = entry.expected_bytes,
      .sha256 = entry.sha256,
      .needed = entry.needed,
  };
  // Follows a symbolic link: a linked model file is as present as the server
  // that opens it finds it.
  std::error_code ec;
  const fs::file_status st = fs::status(artifact.local_path, ec);
  if (!ec && fs::is_regular_file(st)) {
    // The file can vanish between the two calls; it then stays reported as absent. Presence means
    // a regular file with a readable size: neither expected_bytes nor sha256 is compared here.
    const auto size = fs::file_size(artifact.local_path, ec);
    if (!ec) {
      artifact.exists_on_disk = true;
      artifact.size_bytes = size;
    }
  }
  return artifact;
}

// Gives one artifact per entry, in catalogue order, and asks the disk about each one.
// list_model_artifacts pairs the two lists by index, so skipping or sorting entries here would mix
// up its rows.
std::vector<ModelArtifact> model_catalogue(const ModelStore& store) {
  std::vector<ModelArtifact> out;
  out.reserve(store.catalogue().size());
  for (const auto& entry : store.catalogue()) out.push_back(model_artifact(entry));
  return out;
}

// ---- record forms ------------------------------------------------------------

void write_model_artifact(json::Writer& w, const ModelArtifact& a) {
  // A path that is not UTF-8 fails the whole record, before anything is written.
  if (!json::is_valid_utf8(a.local_path.native())) {
    w.fail(std::string(kInvalidPathText));
    return;
  }
  w.begin_object();
  w.key("key");
  w.string(a.key);
  w.key("role");
  w.string(a.role);
  w.key("repo_id");
  w.string(a.repo_id);
  w.key("filename");
  w.string(a.filename);
  w.key("fallback_filename");
  w.optional_string(a.fallback_filename);
  w.key("download_url");
  w.string(a.download_url);
  w.key("local_path");
  w.string(a.local_path.native());
  w.key("exists_on_disk");
  w.boolean(a.exists_on_disk);
  w.key("size_bytes");
  w.number(a.size_bytes);
  w.key("expected_bytes");
  w.number(a.expected_bytes);
  w.key("sha256");
  w.string(a.sha256);
  w.key("needed");
  w.boolean(a.needed);
  w.end_object();
}

void write_download_status(json::Writer& w, const DownloadStatus& s) {
  w.begin_object();
  w.key("status");
  w.string(s.status);
  w.key("downloaded_bytes");
  w.number(s.downloaded_bytes);
  w.key("total_bytes");
  w.number(s.total_bytes);
  w.key("problem");
  w.string(s.problem);
  w.end_object();
}

namespace {
template <class T, class Write>
core::Result<std::string> to_json_text(const T& value, Write write) {
  std::string out;
  json::Writer w(out);
  write(w, value);
  // Writers report failure through the writer's state, so it is checked once at the end. Text
  // written before a failure is dropped, and the caller gets the writer's message as a validation
  // error.
  if (w.failed()) return std::unexpected(core::CoreError::validation(w.error()));
  return out;
}
}  // namespace

core::Result<std::string> model_artifact_to_json(const ModelArtifact& artifact) {
  return to_json_text(artifact, write_model_artifact);
}

core::Result<std::string> download_status_to_json(const DownloadStatus& status) {
  return to_json_text(status, write_download_status);
}

// ---- the set-up view ----------------------------------------------------------

core::Result<json::Value> list_model_artifacts(const ModelStore& store) {
  // The folder is checked up front, so a path that is not UTF-8 fails the whole view before any
  // file is looked at.
  const std::string& folder = store.folder().native();
  if (!json::is_valid_utf8(folder)) return std::unexpected(core::CoreError::validation(std::string(kInvalidPathText)));

  // Copied first, so the lock is free before the disk is asked anything.
  const auto statuses = store.statuses();
  const auto artifacts = model_catalogue(store);
  const auto entries = store.catalogue();

  json::Value files = json::Value::array();
  for (std::size_t i = 0; i < artifacts.size(); ++i) {
    const ModelArtifact& a = artifacts[i];
    const ModelCatalogueEntry& entry = entries[i];
    json::Value row = json::Value::object();
    row["bytes"] = entry.expected_bytes;
    row["file"] = entry.filename;
    // Where the file comes from, for people: the hub and the repository,
    // else the host of its address.
    std::string from;
    // With a repository org/name and a hub whose host is H, the text is H/org/name. An empty hub
    // falls back to the host of the download address, and if no host is found the repository
    // stands alone.
    if (entry.repo_id.empty()) {
      from = download_host(a.download_url);
    } else {
      const std::string host = download_host(entry.hub.empty() ? a.download_url : entry.hub);
      from = host.empty() ? entry.repo_id : host + "/" + entry.repo_id;
    }
    row["from"] = std::move(from);
    row["here"] = a.exists_on_disk;
    row["key"] = entry.key;
    row["needed"] = entry.needed;
    // A model with no recorded status still gets the progress field, as null, so each row has the
    // same set of fields.
    if (auto it = statuses.find(entry.key); it != statuses.end()) {
      json::Value progress = json::Value::object();
      progress["downloaded_bytes"] = it->second.downloaded_bytes;
      progress["problem"] = it->second.problem;
      progress["status"] = it->second.status;
      progress["total_bytes"] = it->second.total_bytes;
      row["progress"] = std::move(progress);
    } else {
      row["progress"] = nullptr;
    }
    // Fetched alongside only when a download of it can be made and checked.
    row["wanted"] = entry.wanted && !a.download_url.empty() && has_real_digest(entry);
    files.push_back(std::move(row));
  }
  json::Value view = json::Value::object();
  view["files"] = std::move(files);
  view["folder"] = folder;
  return view;
}

}  // namespace quorvel::engine
