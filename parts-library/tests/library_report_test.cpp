/*
 * Checks the library folder from the user's side: which file names are allowed, how files are
 * stored, deleted and listed, and what the report says about them. Storing and deleting return
 * their failures as CoreError values, of kind validation, storage or not found, which the tests
 * tell apart. A PartsLibrary keeps the reports made when its folder was loaded, and files stored
 * or deleted afterwards do not change it. library_report_json sets those kept reports against the
 * folder's present contents, so its answer shifts as files come and go while the library stays the
 * same.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/json.hpp"
#include "quorvel/library/parts_library.hpp"
#include "quorvel/library/report.hpp"
#include "quorvel/library/user_folder.hpp"
#include "quorvel/testing/support.hpp"

namespace {

using namespace quorvel::library;
namespace fs = std::filesystem;
namespace json = quorvel::core::json;
using quorvel::core::CoreError;
using quorvel::testing::read_file;
using quorvel::testing::TempDir;
using quorvel::testing::write_file;

constexpr std::string_view kBadName =
    "A library file is one file ending in .json, or the .html page of a control one brings, with a plain name.";

// Two parts: one takes the place of a built-in part, one is new.
constexpr std::string_view kTwoParts = R"({"parts": [
  {"id": "viz.metric", "level": "control", "name": "My figure", "about": "a figure"},
  {"id": "my.pair", "level": "module", "name": "Pair", "about": "two parts",
   "parts": [{"kind": "viz.metric"}, {"kind": "data.grid"}]}]})";

// Three shipped parts, then what the folder brings.
PartsLibrary library_of(const fs::path& folder) {
  PartsLibrary lib;
  for (const char* id : {"viz.metric", "data.grid", "viz.bar"}) {
    lib.drawable_kinds.emplace_back(id);
    Part part;
    part.id = id;
    part.level = "control";
    part.name = id;
    part.about = "shipped";
    add_library_part(lib, std::move(part));
  }
  // Taken before the folder is loaded, because loading can add to lib.parts. The report gives this
  // count as the shipped parts; taken later it would include the folder's own, 4 instead of 3 with
  // kTwoParts.
  lib.builtin_part_count = lib.parts.size();
  load_library_folder(lib, folder);
  return lib;
}

std::string compact_text(const json::Value& value) { return json::to_text(value).value(); }

std::vector<std::string> texts(const json::Value& array) {
  std::vector<std::string> out;
  for (const auto& v : array) out.push_back(v.get<std::string>());
  return out;
}

TEST(LibraryReport, PlainFileNames) {
  // The bound of 120 bytes includes the ending, so 115 letters plus ".json" pass and 116 do not.
  // The ending is matched in either case, and letters outside ASCII are allowed when they are
  // valid UTF-8. The entry with a zero byte gives its length, 8, because the literal alone would
  // stop at the zero and test only "a".
  const struct {
    std::string name;
    bool plain;
  } cases[] = {
      {"Menu Card.JSON", true},
      {"clock.html", true},
      {"\xD0\xBC\xD0\xB5\xD0\xBD\xD1\x8E.json", true},  // Cyrillic letters
      {"r\xC3\xA9sum\xC3\xA9 2024_v-1.json", true},
      {std::string(115, 'a') + ".json", true},  // 120 bytes
      {std::string(116, 'a') + ".json", false},  // 121 bytes
      {"", false},
      {".json", false},
      {".hidden.json", false},
      {"..", false},
      {"../x.json", false},
      {"a/b.json", false},
      {"a\\b.json", false},
      {"/abs.json", false},
      {"C:x.json", false},
      {"notes.txt", false},
      {"a+b.json", false},
      {"a.json.txt", false},
      {std::string("a\0b.json", 8), false},
      {"bad\xFF.json", false},
      {"tab\t.json", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_plain_library_file_name(c.name), c.plain) << c.name;
  }
}

TEST(LibraryReport, StoreChecksNameSizeAndForm) {
  TempDir dir;
  const fs::path folder = dir / "lib" / "nested";  // made on the first store

  for (std::string_view name : {"../x.json", "a/b.json", "..", "x.txt", ""}) {
    const auto stored = store_library_file(folder, name, "{}");
    ASSERT_FALSE(stored.has_value()) << name;
    EXPECT_EQ(stored.error(), CoreError::validation(std::string(kBadName)));
  }
  EXPECT_FALSE(fs::exists(dir / "x.json"));
  // Not even the folder exists yet, so the name has to be checked before any directory is made.
  EXPECT_FALSE(fs::exists(folder));

  // The bound is in bytes: a page of exactly 4,000,000 bytes is stored, one
  // more byte is refused even though it has fewer characters.
  std::string page(4'000'000, 'a');
  ASSERT_TRUE(store_library_file(folder, "clock.html", page).has_value());
  // One two-byte letter and 3,999,999 single bytes make 4,000,001 bytes but just 4,000,000
  // characters, so a limit counted in characters would let this page through.
  std::string over = "\xC3\xA9" + std::string(3'999'999, 'a');
  const auto too_large = store_library_file(folder, "big.html", over);
  ASSERT_FALSE(too_large.has_value());
  EXPECT_EQ(too_large.error(), CoreError::validation("That file is too large for the library (the most is 4 MB)."));
  EXPECT_FALSE(fs::exists(folder / "big.html"));

  // A .json file has to pass the library reader before it is stored, and the reader's own message
  // follows a fixed opening. The refused file leaves nothing in the folder.
  const auto not_a_file = store_library_file(folder, "extra.json", "5");
  ASSERT_FALSE(not_a_file.has_value());
  EXPECT_EQ(not_a_file.error().kind(), CoreError::Kind::Validation);
  EXPECT_TRUE(not_a_file.error().message().starts_with(
      "That file is not laid out as a library file: invalid type: integer `5`"))
      << not_a_file.error().message();
  EXPECT_FALSE(fs::exists(folder / "extra.json"));

  for (std::string_view text : {"{}", "[]"}) {
    const auto stored = store_library_file(folder, "extra.json", text);
    ASSERT_TRUE(stored.has_value()) << text;
    EXPECT_EQ(stored->path, folder / "extra.json");
    EXPECT_EQ(read_file(stored->path), text);
  }
  // A page's text is never checked.
  ASSERT_TRUE(store_library_file(folder, "clock.html", "not { json").has_value());
  EXPECT_EQ(read_file(folder / "clock.html"), "not { json");
}

// Opening mine.json for writing would follow the link and change target.json outside the folder.
// The store has to put a regular file in the link's place instead.
TEST(LibraryReport, StoreReplacesALinkInsteadOfWritingThroughIt) {
  TempDir dir;
  TempDir outside;
  write_file(outside / "target.json", "{}");
  fs::create_symlink(outside / "target.json", dir / "mine.json");
  ASSERT_TRUE(store_library_file(dir.path(), "mine.json", R"({"parts": []})").has_value());
  EXPECT_EQ(read_file(outside / "target.json"), "{}");
  EXPECT_FALSE(fs::is_symlink(dir / "mine.json"));
  EXPECT_EQ(read_file(dir / "mine.json"), R"({"parts": []})");
}

// A file of that name already in the folder (the person's own, or an
// earlier version of a pack) is kept beside it before the stored one takes
// its place, unless it holds the very bytes stored; the kept copy is read by
// no start and listed by no report.
TEST(LibraryReport, StoreKeepsTheFileItReplaces) {
  TempDir dir;
  write_file(dir / "menu.json", R"({"parts": [], "mine": true})");
  const auto stored = store_library_file(dir.path(), "menu.json", "{}");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(read_file(dir / "menu.json"), "{}");
  ASSERT_TRUE(stored->kept_aside.has_value());
  const std::string kept = stored->kept_aside->filename().string();
  EXPECT_TRUE(kept.starts_with("menu.json.replaced-")) << kept;
  EXPECT_EQ(stored->kept_aside->parent_path(), dir.path());
  EXPECT_EQ(read_file(*stored->kept_aside), R"({"parts": [], "mine": true})");
  // The kept name goes on after ".json", so it does not finish with an ending the library accepts,
  // and the listing passes it over.
  EXPECT_EQ(list_library_file_names(dir.path()), std::vector<std::string>{"menu.json"});
  EXPECT_EQ(replaced_library_file_note("menu.json", *stored->kept_aside),
            "A file named menu.json was in the library folder already, with other contents; it is kept as " + kept +
                " in the same folder, and the file added takes its place.");

  // The same bytes again: nothing to keep. A second change within the same
  // millisecond keeps each earlier file under a name of its own.
  const auto again = store_library_file(dir.path(), "menu.json", "{}");
  ASSERT_TRUE(again.has_value());
  EXPECT_FALSE(again->kept_aside.has_value());
  std::set<fs::path> kept_files;
  // The folder holds "{}" at this point and each text differs from the one before it, so all three
  // stores have something to keep. The set then proves three different names, and the check after
  // it that none of them reuses the first.
  for (const char* text : {"[]", "{}", "[]"}) {
    const auto next = store_library_file(dir.path(), "menu.json", text);
    ASSERT_TRUE(next.has_value() && next->kept_aside.has_value()) << text;
    kept_files.insert(*next->kept_aside);
  }
  EXPECT_EQ(kept_files.size(), 3u);
  EXPECT_FALSE(kept_files.contains(*stored->kept_aside));

  // A link of that name is replaced, and what it points at stays as it was:
  // nothing there to keep.
  TempDir outside;
  write_file(outside / "target.json", "{}");
  fs::create_symlink(outside / "target.json", dir / "linked.json");
  const auto over_link = store_library_file(dir.path(), "linked.json", "[]");
  ASSERT_TRUE(over_link.has_value());
  EXPECT_FALSE(over_link->kept_aside.has_value());
  EXPECT_EQ(read_file(outside / "target.json"), "{}");
}

TEST(LibraryReport, StoreFailuresAreTheSystemsText) {
  TempDir dir;
  write_file(dir / "plain", "a file where the folder should be");
  // The parent is a regular file, so the folder cannot be made. Only the opening words are
  // compared, because the rest is the operating system's text and varies.
  const auto no_folder = store_library_file(dir / "plain" / "lib", "a.json", "{}");
  ASSERT_FALSE(no_folder.has_value());
  EXPECT_EQ(no_folder.error().kind(), CoreError::Kind::Storage);
  EXPECT_TRUE(no_folder.error().message().starts_with("The library folder could not be made: "))
      << no_folder.error().message();

  // A directory already has this name, so the file cannot take its place, and the directory must
  // survive the failed store.
  fs::create_directory(dir / "taken.json");
  const auto no_write = store_library_file(dir.path(), "taken.json", "{}");
  ASSERT_FALSE(no_write.has_value());
  EXPECT_EQ(no_write.error().kind(), CoreError::Kind::Storage);
  EXPECT_TRUE(no_write.error().message().starts_with("The file could not be written: ")) << no_write.error().message();
  EXPECT_TRUE(fs::is_directory(dir / "taken.json"));
}

TEST(LibraryReport, DeleteRefusesAnythingButAFileOfTheFolder) {
  TempDir dir;
  TempDir outside;
  const fs::path folder = dir / "lib";
  fs::create_directory(folder);
  write_file(dir / "x.json", "{}");
  write_file(outside / "far.json", "{}");
  fs::create_symlink(outside / "far.json", folder / "far.json");
  fs::create_directory(folder / "sub.json");

  // These fail on the name alone and give a validation error. The well-formed names in the second
  // loop get a not-found error instead: a link leading out of the folder, a directory and a
  // missing file all read the same to the caller.
  for (std::string_view name : {"../x.json", "..", "lib/../x.json", "x.txt"}) {
    const auto removed = delete_library_file(folder, name);
    ASSERT_FALSE(removed.has_value()) << name;
    EXPECT_EQ(removed.error(), CoreError::validation("That is not a file in the library folder."));
  }
  EXPECT_TRUE(fs::exists(dir / "x.json"));

  for (std::string_view name : {"far.json", "sub.json", "missing.json"}) {
    const auto removed = delete_library_file(folder, name);
    ASSERT_FALSE(removed.has_value()) << name;
    EXPECT_EQ(removed.error(), CoreError::not_found("That file is no longer in the library folder."));
  }
  EXPECT_TRUE(fs::exists(outside / "far.json"));
  EXPECT_TRUE(fs::is_directory(folder / "sub.json"));

  // A link that stays inside the folder is listed, and removing it leaves
  // the file it names.
  write_file(folder / "real.json", "{}");
  fs::create_symlink(folder / "real.json", folder / "alias.json");
  EXPECT_EQ(list_library_file_names(folder), (std::vector<std::string>{"alias.json", "real.json"}));
  ASSERT_TRUE(delete_library_file(folder, "alias.json").has_value());
  EXPECT_TRUE(fs::exists(folder / "real.json"));
  // symlink_status looks at the link itself. A check that follows links could not tell a removed
  // link from one left pointing nowhere.
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "alias.json")));
}

TEST(LibraryReport, ListingKeepsPlainRegularFilesInByteOrder) {
  TempDir dir;
  for (const char* name : {"b.json", "B.json", "a b.html", "a+b.json", ".hidden.json", "notes.txt"}) {
    write_file(dir / name, "{}");
  }
  fs::create_directory(dir / "folder.json");
  write_file(dir / "bad\xFF.json", "{}");
  // In byte order capitals come first, so B.json stands before "a b.html" and b.json. The plus
  // sign, the leading dot, the wrong ending, the invalid byte and the directory keep the other
  // five entries out.
  EXPECT_EQ(list_library_file_names(dir.path()), (std::vector<std::string>{"B.json", "a b.html", "b.json"}));
  EXPECT_TRUE(list_library_file_names(dir / "missing").empty());
}

TEST(LibraryReport, ReportFollowsTheFolderNotTheLibrary) {
  TempDir dir;
  const fs::path folder = dir.path();
  const PartsLibrary builtin = library_of(dir / "none");
  const std::size_t builtin_count = builtin.parts.size();
  ASSERT_EQ(builtin_count, 3u);

  write_file(folder / "mine.json", std::string(kTwoParts));
  write_file(folder / "a+b.json", "{}");  // read at start, never listed
  const PartsLibrary lib = library_of(folder);
  ASSERT_EQ(lib.file_reports.size(), 2u);
  // viz.metric from the file replaces the shipped part of that id and my.pair is added, so 3 + 1 =
  // 4.
  ASSERT_EQ(lib.parts.size(), builtin_count + 1);
  // The file's figure takes the place of a shipped one: three still ship.

  const json::Value first = library_report_json(lib, folder);
  // files repeats the reports kept from loading, while gone and waiting come from comparing them
  // with the folder as it is now. a+b.json was loaded and is still on disk, but the listing
  // rejects its name, so it counts as gone at once.
  EXPECT_EQ(compact_text(first),
            "{\"files\":" + compact_text(json::Value::array({library_report_record(lib.file_reports[0]),
                                                             library_report_record(lib.file_reports[1])})) +
                ",\"folder\":" + compact_text(json::Value(folder.string())) +
                ",\"gone\":[\"a+b.json\"],\"shipped\":{\"parts\":" + std::to_string(builtin_count) +
                "},\"waiting\":[]}");
  EXPECT_EQ(library_report_json(builtin, dir / "none")["shipped"]["parts"], builtin_count);

  ASSERT_TRUE(store_library_file(folder, "extra.json", "[]").has_value());
  ASSERT_TRUE(store_library_file(folder, "Upper.JSON", "{}").has_value());
  ASSERT_TRUE(store_library_file(folder, "clock.html", "<p>").has_value());
  ASSERT_TRUE(store_library_file(folder, "mine.json", "{}").has_value());  // replaced, not waiting
  // waiting holds .json files that no kept report names. clock.html is a page, and mine.json was
  // loaded under that name, so its new contents do not make it wait. Upper.JSON comes first
  // because U sorts before e in byte order.
  EXPECT_EQ(texts(library_report_json(lib, folder)["waiting"]),
            (std::vector<std::string>{"Upper.JSON", "extra.json"}));

  ASSERT_TRUE(delete_library_file(folder, "mine.json").has_value());
  const json::Value after = library_report_json(lib, folder);
  // files still has two entries, since it comes from the loaded library; the deletion shows only
  // in gone.
  EXPECT_EQ(after["files"].size(), 2u);
  EXPECT_EQ(texts(after["gone"]), (std::vector<std::string>{"a+b.json", "mine.json"}));
  const auto again = delete_library_file(folder, "mine.json");
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), CoreError::not_found("That file is no longer in the library folder."));

  // An unlistable folder: every kept report is gone.
  EXPECT_EQ(texts(library_report_json(lib, dir / "missing")["gone"]),
            (std::vector<std::string>{"a+b.json", "mine.json"}));
}

TEST(LibraryReport, FolderTextReplacesInvalidSequences) {
  TempDir dir;
  // The byte FF cannot occur in UTF-8, which JSON text needs, so the report puts U+FFFD, the bytes
  // EF BF BD, in its place. The folder is not created, and the report is made all the same.
  const fs::path folder = dir / "lib\xFF";
  PartsLibrary lib;
  const json::Value report = library_report_json(lib, folder);
  EXPECT_EQ(report["folder"], (dir / "lib\xEF\xBF\xBD").string());
  EXPECT_EQ(report["shipped"]["parts"], 0);
}

TEST(LibraryReport, UnlistedJsonFiles) {
  std::vector<LibraryFileReport> reports(1);
  reports[0].file = "a.json";
  // Names are compared with the reports in exact case, so a.json does not cover A.json, while the
  // ending .json counts in either case. A page is not a JSON file and gives false even when no
  // report names it.
  EXPECT_FALSE(is_unlisted_json_file("a.json", reports));
  EXPECT_TRUE(is_unlisted_json_file("A.json", reports));
  EXPECT_TRUE(is_unlisted_json_file("b.JSON", reports));
  EXPECT_FALSE(is_unlisted_json_file("b.html", reports));
}

}  // namespace
