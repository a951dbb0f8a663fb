#include "store/manifest_index.hpp"

#include <dirent.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "quorvel/core/unicode.hpp"
#include "quorvel/factory/app_files.hpp"
#include "quorvel/factory/data_revisions.hpp"
#include "store/stale_temps.hpp"
#include "store/store_io.hpp"

namespace quorvel::factory::store {
namespace {

namespace fs = std::filesystem;
using Meta = core::MiniAppMetadata;

// How the index knows that nothing changed: the kernel reports every change
// to a watched folder as an inotify event, queued before the call that made
// the change returns. A lookup first reads the queue, so whatever a change
// touched is read again. Where the kernel cannot watch (no inotify, too many
// watches, a file system whose changes may come from elsewhere, links), the
// index checks each manifest's file on every lookup instead: a manifest is
// parsed again only when its file is another one (every write replaces it)
// or has changed its size or time.
//
// A data stamp (asked for on every request for an app's data) reads the
// queue only when the store has written since it was last read, or when a
// millisecond has passed: a change the store made is seen at once, one that
// another program made within that time, and an empty queue is not read on
// every request. Between those looks a thread answers the stamp it was last
// given for the same app, without the lock, while no call has taken the lock
// since (the connections' threads would otherwise pass the lock's memory
// between their cores on every request).

constexpr std::uint32_t kFolderEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::uint32_t kAppEvents = kFolderEvents | IN_MODIFY | IN_CLOSE_WRITE | IN_DONT_FOLLOW;
// An app's data file, watched by its inode, so that a write through another
// link to it, or a link made to it, is seen too.
constexpr std::uint32_t kDataFileEvents =
    IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW;

// File systems whose every change passes through this kernel.
bool local_file_system(const char* path) {
  struct ::statfs fs_info {};
  if (::statfs(path, &fs_info) != 0) return false;
  switch (static_cast<unsigned long>(fs_info.f_type)) {
    case 0xEF53UL:      // ext2, ext3, ext4
    case 0x58465342UL:  // xfs
    case 0x9123683EUL:  // btrfs
    case 0x01021994UL:  // tmpfs
    case 0x794C7630UL:  // overlayfs
    case 0xF2F52010UL:  // f2fs
      return true;
    default:
      return false;
  }
}

// Maps by a name that are looked up by any text, without making a string
// of it (a data stamp is asked for on every request for a tool's data).
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};
template <class Value>
using ByName = std::unordered_map<std::string, Value, TextHash, std::equal_to<>>;

struct Entry {
  std::string name;
  bool watched = false;  // changes to the folder and its manifest arrive as events
  bool fresh = false;    // `meta` is what reading afresh gives
  bool pending = false;  // listed in Listing::pending
  bool data_watched = false;  // a watch is on the inode data.json names now
  // The folder's name is a symbolic link: no tool the store opens (its files
  // are elsewhere), yet listed among those that cannot be opened.
  bool link = false;
  std::shared_ptr<const Meta> meta;  // none: no folder, or no valid manifest
  // Why the folder is no tool that can be opened (a manifest missing,
  // unreadable or naming another folder's tool); none when `meta` is there.
  std::shared_ptr<const std::string> problem;
};

struct Listing {
  dev_t dev = 0;
  ino_t ino = 0;
  bool watched = false;
  bool fresh = false;  // `entries` are the folder's entries, in listing order
  std::vector<Entry> entries;
  ByName<std::size_t> positions;
  // Where the entries of each app id are, in listing order: a lookup by id
  // reads only those (and the entries still to be read again), so that it
  // costs the same however many apps the folder holds.
  ByName<std::vector<std::size_t>> by_id;
  // The entries that are not fresh, each once (`Entry::pending`).
  std::vector<std::size_t> pending;
};

// What one app folder's manifest gives: the tool's record, or why there is
// none.
struct Parsed {
  std::shared_ptr<const Meta> meta;
  std::shared_ptr<const std::string> problem;
};

// Who a watch reports for: a lifespan folder (empty name), one of its app
// folders, or the data file of one.
struct Owner {
  std::string folder;
  std::string name;
  bool data_file = false;
};

// Set in a child made by fork(): the child shares the parent's inotify queue,
// and events it read would be lost to the parent.
std::atomic<bool> forked{false};

// Set once a write of the store has returned, cleared as the queue is read:
// the events of every write made before it was set are in the queue then.
std::atomic<bool> store_wrote{true};
// How long a data stamp may stand without the queue being read.
std::atomic<std::int64_t> outside_look_nanoseconds{1'000'000};

std::int64_t steady_nanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class ManifestIndex {
 public:
  ManifestIndex() {
    ::pthread_atfork(nullptr, nullptr, [] { forked.store(true, std::memory_order_relaxed); });
  }

  core::Result<void> each(const fs::path& folder, const std::function<void(const Meta&)>& take) {
    const Held held(*this);
    auto current = current_listing(folder);
    if (!current) return std::unexpected(std::move(current.error()));
    if (*current == nullptr) return {};
    Listing& listing = **current;
    for (const Entry& entry : listing.entries) {
      if (entry.meta) take(*entry.meta);
    }
    return {};
  }

  core::Result<void> each_damaged(const fs::path& folder,
                                  const std::function<void(std::string_view name, const std::string& problem)>& take) {
    const Held held(*this);
    auto current = current_listing(folder);
    if (!current) return std::unexpected(std::move(current.error()));
    if (*current == nullptr) return {};
    for (const Entry& entry : (**current).entries) {
      if (entry.problem) take(entry.name, *entry.problem);
    }
    return {};
  }

  core::Result<void> each_with_id(const fs::path& folder, std::string_view app_id,
                                  const std::function<void(const Meta&)>& take, std::string* damaged) {
    const Held held(*this);
    auto current = current_listing(folder);
    if (!current) return std::unexpected(std::move(current.error()));
    if (*current == nullptr) return {};
    Listing& listing = **current;
    if (damaged != nullptr) {
      if (const auto named = listing.positions.find(app_id); named != listing.positions.end()) {
        const Entry& entry = listing.entries[named->second];
        if (entry.problem) *damaged = *entry.problem;
      }
    }
    const auto found = listing.by_id.find(app_id);
    if (found == listing.by_id.end()) return {};
    for (const std::size_t at : found->second) take(*listing.entries[at].meta);
    return {};
  }

  // With no app id, the stamp of the folders' listings alone.
  std::optional<std::uint64_t> stamp(std::span<const fs::path* const> folders, std::optional<std::string_view> app_id) {
    LastStamp& last = last_stamp();
    const std::int64_t now = steady_nanoseconds();
    // What the locked path below would answer: it would read no queue (no
    // write of the store, no fork and no look due), and nothing it reads has
    // changed since this thread's last answer, as the count of changes has
    // not moved since. The write's flag is read before the count: a look
    // that clears it has moved the count on first.
    if (!store_wrote.load() && !forked.load(std::memory_order_relaxed) &&
        now - last_look_.load(std::memory_order_relaxed) < outside_look_nanoseconds.load() &&
        last.moves == moves_.load() && last.same(folders, app_id))
      return last.stamp;
    // A stamp that changes nothing moves no count, so that the threads' own
    // stamps stand while nothing changes.
    const std::lock_guard lock(mutex_);
    if (forked.exchange(false, std::memory_order_relaxed)) start_over();
    if (store_wrote.load() ||
        steady_nanoseconds() - last_look_.load(std::memory_order_relaxed) >= outside_look_nanoseconds.load())
      drain();
    const std::optional<std::uint64_t> stamp = locked_stamp(folders, app_id);
    if (stamp) {
      last.keep(folders, app_id);
      last.moves = moves_.load();
      last.stamp = *stamp;
    } else {
      last.moves = 0;
    }
    return stamp;
  }

 private:
  // The lock, for a call that may change what the index knows: the count of
  // changes is moved on before anything under it changes.
  struct Held {
    explicit Held(ManifestIndex& index) : lock(index.mutex_) { index.moving(); }
    std::lock_guard<std::mutex> lock;
  };
  // Under the lock, before anything a stamp reads changes.
  void moving() { moves_.fetch_add(1); }

  // A thread's last stamp: what it was asked for, and the count of changes
  // when it was given (none: 0).
  struct LastStamp {
    std::uint64_t moves = 0;
    std::uint64_t stamp = 0;
    std::vector<std::string> folders;
    std::optional<std::string> app_id;

    bool same(std::span<const fs::path* const> asked, std::optional<std::string_view> id) const {
      if (asked.size() != folders.size() || id.has_value() != app_id.has_value()) return false;
      if (id && *id != *app_id) return false;
      for (std::size_t i = 0; i < asked.size(); ++i)
        if (asked[i]->native() != folders[i]) return false;
      return true;
    }
    void keep(std::span<const fs::path* const> asked, std::optional<std::string_view> id) {
      folders.resize(asked.size());
      for (std::size_t i = 0; i < asked.size(); ++i) folders[i] = asked[i]->native();
      if (id) {
        if (!app_id) app_id.emplace();
        app_id->assign(*id);
      } else {
        app_id.reset();
      }
    }
  };
  static LastStamp& last_stamp() {
    thread_local LastStamp last;
    return last;
  }

  std::optional<std::uint64_t> locked_stamp(std::span<const fs::path* const> folders,
                                            std::optional<std::string_view> app_id) {
    for (const fs::path* folder : folders) {
      const std::string& key = folder->native();
      const auto listed = listings_.find(key);
      // A folder not listed yet, or changed since it was, is for a lookup to
      // read again; one whose changes no watch reports has no stamp.
      if (listed == listings_.end() || !listed->second.watched || !listed->second.fresh) return std::nullopt;
      Listing& listing = listed->second;
      refresh_pending(key, listing);
      if (!listing.pending.empty()) return std::nullopt;
      if (!app_id) continue;
      const auto found = listing.by_id.find(*app_id);
      if (found == listing.by_id.end()) continue;
      for (const std::size_t at : found->second) {
        if (!watch_data_file(key, listing.entries[at])) return std::nullopt;
      }
    }
    return changes_;
  }

  // The folder's listing with every entry read as it is now; null when the
  // folder is not there (it holds no apps).
  core::Result<Listing*> current_listing(const fs::path& folder) {
    if (forked.exchange(false, std::memory_order_relaxed)) start_over();
    drain();
    const std::string& key = folder.native();
    struct ::stat st {};
    // A folder that is not there (or cannot be looked at) holds no apps.
    if (::stat(key.c_str(), &st) != 0) return nullptr;
    Listing& listing = listings_[key];
    if (listing.dev != st.st_dev || listing.ino != st.st_ino) {
      // The path names another folder now: nothing known of the old one, and
      // none of its watches, says anything about this one.
      listing.watched = false;
      listing.entries.clear();
      listing.positions.clear();
      listing.by_id.clear();
      listing.pending.clear();
      listing.fresh = false;
    }
    if (!listing.fresh) {
      if (auto listed = relist(key, listing, st); !listed) return std::unexpected(std::move(listed.error()));
    }
    refresh_pending(key, listing);
    return &listing;
  }

  // Only what changed is read again; entries that cannot be watched stay
  // pending and are checked on every lookup.
  void refresh_pending(const std::string& key, Listing& listing) {
    if (listing.pending.empty()) return;
    moving();
    std::vector<std::size_t> still;
    for (const std::size_t at : listing.pending) {
      Entry& entry = listing.entries[at];
      refresh(key, listing, at);
      if (entry.fresh) {
        entry.pending = false;
      } else {
        still.push_back(at);
      }
    }
    listing.pending = std::move(still);
  }

  // Puts a watch on the file the entry's data.json is now, unless one is
  // there; false when it cannot be watched: a link (whose target changes
  // where no watch sees it), no file, no watch.
  bool watch_data_file(const std::string& key, Entry& entry) {
    if (entry.data_watched) return true;
    if (!entry.watched) return false;
    moving();
    std::string path = key;
    if (path.empty() || path.back() != '/') path += '/';
    path += entry.name;
    path += '/';
    path += kDataFile;
    struct ::stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // The file is replaced between the look and the watch at worst: the
    // replacement is an event of the app folder, which moves the stamp on.
    if (add_watch(path, kDataFileEvents, Owner{key, entry.name, true}) < 0) return false;
    entry.data_watched = true;
    return true;
  }

  static void mark_stale(Listing& listing, std::size_t at) {
    Entry& entry = listing.entries[at];
    entry.fresh = false;
    if (entry.pending) return;
    entry.pending = true;
    listing.pending.push_back(at);
  }

  // Files the entry at `at` under its app id (none: under none), keeping
  // each id's positions in listing order.
  static void file_by_id(Listing& listing, std::size_t at, const std::shared_ptr<const Meta>& before) {
    const std::shared_ptr<const Meta>& now = listing.entries[at].meta;
    const std::string* old_id = before ? &before->app_id : nullptr;
    const std::string* new_id = now ? &now->app_id : nullptr;
    if (old_id != nullptr && new_id != nullptr && *old_id == *new_id) return;
    if (old_id != nullptr) {
      const auto found = listing.by_id.find(*old_id);
      if (found != listing.by_id.end()) {
        std::erase(found->second, at);
        if (found->second.empty()) listing.by_id.erase(found);
      }
    }
    if (new_id != nullptr) {
      std::vector<std::size_t>& places = listing.by_id[*new_id];
      places.insert(std::lower_bound(places.begin(), places.end(), at), at);
    }
  }

  // In a forked child: its own queue and watches, and nothing of the
  // parent's knowledge but the parsed files (checked by their stamps).
  void start_over() {
    moving();
    // What changed between the parent's last look and the child's first
    // watches is reported to no one: no stamp from before may stand.
    ++changes_;
    if (inotify_fd_ >= 0) ::close(inotify_fd_);
    inotify_fd_ = kNotOpened;
    listings_.clear();
    owners_.clear();
  }

  int inotify_fd() {
    if (inotify_fd_ == kNotOpened) {
      inotify_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      if (inotify_fd_ < 0) inotify_fd_ = kUnavailable;
    }
    return inotify_fd_;
  }

  int add_watch(const std::string& path, std::uint32_t mask, Owner owner) {
    const int fd = inotify_fd();
    if (fd < 0) return -1;
    const int wd = ::inotify_add_watch(fd, path.c_str(), mask);
    if (wd < 0) return -1;
    auto& owners = owners_[wd];
    for (const Owner& o : owners) {
      if (o.folder == owner.folder && o.name == owner.name && o.data_file == owner.data_file) return wd;
    }
    owners.push_back(std::move(owner));
    return wd;
  }

  // Reads the folder's entries again, keeping the entries of app folders that
  // no event has touched since they were read.
  core::Result<void> relist(const std::string& key, Listing& listing, const struct ::stat& st) {
    listing.fresh = false;
    if (!listing.watched && local_file_system(key.c_str())) {
      // Watch first, then check that the watch is on the folder the path
      // names, then list: a change after this point is an event.
      struct ::stat again {};
      listing.watched = add_watch(key, kFolderEvents, Owner{key, {}}) >= 0 && ::stat(key.c_str(), &again) == 0 &&
                        again.st_dev == st.st_dev && again.st_ino == st.st_ino;
    }
    listing.dev = st.st_dev;
    listing.ino = st.st_ino;

    DIR* dir = ::opendir(key.c_str());
    if (!dir) return std::unexpected(core::storage_error_from_io(std::error_code(errno, std::generic_category())));
    const int dir_fd = ::dirfd(dir);
    std::vector<Entry> entries;
    ByName<std::size_t> positions;
    int error = 0;
    for (;;) {
      errno = 0;
      const struct ::dirent* found = ::readdir(dir);
      if (!found) {
        error = errno;
        break;
      }
      const std::string_view name(found->d_name);
      // Hidden names are the store's own work in progress (a tool being
      // made or removed), never a tool.
      if (name.starts_with('.')) continue;
      // A folder is an entry; so is a link, which is no tool of the store's
      // (its files are elsewhere) but is said to be one that cannot be
      // opened rather than left out unsaid. Files are none.
      bool link = found->d_type == DT_LNK;
      if (found->d_type != DT_DIR && !link) {
        if (found->d_type != DT_UNKNOWN) continue;
        struct ::stat target {};
        if (::fstatat(dir_fd, found->d_name, &target, AT_SYMLINK_NOFOLLOW) != 0) continue;
        link = S_ISLNK(target.st_mode);
        if (!S_ISDIR(target.st_mode) && !link) continue;
      }
      Entry entry;
      entry.name = std::string(name);
      if (const auto old = listing.positions.find(entry.name); old != listing.positions.end()) {
        Entry& kept = listing.entries[old->second];
        if (kept.fresh && kept.watched && !link) entry = std::move(kept);
      }
      entry.link = link;
      positions.emplace(entry.name, entries.size());
      entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    if (error != 0) return std::unexpected(core::storage_error_from_io(std::error_code(error, std::generic_category())));
    listing.entries = std::move(entries);
    listing.positions = std::move(positions);
    listing.by_id.clear();
    listing.pending.clear();
    for (std::size_t at = 0; at < listing.entries.size(); ++at) {
      Entry& entry = listing.entries[at];
      entry.pending = false;
      if (entry.meta) listing.by_id[entry.meta->app_id].push_back(at);
      if (!entry.fresh) mark_stale(listing, at);
    }
    listing.fresh = listing.watched;
    return {};
  }

  void refresh(const std::string& key, Listing& listing, std::size_t at) {
    Entry& entry = listing.entries[at];
    std::string path = key;
    if (path.empty() || path.back() != '/') path += '/';
    path += entry.name;
    if (entry.link) {
      // Never followed. It changes only by being replaced, which is an event
      // of the lifespan folder.
      const std::shared_ptr<const Meta> before = std::move(entry.meta);
      entry.problem = linked_folder_problem(path);
      entry.fresh = listing.watched;
      file_by_id(listing, at, before);
      return;
    }
    if (!entry.watched && listing.watched) {
      // Fails where the kernel cannot watch it (or for a folder replaced by
      // a link since it was listed), which is then checked on every lookup.
      entry.watched = add_watch(path, kAppEvents, Owner{key, entry.name}) >= 0;
    }
    // The first time this run meets an app folder (listed or opened), what
    // saves killed in earlier runs left there goes.
    if (swept_.insert(path).second) clear_stale_temp_files(path);
    const std::string folder_path = path;
    path += '/';
    path += kManifestFile;
    const std::shared_ptr<const Meta> before = std::move(entry.meta);
    Parsed read = parsed(path, folder_path, entry.name);
    entry.meta = std::move(read.meta);
    entry.problem = std::move(read.problem);
    entry.fresh = entry.watched;
    file_by_id(listing, at, before);
  }

  // The manifest at `path` in the app folder `folder` named `name`, parsed
  // again only when its file changed. The tool's files are those of the
  // folder it lies in, whatever path the record holds: a folder moved or
  // copied elsewhere (a new disk, a backup put back) is read and written
  // where it is. A record that names another tool than its folder does is
  // not followed (a folder copied beside its original keeps the original's
  // id); neither is a link, nor a record that cannot be read.
  Parsed parsed(const std::string& path, const std::string& folder, const std::string& name) {
    struct ::stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return damaged("Its folder holds no record of the tool (manifest.json).");
      return damaged("Its record (manifest.json) cannot be looked at: " +
                     core::io_error_text(std::error_code(errno, std::generic_category())));
    }
    if (S_ISLNK(st.st_mode)) {
      return damaged("Its record (manifest.json) is a link to another place, which Quorvel does not follow.");
    }
    if (!S_ISREG(st.st_mode)) return damaged("Its record (manifest.json) is not a file.");
    const FileIdentity stamp = file_identity_of(st);
    if (const auto hit = parsed_.find(path); hit != parsed_.end() && hit->second.stamp == stamp) {
      return hit->second.read;
    }
    Parsed read;
    if (st.st_size == 0) {
      read = damaged("Its record (manifest.json) is empty.");
    } else if (auto text = read_utf8_file(path); !text) {
      read = damaged("Its record (manifest.json) cannot be read: " + text.error().text());
    } else if (auto record = core::mini_app_metadata_from_slice(*text); !record) {
      read = damaged("Its record (manifest.json) cannot be read: " + record.error().message());
    } else if (record->app_id != name) {
      read = damaged("Its record (manifest.json) names the tool \u201c" + core::unicode::clip_input(record->app_id) +
                     "\u201d, not the one of its folder, so Quorvel does not take it for that tool (a folder copied "
                     "beside its tool keeps the first one's record).");
    } else {
      record->storage_dir = folder;
      read.meta = std::make_shared<const Meta>(std::move(*record));
    }
    parsed_[path] = Cached{stamp, read};
    return read;
  }

  static std::shared_ptr<const std::string> linked_folder_problem(const std::string& path) {
    std::string target(4096, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    target.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    const std::string where = target.empty() ? std::string("another place")
                                             : "\u201c" + core::unicode::clip_input(core::unicode::lossy_utf8(target)) +
                                                   "\u201d";
    return std::make_shared<const std::string>(
        "Its folder is a link to " + where +
        ", and Quorvel keeps a tool only in a folder of its own here: it does not follow links to other places, so "
        "the tool there is not opened. Move the folder itself here to open it.");
  }

  static Parsed damaged(std::string problem) {
    Parsed out;
    out.problem = std::make_shared<const std::string>(std::move(problem));
    return out;
  }

  // Marks whatever the queued events touched as to be read again.
  void drain() {
    moving();
    // Cleared before the read: a write that returns after this point sets
    // it again, for the next look.
    store_wrote.store(false);
    last_look_.store(steady_nanoseconds(), std::memory_order_relaxed);
    if (inotify_fd_ < 0) return;
    alignas(struct ::inotify_event) char buffer[16384];
    for (;;) {
      const ssize_t n = ::read(inotify_fd_, buffer, sizeof buffer);
      if (n <= 0) {
        if (n < 0 && errno == EINTR) continue;
        return;
      }
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const struct ::inotify_event*>(buffer + at);
        handle(*event);
        at += static_cast<ssize_t>(sizeof(struct ::inotify_event) + event->len);
      }
    }
  }

  void handle(const struct ::inotify_event& event) {
    // Whatever the event says, an app's files may have changed.
    ++changes_;
    if (event.mask & IN_Q_OVERFLOW) {
      // Events were lost: nothing known may be trusted.
      for (auto& [key, listing] : listings_) {
        listing.fresh = false;
        for (std::size_t at = 0; at < listing.entries.size(); ++at) {
          mark_stale(listing, at);
          listing.entries[at].data_watched = false;
        }
      }
      return;
    }
    const auto found = owners_.find(event.wd);
    if (found == owners_.end()) return;
    const std::string_view name = event.len ? std::string_view(event.name) : std::string_view();
    const bool gone = (event.mask & IN_IGNORED) != 0;
    for (const Owner& owner : found->second) {
      const auto listed = listings_.find(owner.folder);
      if (listed == listings_.end()) continue;
      Listing& listing = listed->second;
      if (owner.name.empty()) {
        listing.fresh = false;
        if (gone) listing.watched = false;
        continue;
      }
      const auto at = listing.positions.find(owner.name);
      if (at == listing.positions.end()) continue;
      Entry& entry = listing.entries[at->second];
      // The file watched is gone, or data.json names another file (or none)
      // now: the next stamp watches the one it names.
      if (owner.data_file) {
        if (gone) entry.data_watched = false;
        continue;
      }
      if (name == kDataFile || name.empty()) entry.data_watched = false;
      // In an app folder only its manifest, and the folder itself, matter.
      if (!name.empty() && name != kManifestFile) continue;
      mark_stale(listing, at->second);
      if (gone) entry.watched = false;
    }
    if (gone) owners_.erase(found);
  }

  static constexpr int kNotOpened = -2;
  static constexpr int kUnavailable = -1;

  struct Cached {
    FileIdentity stamp;
    Parsed read;
  };

  std::mutex mutex_;
  int inotify_fd_ = kNotOpened;
  // How many events have been read: a stamp of everything watched.
  std::uint64_t changes_ = 0;
  // When the queue was last read (steady_nanoseconds).
  std::atomic<std::int64_t> last_look_{0};
  // Moved on (moving) before each change to what the index knows; never 0.
  std::atomic<std::uint64_t> moves_{1};
  std::unordered_map<std::string, Listing> listings_;
  std::unordered_map<int, std::vector<Owner>> owners_;
  std::unordered_map<std::string, Cached> parsed_;
  // The app folders whose stale temporary files were cleared.
  std::unordered_set<std::string> swept_;
};

ManifestIndex& manifest_index() {
  static ManifestIndex index;
  return index;
}

}  // namespace

core::Result<void> each_manifest(const fs::path& folder, const std::function<void(const Meta&)>& take) {
  return manifest_index().each(folder, take);
}

core::Result<void> each_manifest_with_id(const fs::path& folder, std::string_view app_id,
                                         const std::function<void(const Meta&)>& take, std::string* damaged) {
  return manifest_index().each_with_id(folder, app_id, take, damaged);
}

core::Result<void> each_damaged_folder(const fs::path& folder,
                                       const std::function<void(std::string_view name, const std::string& problem)>& take) {
  return manifest_index().each_damaged(folder, take);
}

std::optional<std::uint64_t> data_stamp(std::span<const fs::path* const> folders, std::string_view app_id) {
  return manifest_index().stamp(folders, app_id);
}

std::optional<std::uint64_t> listing_stamp(std::span<const fs::path* const> folders) {
  return manifest_index().stamp(folders, std::nullopt);
}

void note_store_write() { store_wrote.store(true); }

}  // namespace quorvel::factory::store

namespace quorvel::factory {

std::chrono::nanoseconds set_outside_change_look_for_test(std::chrono::nanoseconds interval) {
  return std::chrono::nanoseconds(store::outside_look_nanoseconds.exchange(interval.count()));
}

}  // namespace quorvel::factory
