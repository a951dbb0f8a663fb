// Saves that state the revision they were made from: written as they are
// from the stored revision, merged from an older one (and saying so),
// refused where no merge is sound; the revision travels in the data the
// store hands out and never reaches data.json.

#include <string>

#include "quorvel/factory/data_revisions.hpp"
#include "quorvel/testing/json_text.hpp"
#include "store_support.hpp"

namespace store_test {
namespace {

using quorvel::testing::json_of;
using Revisions = StoreFixture;
namespace events = core::events;

std::vector<events::MiniAppStateMutated> mutations(const std::vector<core::SystemEvent>& all) {
  std::vector<events::MiniAppStateMutated> out;
  for (const auto& event : all)
    if (const auto* e = std::get_if<events::MiniAppStateMutated>(&event)) out.push_back(*e);
  return out;
}

// `data` with one more row in its list `list`.
json::Value with_row(json::Value data, const std::string& list, json::Value row) {
  data[list].push_back(std::move(row));
  return data;
}

TEST_F(Revisions, TheRevisionTravelsWithTheDataAndNeverReachesTheFile) {
  const auto meta = make("t", core::LifespanTier::Project, json_of(R"({"rows":[{"id":"a"}]})"));
  const fs::path file = meta.storage_dir / "data.json";
  json::Value loaded = store->load_revised_data("t").value();
  EXPECT_EQ(loaded["__revision"], factory::data_revision(read_file(file)));
  EXPECT_EQ(loaded["__revision"].get<std::string>().size(), 16u);

  // Saved back, changed, from the stored revision: written as it is.
  auto saved = run(store->save_data("t", with_row(loaded, "rows", json_of(R"({"id":"b"})")), "page"));
  ASSERT_TRUE(saved.has_value()) << core::format_core_error(saved.error());
  EXPECT_EQ(parse_file(file), json_of(R"({"rows":[{"id":"a"},{"id":"b"}]})"));
  EXPECT_EQ((*saved)["__revision"], factory::data_revision(read_file(file)));
  EXPECT_FALSE(saved->contains("__merged"));
  auto told = mutations(drain_events());
  ASSERT_EQ(told.size(), 1u);
  EXPECT_TRUE(json::json_equal(told[0].updated_state, *saved));

  // Reserved members a page sends back are never stored, and a revision
  // that is not a text is refused.
  json::Value odd = *saved;
  odd["__merged"] = json_of(R"({"note":"x"})");
  ASSERT_TRUE(run(store->save_data("t", odd, "page")).has_value());
  EXPECT_EQ(parse_file(file), json_of(R"({"rows":[{"id":"a"},{"id":"b"}]})"));
  drain_events();
  odd["__revision"] = 5;
  auto refused = run(store->save_data("t", odd, "page"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), core::CoreError::Kind::Validation);
  EXPECT_TRUE(drain_events().empty());

  // Data that is not an object is no tool's data: refused, with or without
  // a base beside it.
  for (const auto& base : {std::optional<std::string>{}, std::optional<std::string>{saved->at("__revision")}}) {
    auto list = run(store->save_data("t", json_of("[1]"), "page", base));
    ASSERT_FALSE(list.has_value());
    EXPECT_EQ(list.error().kind(), core::CoreError::Kind::Validation);
  }
  EXPECT_EQ(parse_file(file), json_of(R"({"rows":[{"id":"a"},{"id":"b"}]})"));
}

TEST_F(Revisions, ASaveFromAnOlderRevisionIsMergedAndSaysSo) {
  const auto meta = make("t", core::LifespanTier::Project, json_of(R"({"rows":[{"id":"a","n":1}],"title":"T"})"));
  const fs::path file = meta.storage_dir / "data.json";
  const json::Value first = store->load_revised_data("t").value();
  const json::Value second = store->load_revised_data("t").value();

  // One writer adds a row and changes row a; the other, from the same
  // revision, adds a row and changes row a too.
  json::Value one = with_row(first, "rows", json_of(R"({"id":"one"})"));
  one["rows"][0]["n"] = 2;
  ASSERT_TRUE(run(store->save_data("t", one, "window")).has_value());
  drain_events();
  json::Value two = with_row(second, "rows", json_of(R"({"id":"two"})"));
  two["rows"][0]["n"] = 3;
  auto merged = run(store->save_data("t", two, "main"));
  ASSERT_TRUE(merged.has_value()) << core::format_core_error(merged.error());

  EXPECT_EQ(parse_file(file), json_of(R"({"rows":[{"id":"a","n":3},{"id":"one"},{"id":"two"}],"title":"T"})"));
  const json::Value note = (*merged)["__merged"];
  EXPECT_EQ(note["base"], second["__revision"]);
  EXPECT_FALSE(note.contains("base_known"));
  EXPECT_EQ(note["kept_later"], json_of(R"([["rows","a"]])"));
  EXPECT_EQ(note["kept_removed"], json_of("[]"));
  EXPECT_EQ(note["note"],
            "Saved together with the changes made elsewhere since this copy was read; 1 thing changed in both "
            "places keeps this change.");
  EXPECT_EQ((*merged)["__revision"], factory::data_revision(read_file(file)));
  // Others hear of the merged data, not of what the page sent.
  auto told = mutations(drain_events());
  ASSERT_EQ(told.size(), 1u);
  json::Value expected = *merged;
  expected.erase("__merged");
  EXPECT_TRUE(json::json_equal(told[0].updated_state, expected));
}

TEST_F(Revisions, ARefusedSaveWritesAndTellsNothing) {
  const auto meta = make("t", core::LifespanTier::Project, json_of(R"({"tags":["x"]})"));
  const fs::path file = meta.storage_dir / "data.json";
  const json::Value loaded = store->load_revised_data("t").value();
  ASSERT_TRUE(run(store->save_data("t", json_of(R"({"tags":["x","elsewhere"]})"), "window")).has_value());
  const std::string stored = read_file(file);
  drain_events();

  json::Value mine = loaded;
  mine["tags"].push_back("here");
  auto refused = run(store->save_data("t", mine, "main"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(factory::is_save_refusal(refused.error()));
  EXPECT_EQ(refused.error().text(),
            "Not saved: this tool's data was changed elsewhere after this copy of it was read, and \u201ctags\u201d "
            "cannot be put together with that change: its rows do not each have an id of their own to match them "
            "by. Nothing was written; make the change again on the data as it is now.");
  EXPECT_EQ(read_file(file), stored);
  EXPECT_TRUE(drain_events().empty());
}

// A refusal is told by its mark, not by its words: a conflict is one
// whatever it says, and a Sync error that happens to begin as a refusal is
// not, so it is shown with its kind.
TEST(SaveRefusal, IsToldByItsMarkNotItsWords) {
  struct Case {
    core::CoreError error;
    bool refusal;
    const char* shown;
  };
  const Case cases[] = {
      {core::CoreError::sync_conflict("The copy is stale."), true, "The copy is stale."},
      {core::CoreError::sync_conflict("Not saved: changed elsewhere."), true, "Not saved: changed elsewhere."},
      {core::CoreError::sync("Not saved: SQLite row error"), false, "Sync error: Not saved: SQLite row error"},
      {core::CoreError::storage("Not saved: disk"), false, "Storage error: Not saved: disk"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(factory::is_save_refusal(c.error), c.refusal) << c.shown;
    EXPECT_EQ(factory::failure_text(c.error), c.shown);
  }
}

// A save made from a revision the store no longer keeps (saved over more
// times than it keeps, read before a restart, or made up) is refused: a
// merge without its base would bring back what was removed elsewhere and
// undo what was changed there. Within the bound it is merged.
TEST_F(Revisions, ASaveFromARevisionNoLongerKeptIsRefused) {
  const auto meta = make("t", core::LifespanTier::Project, json_of(R"({"rows":[{"id":"a","n":1},{"id":"b"}]})"));
  const fs::path file = meta.storage_dir / "data.json";
  store->folders().revisions->set_bounds_for_test(
      {4, factory::DataRevisions::kMostBytes, factory::DataRevisions::kMostBytesInAll});
  const json::Value old = store->load_revised_data("t").value();
  // Elsewhere: row a changed and row b removed, then two rows added, so
  // that the copy's revision is the oldest of the four kept.
  json::Value current = old;
  current["rows"] = json_of(R"([{"id":"a","n":2}])");
  current = run(store->save_data("t", current, "elsewhere")).value();
  for (const char* id : {"r0", "r1"})
    current = run(store->save_data("t", with_row(current, "rows", json::Value{{"id", id}}), "elsewhere")).value();
  auto merged = run(store->save_data("t", with_row(old, "rows", json_of(R"({"id":"mine"})")), "main"));
  ASSERT_TRUE(merged.has_value()) << core::format_core_error(merged.error());
  const json::Value kept = json_of(R"([{"id":"a","n":2},{"id":"r0"},{"id":"r1"},{"id":"mine"}])");
  EXPECT_EQ(store->load_data("t").value()["rows"], kept);

  // That save was the fifth revision: the copy's is no longer kept.
  const std::string stored = read_file(file);
  drain_events();
  for (const json::Value& stale : {with_row(old, "rows", json_of(R"({"id":"late"})")),
                                   json_of(R"({"__revision":"0000000000000000","rows":[]})")}) {
    auto refused = run(store->save_data("t", stale, "main"));
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(factory::is_save_refusal(refused.error()));
    EXPECT_EQ(refused.error().text(),
              "Not saved: this tool's data was changed elsewhere after this copy of it was read, and this copy is "
              "older than the changes Quorvel keeps to put two copies together. Nothing was written; make the "
              "change again on the data as it is now.");
  }
  EXPECT_EQ(read_file(file), stored);
  EXPECT_TRUE(drain_events().empty());
}

// The book keeps 256 texts of a file, and 32 MiB of them (the newest two
// whatever their size).
TEST(RevisionBook, KeepsAFilesTextsWithinTheirCountAndBytes) {
  factory::DataRevisions book;
  const auto small = std::make_shared<const std::string>("{}");
  for (std::size_t i = 0; i < factory::DataRevisions::kMostKept; ++i)
    book.note_written("/a/data.json", "r" + std::to_string(i), small, std::nullopt);
  EXPECT_NE(book.text_of("/a/data.json", "r0"), nullptr);
  book.note_written("/a/data.json", "next", small, std::nullopt);
  EXPECT_EQ(book.text_of("/a/data.json", "r0"), nullptr);
  EXPECT_NE(book.text_of("/a/data.json", "r1"), nullptr);
  EXPECT_GE(factory::DataRevisions::kMostKept, 256u);

  const auto mib = std::make_shared<const std::string>(std::size_t{1} << 20, ' ');
  const std::size_t fit = factory::DataRevisions::kMostBytes >> 20;
  for (std::size_t i = 0; i < fit; ++i) book.note_written("/b/data.json", "m" + std::to_string(i), mib, std::nullopt);
  EXPECT_NE(book.text_of("/b/data.json", "m0"), nullptr);
  book.note_read("/b/data.json", "more", mib, std::nullopt);
  EXPECT_EQ(book.text_of("/b/data.json", "m0"), nullptr);
  EXPECT_NE(book.text_of("/b/data.json", "m1"), nullptr);
  const auto huge = std::make_shared<const std::string>(factory::DataRevisions::kMostBytes, ' ');
  book.note_written("/c/data.json", "h0", huge, std::nullopt);
  book.note_written("/c/data.json", "h1", huge, std::nullopt);
  EXPECT_NE(book.text_of("/c/data.json", "h0"), nullptr);
  EXPECT_NE(book.text_of("/c/data.json", "h1"), nullptr);
}

TEST_F(Revisions, AMergeThatAddsNothingWritesAndTellsNothing) {
  const auto meta = make("t", core::LifespanTier::Project, json_of(R"({"rows":[]})"));
  const fs::path file = meta.storage_dir / "data.json";
  const json::Value old = store->load_revised_data("t").value();
  ASSERT_TRUE(run(store->save_data("t", json_of(R"({"rows":[{"id":"x"}]})"), "window")).has_value());
  const auto written = fs::last_write_time(file);
  drain_events();
  // The page saves its copy unchanged.
  auto answer = run(store->save_data("t", old, "main"));
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ((*answer)["rows"], json_of(R"([{"id":"x"}])"));
  EXPECT_EQ((*answer)["__merged"]["note"],
            "Nothing new to save: the tool's data holds all of this copy's changes already.");
  EXPECT_EQ((*answer)["__revision"], factory::data_revision(read_file(file)));
  EXPECT_EQ(fs::last_write_time(file), written);
  EXPECT_TRUE(drain_events().empty());
}

// A note from the phone (or a file dropped on the tool) is appended by the
// store; the next edit of a copy read before it keeps it.
TEST_F(Revisions, ANoteAppendedMeanwhileOutlivesTheNextEditOfAnOlderCopy) {
  make("t", core::LifespanTier::Project, json_of(R"({"entries":[{"id":"a","text":"milk"}]})"));
  json::Value page = store->load_revised_data("t").value();
  ASSERT_TRUE(run(store->append_app_record("t", "call the tiler", "phone")).has_value());
  page["entries"][0]["text"] = "oat milk";
  auto saved = run(store->save_data("t", page, "main"));
  ASSERT_TRUE(saved.has_value()) << core::format_core_error(saved.error());
  EXPECT_EQ(store->load_data("t").value(),
            json_of(R"({"entries":[{"id":"a","text":"oat milk"},{"id":"entry-1","text":"call the tiler"}]})"));
  EXPECT_EQ((*saved)["__merged"]["kept_later"], json_of("[]"));
}

// The stored revision is the file's: one written by another program is a
// change like any other, so a save from before it is merged with it.
TEST_F(Revisions, ADataFileChangedByAnotherProgramIsMergedWith) {
  const auto meta = make("t", core::LifespanTier::Project, json_of(R"({"rows":[{"id":"a"}]})"));
  const fs::path file = meta.storage_dir / "data.json";
  json::Value loaded = store->load_revised_data("t").value();
  // Saved once through the store, so the store knows the file it wrote ...
  loaded = run(store->save_data("t", loaded, "page")).value();
  // ... which another program then replaces.
  write_file(file, R"({"rows": [{"id": "a"}, {"id": "by-hand"}]})");
  auto merged = run(store->save_data("t", with_row(loaded, "rows", json_of(R"({"id":"page"})")), "page"));
  ASSERT_TRUE(merged.has_value());
  EXPECT_EQ(store->load_data("t").value(), json_of(R"({"rows":[{"id":"a"},{"id":"by-hand"},{"id":"page"}]})"));
  EXPECT_EQ((*merged)["__merged"]["base"], loaded["__revision"]);
}

// The revision put into the compact text of data gives what writing the data
// with put_revision gives, wherever "__revision" falls among the keys.
TEST(RevisionText, PutIntoCompactTextAsIntoTheValue) {
  const char* const data[] = {
      R"({})",
      R"({"a":1})",
      R"({"A":1,"Z":[{"__revision":"inner"}]})",
      R"({"_":1,"__r":2,"__revisio":"\"__revision\":","__revisionz":4,"a":{"__revision":"nested"}})",
      R"({"__revision":"old","b":[1,{"c":"}"}]})",
      R"({"\"q":1,"\\":{"x":"]"},"\u0001":3,"_\"":4,"__revision\u0001":5,"é":6})",
      R"({"expenses":[{"amount":1.5,"vendor":"a, b"}],"title":"T"})",
      R"([{"__revision":1}])",
      R"("text")",
      R"(null)",
      R"(5)",
  };
  for (const char* text : data) {
    json::Value value = json_of(text);
    std::string compact = json::to_text(value).value();
    factory::put_revision_text(compact, "0123456789abcdef");
    factory::put_revision(value, "0123456789abcdef");
    EXPECT_EQ(compact, json::to_text(value).value()) << text;
  }
}

