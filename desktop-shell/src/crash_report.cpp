// Crash report files: the writer (shared with the signal handler), pruning,
// counting, the notice and the page-failure reports.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "crash_writer.hpp"
#include "quorvel/core/folders.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/platform/open_outside.hpp"
#include "quorvel/platform/window_framework.hpp"
#include "quorvel/shell/crash.hpp"
#include "quorvel/shell/version.hpp"

namespace quorvel::shell {
namespace detail {

// Copies only what fits before the terminator, then closes the text again, so the next add goes on
// from length_. With capacity 8 and 5 bytes held, room is 2 and a third new byte is dropped.
FixedText& FixedText::add(std::string_view text) {
  // Without this, capacity_ - 1 would wrap to a huge room for a buffer that cannot even hold the
  // terminator.
  if (capacity_ == 0) return *this;
  const std::size_t room = capacity_ - 1 - length_;
  const std::size_t n = std::min(room, text.size());
  std::memcpy(data_ + length_, text.data(), n);
  length_ += n;
  data_[length_] = '\0';
  return *this;
}

// Digits come out lowest first and are turned round before the append: 407 is gathered as 7, 0, 4.
// The largest 64-bit value has 20 digits, so 24 places are enough.
FixedText& FixedText::add_decimal(std::uint64_t value) {
  char digits[24];
  int n = 0;
  // Testing at the end gives 0 its one digit.
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  char ordered[24];
  for (int i = 0; i < n; ++i) ordered[i] = digits[n - 1 - i];
  return add({ordered, static_cast<std::size_t>(n)});
}

// The same in base 16, with zeros going on until min_digits is reached: 0x1F with 4 gives 001F. A
// value needs at most 16 places, but min_digits must not pass 20, the size of both arrays.
FixedText& FixedText::add_hex(std::uint64_t value, int min_digits) {
  char digits[20];
  int n = 0;
  do {
    digits[n++] = "0123456789ABCDEF"[value % 16];
    value /= 16;
  } while (value != 0 || n < min_digits);
  char ordered[20];
  for (int i = 0; i < n; ++i) ordered[i] = digits[n - 1 - i];
  return add({ordered, static_cast<std::size_t>(n)});
}

namespace {

// Writes the number to its own buffer to learn its length, then puts zeros in front: 7 with width
// 2 gives 07. A longer number is kept whole.
void add_padded(FixedText& out, std::uint64_t value, int width) {
  char digits[24];
  FixedText text(digits, sizeof digits);
  text.add_decimal(value);
  for (int i = static_cast<int>(text.view().size()); i < width; ++i) out.add("0");
  out.add(text.view());
}

// Reports name paths and what the app was doing: this user's alone.
bool make_folders(const char* folder) {
  char path[PATH_MAX];
  FixedText text(path, sizeof path);
  text.add(folder);
  const std::size_t length = text.view().size();
  // Cuts the path at each later slash and at its end: /a/b makes /a, then /a/b. Starting at 1
  // passes over a leading slash, which would leave an empty name.
  for (std::size_t i = 1; i <= length; ++i) {
    if (i < length && path[i] != '/') continue;
    const char kept = path[i];
    path[i] = '\0';
    ::mkdir(path, 0700);
    path[i] = kept;
  }
  // mkdir fails on a folder that is already there, which is normal, so its results are not looked
  // at and this check decides.
  struct stat info{};
  return ::stat(folder, &info) == 0 && S_ISDIR(info.st_mode);
}

bool write_all(int fd, const iovec* pieces, int count) {
  std::size_t total = 0;
  for (int i = 0; i < count; ++i) total += pieces[i].iov_len;
  // writev may stop early; the rest goes piece by piece.
  ssize_t written = 0;
  // A signal may interrupt the call before anything is written; then it is made again.
  do {
    written = ::writev(fd, pieces, count);
  } while (written < 0 && errno == EINTR);
  if (written < 0) return false;
  std::size_t done = static_cast<std::size_t>(written);
  if (done == total) return true;
  // With pieces of 100, 50 and 1 bytes and 120 written, the first is skipped, done falls to 20,
  // and the second goes on from its byte 20 with 30 left.
  for (int i = 0; i < count; ++i) {
    const char* data = static_cast<const char*>(pieces[i].iov_base);
    std::size_t length = pieces[i].iov_len;
    if (done >= length) {
      done -= length;
      continue;
    }
    data += done;
    length -= done;
    done = 0;
    while (length > 0) {
      const ssize_t n = ::write(fd, data, length);
      if (n < 0 && errno == EINTR) continue;
      // A result of 0 counts as failure too, or the loop could turn forever.
      if (n <= 0) return false;
      data += n;
      length -= static_cast<std::size_t>(n);
    }
  }
  return true;
}

// Rust-like "has the extension txt": a name ending in ".txt" with something
// before the dot.
bool has_txt_extension(std::string_view name) { return name.size() > 4 && name.ends_with(".txt"); }

}  // namespace

// Chosen at compile time. The views point to literals, so they stay valid for good and need no
// allocation.
std::string_view platform_words() {
#if defined(__x86_64__)
  return "linux x86_64";
#elif defined(__aarch64__)
  return "linux aarch64";
#elif defined(__i386__)
  return "linux x86";
#else
  return "linux";
#endif
}

void format_timestamp(std::int64_t unix_seconds, FixedText& out) {
  // Keeps days and rest from going negative; the divisions below round towards zero and rely on
  // that.
  if (unix_seconds < 0) unix_seconds = 0;
  const std::int64_t days = unix_seconds / 86400;
  const std::int64_t rest = unix_seconds % 86400;
  // Civil date from days since 1970-01-01 (proleptic Gregorian).
  const std::int64_t z = days + 719468;
  // The calendar repeats after 400 years, or 146097 days; doe is the day within such an era, 0 to
  // 146096.
  const std::int64_t era = z / 146097;
  const std::int64_t doe = z - era * 146097;
  // Takes out the leap days so far, so that dividing by 365 gives the year of the era, 0 to 399.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  // Years are counted from 1 March here, which puts a leap day last, where it shifts no other
  // month.
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  // mp is 0 for March and 11 for February. January and February already belong to the next
  // calendar year, hence the 1 added below.
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // For 951782400, days is 11016, z 730484, era 4, doe 146096, yoe 399, doy 365 and mp 11, which
  // gives 2000-02-29.
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  add_padded(out, static_cast<std::uint64_t>(year), 4);
  out.add("-");
  add_padded(out, static_cast<std::uint64_t>(month), 2);
  out.add("-");
  add_padded(out, static_cast<std::uint64_t>(day), 2);
  out.add("T");
  add_padded(out, static_cast<std::uint64_t>(rest / 3600), 2);
  out.add(":");
  add_padded(out, static_cast<std::uint64_t>(rest / 60 % 60), 2);
  out.add(":");
  add_padded(out, static_cast<std::uint64_t>(rest % 60), 2);
  out.add("Z");
}

// 2000-02-29T00:00:00Z becomes 20000229-000000. The largest unit comes first, so sorting names as
// text sorts them by time.
void format_stamp(std::string_view timestamp, FixedText& out) {
  char digits[14];
  std::size_t n = 0;
  for (char c : timestamp) {
    if (c >= '0' && c <= '9' && n < sizeof digits) digits[n++] = c;
  }
  // The fallback keeps the shape of a stamp, because unannounced_name splits file names at their
  // dashes.
  if (n < sizeof digits) {
    out.add("00000000-000000");
    return;
  }
  out.add({digits, 8}).add("-").add({digits + 8, 6});
}

// Lists the names first and deletes afterwards, so the folder is not changed while it is read.
// Reports already announced end in .seen.txt, so they count towards the limit as well.
void prune_folder(const char* folder, PruneScratch& scratch) {
  const int dir = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  std::size_t names_used = 0;
  std::size_t count = 0;
  while (true) {
    // Fills the caller's buffer directly, where opendir would allocate. Both the end (0) and an
    // error stop the reading, and the names gathered so far are still pruned.
    const ssize_t got = ::getdents64(dir, scratch.listing.data(), scratch.listing.size());
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(scratch.listing.data() + at);
      // Moves on before the continues below, which would otherwise meet the same entry again.
      at += entry->d_reclen;
      const std::string_view name(entry->d_name);
      if (!has_txt_extension(name)) continue;
      // A name without room is passed over: it is neither counted nor deleted in this run.
      if (count == scratch.list.size() || names_used + name.size() + 1 > scratch.names.size()) continue;
      char* slot = scratch.names.data() + names_used;
      // The next getdents64 overwrites the listing, so the name must be copied out of it.
      std::memcpy(slot, name.data(), name.size());
      slot[name.size()] = '\0';
      names_used += name.size() + 1;
      // Insertion keeps the list sorted by name, which is by stamp.
      std::size_t i = count++;
      while (i > 0 && std::strcmp(scratch.list[i - 1], slot) > 0) {
        scratch.list[i] = scratch.list[i - 1];
        --i;
      }
      scratch.list[i] = slot;
    }
  }
  // The first test keeps the unsigned subtraction from wrapping when there are fewer reports than
  // the limit. With two above it, entries 0 and 1 go, the oldest.
  for (std::size_t i = 0; count > kKeptCrashReports && i < count - kKeptCrashReports; ++i) {
    ::unlinkat(dir, scratch.list[i], 0);
  }
  ::close(dir);
}

bool write_report_file(const char* folder, std::int64_t unix_seconds, const ReportPieces& pieces,
                       PruneScratch& scratch, FixedText& path_out) {
  // The result can be ignored: without the folder, the open below fails with an error other than
  // EEXIST and ends the attempt.
  make_folders(folder);
  char timestamp_buffer[40];
  FixedText timestamp(timestamp_buffer, sizeof timestamp_buffer);
  format_timestamp(unix_seconds, timestamp);
  char stamp_buffer[24];
  FixedText stamp(stamp_buffer, sizeof stamp_buffer);
  format_stamp(timestamp.view(), stamp);

  char header_buffer[512];
  FixedText header(header_buffer, sizeof header_buffer);
  header.add("Quorvel ").add(kAppVersion).add(" (").add(platform_words()).add(")\n");
  header.add("What: ").add(pieces.summary).add("\n");
  header.add("When: ").add(timestamp.view()).add(" (UTC)\n\n");

  int fd = -1;
  for (std::uint64_t n = 1; n < 100000; ++n) {
    char path_buffer[PATH_MAX];
    FixedText path(path_buffer, sizeof path_buffer);
    path.add(folder).add("/").add(stamp.view()).add("-").add(pieces.kind).add("-").add(pieces.event);
    // A second window crash within one second gets 20000229-000000-window-crash-2.txt; the first
    // carries no number.
    if (n > 1) path.add("-").add_decimal(n);
    path.add(".txt");
    // O_EXCL takes a free name only, so two writers never share a file.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      // Set before the content is written, so path_out means something only when the function
      // returns true.
      path_out.add(path.view());
      break;
    }
    // Only a taken name is worth another number; any other error would meet the next name too.
    if (errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  // The body is a piece of its own, so the 512 bytes of the header buffer do not limit it.
  const iovec content[] = {
      {const_cast<char*>(header.view().data()), header.view().size()},
      {const_cast<char*>(pieces.body.data()), pieces.body.size()},
      {const_cast<char*>("\n"), 1},
  };
  const bool ok = write_all(fd, content, 3);
  // close stands first so that the descriptor is given back even after a failed write.
  if (::close(fd) != 0 || !ok) return false;
  // Comes after a complete write, so a failed one costs no older report.
  prune_folder(folder, scratch);
  return true;
}

}  // namespace detail

namespace fs = std::filesystem;

namespace {

// Heap room for one normal (not signal) report.
struct HeapScratch {
  std::vector<char> listing = std::vector<char>(32 * 1024);
  std::vector<char> names = std::vector<char>(512 * 1024);
  std::vector<const char*> list = std::vector<const char*>(16 * 1024);
  // The spans point into this object's vectors, so it must outlive the view.
  detail::PruneScratch view() { return {listing, names, list}; }
};

std::int64_t seconds_since_epoch(std::chrono::system_clock::time_point when) {
  return std::chrono::floor<std::chrono::seconds>(when.time_since_epoch()).count();
}

struct ReportName {
  std::string kind;
  std::string event;
};

// An unannounced report's kind and event, from its name.
std::optional<ReportName> unannounced_name(std::string_view name) {
  if (!name.ends_with(".txt") || name.ends_with(".seen.txt")) return std::nullopt;
  std::string_view stem = name.substr(0, name.size() - 4);
  std::string_view pieces[4];
  std::size_t count = 0;
  // Splits at the first three dashes and keeps the rest whole: 20000229-000000-window-crash-2
  // gives 20000229, 000000, window and crash-2. A kind must therefore hold no dash.
  while (count < 3) {
    const std::size_t dash = stem.find('-');
    if (dash == std::string_view::npos) break;
    pieces[count++] = stem.substr(0, dash);
    stem.remove_prefix(dash + 1);
  }
  pieces[count++] = stem;
  if (count < 4) return std::nullopt;
  // Drops the number of a repeated name, so crash-2 gives crash; without a dash the whole piece is
  // taken.
  return ReportName{std::string(pieces[2]), std::string(pieces[3].substr(0, pieces[3].find('-')))};
}

// Needs at least one report, since all_of is true for an empty list and would announce a hang. A
// single report of another event is enough to choose the second title.
CrashNotice notice_for(const std::vector<ReportName>& reports) {
  auto all = [&](auto test) { return std::all_of(reports.begin(), reports.end(), test); };
  auto any = [&](auto test) { return std::any_of(reports.begin(), reports.end(), test); };
  CrashNotice notice;
  std::string_view first;
  if (all([](const ReportName& r) { return r.event == "hang"; })) {
    notice.title = "Quorvel stopped responding";
    first = any([](const ReportName& r) { return r.kind == "app"; }) ? "It stopped answering and had to be closed."
                                                                      : "Its window stopped answering and was loaded again.";
  } else {
    notice.title = "Quorvel closed unexpectedly";
    if (all([](const ReportName& r) { return r.kind == "window"; })) {
      first = "Its window closed because of an error and was loaded again.";
    } else if (all([](const ReportName& r) { return r.kind == "tool"; })) {
      first = "A tool's own window closed because of an error.";
    } else {
      // Also the answer for a mix, such as one window and one tool report.
      first = "It stopped because of an error.";
    }
  }
  notice.text = std::string(first) +
                " If it keeps happening, contact support: the details are in Quorvel's Logs folder, under crashes.";
  notice.count = reports.size();
  return notice;
}

}  // namespace

std::string crash_timestamp(std::chrono::system_clock::time_point when) {
  char buffer[40];
  detail::FixedText text(buffer, sizeof buffer);
  detail::format_timestamp(seconds_since_epoch(when), text);
  return std::string(text.view());
}

std::string crash_stamp(std::string_view timestamp) {
  char buffer[24];
  detail::FixedText text(buffer, sizeof buffer);
  detail::format_stamp(timestamp, text);
  return std::string(text.view());
}

std::optional<fs::path> write_crash_report_in(const fs::path& folder, std::chrono::system_clock::time_point when,
                                              std::string_view kind, std::string_view event,
                                              std::string_view summary, std::string_view body) {
  HeapScratch scratch;
  auto view = scratch.view();
  std::vector<char> path(PATH_MAX);
  detail::FixedText path_out(path.data(), path.size());
  if (!detail::write_report_file(folder.c_str(), seconds_since_epoch(when), {kind, event, summary, body}, view,
                                 path_out)) {
    return std::nullopt;
  }
  return fs::path(std::string(path_out.view()));
}

std::optional<fs::path> write_crash_report(std::string_view kind, std::string_view event, std::string_view summary,
                                           std::string_view body) {
  return write_crash_report_in(crashes_folder(), std::chrono::system_clock::now(), kind, event, summary, body);
}

std::size_t count_recent_reports(const fs::path& folder, std::string_view kind, std::string_view event,
                                 std::uint64_t minutes) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return 0;
  // Searched for anywhere in the name, so numbered reports and those already renamed to .seen.txt
  // count too.
  const std::string mark = "-" + std::string(kind) + "-" + std::string(event);
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::size_t count = 0;
  for (const fs::directory_entry& entry : it) {
    const std::string name = entry.path().filename().string();
    if (name.find(mark) == std::string::npos) continue;
    struct stat info{};
    if (::stat(entry.path().c_str(), &info) != 0) continue;
    // Whole seconds since the last write; a time ahead of the clock is no age.
    std::int64_t age = now.tv_sec - info.st_mtim.tv_sec;
    // Borrows a second when the fraction is smaller: from 5.7 to 10.2 the seconds differ by 5, but
    // the age is 4.
    if (now.tv_nsec < info.st_mtim.tv_nsec) --age;
    if (age < 0) continue;
    // The limit itself is outside: with 5 minutes, an age of 299 counts and 300 does not.
    if (static_cast<std::uint64_t>(age) < minutes * 60) ++count;
  }
  return count;
}


