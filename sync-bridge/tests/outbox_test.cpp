// The outbox store over a real SQLite file in a temporary folder: ids,
// ordering, labels, status updates, the JSON forms and the failures.

#include "quorvel/bridge/outbox.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <string>

#include "quorvel/core/input_limits.hpp"
#include "quorvel/testing/support.hpp"

namespace {

namespace bridge = quorvel::bridge;
namespace json = quorvel::core::json;
using quorvel::testing::TempDir;

// Opens the store in the "data" folder under the temporary one, so a second call with the same dir
// opens the same database again. A failure is recorded with EXPECT because the ASSERT macros
// cannot be used in a function that returns a value; the caller gets null and has to check it with
// ASSERT_TRUE before going on.
std::shared_ptr<bridge::OutboxStore> open(const TempDir& dir) {
  auto store = bridge::open_outbox_at(dir.path() / "data");
  EXPECT_TRUE(store.has_value()) << (store ? "" : store.error().text());
  return store ? *store : nullptr;
}

// Writes a row directly, to control the time stamp.
void put_row(const TempDir& dir, std::string_view id, std::int64_t created_at, std::string_view payload = "x") {
  // This is a second connection beside the store's own. The table must already exist, made either
  // by an earlier open() or by the test itself. A failed ASSERT here leaves this helper, not the
  // test that called it.
  sqlite3* db = nullptr;
  const std::string file = (dir.path() / "data" / bridge::kOutboxFileName).string();
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  // The INSERT names no columns, so the seven values must follow the table's order: id, target,
  // media type, payload, status, summary, time. A column added to mobile_outbox would make each
  // such INSERT in these tests fail. The id and payload are pasted in as they are, so they must
  // hold no single quote.
  const std::string sql = "INSERT INTO mobile_outbox VALUES ('" + std::string(id) + "', 'app-a', 'text_note', '" +
                          std::string(payload) + "', 'queued', NULL, " + std::to_string(created_at) + ")";
  // EXPECT rather than ASSERT, so that the connection is still closed when the insert fails.
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

// Writes many rows directly, in one transaction: item-<n> at second n with
// the status `status_of(n)`.
void put_rows(const TempDir& dir, int count, const std::function<std::string(int)>& status_of) {
  sqlite3* db = nullptr;
  const std::string file = (dir.path() / "data" / bridge::kOutboxFileName).string();
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  // One transaction around all the inserts spares SQLite a commit to disk for each row, which
  // would be slow with thousands of them.
  std::string sql = "BEGIN;";
  for (int n = 0; n < count; ++n) {
    char id[32];
    // Padding to five digits makes the ids sort as text in the order of n: item-00042 comes before
    // item-00100.
    std::snprintf(id, sizeof id, "item-%05d", n);
    // The time is 1000 + n, so no two rows share a second and the order of a listing rests on the
    // time alone.
    sql += "INSERT INTO mobile_outbox VALUES ('" + std::string(id) + "', 'app-a', 'text_note', 'note', '" +
           status_of(n) + "', NULL, " + std::to_string(1000 + n) + ");";
  }
  sql += "COMMIT;";
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

// What a list reads into memory does not grow with the items ever sent:
// every item not finished, and the newest finished ones; the older ones stay
// in the table. The processing reads the queued ones alone.
TEST(Outbox, AListHoldsTheItemsNotFinishedAndOnlyTheNewestFinishedOnes) {
  TempDir dir;
  auto store = open(dir);
  ASSERT_TRUE(store);
  constexpr int kItems = 2500;
  // Every 50th item waits (queued, processing or kept for later); the rest
  // are done.
  const auto status_of = [](int n) -> std::string {
    // The multiples of 50 take turns by their remainder on 150: 300 gives 0 and is queued, 350
    // gives 50 and is processing, 400 gives 100 and is saved. The waiting rows are thus spread
    // over all ages, and old ones must be listed too.
    if (n % 50 == 0) return n % 150 == 0 ? "queued" : n % 150 == 50 ? "processing" : "saved";
    return n % 7 == 0 ? "failed" : "completed";
  };
  put_rows(dir, kItems, status_of);
  const auto listed = bridge::outbox_list(*store).value();
  std::size_t waiting = 0;
  std::size_t finished = 0;
  // Starting from the largest value lets the first item pass the check; after that each item must
  // be strictly older than the one before it.
  std::int64_t newer = std::numeric_limits<std::int64_t>::max();
  for (const auto& item : listed) {
    EXPECT_LT(item.created_at, newer);
    newer = item.created_at;
    const bool done = item.status == "completed" || item.status == "failed";
    // The conditional picks one of the two counters itself, not a copy, so the increment lands on
    // it.
    ++(done ? finished : waiting);
  }
  // The multiples of 50 from 0 to 2450 make 50 rows, however old they are.
  EXPECT_EQ(waiting, static_cast<std::size_t>(kItems / 50));
  EXPECT_EQ(finished, bridge::kFinishedItemsListed);
  // The finished ones are the newest: the oldest listed is younger than any
  // finished one left out.
  std::int64_t oldest_finished = std::numeric_limits<std::int64_t>::max();
  // Finds the time of the oldest finished item that was listed, the edge of what the listing took.
  for (const auto& item : listed)
    if (item.status == "completed" || item.status == "failed") oldest_finished = std::min(oldest_finished, item.created_at);
  int finished_newer = 0;
  // Goes over the rows as they were written, not as they were listed, and counts the finished ones
  // at or after that edge. If the listing had skipped one of them for an older one, this count
  // would exceed the number listed.
  for (int n = 0; n < kItems; ++n) {
    const std::string s = status_of(n);
    if ((s == "completed" || s == "failed") && 1000 + n >= oldest_finished) ++finished_newer;
  }
  EXPECT_EQ(finished_newer, static_cast<int>(bridge::kFinishedItemsListed));
  // The labelled listing must hold back the same older items; it may differ in the payloads shown,
  // not in the number of items.
  EXPECT_EQ(bridge::outbox_list_labelled(*store).value().size(), listed.size());
  const auto pending = bridge::outbox_pending(*store).value();
  // Queued rows are the multiples of 150 from 0 to 2400, which makes 17; rounding up gives the
  // same, (2500 + 149) / 150 = 17. The row at 0 is the oldest of all and still has to be there.
  EXPECT_EQ(pending.size(), static_cast<std::size_t>((kItems + 149) / 150));
  for (const auto& item : pending) EXPECT_EQ(item.status, "queued");
  // Nothing was deleted.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir.path() / "data" / bridge::kOutboxFileName).c_str(), &db), SQLITE_OK);
  int rows = 0;
  // The count comes straight from the table through SQLite's callback, which writes into `rows`
  // through the untyped pointer. Returning 0 lets the query go on. Should the query fail, `rows`
  // stays 0 and the check below fails.
  sqlite3_exec(db, "SELECT count(*) FROM mobile_outbox", [](void* out, int, char** values, char**) {
    *static_cast<int*>(out) = std::atoi(values[0]);
    return 0;
  }, &rows, nullptr);
  sqlite3_close(db);
  EXPECT_EQ(rows, kItems);
}

// What the phone sent is this account's alone: the outbox database and its
// folder are made private, and a database an earlier release made readable
// for everyone is tightened when it is opened.
TEST(Outbox, TheDatabaseIsReadableByThisAccountOnly) {
  // With this mask a plain new file would be 0644 and a new folder 0755, so the private modes
  // found below must come from the store and not from the mask of whoever runs the test. The mask
  // belongs to the whole process, hence it is put back at the end.
  const mode_t old_mask = ::umask(022);
  TempDir dir;
  const auto mode = quorvel::testing::file_mode;
  const auto file = dir.path() / "data" / bridge::kOutboxFileName;
  {
    // The store lives in a block of its own, so this test has let go of it before the mode is
    // loosened and the file opened again.
    auto store = open(dir);
    ASSERT_TRUE(store);
    ASSERT_TRUE(bridge::outbox_insert(*store, "app-a", "text_note", "Milk 3.20").has_value());
  }
  EXPECT_EQ(mode(dir.path() / "data"), 0700u);
  EXPECT_EQ(mode(file), 0600u);
  ::chmod(file.c_str(), 0644);
  {
    // Opening again has to tighten the mode and still find the item written before.
    auto store = open(dir);
    ASSERT_TRUE(store);
    EXPECT_EQ(bridge::outbox_list(*store).value().size(), 1u);
  }
  ::umask(old_mask);
  EXPECT_EQ(mode(file), 0600u);
}

// A new item gets its id and its first status from the store, and what insert returns must equal
// what a later listing reads back from the table.
TEST(Outbox, NewItemsAreQueuedWithAFreshId) {
  TempDir dir;
  auto store = open(dir);
  ASSERT_TRUE(store);
  // The name is spelled out here while the other tests use the constant, so a changed constant,
  // which would leave existing databases behind, fails this test.
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "data" / "companion_outbox.sqlite3"));
  auto empty = bridge::outbox_list_labelled(*store);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());