// The texts kept as merge bases are bounded for all files together: the
// oldest go first, the one just noted stays; a text once known to be in the
// store's layout stays known.
TEST(RevisionBook, KeepsWithinItsBoundForAllFilesAndKnowsTheLayout) {
  factory::DataRevisions book;
  const auto big = std::make_shared<const std::string>(factory::DataRevisions::kMostBytesInAll / 3 + 1, ' ');
  book.note_read("/a/data.json", "ra", big, std::nullopt);
  book.note_written("/b/data.json", "rb", big, std::nullopt);
  EXPECT_NE(book.text_of("/a/data.json", "ra"), nullptr);
  EXPECT_FALSE(book.in_store_layout("/a/data.json", "ra"));
  EXPECT_TRUE(book.in_store_layout("/b/data.json", "rb"));
  book.note_read("/c/data.json", "rc", big, std::nullopt);
  EXPECT_EQ(book.text_of("/a/data.json", "ra"), nullptr);
  EXPECT_NE(book.text_of("/b/data.json", "rb"), nullptr);
  EXPECT_NE(book.text_of("/c/data.json", "rc"), nullptr);
  EXPECT_LE(book.bytes_kept(), factory::DataRevisions::kMostBytesInAll);
  // Read again, b is newer than c, so c goes next; b's layout is still known.
  book.note_read("/b/data.json", "rb", big, std::nullopt);
  EXPECT_TRUE(book.in_store_layout("/b/data.json", "rb"));
  book.note_read("/d/data.json", "rd", big, std::nullopt, true);
  EXPECT_EQ(book.text_of("/c/data.json", "rc"), nullptr);
  EXPECT_NE(book.text_of("/b/data.json", "rb"), nullptr);
  EXPECT_TRUE(book.in_store_layout("/d/data.json", "rd"));
  book.forget("/b/data.json");
  book.forget("/d/data.json");
  EXPECT_EQ(book.bytes_kept(), 0u);
}