// The report is written before the reload, and its result is not looked at, so the page comes back
// even when writing failed.
void record_page_stopped(std::string_view text, const std::function<void()>& reload) {
  write_crash_report(process_kind() == "tool" ? "tool" : "window", "crash", kPageStoppedSummary, text);
  if (reload) reload();
}

namespace {

// The reasons are lower-case ASCII sentences without their first capital.
std::string capitalised(std::string_view reason) {
  std::string text(reason);
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

}  // namespace

void on_page_process_failed(std::string_view reason, const std::function<void()>& reload) {
  // trim serves only the test for a blank reason; the text itself is passed on untrimmed.
  const std::string_view said = core::unicode::trim(reason).empty() ? platform::kPageEndedReason : reason;
  // A page whose process failed by itself is loaded again; one ended on
  // purpose is left as it is.
  const bool again = reload && (said == platform::kPageCrashedReason || said == platform::kPageOutOfMemoryReason);
  std::string body = capitalised(said) + ".";
  if (again) body += "\nThe page was loaded again.";
  // An empty function tells record_page_stopped to write the report and leave the page alone.
  record_page_stopped(body, again ? reload : std::function<void()>());
}

// Gives one notice for all waiting reports and renames them, so that the next call does not
// announce them again.
std::optional<CrashNotice> take_crash_notice_in(const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return std::nullopt;
  std::vector<std::pair<fs::path, ReportName>> reports;
  for (const fs::directory_entry& entry : it) {
    if (auto name = unannounced_name(entry.path().filename().string())) reports.emplace_back(entry.path(), *name);
  }
  // Keeps the empty list away from notice_for.
  if (reports.empty()) return std::nullopt;
  std::sort(reports.begin(), reports.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<ReportName> names;
  for (const auto& report : reports) names.push_back(report.second);
  CrashNotice notice = notice_for(names);
  for (const auto& report : reports) {
    std::string seen = report.first.string();
    // Cuts off .txt, which unannounced_name has made sure is there: a.txt becomes a.seen.txt.
    seen.resize(seen.size() - 4);
    seen += ".seen.txt";
    std::error_code ignored;
    // A report that cannot be renamed keeps its name and is announced again next time.
    fs::rename(report.first, seen, ignored);
  }
  return notice;
}

std::optional<CrashNotice> take_crash_notice() { return take_crash_notice_in(crashes_folder()); }

std::string crash_notice_json(const std::optional<CrashNotice>& notice) {
  // The JSON word null, so the result is valid JSON without a notice too.
  if (!notice) return "null";
  std::string out;
  core::json::Writer w(out);
  w.begin_object();
  w.key("title");
  w.string(notice->title);
  w.key("text");
  w.string(notice->text);
  w.key("count");
  w.number(static_cast<std::uint64_t>(notice->count));
  w.end_object();
  return out;
}

bool open_crashes_folder() {
  const fs::path folder = crashes_folder();
  std::error_code error;
  // The error_code form returns false for a missing folder instead of throwing.
  if (!fs::is_directory(folder, error)) return false;
  return platform::open_folder_outside(folder).has_value();
}

}  // namespace quorvel::shell
