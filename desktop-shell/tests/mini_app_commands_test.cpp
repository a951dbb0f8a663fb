// The mini-app commands through the dispatcher: ids and blank tools, the
// engine road, data saves and their source tag, archive, list and the
// viewer or window a tool opens in.

#include "quorvel/commands/mini_app_commands.hpp"

#include <algorithm>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <thread>

#include "quorvel/core/input_limits.hpp"
#include "quorvel/core/regex.hpp"
#include "quorvel/factory/data_revisions.hpp"
#include "quorvel/testing/two_writers.hpp"
#include "shell_support.hpp"

namespace shell_test {
namespace {

namespace commands = quorvel::commands;

class MiniAppCommandsTest : public ShellFixture {};

TEST(AppIdTest, SlugsFollowTheTitle) {
  struct Case {
    const char* title;
    const char* slug;
  };
  const Case cases[] = {
      {"Untitled tool", "untitled-tool"},
      {"Weekend Trip!", "weekend-trip"},
      {"  My  café  ", "my--caf"},  // each space and the accented letter one hyphen; runs kept
      {"!!!", "untitled"},
      {"", "untitled"},
      {"Año 2026", "a-o-2026"},
      {"ÉCOLE", "cole"},
      {"日本", "untitled"},
      {"a😀b", "a-b"},  // a four-byte character is one hyphen
  };
  for (const Case& c : cases) EXPECT_EQ(commands::app_id_slug(c.title), c.slug) << c.title;

  // A long title gives a slug of at most 60 bytes, cut hyphens trimmed.
  struct Long {
    std::string title;
    std::string slug;
  };
  const Long longs[] = {
      {std::string(300, 'a'), std::string(60, 'a')},
      {std::string(59, 'b') + " word", std::string(59, 'b')},
      {"  " + std::string(58, 'c') + "\xC3\xA9" + std::string(100, 'd'), std::string(58, 'c') + "-d"},
  };
  for (const Long& c : longs) EXPECT_EQ(commands::app_id_slug(c.title), c.slug) << c.title.size();
  EXPECT_EQ(commands::new_app_id(std::string(300, 'x')).size(), 4u + 60u + 7u);

  const core::Regex id_form("^app-weekend-trip-[0-9a-f]{6}$");
  const std::string first = commands::new_app_id("Weekend Trip!");
  EXPECT_TRUE(id_form.search(first).has_value()) << first;
}

TEST(LifespanTest, OnlyFlashInAnyCaseIsFlash) {
  for (const char* text : {"Flash", "FLASH", "flash"})
    EXPECT_EQ(commands::lifespan_from_text(text), core::LifespanTier::Flash) << text;
  for (const char* text : {"Project", "Archived", "", "flash ", "flashy"})
    EXPECT_EQ(commands::lifespan_from_text(text), core::LifespanTier::Project) << text;
}

TEST_F(MiniAppCommandsTest, TheNewToolButtonMakesABlankProjectTool) {
  const json::Value made = ok_value("create_mini_app", R"({"title":"Untitled tool","prompt":"","lifespan":"Project"})");
  const std::string id = made["app_id"].get<std::string>();
  EXPECT_TRUE(core::Regex("^app-untitled-tool-[0-9a-f]{6}$").search(id).has_value()) << id;
  EXPECT_EQ(made["title"], "Untitled tool");
  EXPECT_EQ(made["description"], "Nothing built yet. Sketch it or describe it, then press Build tool.");
  EXPECT_EQ(made["lifespan"], "Project");
  EXPECT_TRUE(engine->mini_app_requests.empty());
  EXPECT_EQ(ok("load_mini_app_data", R"({"appId":")" + id + R"("})"),
            data_answer(R"({"activities":[],"expenses":[],"records":[]})"));
  EXPECT_EQ(fs::path(made["storage_dir"].get<std::string>()).parent_path(), state->factory->folders().project_apps);
}

TEST_F(MiniAppCommandsTest, TheAnswerIsTheManifestInItsOwnKeyOrder) {
  const std::string text = ok("create_mini_app", R"({"title":"Ledger","prompt":" \t ","lifespan":"flash"})");
  EXPECT_TRUE(core::Regex(R"(^\{"app_id":"app-ledger-[0-9a-f]{6}","title":"Ledger","description":"[^"]*",)"
                          R"("lifespan":"Flash","created_at":"[^"]+","updated_at":"[^"]+","storage_dir":"[^"]+",)"
                          R"("state_schema":\{"type":"object"\}\}$)")
                  .search(text)
                  .has_value())
      << text;
  EXPECT_TRUE(engine->mini_app_requests.empty());  // a prompt of blanks is no request
}

// A title as long as a title may be makes a tool (its id is capped); an id
// or a text of any length is answered with an error of a few words.
TEST_F(MiniAppCommandsTest, LongTitlesMakeToolsAndLongIdsShortErrors) {
  const std::string title(140, 'T');
  const json::Value made =
      ok_value("create_mini_app", R"({"title":")" + title + R"(","prompt":"","lifespan":"Project"})");
  EXPECT_EQ(made["title"], title);
  EXPECT_LE(made["app_id"].get<std::string>().size(), 71u);
  EXPECT_EQ(ok_value("list_mini_apps").size(), 1u);

  const std::string long_id(200, 'z');
  const std::string error = fails("load_mini_app_data", R"({"appId":")" + long_id + R"("})");
  EXPECT_EQ(error, "invalid args `appId` for command `load_mini_app_data`: The text may have at most 128 bytes; this "
                   "one has 200");
  const std::string huge_id(10u << 20, 'z');
  EXPECT_EQ(fails("set_start_at_sign_in", R"({"on":")" + huge_id + R"("})"),
            "invalid args `on` for command `set_start_at_sign_in`: invalid type: string \"" + std::string(100, 'z') +
                "\u2026\", expected a boolean");
  EXPECT_EQ(fails(huge_id), "command " + std::string(100, 'z') + "\u2026 not found");
}

TEST_F(MiniAppCommandsTest, BlankTitlesGiveTheUntitledTool) {
  const json::Value made = ok_value("create_mini_app", R"({"title":"  !!! ","prompt":"","lifespan":""})");
  EXPECT_EQ(made["title"], "!!!");
  EXPECT_TRUE(made["app_id"].get<std::string>().starts_with("app-untitled-"));
  const json::Value empty = ok_value("create_mini_app", R"({"title":"   ","prompt":"","lifespan":"x"})");
  EXPECT_EQ(empty["title"], "Untitled tool");
}

TEST_F(MiniAppCommandsTest, APromptAsksTheEngineWithTheTextsAsReceived) {
  core::SynthesizedMiniApp answer;
  answer.title = "Trip planner";
  answer.description = "Plans a trip";
  answer.html = "<!DOCTYPE html><html><body>trip</body></html>";
  answer.data = j(R"({"stops":[]})");
  answer.state_schema = j(R"({"type":"object"})");
  engine->mini_app = answer;

  const json::Value made = ok_value("create_mini_app", R"({"title":" Trip ","prompt":" plan it ","lifespan":"FLASH"})");
  ASSERT_EQ(engine->mini_app_requests.size(), 1u);
  EXPECT_EQ(engine->mini_app_requests[0].title, " Trip ");
  EXPECT_EQ(engine->mini_app_requests[0].prompt, " plan it ");
  EXPECT_EQ(engine->mini_app_requests[0].lifespan, core::LifespanTier::Flash);
  EXPECT_EQ(made["title"], "Trip planner");  // the engine's title, the id from the argument
  EXPECT_TRUE(made["app_id"].get<std::string>().starts_with("app-trip-"));
  EXPECT_EQ(fs::path(made["storage_dir"].get<std::string>()).parent_path(), state->factory->folders().flash_apps);
}

TEST_F(MiniAppCommandsTest, AnEngineFailureCreatesNothing) {
  engine->mini_app = std::unexpected(core::CoreError::inference("model went away"));
  EXPECT_EQ(fails("create_mini_app", R"({"title":"T","prompt":"make it","lifespan":"Project"})"),
            "Inference error: model went away");
  EXPECT_EQ(ok("list_mini_apps"), "[]");
}

TEST_F(MiniAppCommandsTest, SavesAnswerTheStoredDataAndTagTheirSource) {
  make_tool("app-a-000001");
  core::EventReceiver events = core::subscribe_events(state->events);
  EXPECT_EQ(ok("save_mini_app_data", R"({"appId":"app-a-000001","data":{"z":1,"a":{"y":2,"b":3}}})"),
            data_answer(R"({"a":{"b":3,"y":2},"z":1})"));
  auto next = events.next_event_for(2s);
  ASSERT_TRUE(next.has_value());
  const auto* event = std::get_if<core::SystemEvent>(&*next);
  ASSERT_NE(event, nullptr);
  const auto* mutated = std::get_if<core::events::MiniAppStateMutated>(event);
  ASSERT_NE(mutated, nullptr);
  EXPECT_EQ(mutated->app_id, "app-a-000001");
  EXPECT_EQ(mutated->source, commands::kIpcSaveSource);

  // A tool's data is an object: null or a list in its place would be every
  // row gone; refused in words, and the rows stay.
  const std::string stored = ok("load_mini_app_data", R"({"appId":"app-a-000001"})");
  for (const char* data : {"null", "[]", R"([{"id":"r1"}])"}) {
    EXPECT_EQ(fails("save_mini_app_data", R"({"appId":"app-a-000001","data":)" + std::string(data) + "}"),
              std::string("Nothing was saved: a tool's data is one JSON object holding its lists and values, and this "
                          "was ") +
                  (data[0] == 'n' ? "null" : "a list") + ". The tool's data stays as it was.");
  }
  EXPECT_EQ(ok("load_mini_app_data", R"({"appId":"app-a-000001"})"), stored);
  EXPECT_EQ(fails("save_mini_app_data", R"({"appId":"app-gone-000000","data":{}})"),
            "There is no tool app-gone-000000 on this computer.");
}

// The items of a tool's own list, or of a checklist inside one of its
// cards (merged by id as the tool's own rows are).
struct ItemsShape {
  const char* what;
  const char* data;
  json::Value& (*items)(json::Value& data);
};
const ItemsShape kShapes[] = {
    {"rows of the tool's list", R"({"expenses":[]})", [](json::Value& d) -> json::Value& { return d["expenses"]; }},
    {"items of a card's checklist", R"({"cards":[{"checklist":[],"id":"card1","title":"Packing"}]})",
     [](json::Value& d) -> json::Value& { return d["cards"][0]["checklist"]; }},
};

// Two windows reach the store through the command.
quorvel::testing::TwoWriters through_the_command(MiniAppCommandsTest& test, const std::string& app_id,
                                                 json::Value& (*items)(json::Value&)) {
  quorvel::testing::TwoWriters road;
  const std::string id_args = R"({"appId":")" + app_id + R"("})";
  road.load = [&test, id_args]() -> std::optional<json::Value> {
    auto loaded = test.call("load_mini_app_data", id_args);
    if (!loaded) return std::nullopt;
    return j(loaded->json_text());
  };
  road.save = [&test, app_id](const json::Value& data) {
    const json::Value args{{"appId", app_id}, {"data", data}};
    auto saved = test.call("save_mini_app_data", json::to_text(args).value());
    using Status = quorvel::testing::SaveAnswer::Status;
    if (saved) return quorvel::testing::SaveAnswer{Status::Saved};
    // Told apart as the page tells them, by the text it receives.
    const bool refused = core::shown_text(saved.error()).starts_with("Not saved: ");
    return quorvel::testing::SaveAnswer{refused ? Status::Refused : Status::Failed};
  };
  road.items = items;
  return road;
}

// Two windows load a tool's data, each adds an item and both save at once,
// round after round: every item of every save answered as a success is
// kept, in the tool's own list and in a list inside one of its rows.
// Folders among the tools that cannot be opened are listed with what is
// wrong and where their files are; opening one says the same.
TEST_F(MiniAppCommandsTest, DamagedToolsAreListedWithWhatIsWrong) {
  EXPECT_EQ(ok("list_damaged_tools"), "[]");
  make_tool("app-ok-000001");
  make_tool("app-bad-000001");
  const fs::path folder = state->factory->folders().project_apps / "app-bad-000001";
  std::ofstream(folder / "manifest.json", std::ios::trunc) << "{\"app_id\": ";
  const json::Value damaged = ok_value("list_damaged_tools");
  ASSERT_EQ(damaged.size(), 1u) << damaged.dump();
  EXPECT_EQ(damaged[0]["name"], "app-bad-000001");
  EXPECT_EQ(damaged[0]["folder"], folder.string());
  EXPECT_TRUE(damaged[0]["problem"].get<std::string>().starts_with("Its record (manifest.json) cannot be read: "))
      << damaged;
  EXPECT_EQ(ok_value("list_mini_apps").size(), 1u);
  EXPECT_EQ(fails("load_mini_app_data", R"({"appId":"app-bad-000001"})"),
            "The tool app-bad-000001 cannot be opened. " + damaged[0]["problem"].get<std::string>());
}

// A tool whose data file cannot be read as its data opens with a sentence
// that names the file and why, and leaves the file as it is.
TEST_F(MiniAppCommandsTest, OpeningDataThatCannotBeReadNamesTheFile) {
  const struct {
    const char* bytes;
    const char* why;
  } cases[] = {{R"({"expenses": [{"id": "a", )", "EOF while parsing"},
               {R"([{"id": "a"}])", "it holds a list, and a tool's data is one JSON object of its lists and values"}};
  const std::string id = make_tool("app-torn-000001");
  const fs::path file = state->factory->folders().project_apps / id / "data.json";
  for (const auto& c : cases) {
    write_file(file, c.bytes);
    const std::string error = fails("load_mini_app_data", R"({"appId":")" + id + R"("})");
    EXPECT_TRUE(error.starts_with("The tool's data file (data.json) cannot be read: ")) << error;
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
    EXPECT_TRUE(error.ends_with(" It is left as it is; a save in its place keeps it aside first.")) << error;
    EXPECT_EQ(read_file(file), c.bytes);
  }
}

TEST_F(MiniAppCommandsTest, TwoWindowsSavingAtOnceLoseNoRow) {
  constexpr int kRounds = 100;
  for (std::size_t at = 0; at < std::size(kShapes); ++at) {
    const ItemsShape& shape = kShapes[at];
    SCOPED_TRACE(shape.what);
    const std::string id = make_tool("app-shape-00000" + std::to_string(at), j(shape.data));
    const auto road = through_the_command(*this, id, shape.items);
    const auto outcome = quorvel::testing::run_two_writers(road, kRounds);
    const std::size_t lost = quorvel::testing::items_lost(road, outcome, state->factory->load_data(id).value());
    std::cout << "save_mini_app_data, " << shape.what << ": " << kRounds << " rounds, " << outcome.saved
              << " saves answered as saved, " << lost << " items lost\n";
    EXPECT_EQ(outcome.saved, 2 * kRounds);
    EXPECT_EQ(lost, 0u);
  }
}

// A window whose copy is older than what the store keeps (another place
// saved meanwhile: it changed the card and removed an item) is refused, and
// makes its change again on the data as it is now, at the same moment as
// another window saves, round after round: no item answered as saved is
// lost, no item removed elsewhere comes back, and no change made elsewhere
// is undone.
TEST_F(MiniAppCommandsTest, AWindowWithACopyOlderThanTheStoreKeepsLosesNothingAndUndoesNothing) {
  constexpr int kRounds = 100;
  const std::string id = make_tool(
      "app-a-000001", j(R"({"cards":[{"checklist":[{"id":"doomed-0"}],"id":"card1","title":"Packing"}]})"));
  state->factory->folders().revisions->set_bounds_for_test(
      {2, quorvel::factory::DataRevisions::kMostBytes, quorvel::factory::DataRevisions::kMostBytesInAll});
  auto road = through_the_command(*this, id, kShapes[1].items);
  // Elsewhere, after the first window read its copy: the card renamed and
  // the item of this round removed, then the next round's added; two saves,
  // so the store no longer keeps the copy's revision.
  road.meanwhile = [&](int round) {
    json::Value data = road.load().value();
    data["cards"][0]["title"] = "Round " + std::to_string(round);
    json::Value& items = road.items(data);
    items.erase(std::remove_if(items.begin(), items.end(),
                               [&](const json::Value& item) { return item["id"] == "doomed-" + std::to_string(round); }),
                items.end());
    data = j(ok("save_mini_app_data", json::to_text(json::Value{{"appId", id}, {"data", data}}).value()));
    road.items(data).push_back(json::Value{{"id", "doomed-" + std::to_string(round + 1)}});
    (void)ok("save_mini_app_data", json::to_text(json::Value{{"appId", id}, {"data", data}}).value());
  };
  const auto outcome = quorvel::testing::run_two_writers(road, kRounds);
  json::Value stored = state->factory->load_data(id).value();
  const std::size_t lost = quorvel::testing::items_lost(road, outcome, stored);
  std::size_t back = 0;
  for (const json::Value& item : road.items(stored))
    back += item["id"].get<std::string>().starts_with("doomed-") && item["id"] != "doomed-100" ? 1 : 0;
  std::cout << "save_mini_app_data from copies too old: " << kRounds << " rounds, " << outcome.refused
            << " refusals made again, " << outcome.saved << " saves answered as saved, " << lost << " items lost, "
            << back << " removed items back\n";
  EXPECT_EQ(outcome.saved, 2 * kRounds);
  EXPECT_GE(outcome.refused, kRounds);
  EXPECT_EQ(lost, 0u);
  EXPECT_EQ(back, 0u);
  EXPECT_EQ(stored["cards"][0]["title"], "Round 99");
}

// The biggest tool the store keeps opens and is saved back whole through the
// command; one byte more is refused in words, before anything is kept.
TEST_F(MiniAppCommandsTest, TheBiggestToolTheStoreKeepsIsSavedBack) {
  // {"entries":[{"text":"…"}]} is 25 bytes around its text.
  const std::string big(core::kToolDataBytes - 25, 'x');
  make_tool("app-big-000001", json::Value{{"entries", json::Value::array({json::Value{{"text", big}}})}});
  json::Value data = j(ok("load_mini_app_data", R"({"appId":"app-big-000001"})"));
  data["entries"][0]["text"] = std::string(big.size(), 'y');
  const json::Value args{{"appId", "app-big-000001"}, {"data", data}};
  auto saved = call("save_mini_app_data", json::to_text(args).value());
  ASSERT_TRUE(saved.has_value()) << core::shown_text(saved.error());
  EXPECT_EQ(state->factory->load_data("app-big-000001").value()["entries"][0]["text"], std::string(big.size(), 'y'));

  data = j(saved->json_text());
  data["entries"][0]["text"] = big + "z";
  const json::Value over{{"appId", "app-big-000001"}, {"data", data}};
  EXPECT_EQ(fails("save_mini_app_data", json::to_text(over).value()),
            "Nothing was kept: with this the tool's data would take 16.1 MB, and a tool's data may take at most 16 MB. "
            "Remove some rows, or keep the new ones in a tool of their own.");
  EXPECT_EQ(state->factory->load_data("app-big-000001").value()["entries"][0]["text"], std::string(big.size(), 'y'));
}

// A save from an older revision that cannot be merged is refused with a
// sentence for the person, and the revision of data that carries none may
// travel beside it.
TEST_F(MiniAppCommandsTest, ASaveThatCannotBeMergedIsRefusedInPlainWords) {
  make_tool("app-a-000001", j(R"({"tags":["x"]})"));
  const json::Value loaded = ok_value("load_mini_app_data", R"({"appId":"app-a-000001"})");
  ok("save_mini_app_data", R"({"appId":"app-a-000001","data":{"tags":["x","elsewhere"]}})");
  json::Value mine = loaded;
  mine["tags"].push_back("here");
  const json::Value args{{"appId", "app-a-000001"}, {"data", mine}};
  const std::string refusal = fails("save_mini_app_data", json::to_text(args).value());
  EXPECT_TRUE(refusal.starts_with("Not saved: this tool's data was changed elsewhere after this copy of it was "
                                  "read, and \u201ctags\u201d cannot be put together"))
      << refusal;
  const json::Value beside{{"appId", "app-a-000001"}, {"data", json::Value{{"tags", json::Value::array()}}},
                           {"revision", loaded["__revision"]}};
  EXPECT_TRUE(fails("save_mini_app_data", json::to_text(beside).value()).starts_with("Not saved: "));
  EXPECT_EQ(state->factory->load_data("app-a-000001").value(), j(R"({"tags":["x","elsewhere"]})"));
  EXPECT_EQ(fails("save_mini_app_data", R"({"appId":"app-a-000001","data":{},"revision":5})"),
            "invalid args `revision` for command `save_mini_app_data`: invalid type: integer `5`, expected a string");
}

TEST_F(MiniAppCommandsTest, ListAndArchive) {
  make_tool("app-a-000001", j(R"({"rows":[{"id":"r1","name":"one"}]})"));
  make_tool("app-b-000002");
  const json::Value listed = ok_value("list_mini_apps");
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_TRUE(ok("list_mini_apps").starts_with(R"([{"app_id":")"));

  const std::string archived = ok("archive_and_destroy_mini_app", R"({"appId":"app-a-000001"})");
  EXPECT_TRUE(core::Regex(R"(^\{"app_id":"app-a-000001","title":"Tool app-a-000001","markdown_path":"[^"]+",)"
                          R"("html_path":"[^"]+","archived_at":"[^"]+","markdown_preview":")")
                  .search(archived)
                  .has_value())
      << archived;
  const json::Value left = ok_value("list_mini_apps");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]["app_id"], "app-b-000002");
  EXPECT_EQ(fails("archive_and_destroy_mini_app", R"({"appId":"app-a-000001"})"),
            "There is no tool app-a-000001 on this computer.");
}

// The list is kept between calls, and every change that a listing made
// afresh would show is in the next answer: at once for a change through the
// store, soon after for one another program makes on disk.
TEST_F(MiniAppCommandsTest, TheKeptListShowsEveryChangeOfTheTools) {
  make_tool("app-a-000001");
  make_tool("app-b-000002");
  const fs::path apps = state->factory->folders().project_apps;
  const auto fresh = [&] {
    std::string out = "[";
    const std::vector<core::MiniAppMetadata> listed = state->factory->list_apps().value();
    for (const core::MiniAppMetadata& meta : listed) {
      if (out.size() > 1) out += ',';
      out += core::mini_app_metadata_to_json(meta).value();
    }
    return out + "]";
  };
  // The manifest's text with one word of it replaced, written as another
  // program would: renamed into place, or in place at the same size.
  const auto edit_manifest = [&](const std::string& id, const std::string& from, const std::string& to, bool in_place) {
    const fs::path file = apps / id / "manifest.json";
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    text.replace(text.find(from), from.size(), to);
    if (in_place) {
      std::ofstream(file, std::ios::binary | std::ios::in | std::ios::out) << text;
    } else {
      std::ofstream(file.string() + ".new", std::ios::binary) << text;
      fs::rename(file.string() + ".new", file);
    }
  };
  struct Change {
    const char* what;
    bool through_store;
    std::function<void()> make;
  };
  const Change changes[] = {
      {"a tool made", true, [&] { ok("create_mini_app", R"({"title":"Garden","prompt":"","lifespan":"Project"})"); }},
      {"a data save", true,
       [&] { ok("save_mini_app_data", R"({"appId":"app-a-000001","data":{"rows":[{"id":"r1"}]}})"); }},
      {"a tool removed", true, [&] { ok("archive_and_destroy_mini_app", R"({"appId":"app-b-000002"})"); }},
      {"a manifest replaced by another program", false,
       [&] { edit_manifest("app-a-000001", "Tool app-a", "Tool app-z", false); }},
      {"a manifest rewritten in place at the same size", false,
       [&] { edit_manifest("app-a-000001", "About app-a", "About app-y", true); }},
      {"a tool's folder put in by hand", false,
       [&] { fs::copy(apps / "app-a-000001", apps / "app-c-000003", fs::copy_options::recursive);
             edit_manifest("app-c-000003", "app-a-000001", "app-c-000003", false); }},
      {"a tool's folder removed by hand", false, [&] { fs::remove_all(apps / "app-a-000001"); }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    // Asked twice, the list is kept.
    (void)ok("list_mini_apps");
    const std::string before = ok("list_mini_apps");
    ASSERT_EQ(before, fresh());
    change.make();
    const std::string now = fresh();
    ASSERT_NE(now, before);
    if (change.through_store) {
      EXPECT_EQ(ok("list_mini_apps"), now);
      continue;
    }
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string listed = ok("list_mini_apps");
    while (listed != now && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::yield();
      listed = ok("list_mini_apps");
    }
    EXPECT_EQ(listed, now);
  }
}

// A tool put back after its removal asks for its old id and gets it; an id
// another tool holds, or one that could not name a tool, gives a new id.
TEST_F(MiniAppCommandsTest, AToolPutBackKeepsItsOwnId) {
  make_tool("app-kept-000003");
  const auto made_with = [&](const std::string& id) {
    return ok_value("create_mini_app", R"({"title":"Gigs","prompt":"","lifespan":"Project","appId":")" + id + R"("})")
        .at("app_id")
        .get<std::string>();
  };
  ok("archive_and_destroy_mini_app", R"({"appId":"app-kept-000003"})");
  EXPECT_EQ(made_with("app-kept-000003"), "app-kept-000003");
  for (const std::string taken_or_bad : {"app-kept-000003", "../app-x", "app-a/b", "notes"}) {
    const std::string id = made_with(taken_or_bad);
    EXPECT_TRUE(core::Regex("^app-gigs-[0-9a-f]{6}$").search(id).has_value()) << taken_or_bad << " gave " << id;
  }
  EXPECT_EQ(ok_value("list_mini_apps").size(), 5u);
}

// New tool makes a tool at once; left as it was made it is not kept, and
// anything the person did to it keeps it.
TEST_F(MiniAppCommandsTest, AToolLeftAsItWasMadeIsDiscardedAndAnyChangeKeepsIt) {
  const auto new_tool = [&] {
    return ok_value("create_mini_app", R"({"title":"Untitled tool","prompt":"","lifespan":"Project"})");
  };
  const auto discard = [&](const std::string& id, std::string_view title = "Untitled tool") {
    return ok("discard_unchanged_mini_app", R"({"appId":")" + id + R"(","title":")" + std::string(title) + R"("})");
  };
  const auto change_blueprint = [&](const std::string& id, const std::function<void(json::Value&)>& change) {
    json::Value bp = ok_value("load_app_blueprint", R"({"appId":")" + id + R"("})");
    change(bp);
    (void)ok("save_app_blueprint", R"({"appId":")" + id + R"(","blueprint":)" + bp.dump() + "}");
  };
  const auto save_data = [&](const std::string& id, std::string_view data) {
    (void)ok("save_mini_app_data", R"({"appId":")" + id + R"(","data":)" + std::string(data) + "}");
  };

  const json::Value left = new_tool();
  const std::string left_id = left["app_id"].get<std::string>();
  const fs::path left_dir = left["storage_dir"].get<std::string>();
  // Opening it reads (and so stores) its blueprint, and a save of it as it
  // is (a part added and taken away again) is no change.
  change_blueprint(left_id, [](json::Value&) {});
  // Saved data that is still empty, and the store's own marks, are nothing.
  const std::string revision =
      ok_value("load_mini_app_data", R"({"appId":")" + left_id + R"("})")["__revision"].get<std::string>();
  save_data(left_id, R"({"__revision":")" + revision + R"(","activities":[],"expenses":[],"records":[],"note":" "})");
  EXPECT_EQ(discard(left_id, "Garden"), R"({"removed":false})");  // not the title it was made with
  EXPECT_EQ(discard(left_id), R"({"removed":true})");
  EXPECT_FALSE(fs::exists(left_dir));
  EXPECT_EQ(ok("list_mini_apps"), "[]");
  EXPECT_TRUE(fs::is_empty(state->factory->folders().archives));  // dropped, not archived
  EXPECT_EQ(fails("discard_unchanged_mini_app", R"({"appId":")" + left_id + R"(","title":"Untitled tool"})"),
            "There is no tool " + left_id + " on this computer.");

  struct Change {
    const char* what;
    std::function<void(const std::string& id, const fs::path& dir)> make;
  };
  const Change changes[] = {
      {"renamed", [&](auto& id, auto&) { change_blueprint(id, [](json::Value& bp) { bp["title"] = "Garden"; }); }},
      {"a request", [&](auto& id, auto&) { change_blueprint(id, [](json::Value& bp) { bp["global_prompt"] = "a log"; }); }},
      {"a look", [&](auto& id, auto&) { change_blueprint(id, [](json::Value& bp) { bp["theme"]["id"] = "night"; }); }},
      {"in use", [&](auto& id, auto&) { (void)ok("set_app_blueprint_mode", R"({"appId":")" + id + R"(","mode":"Committed"})"); }},
      {"a sketched box", [&](auto& id, auto&) {
         change_blueprint(id, [](json::Value& bp) {
           bp["widgets"] = json::Value::parse(
               R"([{"id":"w_sketch_1","widget_type":"sketch.box","title":"Box","title_locked":false,"binding_key":"",)"
               R"("grid":{"col":0,"row":0,"col_span":6,"row_span":1},"props":{},"note":"","connector_pipes":[],)"
               R"("formula":null}])");
         });
       }},
      {"a row", [&](auto& id, auto&) { save_data(id, R"({"expenses":[{"id":"r1","amount":3}]})"); }},
      {"a value", [&](auto& id, auto&) { save_data(id, R"({"budget":0})"); }},
      {"data of another shape", [&](auto&, auto& dir) { std::ofstream(dir / "data.json") << "[]"; }},
      {"a file of its own", [&](auto&, auto& dir) { std::ofstream(dir / "notes.txt") << "keep me"; }},
  };
  for (const Change& change : changes) {
    const json::Value made = new_tool();
    const std::string id = made["app_id"].get<std::string>();
    const fs::path dir = made["storage_dir"].get<std::string>();
    change.make(id, dir);
    EXPECT_EQ(discard(id), R"({"removed":false})") << change.what;
    EXPECT_TRUE(fs::exists(dir / "data.json")) << change.what;
  }
  EXPECT_EQ(ok_value("list_mini_apps").size(), std::size(changes));

  // A tool made from a request holds what was built.
  make_tool("app-built-000001");
  EXPECT_EQ(discard("app-built-000001", "Tool app-built-000001"), R"({"removed":false})");
}

TEST_F(MiniAppCommandsTest, AToolOpensInAViewerOrElseInAWindow) {
  make_tool("app-x-000000");
  EXPECT_EQ(ok("spawn_mini_app_window", R"({"appId":"app-x-000000"})"), R"("app-app-x-000000")");
  EXPECT_EQ(hooks->viewers, (std::vector<std::string>{"app-x-000000"}));
  EXPECT_TRUE(hooks->windows.empty());

  viewer_starts = false;
  EXPECT_EQ(ok("spawn_mini_app_window", R"({"appId":"app-x-000000"})"), R"("miniapp-app-x-000000")");
  EXPECT_EQ(hooks->windows, (std::vector<std::string>{"app-x-000000|Tool app-x-000000|4180"}));

  EXPECT_EQ(fails("spawn_mini_app_window", R"({"appId":"app-none-000000"})"),
            "There is no tool app-none-000000 on this computer.");
  EXPECT_EQ(hooks->viewers.size(), 2u);  // nothing started for the missing tool

  // Why no window opened is told in the window layer's own sentence, or in
  // the command's when there is no window layer, never after a kind's lead.
  window_refusal = "Failed to spawn app window: refused by the test";
  EXPECT_EQ(fails("spawn_mini_app_window", R"({"appId":"app-x-000000"})"),
            "Failed to spawn app window: refused by the test");
  shell::Dispatcher windowless(*state, shell::ShellHooks{});
  shell::register_all_commands(windowless);
  shell::InvokePayload payload;
  payload.args = j(R"({"appId":"app-x-000000"})");
  const shell::CommandReply none = windowless.call_blocking("spawn_mini_app_window", std::move(payload));
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(core::shown_text(none.error()), "No window can be opened in this process.");
}

TEST_F(MiniAppCommandsTest, PageAliveRecordsTheCallingWindow) {
  auto reply = call("page_alive", R"({"hidden":true})", {"tool-7", true});
  ASSERT_TRUE(reply.has_value()) << core::shown_text(reply.error());
  EXPECT_EQ(reply->json_text(), "null");
  ASSERT_EQ(hooks->heartbeats.size(), 1u);
  EXPECT_EQ(hooks->heartbeats[0], (std::pair<std::string, bool>{"tool-7", true}));

  auto not_window = call("page_alive", R"({"hidden":false})", {"", false});
  ASSERT_FALSE(not_window.has_value());
  EXPECT_EQ(core::shown_text(not_window.error()), "The calling web view is not a window.");
  EXPECT_EQ(hooks->heartbeats.size(), 1u);
}

}  // namespace
}  // namespace shell_test