// A load's text is the data with its revision as to_text writes it: for a
// file the store wrote, for one another program wrote in another layout
// (keys out of order, other number forms, escapes), and for data that is not
// an object, on every load.
TEST_F(Revisions, TheLoadedTextIsTheRevisedDataWrittenCompactly) {
  const auto meta = make("t", core::LifespanTier::Project, json_of(R"({"rows":[{"id":"a"}]})"));
  const fs::path file = meta.storage_dir / "data.json";
  const auto loaded_text = [&] {
    auto text = store->load_revised_data_text("t");
    EXPECT_TRUE(text.has_value()) << core::format_core_error(text.error());
    return text ? *text : std::string();
  };
  const auto expected = [&] { return json::to_text(store->load_revised_data("t").value()).value(); };

  auto saved = run(store->save_data_shared("t", json_of(R"({"rows":[{"id":"a","n":1.5,"t":"x \"y\""}]})"), "page"));
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->text, json::to_text(saved->answer.get()).value());
  for (int i = 0; i < 2; ++i) EXPECT_EQ(loaded_text(), saved->text);
  EXPECT_TRUE(store->folders().revisions->in_store_layout(file, factory::data_revision(read_file(file))));
  // A merged save's answer, "__merged" and all, is written whole.
  const std::string older = saved->answer.get()["__revision"].get<std::string>();
  ASSERT_TRUE(run(store->save_data("t", json_of(R"({"rows":[{"id":"a"},{"id":"c"}]})"), "elsewhere")).has_value());
  auto merged = run(store->save_data_shared("t", json_of(R"({"rows":[{"id":"b"}]})"), "page", older));
  ASSERT_TRUE(merged.has_value());
  EXPECT_TRUE(merged->answer->contains("__merged"));
  EXPECT_EQ(merged->text, json::to_text(merged->answer.get()).value());

  const char* const by_hand[] = {
      R"({"z": 1, "a": [1.50, 1E2, -0, 10000000000000000000000], "m": "\u00e9\/"})",
      "{\n\t\"rows\": [ {\"id\" : \"a\"} ]\r\n}",
  };
  for (const char* text : by_hand) {
    write_file(file, text);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(loaded_text(), expected()) << text;
  }
  // JSON that is no tool's data is refused by both, in the same words; so is
  // an object that names a key twice, whose one value would hide the other.
  for (const char* text : {R"([1, {"__revision": "kept"}])", "null", R"({"a": [1], "m": 2, "a": "last"})"}) {
    write_file(file, text);
    auto as_text = store->load_revised_data_text("t");
    auto as_value = store->load_revised_data("t");
    ASSERT_FALSE(as_text.has_value()) << text;
    ASSERT_FALSE(as_value.has_value()) << text;
    EXPECT_EQ(factory::failure_text(as_text.error()), factory::failure_text(as_value.error()));
  }
}

}  // namespace
}  // namespace store_test
