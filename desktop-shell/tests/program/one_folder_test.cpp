// Two programs on one data folder. The real program runs headless; its
// records (instance.json, instance.lock) are taken away as a cleaner or a
// person tidying would: a second start hands over to it or says that it
// runs there, and never ends it. The development bridge runs beside it on
// the same folder, and what either saves of one tool is kept, whichever way
// it comes: the page's saves, notes added to the tool, changes by words.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dev_bridge_process.hpp"
#include "program_process.hpp"
#include "quorvel/core/http_client.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/testing/support.hpp"
#include "quorvel/testing/two_writers.hpp"

namespace {

namespace fs = std::filesystem;
namespace http = quorvel::core::http;
namespace json = quorvel::core::json;
using namespace std::chrono_literals;
using program_test::DevBridge;
using program_test::Program;
using program_test::recording_notifier;
using program_test::shell_folder;
using program_test::wait_for_bridge;
using quorvel::testing::read_file;
using quorvel::testing::SaveAnswer;
using quorvel::testing::TempDir;

constexpr const char* kTool = "app-renovation-tracker";
constexpr const char* kRunsThere =
    "Quorvel is already running for this data folder but does not answer, so it was not started again.\n";

// Until the running app has written both of its records.
bool records_written(const fs::path& root) {
  for (int i = 0; i < 1500; ++i) {
    if (read_file(shell_folder(root) / "instance.json").find("\"token\"") != std::string::npos &&
        fs::exists(shell_folder(root) / "instance.lock"))
      return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// A second start whose wait for a silent copy is short: its exit code and
// what it wrote to its error stream once it ended, none while it still runs
// after `limit`.
std::pair<std::optional<int>, std::string> second_start(const fs::path& root,
                                                        std::vector<std::pair<std::string, std::string>> env = {},
                                                        std::chrono::seconds limit = 20s) {
  env.emplace_back("QUORVEL_INSTANCE_WAIT_MS", "200");
  Program second(root, {}, std::move(env));
  if (!second.child) return {std::nullopt, ""};
  auto ended = second.child->wait_for(limit);
  if (!ended || !*ended) return {std::nullopt, "still running"};
  return {(*ended)->code(), second.child->stderr_pipe().read_to_end().value_or("")};
}

TEST(OneDataFolder, ASecondStartGivesWayToTheRunningAppWhateverRecordsAreLeft) {
  const struct {
    const char* what;
    std::vector<const char*> removed;
    bool display;
    int code;
    const char* said;
    const char* notice;
  } cases[] = {
      // The copy of the record beside the lock still finds the app.
      {"instance.json removed", {"instance.json"}, true, 0, "", ""},
      // Nothing says where the app is: the start says that it runs, and,
      // started on a desktop, tells the person in a notice as well.
      {"both records removed", {"instance.json", "instance.lock"}, false, 1, kRunsThere, ""},
      {"both records removed, on a desktop",
       {"instance.json", "instance.lock"},
       true,
       1,
       kRunsThere,
       "--app-name=Quorvel|--|Quorvel did not start|Quorvel is already running for this data folder but does not "
       "answer, so it was not started again.|\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Program first(dir.path());
    const auto port = wait_for_bridge(dir.path());
    ASSERT_TRUE(port.has_value());
    ASSERT_TRUE(records_written(dir.path()));
    for (const char* name : c.removed) fs::remove(shell_folder(dir.path()) / name);

    // The display named is none the second start would ever open: it ends
    // before it would show a window.
    std::vector<std::pair<std::string, std::string>> env = {
        {"QUORVEL_NOTIFIER", recording_notifier(dir.path()).string()}};
    if (c.display) env.emplace_back("DISPLAY", ":quorvel-test-none");
    const auto [code, said] = second_start(dir.path(), std::move(env));
    EXPECT_EQ(code, std::optional<int>(c.code)) << said;
    EXPECT_EQ(said, c.said);
    EXPECT_EQ(read_file(dir / "notices.txt"), c.notice);
    // The first runs on, untouched, and still answers where it did.
    ASSERT_TRUE(first.child.has_value());
    EXPECT_EQ(first.child->try_wait().value_or(std::nullopt), std::nullopt);
    EXPECT_EQ(wait_for_bridge(dir.path()), port);
    EXPECT_EQ(first.terminate(), std::optional<int>(0));
  }
}

// ---- the development bridge beside the program

// The program's bridge, with the pairing token of its run (read before the
// development bridge, which keeps a token file of its own there, starts).
struct ProgramRoad {
  unsigned port = 0;
  std::string token;

  std::pair<int, std::string> ask(http::Method method, const std::string& path, std::string body = {}) const {
    http::Request request;
    request.method = method;
    request.url = "http://127.0.0.1:" + std::to_string(port) + path;
    request.headers.add("x-quorvel-token", token);
    if (!body.empty()) request.headers.add("content-type", "application/json");
    request.body = std::move(body);
    request.timeout = 30s;
    auto answer = http::send(request);
    if (!answer) return {0, ""};
    return {answer->status, answer->body};
  }
  std::optional<json::Value> data() const {
    auto [status, body] = ask(http::Method::Get, std::string("/api/apps/") + kTool + "/data");
    if (status != 200) return std::nullopt;
    return json::parse(body).value_or(json::Value());
  }
  SaveAnswer save(const json::Value& data) const {
    auto [status, body] = ask(http::Method::Post, std::string("/api/apps/") + kTool + "/data",
                              json::to_text(json::Value{{"data", data}}).value());
    if (status == 200) return {SaveAnswer::Status::Saved};
    if (status != 409) return {SaveAnswer::Status::Failed};
    return {SaveAnswer::Status::Refused, json::parse(body).value_or(json::Value::object())["data"]};
  }
};

std::optional<json::Value> bridge_data(const DevBridge& bridge) {
  auto [status, answer] = bridge.invoke("load_mini_app_data", json::Value{{"appId", kTool}});
  if (status != 200) return std::nullopt;
  return answer;
}

SaveAnswer bridge_save(const DevBridge& bridge, const json::Value& data) {
  auto [status, answer] = bridge.invoke("save_mini_app_data", json::Value{{"appId", kTool}, {"data", data}});
  if (status == 200) return {SaveAnswer::Status::Saved};
  // Told apart as the page tells them, by the words of the refusal.
  const bool refused = answer.is_object() && answer.value("error", "").starts_with("Not saved: ");
  return {refused ? SaveAnswer::Status::Refused : SaveAnswer::Status::Failed};
}

json::Value& expenses(json::Value& data) { return data["expenses"]; }

// The program (with its example tools) and the development bridge on one
// data folder: the program's at root/, the bridge's root/ too.
struct SideBySide {
  TempDir dir;
  Program program{dir / "root", {}, {{"QUORVEL_EXAMPLE_TOOLS", "on"}}};
  ProgramRoad road;
  std::optional<DevBridge> bridge;

  SideBySide() {
    const auto port = wait_for_bridge(dir / "root");
    if (!port) return;
    road = ProgramRoad{*port, read_file(dir / "root" / "data" / "pairing_token.txt")};
    bridge.emplace(dir.path());
  }
  bool ready() const { return road.port != 0 && bridge && bridge->port != 0; }
};

// Each round, a page of the program and a page of the development bridge
// load the tool's data, add a row each and save at the same moment (a
// refused save is made again on the data as it is now): every row of a save
// answered as saved is in the tool at the end.
TEST(OneDataFolder, SavesOfTheProgramAndTheDevelopmentBridgeLoseNoRow) {
  quorvel::testing::EnvGuard no_outside_server("QUORVEL_LLAMA_URL", std::nullopt);
  SideBySide both;
  ASSERT_TRUE(both.ready());
  quorvel::testing::TwoWriters writers;
  writers.load = [&both] { return both.road.data(); };
  writers.save = [&both](const json::Value& data) { return both.road.save(data); };
  writers.other_load = [&both] { return bridge_data(*both.bridge); };
  writers.other_save = [&both](const json::Value& data) { return bridge_save(*both.bridge, data); };
  writers.items = &expenses;
  constexpr int kRounds = 30;
  const auto outcome = quorvel::testing::run_two_writers(writers, kRounds);
  const auto stored = both.road.data();
  ASSERT_TRUE(stored.has_value());
  const std::size_t lost = quorvel::testing::items_lost(writers, outcome, *stored);
  std::printf("program and development bridge: %d saves answered as saved (%d refused and made again), %zu lost\n",
              outcome.saved, outcome.refused, lost);
  EXPECT_EQ(outcome.saved, 2 * kRounds);
  EXPECT_EQ(lost, 0u);
  EXPECT_EQ(both.program.terminate(), std::optional<int>(0));
}

// Other writers of the tool beside the page's saves, one in each program:
// notes added to the tool through the development bridge (the rows they
// add, read by rule), and changes of the tool by words through the
// program's bridge (built by rule: a change reads the tool's data, merges
// what it adds and writes it). Rows saved, and rows added, are all kept.
TEST(OneDataFolder, NotesAndChangesInTheOtherProgramDropNoSavedRow) {
  quorvel::testing::EnvGuard no_outside_server("QUORVEL_LLAMA_URL", std::nullopt);
  struct Other {
    const char* what;
    // The page's saves go through the program (else through the bridge).
    bool page_in_program;
    // The other writer's work in round `round`; the ids of rows it added.
    std::function<std::vector<std::string>(SideBySide& both, int round)> write;
  };
  const Other others[] = {
      {"notes added through the development bridge", true,
       [](SideBySide& both, int round) {
         const std::string vendor = "Shop" + std::to_string(round);
         auto [status, answer] = both.bridge->invoke(
             "ingest_into_mini_app", json::Value{{"appId", kTool},
                                                 {"filename", "note-" + std::to_string(round) + ".txt"},
                                                 {"content", "Bought tiles at " + vendor + " for 12.50"}});
         std::vector<std::string> ids;
         EXPECT_EQ(status, 200) << answer.dump();
         if (status == 200)
           for (const json::Value& id : answer["__added"]["ids"]) ids.push_back(id.get<std::string>());
         return ids;
       }},
      {"changes of the tool by words through the program", false,
       [](SideBySide& both, int round) {
         static constexpr const char* kParts[] = {"add a timer", "add a map", "add a calendar", "add a gauge"};
         const json::Value change{{"prompt", kParts[round % 4]},
                                  {"scope", {{"kind", "global"}}},
                                  {"attached_files", json::Value::array()},
                                  {"connected_sources", json::Value::array()}};
         auto [status, answer] = both.road.ask(http::Method::Post, std::string("/api/apps/") + kTool + "/patch",
                                               json::Value{{"request", change}}.dump());
         EXPECT_EQ(status, 200) << answer;
         return std::vector<std::string>{};
       }},
  };
  for (const Other& other : others) {
    SCOPED_TRACE(other.what);
    SideBySide both;
    ASSERT_TRUE(both.ready());
    constexpr int kRounds = 20;
    std::set<std::string> answered;
    int saves = 0;
    for (int round = 0; round < kRounds; ++round) {
      std::vector<std::string> added;
      std::thread writer([&] { added = other.write(both, round); });
      // The page: its row added to the data as it loads it, saved, and made
      // again on the data as it is now when the save is refused.
      const std::string id = "page-" + std::to_string(round);
      std::optional<json::Value> data = other.page_in_program ? both.road.data() : bridge_data(*both.bridge);
      for (int attempt = 0; data && attempt < quorvel::testing::kSaveTries; ++attempt) {
        expenses(*data).push_back(json::Value{{"id", id}, {"vendor", "Page"}, {"amount", round}});
        SaveAnswer saved = other.page_in_program ? both.road.save(*data) : bridge_save(*both.bridge, *data);
        if (saved.status == SaveAnswer::Status::Saved) {
          answered.insert(id);
          ++saves;
          break;
        }
        if (saved.status == SaveAnswer::Status::Failed) break;
        data = saved.current ? std::move(saved.current)
                             : (other.page_in_program ? both.road.data() : bridge_data(*both.bridge));
      }
      writer.join();
      answered.insert(added.begin(), added.end());
    }
    const auto stored = both.road.data();
    ASSERT_TRUE(stored.has_value());
    std::set<std::string> kept;
    for (const json::Value& row : (*stored)["expenses"])
      if (row.is_object() && row.contains("id") && row["id"].is_string()) kept.insert(row["id"].get<std::string>());
    std::size_t lost = 0;
    for (const std::string& id : answered) lost += kept.contains(id) ? 0 : 1;
    std::printf("%s: %d page saves and %zu rows answered as kept, %zu lost\n", other.what, saves, answered.size(),
                lost);
    EXPECT_EQ(saves, kRounds);
    EXPECT_EQ(lost, 0u);
    EXPECT_EQ(both.program.terminate(), std::optional<int>(0));
  }
}

}  // namespace