  // Outer spaces and capital letters are there to show that insert neither trims nor rewrites the
  // target, the media type or the payload.
  auto item = bridge::outbox_insert(*store, " app-a ", "TextNote", "  buy milk ");
  ASSERT_TRUE(item.has_value()) << item.error().text();
  // Seven characters of "outbox-" and eight hexadecimal digits make 15.
  EXPECT_EQ(item->id.size(), 15u);
  EXPECT_TRUE(item->id.starts_with("outbox-"));
  for (char c : item->id.substr(7)) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << item->id;
  EXPECT_EQ(item->status, "queued");
  EXPECT_FALSE(item->extracted_summary);
  auto listed = bridge::outbox_list(*store);
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 1u);
  // Stored exactly as given.
  EXPECT_EQ((*listed)[0], *item);
}

// An item is refused whole when its target, media type or payload is past
// what the outbox takes: a typed note is a note, a picture may be larger.
TEST(Outbox, ItemsPastTheirSizesAreRefusedAndNothingIsKept) {
  TempDir dir;
  auto store = open(dir);
  ASSERT_TRUE(store);
  struct Case {
    std::string target;
    std::string media_type;
    std::size_t payload_bytes;
    bool kept;
  };
  // The limits are tried on both sides: 128 characters of target pass and 129 do not, 256 of media
  // type pass and 257 do not. A text_note passes at 65536 bytes and fails at 65537, a size a
  // receipt_image may have; a voice_memo one byte past kBodyBytes is refused as well. The long run
  // of 'm' also shows that a media type need not be a known one.
  const Case cases[] = {
      {std::string(128, 'a'), "text_note", 64 * 1024, true},
      {std::string(129, 'a'), "text_note", 1, false},
      {"app-a", std::string(256, 'm'), 1, true},
      {"app-a", std::string(257, 'm'), 1, false},
      {"app-a", "text_note", 64 * 1024 + 1, false},
      {"app-a", "receipt_image", 64 * 1024 + 1, true},
      {"app-a", "voice_memo", quorvel::core::kBodyBytes + 1, false},
  };
  std::size_t kept = 0;
  for (const Case& c : cases) {
    auto item = bridge::outbox_insert(*store, c.target, c.media_type, std::string(c.payload_bytes, 'p'));
    EXPECT_EQ(item.has_value(), c.kept) << c.target.size() << " " << c.media_type.size() << " " << c.payload_bytes;
    if (!item) {
      EXPECT_EQ(item.error().kind(), quorvel::core::CoreError::Kind::Validation);
    }
    // Counts the cases that should be kept, three here, not those that were. The listing at the
    // end must match it, so a refused item that left a row behind would show.
    kept += c.kept ? 1 : 0;
  }
  auto listed = bridge::outbox_list(*store);
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(listed->size(), kept);
}

