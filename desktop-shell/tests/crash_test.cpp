// Crash reports: file names and contents, pruning, the recent count, the
// notice and its seen markers, source places, page failures, internal
// failures on reporting threads, and real failures in a child process (the
// crash test's values, a fault, a stack overflow, an abort, an escaped
// exception).

#include "quorvel/shell/crash.hpp"

#include <sys/stat.h>
#include <utime.h>

#include <csignal>
#include <ctime>

#include "probe_support.hpp"
#include "quorvel/platform/window_framework.hpp"
#include "quorvel/testing/support.hpp"
#include "shell_support.hpp"

namespace shell_test {
namespace {

using WallClock = std::chrono::system_clock;

// Turns Unix seconds into the clock type the crash functions take, so tests can pass fixed moments
// and expect exact file names. Negative values give times before 1970.
WallClock::time_point at(std::int64_t unix_seconds) { return WallClock::time_point(std::chrono::seconds(unix_seconds)); }

constexpr std::int64_t kMarch7 = 1741338302;  // 2025-03-07T09:05:02Z

// Sorted because a directory is read in no particular order; report names start with their time,
// so the oldest comes first. A folder that cannot be opened gives an empty list, not an exception.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Sets the access and modification times together. A negative age puts the file in the future. The
// ASSERT leaves only this helper, so the calling test goes on after a failure.
void set_age(const fs::path& file, std::int64_t seconds_ago) {
  const std::time_t when = std::time(nullptr) - seconds_ago;
  utimbuf times{when, when};
  ASSERT_EQ(::utime(file.c_str(), &times), 0);
}

TEST(CrashReports, TimestampsAndStamps) {
  EXPECT_EQ(shell::crash_timestamp(at(kMarch7)), "2025-03-07T09:05:02Z");
  EXPECT_EQ(shell::crash_timestamp(at(0)), "1970-01-01T00:00:00Z");
  EXPECT_EQ(shell::crash_timestamp(at(-86400)), "1970-01-01T00:00:00Z");  // before 1970 counts as 1970
  // A leap day in a century year: 2000 is divisible by 400 and so has one.
  EXPECT_EQ(shell::crash_timestamp(at(951782400)), "2000-02-29T00:00:00Z");
  // The stamp is cut from the timestamp's text. Text of another length gives zeros in the same
  // layout, so a file name built from it keeps its shape.
  EXPECT_EQ(shell::crash_stamp("2025-03-07T09:05:02Z"), "20250307-090502");
  EXPECT_EQ(shell::crash_stamp("2025-03-07T09:05Z"), "00000000-000000");
}

TEST(CrashReports, FileNamesAndContents) {
  TempDir dir;
  const fs::path folder = dir / "logs" / "crashes";  // made by the first report
  // Moment, source and kind are the same at each call, so the names would collide; the second
  // report gets -2 and the first is not overwritten.
  auto write = [&](std::string_view body) {
    return shell::write_crash_report_in(folder, at(kMarch7), "app", "hang", "Quorvel stopped responding", body);
  };
  EXPECT_EQ(write("first"), folder / "20250307-090502-app-hang.txt");
  EXPECT_EQ(write("second"), folder / "20250307-090502-app-hang-2.txt");
  EXPECT_EQ(write("third"), folder / "20250307-090502-app-hang-3.txt");
  // The header is followed by an empty line and then the body, to which a line break is added:
  // "second" is stored as "second\n".
  EXPECT_EQ(read_file(folder / "20250307-090502-app-hang-2.txt"),
            "Quorvel 0.5.1 (linux x86_64)\nWhat: Quorvel stopped responding\nWhen: 2025-03-07T09:05:02Z (UTC)\n\n"
            "second\n");

  // A folder that cannot be made: nothing is written.
  write_file(dir / "plain", "x");
  // "plain" is a file, so no folder can be made beneath it.
  EXPECT_EQ(shell::write_crash_report_in(dir / "plain" / "crashes", at(kMarch7), "app", "crash", "s", "b"),
            std::nullopt);
}

TEST(CrashReports, PrunedToTheNewestTwenty) {
  TempDir dir;
  const fs::path folder = dir.path();
  // 19 reports and seen markers, notes.txt (sorted after them) and a file
  // that is not ".txt".
  for (int i = 0; i < 19; ++i) {
    // The zero padding keeps the order of the names the order of time: 000000 up to 000018.
    const std::string stamp = "20240101-0000" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    // Every third file, starting with number 0, is a seen marker, so the very oldest name is one.
    write_file(folder / (stamp + (i % 3 == 0 ? "-app-crash.seen.txt" : "-window-hang.txt")), "x");
  }
  write_file(folder / "notes.txt", "x");
  write_file(folder / "keep.log", "x");
  // 21 ".txt" files now: the oldest name goes, a seen marker included, and
  // notes.txt counts among the 20.
  ASSERT_TRUE(shell::write_crash_report_in(folder, at(kMarch7), "window", "crash", "s", "b"));
  // 19 stamped files, notes.txt and the new report are 21; one is removed, and keep.log is not
  // counted towards the limit.
  auto names = names_in(folder);
  EXPECT_EQ(names.size(), 21u);  // 20 ".txt" and keep.log
  EXPECT_EQ(names.front(), "20240101-000001-window-hang.txt");
  // Letters sort after digits, so notes.txt ranks as newest and survives, though it takes up one
  // of the 20 places.
  EXPECT_NE(std::find(names.begin(), names.end(), "notes.txt"), names.end());

  // Same moment and same names again, so this report gets a -2 name and adds a file. The limit is
  // passed once more and 000001 goes.
  ASSERT_TRUE(shell::write_crash_report_in(folder, at(kMarch7), "window", "crash", "s", "b"));
  names = names_in(folder);
  EXPECT_EQ(names.size(), 21u);
  EXPECT_EQ(names.front(), "20240101-000002-window-hang.txt");
  EXPECT_NE(std::find(names.begin(), names.end(), "keep.log"), names.end());
}

TEST(CrashReports, RecentReportsCountByNameAndAge) {
  TempDir dir;
  const fs::path folder = dir.path();
  // The age is in seconds and is set on the file itself, apart from the time written in its name.
  struct File {
    std::string name;
    std::int64_t age;
    bool counts;
  };
  // The window asked for below is 30 minutes, or 1800 seconds: 1780 is inside and exactly 1800 is
  // outside. Numbered names and seen markers count too, so a notice already shown does not reset
  // the count.
  const std::vector<File> files = {
      {"20250307-090000-window-hang.txt", 10, true},
      {"20250307-090001-window-hang-2.txt", 1780, true},  // a little slack for a slow run
      {"20250307-090002-window-hang.seen.txt", 60, true},
      {"20250307-090003-window-hang.txt", 1800, false},
      {"20250307-090004-window-hang.txt", -120, false},  // written in the future
      {"20250307-090005-window-crash.txt", 10, false},
      {"20250307-090006-app-hang.txt", 10, false},
  };
  for (const File& file : files) {
    write_file(folder / file.name, "x");
    // Has to follow the write, which sets the modification time to now. The stamps in the names
    // all lie in the past, so a count that went by them would not reach 3.
    set_age(folder / file.name, file.age);
  }
  EXPECT_EQ(shell::count_recent_reports(folder, "window", "hang", 30), 3u);
  // The same folder seen from the other source: only the app-hang file matches both words.
  EXPECT_EQ(shell::count_recent_reports(folder, "app", "hang", 30), 1u);
  EXPECT_EQ(shell::count_recent_reports(dir / "missing", "window", "hang", 30), 0u);
}

TEST(CrashReports, NoticeSumsUpAndMarksSeen) {
  struct Case {
    std::vector<std::string> names;
    std::string title;
    std::string first_sentence;
  };
  // One crash among the reports decides the title, and the sentence comes from the gravest report,
  // not the newest: in the third case the crash is the earlier file and still wins over the later
  // hang. A report from the app outranks one from the window or a tool.
  const std::vector<Case> cases = {
      {{"20250307-090502-window-hang.txt", "20250307-090503-window-hang-2.txt"},
       "Quorvel stopped responding",
       "Its window stopped answering and was loaded again."},
      {{"20250307-090502-window-hang.txt", "20250307-090503-app-hang.txt"},
       "Quorvel stopped responding",
       "It stopped answering and had to be closed."},
      {{"20250307-090502-window-crash.txt", "20250307-090503-window-hang.txt"},
       "Quorvel closed unexpectedly",
       "Its window closed because of an error and was loaded again."},
      {{"20250307-090502-tool-crash.txt"}, "Quorvel closed unexpectedly",
       "A tool's own window closed because of an error."},
      {{"20250307-090502-tool-crash.txt", "20250307-090503-app-crash.txt"},
       "Quorvel closed unexpectedly",
       "It stopped because of an error."},
  };
  // A new folder for each case, because taking a notice leaves seen markers that would carry over.
  for (const Case& c : cases) {
    TempDir dir;
    for (const auto& name : c.names) write_file(dir / name, "x");
    write_file(dir / "notes.txt", "x");                            // no report
    write_file(dir / "20250101-000000-app-crash.seen.txt", "x");  // announced before
    const auto notice = shell::take_crash_notice_in(dir.path());
    ASSERT_TRUE(notice.has_value());
    EXPECT_EQ(notice->title, c.title);
    EXPECT_EQ(notice->text, c.first_sentence +
                                " If it keeps happening, contact support: the details are in Quorvel's Logs folder, "
                                "under crashes.");
    // The two extra files are left out of the count, so two reports give 2 even though four files
    // lie in the folder.
    EXPECT_EQ(notice->count, c.names.size());
    for (const auto& name : c.names) {
      // Dropping the four characters of ".txt" and adding ".seen.txt" turns
      // 20250307-090502-window-hang.txt into 20250307-090502-window-hang.seen.txt.
      EXPECT_TRUE(fs::exists(dir / (name.substr(0, name.size() - 4) + ".seen.txt"))) << name;
    }
    EXPECT_EQ(shell::take_crash_notice_in(dir.path()), std::nullopt);  // all seen now
  }
  EXPECT_EQ(shell::crash_notice_json(std::nullopt), "null");
  // The text holds quotes to show that they are escaped in the JSON.
  EXPECT_EQ(shell::crash_notice_json(shell::CrashNotice{"T", "Said \"so\".", 2}),
            R"({"title":"T","text":"Said \"so\".","count":2})");
}

TEST(CrashReports, FolderOpensOnlyWhenItExists) {
  TempDir dir;
  EnvGuard logs("QUORVEL_LOGS_DIR", (dir / "logs").string());
  // "true" is a command that succeeds and does nothing, so no file manager opens during the test.
  EnvGuard opener("QUORVEL_OPENER", "true");
  EXPECT_EQ(shell::crashes_folder(), dir / "logs" / "crashes");
  EXPECT_FALSE(shell::open_crashes_folder());
  EXPECT_FALSE(fs::exists(dir / "logs"));  // looking it up makes nothing
  fs::create_directories(dir / "logs" / "crashes");
  EXPECT_TRUE(shell::open_crashes_folder());
}

TEST(CrashReports, SourcePlaces) {
  // The root is joined to the path below without a slash, so it must end with one.
  const std::string root = QUORVEL_SOURCE_ROOT_FOR_TESTS;
  struct Case {
    std::string file;
    std::string where;
  };
  // A path inside the source tree is cut down to start at desktop-shell, with forward slashes; one
  // from elsewhere keeps just its file name, so reports do not show the folders of the building
  // machine.
  const std::vector<Case> cases = {
      {"desktop-shell/src/window.cpp", "desktop-shell/src/window.cpp:12"},
      {"desktop-shell\\src\\window.cpp", "desktop-shell/src/window.cpp:12"},
      {"../../desktop-shell/src/window.cpp", "desktop-shell/src/window.cpp:12"},
      {root + "desktop-shell/src/window.cpp", "desktop-shell/src/window.cpp:12"},
      {"/usr/include/c++/12/bits/mod", "mod:12"},
      {"C:\\lib\\mod.rs", "mod.rs:12"},
  };
  for (const Case& c : cases) EXPECT_EQ(shell::failure_place(c.file, 12), c.where) << c.file;
}

TEST(CrashReports, PageFailuresReportAndReloadTheirOwnPage) {
  TempDir dir;
  EnvGuard logs("QUORVEL_LOGS_DIR", dir.path().string());
  // The window layer's reasons, in the report as it gives them; a page
  // whose process failed by itself is loaded again.
  struct Case {
    std::string_view reason;
    bool reloaded;
    const char* body;
  };
  // Besides the page ended on purpose, an unknown reason, here the empty one, also gets a report
  // but no reload.
  const Case cases[] = {
      {platform::kPageCrashedReason, true, "The page process crashed.\nThe page was loaded again.\n"},
      {platform::kPageOutOfMemoryReason, true, "The page process ran out of memory.\nThe page was loaded again.\n"},
      {platform::kPageEndedOnPurposeReason, false, "The page process was ended.\n"},
      {"", false, "The page process ended.\n"},
  };
  for (const Case& c : cases) {
    int reloads = 0;
    // Counting the calls catches a page loaded twice as well as one not loaded at all.
    shell::on_page_process_failed(c.reason, [&reloads] { ++reloads; });
    EXPECT_EQ(reloads, c.reloaded ? 1 : 0) << c.reason;
  }
  const auto names = names_in(dir / "crashes");
  ASSERT_EQ(names.size(), std::size(cases));
  // Searched for anywhere in the name, since reports of the same second end in -2, -3 and so on.
  for (const auto& name : names) EXPECT_NE(name.find("-window-crash"), std::string::npos) << name;
  std::string bodies;
  // Skips the first two header lines, 29 and 32 characters, and part of the third; the body starts
  // at 95, so none of it is lost. A report shorter than 80 characters would make substr throw.
  for (const auto& name : names) bodies += read_file(dir / "crashes" / name).substr(80);
  for (const Case& c : cases) EXPECT_NE(bodies.find(c.body), std::string::npos) << c.body;
  // Another system's words are nowhere.
  EXPECT_EQ(bodies.find("WebView2"), std::string::npos) << bodies;
  // The "What" line lies in the part skipped above, so it is read from a whole report.
  EXPECT_NE(read_file(dir / "crashes" / names[0]).find("What: the window's page stopped\n"), std::string::npos);
}

TEST(CrashReports, AFailureEndsOnlyItsReportingThread) {
  TempDir dir;
  EnvGuard logs("QUORVEL_LOGS_DIR", dir.path().string());
  // The failure must stay on the very next line: its number is compared with the place in the
  // report. A line put between the two breaks the test.
  const int line = __LINE__ + 1;
  auto failing = shell::spawn_reporting_thread("worker", [] { shell::internal_failure("boom 7"); });
  failing.join();
  // An ordinary exception carries no source place, so its report says ":0", and the empty name
  // becomes "unnamed". The join matters too: the reports are read further down and must be
  // finished by then.
  auto throwing = shell::spawn_reporting_thread("", [] { throw std::runtime_error("escaped"); });
  throwing.join();
  // The return type is spelled out because the lambda has no return statement. An internal failure
  // becomes exit code 101, while a normal result is passed through, as the 7 below shows.
  EXPECT_EQ(shell::guard_main([]() -> int { shell::internal_failure("at start"); }), 101);
  EXPECT_EQ(shell::guard_main([] { return 7; }), 7);

  std::string all;
  for (const auto& name : names_in(dir / "crashes")) {
    // The three reports share a suffix series if they fall within one second and have none if they
    // do not, so each ending is accepted.
    EXPECT_TRUE(name.ends_with("-app-crash.txt") || name.ends_with("-app-crash-2.txt") ||
                name.ends_with("-app-crash-3.txt"))
        << name;
    all += read_file(dir / "crashes" / name);
  }
  EXPECT_NE(all.find("What: Quorvel stopped with an internal error\n"), std::string::npos);
  // Ties message, place and thread name together in one search, so they must come from the same
  // report; the backtrace has to hold at least its first frame.
  EXPECT_NE(all.find("Error: boom 7\nWhere: desktop-shell/tests/crash_test.cpp:" + std::to_string(line) +
                     "\nThread: worker\n\nBacktrace:\n  0: "),
            std::string::npos)
      << all;
  EXPECT_NE(all.find("Error: escaped\nWhere: :0\nThread: unnamed\n"), std::string::npos) << all;
  EXPECT_NE(all.find("Error: at start\n"), std::string::npos);
  EXPECT_NE(all.find("Thread: main\n"), std::string::npos);
}

// ---- in a child process --------------------------------------------------

class CrashChild : public ::testing::Test {
 protected:
  TempDir dir;
  // Built from dir, so it must be declared after it: members are initialised in the order of
  // declaration.
  fs::path folder = dir / "logs" / "crashes";

