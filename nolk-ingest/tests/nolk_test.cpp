// Reading a document: which file the reader is given and under which name,
// the private temporary file, and the texts of the reader's errors.

#include "quorvel/ingest/nolk.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "quorvel/testing/support.hpp"

namespace quorvel::ingest {
namespace {

namespace fs = std::filesystem;
using quorvel::testing::TempDir;

struct Seen {
  fs::path file;
  std::string name;
  std::string bytes;
  unsigned folder_mode = 0;
  unsigned file_mode = 0;
  ReadLimits limits;
};

std::mutex seen_mutex;
std::vector<Seen> seen;

// The stand-in reader answers the file's bytes as its text and remembers
// what it was given.
void install_recording_reader() {
  set_document_reader([](const fs::path& file, std::string_view name, const ReadLimits& limits) -> NolkResult {
    Seen s{file, std::string(name), quorvel::testing::read_file(file), 0, 0, limits};
    struct stat st {};
    if (::stat(file.parent_path().c_str(), &st) == 0) s.folder_mode = st.st_mode & 0777;
    if (::stat(file.c_str(), &st) == 0) s.file_mode = st.st_mode & 0777;
    std::lock_guard lock(seen_mutex);
    seen.push_back(s);
    Reading reading;
    reading.status = "ok";
    reading.text = s.bytes;
    return reading;
  });
}

Seen last_seen() {
  std::lock_guard lock(seen_mutex);
  return seen.empty() ? Seen{} : seen.back();
}

TEST(Nolk, WithoutAReaderEveryReadIsUnavailable) {
  if (has_document_reader()) GTEST_SKIP() << "a reader was installed by an earlier test in this process";
  auto read = nolk_extract("plain words", "note.txt", 250000, 250);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(nolk_error_text(read.error()),
            "Nolk Viewer is not available: the document reader is not installed with this copy of Quorvel");
}

TEST(Nolk, ErrorTexts) {
  EXPECT_EQ(nolk_error_text({NolkError::Kind::TimedOut, "x"}), "Nolk Viewer timed out reading the file");
  EXPECT_EQ(nolk_error_text({NolkError::Kind::WorkerStopped, "it said nothing"}),
            "Nolk Viewer worker stopped: it said nothing");
  EXPECT_EQ(nolk_error_text(NolkError::reader_failed("bad")), "Nolk Viewer reader failed: bad");
}

TEST(Nolk, WhatTheReaderIsGiven) {
  install_recording_reader();
  TempDir dir;
  const fs::path local = dir / "report.txt";
  quorvel::testing::write_file(local, "on disk");
  fs::create_directory(dir / "folder");

  struct Case {
    std::string content;
    std::string name;
    std::string want_bytes;
    std::string want_name;
    bool in_place;
  };
  const std::vector<Case> cases = {
      // A local file, white space around it, no name: read where it lies,
      // named by its last component.
      {"  " + local.string() + "\n", "", "on disk", "report.txt", true},
      {local.string(), "given.txt", "on disk", "given.txt", true},
      // A folder or a missing file is not a document of the computer: its
      // path is the document's text.
      {(dir / "folder").string(), "d.txt", (dir / "folder").string(), "d.txt", false},
      {(dir / "missing.txt").string(), "m.txt", (dir / "missing.txt").string(), "m.txt", false},
      // A path of 1,024 bytes or more is never looked up.
      {local.string() + std::string(1100, ' ') + "x", "", local.string() + std::string(1100, ' ') + "x", "", false},
      {"base64:aGVsbG8=", "h.bin", "hello", "h.bin", false},
      {"data:text/plain;base64,aGk=", "", "hi", "", false},
      // A payload that does not decode, or a data URL without base64: the
      // whole content as text.
      {"base64:aGVs\nbG8=", "", "base64:aGVs\nbG8=", "", false},
      {"data:text/plain,hi", "", "data:text/plain,hi", "", false},
      {"  just words  ", "w.txt", "  just words  ", "w.txt", false},
  };
  for (const Case& c : cases) {
    auto read = nolk_extract(c.content, c.name, 1000, 7);
    ASSERT_TRUE(read.has_value()) << c.content;
    const Seen s = last_seen();
    EXPECT_EQ(s.bytes, c.want_bytes) << c.content;
    EXPECT_EQ(read->text, c.want_bytes);
    EXPECT_EQ(s.name, c.want_name) << c.content;
    EXPECT_EQ(s.limits.max_chars, 1000u);
    EXPECT_EQ(s.limits.table_rows, 7u);
    if (c.in_place) {
      EXPECT_EQ(s.file, local) << c.content;
    } else {
      // A private copy: 0600 in a 0700 folder, gone after the read.
      EXPECT_NE(s.file.parent_path(), dir.path());
      EXPECT_EQ(s.folder_mode, 0700u) << c.content;
      EXPECT_EQ(s.file_mode, 0600u) << c.content;
      EXPECT_FALSE(fs::exists(s.file.parent_path())) << c.content;
    }
  }
}

TEST(Nolk, TemporaryFileNames) {
  install_recording_reader();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"My report (final).pdf", "My_report__final_.pdf"},
      {"", "document.bin"},
      {"Café.txt", "Caf_.txt"},
      {"../../etc/passwd", ".._.._etc_passwd"},
      {"..", "document.bin"},
  };
  for (const auto& [name, file] : cases) {
    EXPECT_EQ(safe_file_name(name), file) << name;
    ASSERT_TRUE(nolk_extract("text", name, 10, 1).has_value());
    const Seen s = last_seen();
    EXPECT_EQ(s.file.filename().string(), file);
    EXPECT_EQ(s.name, name);
  }
}

}  // namespace
}  // namespace quorvel::ingest

namespace quorvel::ingest {
namespace {

TEST(Reading, AsAFreeValue) {
  EXPECT_EQ(core::json::to_text(reading_to_value(Reading{})).value(),
            R"({"family":"","kind":"","label":"","meta":{},"mime":"","notices":[],"parts":[],"readers":"",)"
            R"("stats":null,"status":"","text":"","uses":[]})");
  Reading reading;
  reading.status = "ok";
  reading.meta = core::json::Value::object({{"pages", 2}, {"author", "A"}});
  reading.stats = core::json::Value::array({1, "x"});
  reading.parts = {{"0/1", "sheet.xlsx", 18446744073709551615ull}};
  reading.notices = {"cut short"};
  EXPECT_EQ(core::json::to_text(reading_to_value(reading)).value(),
            R"({"family":"","kind":"","label":"","meta":{"author":"A","pages":2},"mime":"","notices":["cut short"],)"
            R"("parts":[{"address":"0/1","name":"sheet.xlsx","size":18446744073709551615}],"readers":"",)"
            R"("stats":[1,"x"],"status":"ok","text":"","uses":[]})");
}

}  // namespace
}  // namespace quorvel::ingest