// The earlier table has no place for who sent an item. Opening such a database must keep its rows
// and still let the store tell items from phones apart from then on.
TEST(Outbox, ItemsFromPhonesAreKnownAsSuchInAnOutboxOfTheEarlierForm) {
  TempDir dir;
  // A database an earlier copy made: the items' table and one item in it.
  {
    std::filesystem::create_directories(dir.path() / "data");
    sqlite3* db = nullptr;
    const std::string file = (dir.path() / "data" / bridge::kOutboxFileName).string();
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db,
                           "CREATE TABLE mobile_outbox (id TEXT PRIMARY KEY, target_app_id TEXT NOT NULL, "
                           "media_type TEXT NOT NULL, payload TEXT NOT NULL, status TEXT NOT NULL, "
                           "extracted_summary TEXT, created_at INTEGER NOT NULL)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  // Written before the store opens the file, so this row stands for an item whose sender was not
  // recorded.
  put_row(dir, "outbox-00000001", 100, "earlier");
  auto store = open(dir);
  ASSERT_TRUE(store);
  auto from_phone = bridge::outbox_insert(*store, "app-a", "text_note", "milk", bridge::OutboxSender::Phone);
  // Without the last argument an item does not count as sent from a phone.
  auto from_here = bridge::outbox_insert(*store, "app-a", "text_note", "eggs");
  ASSERT_TRUE(from_phone && from_here);
  EXPECT_EQ(bridge::outbox_list(*store).value().size(), 3u);
  auto phones = bridge::outbox_list_from_phones_labelled(*store);
  ASSERT_TRUE(phones.has_value()) << phones.error().text();
  // Whole items are compared; the labelled form equals the inserted one because "milk" is plain
  // text that no label replaces.
  EXPECT_EQ(*phones, std::vector<bridge::OutboxItem>{*from_phone});
  EXPECT_EQ(bridge::outbox_sent_from_phone(*store, from_phone->id), true);
  // An item added here, one from before the opening and an id that does not exist all answer
  // false; an unknown id is no error.
  for (const std::string& id : {from_here->id, std::string("outbox-00000001"), std::string("outbox-nothing")})
    EXPECT_EQ(bridge::outbox_sent_from_phone(*store, id), false) << id;
}

// The rows go in out of order, and two share second 200, so neither insertion order nor time alone
// gives the expected list: the tie is settled by id, with 0000000b before 0000000a.
TEST(Outbox, NewestFirstThenGreaterIdFirst) {
  TempDir dir;
  auto store = open(dir);
  ASSERT_TRUE(store);
  put_row(dir, "outbox-00000001", 100);
  put_row(dir, "outbox-00000003", 300);
  put_row(dir, "outbox-0000000a", 200);
  put_row(dir, "outbox-0000000b", 200);
  auto listed = bridge::outbox_list(*store);
  ASSERT_TRUE(listed.has_value());
  std::vector<std::string> ids;
  for (const auto& item : *listed) ids.push_back(item.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"outbox-00000003", "outbox-0000000b", "outbox-0000000a",
                                           "outbox-00000001"}));
}