  struct Outcome {
    // Starts as a failed exit, so an outcome that was not filled in does not pass for success.
    platform::ExitStatus status = platform::ExitStatus::exited_with(-1);
    std::string output;
    std::vector<std::string> reports;
    std::string text;  // all reports' contents
  };
  // Starts the probe program with its logs sent to this test's folder, and collects its output,
  // its end and its reports. The reports are read after the process has ended, so they are
  // complete. Files from an earlier run are picked up too, so a test that runs twice clears the
  // folder in between.
  Outcome run(const std::string& kind, const std::string& what) {
    auto probe = start_probe({"crash", kind, what}, {{"QUORVEL_LOGS_DIR", (dir / "logs").string()}});
    Outcome outcome;
    // An empty line from the probe ends the reading, so the probe must not print one before its
    // last output.
    std::string line;
    while (!(line = probe_line(probe)).empty()) outcome.output += line + "\n";
    outcome.status = probe_end(probe);
    outcome.reports = names_in(folder);
    for (const auto& name : outcome.reports) outcome.text += read_file(folder / name);
    return outcome;
  }
};

TEST_F(CrashChild, PanicEndsOnlyTheTestThread) {
  const Outcome outcome = run("app", "panic");
  EXPECT_TRUE(outcome.status.success());
  // Printed after the failing thread is gone, which shows that the process carried on.
  EXPECT_EQ(outcome.output, "survived\n");
  ASSERT_EQ(outcome.reports.size(), 1u);
  EXPECT_TRUE(outcome.reports[0].ends_with("-app-crash.txt"));
  EXPECT_TRUE(outcome.text.starts_with("Quorvel 0.5.1 (linux x86_64)\nWhat: Quorvel stopped with an internal error\n"));
  // The search stops before the line number, so edits to that source file do not break the test.
  EXPECT_NE(outcome.text.find("\n\nError: QUORVEL_CRASH_TEST=panic\nWhere: desktop-shell/src/crash_handling.cpp:"),
            std::string::npos)
      << outcome.text;
  EXPECT_NE(outcome.text.find("\nThread: unnamed\n\nBacktrace:\n"), std::string::npos);
}

TEST_F(CrashChild, FaultsAreReportedAndStillEndTheProcess) {
  // The expected text starts with two line breaks, which pins the signal to the first line after
  // the header. For the overflow it stops at "0x" because that address differs from run to run.
  struct Case {
    std::string what;
    int signal;
    std::string exception;
    std::string thread;
  };
  // The signal by its name and number, the address the fault names (none
  // for abort, which the program raises itself) and where it happened.
  const std::vector<Case> cases = {
      {"fault", SIGSEGV, "\n\nSignal: SIGSEGV (11)\nAddress: 0x0\nWhere: shell_probe+0x", "unnamed"},
      {"overflow", SIGSEGV, "\n\nSignal: SIGSEGV (11)\nAddress: 0x", "main"},
      {"abort", SIGABRT, "\n\nSignal: SIGABRT (6)\nWhere: libc.so.6+0x", "main"},
  };
  for (const Case& c : cases) {
    // Without this the second case would find the first case's report as well and fail the count
    // of one.
    fs::remove_all(folder);
    const Outcome outcome = run("tool", c.what);
    // The handler writes its report and the signal still ends the process, so the parent sees the
    // real cause of death, not an exit code.
    EXPECT_EQ(outcome.status.signal(), c.signal) << c.what;
    ASSERT_EQ(outcome.reports.size(), 1u) << c.what;
    EXPECT_TRUE(outcome.reports[0].ends_with("-tool-crash.txt")) << outcome.reports[0];
    EXPECT_NE(outcome.text.find("What: Quorvel stopped with an error the system reported\n"), std::string::npos);
    EXPECT_NE(outcome.text.find(c.exception), std::string::npos) << outcome.text;
    // Checked apart from the text above because the overflow's unpredictable address stands
    // between the two.
    if (c.signal == SIGSEGV) {
      EXPECT_NE(outcome.text.find("\nWhere: shell_probe+0x"), std::string::npos) << outcome.text;
    }
    EXPECT_EQ(outcome.text.find("Windows"), std::string::npos) << outcome.text;
    EXPECT_EQ(outcome.text.find("Exception"), std::string::npos) << outcome.text;
    // The thread is the last line: unlike an internal failure, a fault is reported without a
    // backtrace.
    EXPECT_TRUE(outcome.text.ends_with("\nThread: " + c.thread + "\n")) << outcome.text;
  }
}

TEST_F(CrashChild, AfterAnInternalFailureFaultsAreNotWritten) {
  // The escaped exception is reported once; the abort that ends the process
  // then writes nothing.
  Outcome outcome = run("app", "throw");
  // An exception that nothing catches ends in std::terminate, which aborts; that abort would be a
  // second report if faults were still written.
  EXPECT_EQ(outcome.status.signal(), SIGABRT);
  ASSERT_EQ(outcome.reports.size(), 1u);
  EXPECT_NE(outcome.text.find("Error: escaped\n"), std::string::npos) << outcome.text;

  fs::remove_all(folder);
  // The plus sign joins two steps. The panic is reported and ends only its thread, then the fault
  // kills the process; the one report left must be the panic's.
  outcome = run("app", "panic+fault");
  EXPECT_EQ(outcome.status.signal(), SIGSEGV);
  ASSERT_EQ(outcome.reports.size(), 1u);
  EXPECT_NE(outcome.text.find("Error: QUORVEL_CRASH_TEST=panic\n"), std::string::npos);
}

TEST_F(CrashChild, TestSwitchValues) {
  // " hang " is hang (the page gets the endless script); other spellings do
  // nothing at all.
  const Outcome hang = run("app", " hang +Hang+stall+nothing+");
  EXPECT_TRUE(hang.status.success());
  // Compared as a whole, so the script appears once: " hang " is trimmed and accepted, while
  // "Hang", "stall", "nothing" and the empty piece after the last plus add no output. The probe
  // prints the script and does not run it, so the test itself cannot hang on it.
  EXPECT_EQ(hang.output, "script setTimeout(() => { for (;;) {} }, 100)\nsurvived\n");
  EXPECT_TRUE(hang.reports.empty());
}

}  // namespace
}  // namespace shell_test
