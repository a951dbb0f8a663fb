// The intake record beside a tool's data: what each source added, kept
// across factories on the same folders, and what an addition from a source
// answers.

#include <string>

#include "quorvel/factory/data_revisions.hpp"
#include "quorvel/factory/intake_record.hpp"
#include "store_support.hpp"

namespace store_test {
namespace {

using Intake = StoreFixture;
namespace events = core::events;

const factory::IntakeSource kReceipt{factory::dropped_file_key("receipt.csv", "milk,2.50"), "receipt.csv"};

json::Value added_of(const json::Value& answer) { return answer.at(std::string(factory::kAddedMember)); }

TEST_F(Intake, ASourceAddsItsRowsOnceWhileTheyAreInTheTool) {
  auto meta = make("a", core::LifespanTier::Project, json::Value{{"entries", json::Value::array()}});
  auto first = run(store->append_app_record("a", "milk 2.50", "desktop-dropzone", kReceipt));
  ASSERT_TRUE(first.has_value()) << core::format_core_error(first.error());
  EXPECT_EQ(added_of(*first),
            (json::Value{{"already", false}, {"ids", {"entry-1"}}, {"note", "Added 1 row from receipt.csv."}, {"rows", 1}}));
  // The answer's note is never stored.
  EXPECT_FALSE(parse_file(meta.storage_dir / "data.json").contains(std::string(factory::kAddedMember)));
  EXPECT_EQ(parse_file(meta.storage_dir / "intake.json")["added"][0]["ids"], json::Value({"entry-1"}));
  drain_events();

  // The same source again, also from another factory on the same folders
  // (the program started anew): nothing is asked, written or told.
  auto folders = factory::open_factory_dirs(dir / "cache", dir / "data", 4173, false);
  ASSERT_TRUE(folders.has_value());
  factory::EphemeralFactory restarted(std::move(*folders), engine, bus);
  const std::string stored = read_file(meta.storage_dir / "data.json");
  auto again = run(restarted.append_app_record("a", "milk 2.50", "desktop-dropzone", kReceipt));
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(added_of(*again), (json::Value{{"already", true},
                                           {"ids", {"entry-1"}},
                                           {"note", "Nothing was added: receipt.csv was added before, and its 1 row "
                                                    "is in the tool still."},
                                           {"rows", 0}}));
  EXPECT_EQ((*again)["entries"].size(), 1u);
  EXPECT_EQ((*again)[std::string(factory::kRevisionMember)], factory::data_revision(stored));
  EXPECT_EQ(read_file(meta.storage_dir / "data.json"), stored);
  EXPECT_EQ(engine->updates_started, 1);
  EXPECT_TRUE(drain_events().empty());
  EXPECT_EQ(restarted.rows_added_from("a", kReceipt.key).size(), 1u);

  // Another source is added; the first, once its row is taken out, is added
  // again.
  const factory::IntakeSource other{factory::dropped_file_key("receipt.csv", "bread,4.50"), "receipt.csv"};
  EXPECT_EQ(added_of(*run(store->append_app_record("a", "bread 4.50", "desktop-dropzone", other)))["rows"], 1);
  ASSERT_TRUE(run(store->save_data("a", json::Value{{"entries", json::Value::array()}}, "page")).has_value());
  EXPECT_TRUE(store->rows_added_from("a", kReceipt.key).empty());
  auto third = run(store->append_app_record("a", "milk 2.50", "desktop-dropzone", kReceipt));
  ASSERT_TRUE(third.has_value());
  EXPECT_EQ(added_of(*third)["already"], false);
  EXPECT_EQ((*third)["entries"].size(), 1u);
  // The record keeps no entry whose rows are all gone.
  EXPECT_EQ(parse_file(meta.storage_dir / "intake.json")["added"].size(), 1u);
}

TEST_F(Intake, AnEntryWhoseRowsNeverReachedTheDataOrAnUnreadableRecordCountsAsNothingAdded) {
  auto meta = make("b", core::LifespanTier::Project, json::Value{{"entries", json::Value::array()}});
  // As a program that ended between writing the record and the data leaves it.
  write_file(meta.storage_dir / "intake.json",
             R"({"added":[{"at":"2026-12-01T10:00:00Z","ids":["entry-9"],"key":")" + kReceipt.key + R"("}]})");
  EXPECT_TRUE(store->rows_added_from("b", kReceipt.key).empty());
  auto added = run(store->append_app_record("b", "milk 2.50", "x", kReceipt));
  ASSERT_TRUE(added.has_value());
  EXPECT_EQ(added_of(*added)["rows"], 1);
  EXPECT_EQ(parse_file(meta.storage_dir / "intake.json")["added"][0]["ids"], json::Value({"entry-1"}));

  // A record that does not read is begun anew, once it is kept aside as it
  // was; the answer says where. So is one of another layout, or with an
  // entry of another kind, whose rewriting would drop what it holds.
  const std::string other_layout = R"({"added":[{"key":")" + kReceipt.key + R"(","ids":["entry-1"]},"old"]})";
  std::size_t rows = 1;
  for (const std::string& there : {std::string("{not json"), std::string(R"({"added":{}})"), other_layout}) {
    SCOPED_TRACE(there);
    for (const auto& entry : fs::directory_iterator(meta.storage_dir))
      if (entry.path().filename().string().starts_with("intake.json.unreadable-")) fs::remove(entry.path());
    write_file(meta.storage_dir / "intake.json", there);
    auto again =
        run(store->append_app_record("b", "milk 2.50", "x", factory::IntakeSource{kReceipt.key + there, "r.csv"}));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(added_of(*again)["already"], false);
    EXPECT_EQ((*again)["entries"].size(), ++rows);
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(meta.storage_dir))
      if (entry.path().filename().string().starts_with("intake.json.unreadable-")) kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(read_file(kept[0]), there);
    const json::Value& said = (*again)[std::string(factory::kKeptAsideMember)];
    EXPECT_EQ(said["file"], kept[0].string());
    const std::string note = said["note"].get<std::string>();
    EXPECT_TRUE(note.starts_with("The tool's record of what was added from where (intake.json) could not be read ("))
        << note;
    EXPECT_TRUE(
        note.ends_with("), so it was kept as " + kept[0].string() + " before a new one was written in its place."))
        << note;
    // Never stored with the data.
    EXPECT_FALSE(parse_file(meta.storage_dir / "data.json").contains(std::string(factory::kKeptAsideMember)));
  }
  // A record read whole keeps nothing aside.
  auto read_whole = run(store->append_app_record("b", "bread 4.50", "x", factory::IntakeSource{"drop:whole", "w.csv"}));
  ASSERT_TRUE(read_whole.has_value());
  EXPECT_FALSE(read_whole->contains(std::string(factory::kKeptAsideMember)));
}

TEST(IntakeRecordEntries, TheOldestGoPastTheMostKeptAndRowsAreKeptOnlyWhenAsked) {
  factory::IntakeRecord record;
  json::Value data{{"rows", json::Value::array()}};
  for (std::size_t i = 0; i <= factory::kIntakeEntriesKept; ++i) {
    const std::string id = "r" + std::to_string(i);
    const json::Value row{{"id", id}, {"n", i}};
    record.add({"k" + std::to_string(i), ""}, {row}, i == 0);
    data["rows"].push_back(row);
  }
  EXPECT_EQ(record.find("k0")->rows.size(), 1u);
  EXPECT_TRUE(record.find("k1")->rows.empty());
  record.keep_present(data);
  EXPECT_EQ(record.entries().size(), factory::kIntakeEntriesKept);
  EXPECT_EQ(record.find("k0"), nullptr);
  ASSERT_NE(record.find("k1"), nullptr);
  // Added to again, an entry is the newest and the last to go.
  record.add({"k1", "one.csv"}, {json::Value{{"id", "r-new"}}}, false);
  EXPECT_EQ(record.entries().back().key, "k1");
  EXPECT_EQ(record.entries().back().name, "one.csv");
  EXPECT_EQ(record.entries().back().ids, (std::vector<std::string>{"r1", "r-new"}));
  // What it writes reads back the same.
  const factory::IntakeRecord read = factory::IntakeRecord::from_value(record.to_value());
  EXPECT_EQ(read.to_value(), record.to_value());
}

}  // namespace
}  // namespace store_test