TEST(Outbox, LabelsForPicturesAndRecordingsOnly) {
  struct Case {
    const char* payload;
    const char* shown;
  };
  // The label depends on an exact prefix, slash included and case respected: "data:image/" is
  // enough, while "data:image" and "DATA:IMAGE/JPEG" are shown as they are. Video has no label, so
  // its payload is shown unchanged too.
  const Case cases[] = {{"data:image/", "A photo"},
                        {"data:image/jpeg;base64,AAAA", "A photo"},
                        {"data:image", "data:image"},
                        {"DATA:IMAGE/JPEG;base64,AA", "DATA:IMAGE/JPEG;base64,AA"},
                        {"data:audio/wav;base64,UklG", "A voice note"},
                        {"data:video/mp4;base64,AA", "data:video/mp4;base64,AA"},
                        {"a note", "a note"}};
  for (const Case& c : cases) EXPECT_EQ(bridge::outbox_payload_label(c.payload), c.shown) << c.payload;

  TempDir dir;
  auto store = open(dir);
  ASSERT_TRUE(store);
  auto photo = bridge::outbox_insert(*store, "app-a", "receipt_image", "data:image/jpeg;base64,AAAA");
  ASSERT_TRUE(photo.has_value());
  auto shown = bridge::outbox_list_labelled(*store);
  auto pending = bridge::outbox_pending(*store);
  ASSERT_TRUE(shown.has_value() && pending.has_value());
  // The label is put on for display and not stored: the pending list still gives the full data,
  // which the processing needs.
  EXPECT_EQ((*shown)[0].payload, "A photo");
  EXPECT_EQ((*pending)[0].payload, "data:image/jpeg;base64,AAAA");
}

