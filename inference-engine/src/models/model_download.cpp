// One catalogue file fetched into the models folder through its ".part" file.

#include "quorvel/engine/model_download.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <exception>
#include <optional>
#include <string>
#include <system_error>

#include "last_error.hpp"
#include "quorvel/core/http_client.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::engine {
namespace fs = std::filesystem;
namespace http = core::http;

namespace {

constexpr std::string_view kAlreadyDownloading = "That file is already being downloaded.";
constexpr std::string_view kCouldNotStart =
    "The download could not start. Check the internet connection, then try again.";
constexpr std::string_view kStoppedPartWay =
    "The download stopped part of the way. Press Download again and it carries on from there.";
constexpr std::string_view kTooLong = "The download was longer than the file Quorvel expects, so it was not kept.";
constexpr std::string_view kNotTheFile =
    "The download was not the file Quorvel expects, so it was not kept. Press Download to fetch it again.";
constexpr std::string_view kBackgroundTaskFailed = "background task failed";

std::string with_error(std::string_view lead, const std::error_code& ec) {
  return std::string(lead) + core::io_error_text(ec);
}

// The part file's size when it is a regular file of its own (a link is not
// followed: nothing outside the folder is ever appended to).
std::optional<std::uint64_t> part_size(const fs::path& part) {
  std::error_code ec;
  const auto st = fs::symlink_status(part, ec);
  if (ec || !fs::is_regular_file(st)) return std::nullopt;
  const auto size = fs::file_size(part, ec);
  if (ec) return std::nullopt;
  return size;
}

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// Makes a finished rename survive a power cut; failures change nothing.
void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

class PartFile {
 public:
  PartFile() = default;
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;
  ~PartFile() { close(); }

  // Appends to the part file an earlier attempt left.
  std::error_code open_append(const fs::path& path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    return fd_ < 0 ? detail::last_error() : std::error_code{};
  }
  // Starts the part file anew. Whatever had the name goes first, so a link
  // planted there is replaced rather than written through.
  std::error_code create_fresh(const fs::path& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return detail::last_error();
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    return fd_ < 0 ? detail::last_error() : std::error_code{};
  }

  bool is_open() const { return fd_ >= 0; }

  std::error_code write_all(std::string_view data) {
    while (!data.empty()) {
      const ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return detail::last_error();
      }
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }

  std::error_code sync() { return ::fsync(fd_) != 0 ? detail::last_error() : std::error_code{}; }

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// The first byte of a 206 answer: "bytes START-END/TOTAL" (TOTAL may be "*").
std::optional<std::uint64_t> content_range_start(std::optional<std::string_view> field) {
  if (!field) return std::nullopt;
  std::string_view value = *field;
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  constexpr std::string_view kUnit = "bytes ";
  if (value.size() < kUnit.size()) return std::nullopt;
  for (std::size_t i = 0; i < kUnit.size(); ++i) {
    char c = value[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kUnit[i]) return std::nullopt;
  }
  value.remove_prefix(kUnit.size());
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), start);
  if (ec != std::errc() || p == value.data() + value.size() || *p != '-') return std::nullopt;
  ++p;
  auto [q, ec2] = std::from_chars(p, value.data() + value.size(), end);
  if (ec2 != std::errc() || q == p || end < start) return std::nullopt;
  return start;
}

// One request for the rest of the file, written straight into the part file.
struct Exchange {
  Exchange(ModelStore& s, const ModelCatalogueEntry& e, const fs::path& p, std::uint64_t from)
      : store(s), entry(e), part(p), offset(from) {}

  ModelStore& store;
  const ModelCatalogueEntry& entry;
  const fs::path& part;
  std::uint64_t offset;

  PartFile file;
  std::uint64_t count = 0;
  std::uint64_t mark = 0;
  bool head_seen = false;
  std::optional<int> refused;
  // A 206 for bytes other than those asked for: nothing of it is usable.
  bool wrong_range = false;
  std::optional<std::string> failure;
  bool remove_part = false;

  bool on_head(const http::Response& head) {
    head_seen = true;
    if (head.status < 200 || head.status > 299) {
      refused = head.status;
      return false;
    }
    bool append = false;
    if (head.status == 206) {
      // Appending is right only when the server sends exactly the bytes the
      // part file lacks; a range from the start is a fresh copy.
      const auto start = content_range_start(head.headers.get("Content-Range"));
      if (start && *start == offset && offset > 0) {
        append = true;
      } else if (!start || *start != 0) {
        wrong_range = true;
        return false;
      }
    }
    if (auto ec = append ? file.open_append(part) : file.create_fresh(part)) {
      failure = with_error("Quorvel could not write to its models folder: ", ec);
      return false;
    }
    count = append ? offset : 0;
    mark = count;
    return true;
  }

  bool on_chunk(std::string_view chunk) {
    // Checked before the write, so a longer answer never lands on disk.
    if (chunk.size() > entry.expected_bytes - count) {
      failure = std::string(kTooLong);
      remove_part = true;
      return false;
    }
    if (auto ec = file.write_all(chunk)) {
      failure = with_error("Quorvel could not write to its models folder: ", ec);
      return false;
    }
    count += chunk.size();
    if (count - mark >= store.progress_step_bytes()) {
      record_download_status(store, entry, kStatusDownloading, count, {});
      mark = count;
    }
    return true;
  }
};

using Step = std::expected<void, std::string>;