namespace shell_test {
namespace {

// A folder whose name is not valid UTF-8 cannot be written into a manifest:
// the creation fails with the reason, and no half-made app is listed.
TEST(MiniAppPathTest, AFolderThatIsNotUtf8IsRefusedWithTheReason) {
  TempDir dir;
  EnvGuard data_dir("QUORVEL_DATA_DIR", (dir / "root").string());
  EnvGuard models_dir("QUORVEL_MODELS_DIR", (dir / "models").string());
  shell::AppStateOptions options;
  options.install_examples = false;
  options.cache_folder = dir / "cache";
  options.data_folder = dir / "data\xff";
  options.factory_engine = std::make_shared<StubEngine>();
  auto built = shell::build_app_state(std::move(options));
  ASSERT_TRUE(built.has_value()) << core::shown_text(built.error());
  shell::Dispatcher dispatcher(**built);
  shell::register_all_commands(dispatcher);

  shell::InvokePayload payload;
  payload.args = j(R"({"title":"T","prompt":"","lifespan":"Project"})");
  auto made = dispatcher.call_blocking("create_mini_app", payload);
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(core::shown_text(made.error()), "Storage error: path contains invalid UTF-8 characters");
  auto listed = dispatcher.call_blocking("list_mini_apps", {});
  ASSERT_TRUE(listed.has_value()) << core::shown_text(listed.error());
  EXPECT_EQ(listed->json_text(), "[]");
}

}  // namespace
}  // namespace shell_test
