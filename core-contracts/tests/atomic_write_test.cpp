/*
 * Checks that a file is replaced as a whole or left as it was, by looking at the target's bytes
 * and mode, the reported error and the names left in the folder. Tests that write do so in a
 * temporary folder of their own, and many compare its listing so that a stray temporary file shows
 * up. The before_rename hook opens a view on the moment when the new file is complete and the old
 * one still in place. Sudden death and a file size limit are tried in a forked child, which
 * reports back through its exit status alone.
 */
#include "quorvel/core/atomic_write.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "quorvel/testing/support.hpp"

namespace fs = std::filesystem;
using quorvel::core::AtomicWriteOptions;
using quorvel::core::CoreError;
using quorvel::core::format_core_error;
using quorvel::core::read_atomic_temp_name;
using quorvel::core::write_file_atomic;
using quorvel::core::write_file_atomic_if_changed;
using quorvel::testing::read_file;
using quorvel::testing::TempDir;
using quorvel::testing::write_file;

namespace {

// Sorted because a directory iterator gives no fixed order. Names with a leading dot are included,
// which is what makes leftover temporary files visible.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  // No masked mode can equal this value, so a failed stat makes the comparison in the test fail.
  if (::stat(path.c_str(), &st) != 0) return 0xFFFFFFFF;
  return st.st_mode & 07777;
}

// ".<target>.tmp-<writer>-" and six letters or digits.
bool is_temp_name_for(const std::string& name, const std::string& target_name, pid_t writer = ::getpid()) {
  // The name is checked twice, against the literal prefix and through read_atomic_temp_name, so
  // that the maker and the reader of such names have to agree. For state.json and writer 4711 the
  // prefix has 21 characters and the whole name 27.
  const std::string prefix = "." + target_name + ".tmp-" + std::to_string(writer) + "-";
  const auto read = read_atomic_temp_name(name);
  return name.size() == prefix.size() + 6 && name.starts_with(prefix) && read && read->target == target_name &&
         read->writer == writer;
}

// The umask belongs to the whole process, so it is put back when the scope ends, also when a
// failed ASSERT returns early.
class UmaskGuard {
public:
  explicit UmaskGuard(mode_t mask) : old_(::umask(mask)) {}
  ~UmaskGuard() { ::umask(old_); }

private:
  mode_t old_;
};

// Runs `body` in a child process and answers its exit status (-1 when it did
// not exit normally).
template <class F>
int in_child(F body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The child must not return from here: it would go on to run the remaining tests a second
    // time. _exit also skips the exit handlers and the flushing of output buffers copied from the
    // parent.
    body();
    ::_exit(0);
  }
  int status = 0;
  // -2 stands for a failed fork or wait, apart from the -1 of a child ended by a signal.
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(AtomicWrite, CreatesANewFile) {
  TempDir dir;
  const fs::path target = dir / "settings.json";
  // The length is given because of the zero byte inside: 7 for the object, 1 line feed, 1 zero and
  // 4 for the tail make 13. Without it the string would end at the zero.
  const std::string bytes("{\"a\":1}\n\0tail", 13);
  ASSERT_TRUE(write_file_atomic(target, bytes).has_value());
  EXPECT_EQ(read_file(target), bytes);
  EXPECT_EQ(mode_of(target), 0600u);  // this user's alone unless asked otherwise
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"settings.json"});
}

TEST(AtomicWrite, ReplacesContentAndMode) {
  TempDir dir;
  const fs::path target = dir / "store.json";
  // Much longer than the next content, so that any old bytes left behind it would be seen.
  write_file(target, std::string(10000, 'x'));
  ::chmod(target.c_str(), 0644);

  ASSERT_TRUE(write_file_atomic(target, "short").has_value());
  EXPECT_EQ(read_file(target), "short");
  EXPECT_EQ(mode_of(target), 0600u);  // the old file's mode is not carried over

  // Empty content is a write like any other and leaves an empty regular file, not a missing one.
  ASSERT_TRUE(write_file_atomic(target, "").has_value());
  EXPECT_EQ(read_file(target), "");
  EXPECT_TRUE(fs::is_regular_file(target));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"store.json"});
}

TEST(AtomicWrite, ModeIsExactWhateverTheUmask) {
  struct Case {
    mode_t umask;
    unsigned mode;
  };
  // Under umask 077 a file created with 0644 starts as 0600, and under 0777 one created with 0600
  // starts with no permission at all, so passing the mode at creation would not meet these cases.
  const Case cases[] = {{022, 0644}, {077, 0644}, {0, 0600}, {0777, 0600}, {027, 0640}};
  TempDir dir;
  for (const auto& c : cases) {
    // The same target each time, so from the second case on an existing file with its own mode is
    // replaced.
    const fs::path target = dir / "secret.key";
    UmaskGuard guard(c.umask);
    AtomicWriteOptions opts;
    opts.mode = c.mode;
    ASSERT_TRUE(write_file_atomic(target, "k", opts).has_value());
    EXPECT_EQ(mode_of(target), c.mode) << std::oct << c.umask << " " << c.mode;
  }
}