// Setting a status is a plain write: the text is not checked against known statuses and the id
// need not exist.
TEST(Outbox, StatusUpdatesAndPending) {
  TempDir dir;
  auto store = open(dir);
  ASSERT_TRUE(store);
  auto a = bridge::outbox_insert(*store, "app-a", "text_note", "one");
  auto b = bridge::outbox_insert(*store, "app-a", "text_note", "two");
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(bridge::outbox_set_status(*store, a->id, "completed", std::string("Added a row")).has_value());
  // An id that matches no row succeeds and adds none, which the count of two items further down
  // confirms.
  ASSERT_TRUE(bridge::outbox_set_status(*store, "outbox-missing", "failed", std::nullopt).has_value());
  // Pending matches "queued" exactly, so the capital letter takes this item out of the pending
  // list. It still appears in the full listing, although its status is none of the usual ones.
  ASSERT_TRUE(bridge::outbox_set_status(*store, b->id, "Queued", std::nullopt).has_value());
  auto pending = bridge::outbox_pending(*store);
  ASSERT_TRUE(pending.has_value());
  EXPECT_TRUE(pending->empty());
  auto listed = bridge::outbox_list(*store);
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 2u);
  for (const auto& item : *listed) {
    if (item.id == a->id) {
      EXPECT_EQ(item.status, "completed");
      EXPECT_EQ(item.extracted_summary, std::optional<std::string>("Added a row"));
    }
  }
}

TEST(Outbox, JsonForms) {
  bridge::OutboxItem item{"outbox-0123abcd", "app-a", "text_note", "hi", "queued", std::nullopt, 1700000000};
  // The IPC text writes the keys in the order of the item's fields and a missing summary as null,
  // not by leaving the key out. The value form below has its keys in alphabetical order, so the
  // two texts are not interchangeable byte for byte.
  EXPECT_EQ(bridge::outbox_items_to_ipc_text({item}).value(),
            R"([{"id":"outbox-0123abcd","target_app_id":"app-a","media_type":"text_note","payload":"hi",)"
            R"("status":"queued","extracted_summary":null,"created_at":1700000000}])");
  item.extracted_summary = "done";
  EXPECT_EQ(json::to_text(bridge::outbox_items_to_value({item})).value(),
            R"([{"created_at":1700000000,"extracted_summary":"done","id":"outbox-0123abcd","media_type":"text_note",)"
            R"("payload":"hi","status":"queued","target_app_id":"app-a"}])");
  EXPECT_EQ(bridge::outbox_items_to_ipc_text({}).value(), "[]");
}

// The files of the folder, by name, with their bytes.
std::map<std::string, std::string> files_in(const std::filesystem::path& folder) {
  // Keyed by bare name, so two snapshots of a folder can be compared; subfolders are passed over.
  std::map<std::string, std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.is_regular_file()) out[entry.path().filename().string()] = quorvel::testing::read_file(entry.path());
  return out;
}

// A file that is no outbox never stops the opening: it is kept aside with
// its bytes as they are, and a new outbox takes its place.
TEST(Outbox, AFileThatIsNoOutboxIsKeptAsideAndANewOneTakesItsPlace) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path& file)> make;
    const char* reason;
  };
  // Each case fails at a different point. The first two are not SQLite files at all; the third is
  // a sound database whose table lacks the needed columns, so it opens and the trouble shows when
  // a statement names target_app_id.
  const Case cases[] = {
      {"not a database", [](const auto& file) { quorvel::testing::write_file(file, std::string(4096, 'x')); },
       "file is not a database"},
      {"a journal beside it",
       [](const auto& file) {
         // A real database begins with the 16 bytes "SQLite format 3" and a zero byte. This header
         // has the same length but another digit and ending, so SQLite does not take the file for
         // a database.
         quorvel::testing::write_file(file, "SQLite format 2\n" + std::string(600, '\x01'));
         quorvel::testing::write_file(file.string() + "-journal", std::string(512, 'j'));
       },
       "file is not a database"},
      {"a table of that name with other columns",
       [](const auto& file) {
         sqlite3* db = nullptr;
         ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
         EXPECT_EQ(sqlite3_exec(db,
                                "CREATE TABLE mobile_outbox (id TEXT, note TEXT); INSERT INTO mobile_outbox "
                                "VALUES ('a', 'kept');",
                                nullptr, nullptr, nullptr),
                   SQLITE_OK);
         sqlite3_close(db);
       },
       "no such column: target_app_id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::filesystem::path folder = dir.path() / "data";
    std::filesystem::create_directories(folder);
    c.make(folder / bridge::kOutboxFileName);
    // Taken before the opening, as the bytes the kept file must still have.
    const std::map<std::string, std::string> before = files_in(folder);
    auto store = bridge::open_outbox_at(folder);
    ASSERT_TRUE(store.has_value()) << store.error().text();
    const auto kept = bridge::outbox_kept_aside(**store);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->reason, c.reason);
    EXPECT_EQ(kept->file.parent_path(), folder);
    EXPECT_TRUE(kept->file.filename().string().starts_with("companion_outbox.sqlite3.unreadable-")) << kept->file;
    // The file is there under its kept name, byte for byte; no journal of
    // it is left to the new one (SQLite reads a journal when it opens the
    // file, and drops one that is no journal).
    const std::map<std::string, std::string> after = files_in(folder);
    EXPECT_EQ(quorvel::testing::read_file(kept->file), before.at(std::string(bridge::kOutboxFileName)));
    EXPECT_FALSE(after.contains(std::string(bridge::kOutboxFileName) + "-journal"));
    // Anything in the folder must belong to the kept file or to the new outbox, whose names may
    // carry endings such as those of SQLite's side files.
    for (const auto& [name, bytes] : after)
      EXPECT_TRUE(name.starts_with(kept->file.filename().string()) || name.starts_with(bridge::kOutboxFileName))
          << name;
    // The new outbox takes items; opened again, it is no damaged one.
    ASSERT_TRUE(bridge::outbox_insert(**store, "app-a", "text_note", "one").has_value());
    EXPECT_EQ(bridge::outbox_list(**store).value().size(), 1u);
    // Lets go of the first store, so that the second opening starts from the file and not beside
    // an open one.
    store->reset();
    auto again = bridge::open_outbox_at(folder);
    ASSERT_TRUE(again.has_value());
    // The notice belongs to the opening that moved a file aside; a later one that finds a good
    // outbox reports nothing, even though the kept file still lies in the folder.
    EXPECT_FALSE(bridge::outbox_kept_aside(**again).has_value());
    EXPECT_EQ(bridge::outbox_list(**again).value().size(), 1u);
  }
}