Step fetch_rest(ModelStore& store, const ModelCatalogueEntry& entry, const fs::path& part, std::uint64_t offset) {
  const std::string url = artifact_url(entry);
  const DownloadClient& client = store.client();
  for (int attempt = 0;; ++attempt) {
    Exchange x(store, entry, part, offset);
    http::Request request;
    request.method = http::Method::Get;
    request.url = url;
    request.headers.add("User-Agent", client.user_agent);
    request.timeout = std::chrono::milliseconds(0);
    request.connect_timeout = client.connect_timeout;
    request.low_speed = client.stall_limit;
    request.follow_redirects = true;
    if (offset > 0) request.range_from = offset;
    request.on_head = [&x](const http::Response& head) { return x.on_head(head); };
    request.on_chunk = [&x](std::string_view chunk) { return x.on_chunk(chunk); };

    const auto result = http::send(request);

    if (x.file.is_open()) {
      if (result && !x.failure) {
        if (auto ec = x.file.sync()) x.failure = core::io_error_text(ec);
      }
      x.file.close();
    }
    if (x.failure) {
      if (x.remove_part) remove_quietly(part);
      return std::unexpected(std::move(*x.failure));
    }
    if (x.refused) {
      return std::unexpected("The download was refused (" + std::to_string(*x.refused) + ") by " + download_host(url) +
                             ".");
    }
    if (x.wrong_range) {
      // The part file is kept as it was; one fresh copy from the start is
      // fetched in its place.
      if (attempt == 0 && offset > 0) {
        offset = 0;
        continue;
      }
      return std::unexpected(std::string(kNotTheFile));
    }
    if (!result) return std::unexpected(std::string(x.head_seen ? kStoppedPartWay : kCouldNotStart));
    if (x.count < entry.expected_bytes) return std::unexpected(std::string(kStoppedPartWay));
    return {};
  }
}

Step run_download(ModelStore& store, const ModelCatalogueEntry& entry, const fs::path& target, const fs::path& part) {
  std::error_code ec;
  fs::create_directories(store.folder(), ec);
  if (ec) return std::unexpected(with_error("Quorvel could not make its models folder: ", ec));

  std::uint64_t offset = 0;
  if (auto size = part_size(part)) {
    if (*size > entry.expected_bytes) {
      remove_quietly(part);
    } else {
      offset = *size;
    }
  }
  record_download_status(store, entry, kStatusDownloading, offset, {});

  if (offset < entry.expected_bytes) {
    if (auto fetched = fetch_rest(store, entry, part, offset); !fetched) return fetched;
  }

  record_download_status(store, entry, kStatusChecking, entry.expected_bytes, {});
  std::expected<std::string, std::error_code> digest;
  try {
    digest = sha256_file(part);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  if (!digest) return std::unexpected(with_error("Quorvel could not read the download to check it: ", digest.error()));
  if (*digest != entry.sha256) {
    remove_quietly(part);
    return std::unexpected(std::string(kNotTheFile));
  }

  // Same folder, so the finished file appears whole or not at all.
  try {
    fs::rename(part, target, ec);
  } catch (const std::exception&) {
    return std::unexpected(std::string(kBackgroundTaskFailed));
  }
  if (ec) return std::unexpected(with_error("Quorvel could not put the model in place: ", ec));
  sync_folder(store.folder());

  record_download_status(store, entry, kStatusCompleted, entry.expected_bytes, {});
  return {};
}

}  // namespace

fs::path partial_download_path(const fs::path& target) {
  fs::path part = target;
  part += ".part";
  return part;
}

core::Result<ModelArtifact> download_artifact(ModelStore& store, std::string_view key) {
  if (!store.catalogue_problem().empty())
    return std::unexpected(core::CoreError::validation(store.catalogue_problem()));
  const ModelCatalogueEntry* entry = store.find_entry(key);
  if (entry == nullptr)
    return std::unexpected(core::CoreError::not_found("The model catalogue has no file " + core::unicode::clip_input(key) + "."));
  // Refused before any byte moves: a file that cannot be checked is never
  // fetched (it would be gigabytes thrown away, or kept unverified), and a
  // file without an address has nowhere to come from.
  const std::string catalogue =
      store.catalogue_file()
          ? "the model catalogue (" + core::unicode::lossy_utf8(store.catalogue_file()->native()) + ")"
          : "the model catalogue";
  if (!has_real_digest(*entry))
    return std::unexpected(core::CoreError::validation("Quorvel has no checked digest for " + entry->filename +
                                                       ", so it does not download it: " + catalogue +
                                                       " must give its SHA-256."));
  if (artifact_url(*entry).empty())
    return std::unexpected(core::CoreError::validation("Quorvel has no download address for " + entry->filename + ": " +
                                                       catalogue +
                                                       " must give one, or QUORVEL_MODELS_FROM a place to fetch it "
                                                       "from."));
  auto claim = store.claim_download(key);
  if (!claim) return std::unexpected(core::CoreError::validation(std::string(kAlreadyDownloading)));

  // Always the store's own folder: legacy folders are read, never written.
  const fs::path target = store.folder() / entry->filename;
  const fs::path part = partial_download_path(target);
  Step outcome;
  try {
    outcome = run_download(store, *entry, target, part);
  } catch (const std::exception&) {
    outcome = std::unexpected(std::string(kBackgroundTaskFailed));
  }
  if (!outcome) {
    record_download_status(store, *entry, kStatusFailed, part_size(part).value_or(0), outcome.error());
    return std::unexpected(core::CoreError::inference(std::move(outcome.error())));
  }
  return model_artifact(*entry);
}

}  // namespace quorvel::engine