// A file that holds the bytes already is left alone (its inode stays); any
// difference in bytes, length or mode, a link or a folder in its place, or
// no file at all, and it is written.
TEST(AtomicWrite, IfChangedWritesOnlyWhatDiffers) {
  TempDir dir;
  const fs::path target = dir / "page.html";
  // A file renamed into place brings its own inode, so an unchanged number shows that nothing was
  // written anew. lstat looks at the name itself, not at what a link points to.
  const auto inode = [&] {
    struct stat st {};
    return ::lstat(target.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  AtomicWriteOptions opts;
  opts.durable = false;
  const std::string big(40000, 'p');  // more than one read's buffer
  ASSERT_EQ(write_file_atomic_if_changed(target, big, opts), true);
  const auto first = inode();
  EXPECT_EQ(write_file_atomic_if_changed(target, big, opts), false);
  EXPECT_EQ(inode(), first);

  struct Case {
    const char* what;
    std::function<void()> before;
    std::string bytes;
    unsigned mode;
  };
  // The order matters, as each case starts from the file the one before it left. "shorter" leaves
  // "p" with mode 0600, so "another mode" differs in the mode alone; the first case differs only
  // in the last of 40000 bytes.
  const Case cases[] = {
      {"one byte differs at the end", [] {}, big.substr(0, big.size() - 1) + "q", 0600},
      {"longer", [] {}, big + "p", 0600},
      {"shorter", [] {}, "p", 0600},
      {"another mode", [] {}, "p", 0644},
      {"gone", [&] { fs::remove(target); }, "p", 0644},
      {"a link to a file with the bytes",
       [&] {
         // The linked file has the right bytes and the right mode, so only a check that does not
         // follow the link can tell that the target must be written.
         write_file(dir / "other", "p");
         ::chmod((dir / "other").c_str(), 0644);
         fs::remove(target);
         fs::create_symlink(dir / "other", target);
       },
       "p", 0644},
      {"a folder", [&] { fs::remove(target); fs::create_directory(target); }, "p", 0644},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.before();
    opts.mode = c.mode;
    const auto written = write_file_atomic_if_changed(target, c.bytes, opts);
    if (std::string_view(c.what) == "a folder") {
      // A folder is not replaced by a rename: the write fails, as any write.
      EXPECT_FALSE(written.has_value());
      fs::remove(target);
      continue;
    }
    ASSERT_TRUE(written.has_value()) << format_core_error(written.error());
    EXPECT_TRUE(*written);
    // symlink_status does not follow links, so a link still in place would fail here.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
    EXPECT_EQ(read_file(target), c.bytes);
    EXPECT_EQ(mode_of(target), c.mode);
    // Asking again with the same bytes and mode must find nothing left to do.
    EXPECT_EQ(write_file_atomic_if_changed(target, c.bytes, opts), false);
  }
  EXPECT_EQ(read_file(dir / "other"), "p");  // the link's file is untouched
}

TEST(AtomicWrite, RelativeTargetInTheCurrentFolder) {
  TempDir dir;
  const fs::path old_cwd = fs::current_path();
  fs::current_path(dir.path());
  const auto written = write_file_atomic("plain.txt", "here");
  // The current folder is shared by the whole process. It is restored before the first ASSERT,
  // which could otherwise return and leave the process inside a folder that is being removed.
  fs::current_path(old_cwd);
  ASSERT_TRUE(written.has_value()) << format_core_error(written.error());
  EXPECT_EQ(read_file(dir / "plain.txt"), "here");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"plain.txt"});
}

TEST(AtomicWrite, LongTargetNameStillGetsATemporaryFile) {
  TempDir dir;
  // The target's own name fits the usual limit of 255 bytes, but the full temporary name would
  // not: 250 plus 13 for the dot, ".tmp-", the dash and six characters is 263 before the writer's
  // digits. The target's part has to be cut, and the hook checks that its first 200 characters
  // stay.
  const std::string name(250, 'n');
  bool hook_ran = false;
  AtomicWriteOptions opts;
  opts.before_rename = [&](const fs::path& temp) {
    hook_ran = true;
    EXPECT_EQ(temp.parent_path(), dir.path());
    EXPECT_LE(temp.filename().string().size(), 255u);
    EXPECT_TRUE(temp.filename().string().starts_with("." + name.substr(0, 200)));
  };
  const auto written = write_file_atomic(dir / name, "long", opts);
  ASSERT_TRUE(written.has_value()) << format_core_error(written.error());
  EXPECT_TRUE(hook_ran);
  EXPECT_EQ(read_file(dir / name), "long");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{name});
}