// What is no damage of the file stops the opening as before, and the file
// stays where it is.
TEST(Outbox, WhatIsNoDamageIsNotKeptAside) {
  TempDir dir;
  const std::filesystem::path folder = dir.path() / "data";
  // A folder with the outbox's name cannot be opened as a database, which says nothing about
  // damaged contents.
  std::filesystem::create_directories(folder / bridge::kOutboxFileName);
  auto store = bridge::open_outbox_at(folder);
  ASSERT_FALSE(store.has_value());
  EXPECT_TRUE(store.error().message().starts_with("SQLite open error: ")) << store.error().message();
  EXPECT_TRUE(std::filesystem::is_directory(folder / bridge::kOutboxFileName));
  // One entry means that nothing was renamed and no new outbox was made beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
}

// Two failures that come back as errors: a row that cannot be read, and a lock that is no longer
// usable.
TEST(Outbox, Failures) {
  {
    TempDir dir;
    auto store = open(dir);
    ASSERT_TRUE(store);
    auto first = bridge::outbox_insert(*store, "app-a", "text_note", "one");
    ASSERT_TRUE(first.has_value());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir.path() / "data" / bridge::kOutboxFileName).c_str(), &db), SQLITE_OK);
    // A row whose time is text breaks the listing with a row error.
    EXPECT_EQ(sqlite3_exec(db, "INSERT INTO mobile_outbox VALUES ('outbox-bad','a','b','c','queued',NULL,'soon')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    // An INTEGER column in SQLite keeps text that is no number as text, so 'soon' is stored
    // without complaint and fails when read. One such row fails the whole listing; the good item
    // is not returned on its own.
    auto listed = bridge::outbox_list(*store);
    ASSERT_FALSE(listed.has_value());
    EXPECT_TRUE(listed.error().message().starts_with("SQLite row error: ")) << listed.error().message();

    // From here on the store's lock counts as poisoned. Adding an item and setting a status must
    // both return the same error, even for an id that exists.
    bridge::poison_outbox_for_test(*store);
    auto after = bridge::outbox_insert(*store, "app-a", "text_note", "two");
    ASSERT_FALSE(after.has_value());
    EXPECT_EQ(after.error().message(), "SQLite mutex poisoned");
    EXPECT_EQ(bridge::outbox_set_status(*store, first->id, "failed", std::nullopt).error().message(),
              "SQLite mutex poisoned");
  }
}

}  // namespace