TEST(AtomicWrite, FailuresLeaveTheFolderAsItWas) {
  TempDir dir;
  write_file(dir / "keep.json", "old");
  fs::create_directory(dir / "a-folder");
  write_file(dir / "a-folder" / "inside", "x");
  const auto before = names_in(dir.path());

  struct Case {
    fs::path target;
    const char* error_tail;
  };
  // The folder case gets furthest: its temporary file is already written when the rename fails, so
  // it must be removed again.
  const Case cases[] = {
      {dir / "missing" / "file.json", " (os error 2)"},  // ENOENT
      {dir / "keep.json" / "file.json", " (os error 20)"},  // ENOTDIR
      {dir / "a-folder", " (os error 21)"},  // EISDIR from the rename, after a full write
      {dir.path() / "", " (os error 21)"},   // no file name at all
  };
  for (const auto& c : cases) {
    const auto written = write_file_atomic(c.target, "new");
    ASSERT_FALSE(written.has_value()) << c.target;
    EXPECT_EQ(written.error().kind(), CoreError::Kind::Storage);
    const std::string text = format_core_error(written.error());
    EXPECT_TRUE(text.starts_with("Storage error: ")) << text;
    EXPECT_TRUE(text.ends_with(c.error_tail)) << c.target << ": " << text;
    // Compared after each case, so a leftover is blamed on the target that caused it.
    EXPECT_EQ(names_in(dir.path()), before) << c.target;
  }
  EXPECT_EQ(read_file(dir / "keep.json"), "old");
  EXPECT_EQ(names_in(dir / "a-folder"), std::vector<std::string>{"inside"});
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(AtomicWrite, FailedWriteRemovesTheTemporaryFile) {
  TempDir dir;
  const fs::path target = dir / "big.json";
  write_file(target, "old");
  // The file size limit makes the write itself fail part-way (EFBIG).
  const int status = in_child([&] {
    // By default SIGXFSZ ends the process; ignored, it lets the write return EFBIG, which is error
    // 27.
    std::signal(SIGXFSZ, SIG_IGN);
    // 1024 bytes against a content of 4096. The hard limit is lowered as well, and an ordinary
    // process cannot raise it again, hence the child.
    const rlimit limit{1024, 1024};
    // Codes 10, 11 and 12 tell the parent which step went wrong: the limit was not set, the write
    // succeeded, or the error was another one.
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(10);
    const auto written = write_file_atomic(target, std::string(4096, 'y'));
    if (written.has_value()) ::_exit(11);
    if (!format_core_error(written.error()).ends_with(" (os error 27)")) ::_exit(12);
    ::_exit(0);
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_file(target), "old");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"big.json"});
}

TEST(AtomicWrite, HookSeesTheFlushedTemporaryFileBesideTheTarget) {
  TempDir dir;
  const fs::path target = dir / "state.json";
  write_file(target, "old");
  // Expectations inside the hook prove nothing if it is never called, so the call itself is
  // checked as well.
  bool hook_ran = false;
  AtomicWriteOptions opts;
  opts.mode = 0600;
  opts.before_rename = [&](const fs::path& temp) {
    hook_ran = true;
    EXPECT_EQ(temp.parent_path(), dir.path());
    EXPECT_TRUE(is_temp_name_for(temp.filename().string(), "state.json")) << temp;
    EXPECT_EQ(read_file(temp), "new content");
    EXPECT_EQ(mode_of(temp), 0600u);
    EXPECT_EQ(read_file(target), "old");
  };
  ASSERT_TRUE(write_file_atomic(target, "new content", opts).has_value());
  EXPECT_TRUE(hook_ran);
  EXPECT_EQ(read_file(target), "new content");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"state.json"});
}

// A temporary file's name tells what it was to replace and who wrote it;
// names of earlier releases have no writer, and other names are none.
TEST(AtomicWrite, TemporaryNamesTellTheirTargetAndWriter) {
  struct Case {
    std::string name;
    bool is_temp;
    std::string target;
    std::optional<pid_t> writer;
  };
  // The last ".tmp-" counts, since a target may contain one itself: ".x.tmp-12.tmp-000000" gives
  // the target "x.tmp-12" and no writer, while ".x.tmp-12-000000" gives "x" and writer 12.
  const Case cases[] = {
      {".data.json.tmp-4711-Ab12Cd", true, "data.json", 4711},
      {".data.json.tmp-Ab12Cd", true, "data.json", std::nullopt},
      {".x.tmp-12.tmp-000000", true, "x.tmp-12", std::nullopt},
      {".x.tmp-12-000000", true, "x", 12},
      {"..tmp-1-abcdef", true, "", 1},
      {".data.json.tmp-0711-Ab12Cd", false, "", std::nullopt},     // no leading zero
      {".data.json.tmp-99999999999-Ab12Cd", false, "", std::nullopt},  // no such process id
      {".data.json.tmp--Ab12Cd", false, "", std::nullopt},
      {".data.json.tmp-12-Ab12C", false, "", std::nullopt},        // five letters
      {".data.json.tmp-12-Ab$2Cd", false, "", std::nullopt},
      {"data.json.tmp-12-Ab12Cd", false, "", std::nullopt},        // no leading dot
      {".data.json.tmq-12-Ab12Cd", false, "", std::nullopt},
      {".data.json", false, "", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto read = read_atomic_temp_name(c.name);
    ASSERT_EQ(read.has_value(), c.is_temp) << c.name;
    if (!read) continue;
    EXPECT_EQ(read->target, c.target) << c.name;
    EXPECT_EQ(read->writer, c.writer) << c.name;
  }
}

// A process that dies between writing and renaming leaves the old target
// exactly as it was; its temporary file, complete, is the only trace, and a
// later writer leaves that file alone.
TEST(AtomicWrite, DeathBeforeTheRenameKeepsTheOldTarget) {
  TempDir dir;
  const fs::path target = dir / "instance.json";
  const std::string old_bytes = "{\"pid\":1}\n";
  write_file(target, old_bytes);

  const std::string new_bytes(100000, 'n');
  const int status = in_child([&] {
    AtomicWriteOptions opts;
    // _exit runs no destructors, so no clean-up in the writer gets a chance, much as in a crash.
    opts.before_rename = [](const fs::path&) { ::_exit(42); };
    (void)write_file_atomic(target, new_bytes, opts);
    ::_exit(1);  // the hook did not run
  });
  ASSERT_EQ(status, 42);
  EXPECT_EQ(read_file(target), old_bytes);

  const auto names = names_in(dir.path());
  ASSERT_EQ(names.size(), 2u);
  const std::string leftover = names[0] == "instance.json" ? names[1] : names[0];
  // Named for the dead child, not for this process.
  const auto read = read_atomic_temp_name(leftover);
  ASSERT_TRUE(read && read->writer) << leftover;
  EXPECT_NE(*read->writer, ::getpid());
  EXPECT_TRUE(is_temp_name_for(leftover, "instance.json", *read->writer)) << leftover;
  EXPECT_EQ(read_file(dir / leftover), new_bytes);

  ASSERT_TRUE(write_file_atomic(target, "after").has_value());
  EXPECT_EQ(read_file(target), "after");
  // The same two names as before: the second write removed its own temporary file and kept the
  // dead child's.
  EXPECT_EQ(names_in(dir.path()), names);
}

// Writers racing on one target never share a temporary file, and a reader
// only ever sees one writer's whole content.
TEST(AtomicWrite, ConcurrentWritersAndAReader) {
  TempDir dir;
  const fs::path target = dir / "shared.json";
  constexpr int kWriters = 6;
  constexpr std::size_t kSize = 64 * 1024;
  // The target exists at full size before the reader starts, so a missing or short file is never a
  // normal sight.
  write_file(target, std::string(kSize, 'a'));

  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done) {
      const std::string seen = read_file(target);
      // Content is whole when it has the full size and repeats a single letter; a mixture of two
      // writers' letters counts as torn.
      if (seen.size() != kSize || seen.find_first_not_of(seen[0]) != std::string::npos) ++torn;
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      // Writers use 'b' to 'g', none of them the 'a' of the first content.
      const std::string bytes(kSize, static_cast<char>('b' + w));
      for (int i = 0; i < 25; ++i) {
        if (!write_file_atomic(target, bytes).has_value()) ++failures;
      }
    });
  }
  for (auto& t : writers) t.join();
  // Set only after all writers are joined, so the reader keeps looking during the whole race.
  done = true;
  reader.join();

  EXPECT_EQ(failures, 0);
  EXPECT_EQ(torn, 0);
  const std::string last = read_file(target);
  ASSERT_EQ(last.size(), kSize);
  // An 'a' here would mean that no write had arrived.
  EXPECT_GE(last[0], 'b');
  EXPECT_LT(last[0], 'b' + kWriters);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"shared.json"});
}
