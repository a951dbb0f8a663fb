// Writers of one tool's data through the bridge's data route: the route's
// form, two clients saving at once, a refusal with the data as it is, and a
// browser holding a share code.

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <iostream>
#include <set>
#include <string>
#include <thread>

#include "live_bridge_support.hpp"
#include "quorvel/factory/data_revisions.hpp"

namespace bridge_test {
namespace {

using quorvel::testing::json_of;

struct DataClient {
  LiveBridge& live;
  const char* from = kLocal;
  std::map<std::string, std::string> headers;

  Answer get(const std::string& app) const {
    return send_from(from, live.port, http::verb::get, "/api/apps/" + app + "/data", headers);
  }
  Answer post(const std::string& app, const std::string& body) const {
    auto with_type = headers;
    with_type["Content-Type"] = "application/json";
    return send_from(from, live.port, http::verb::post, "/api/apps/" + app + "/data", with_type, body);
  }
};

DataClient on_this_computer(LiveBridge& live) {
  return {live, kLocal, {{"Host", live.host()}, {"x-quorvel-token", live.state.pairing_token}}};
}

std::size_t mutations(LiveBridge& live) {
  std::size_t n = 0;
  while (auto next = live.world.receiver.next_event_for(std::chrono::milliseconds(0)))
    if (const auto* event = std::get_if<core::SystemEvent>(&*next))
      n += std::holds_alternative<core::events::MiniAppStateMutated>(*event) ? 1 : 0;
  return n;
}

TEST(DataWriters, ABodyThatIsNotTheRoutesFormIsRefusedAndNothingIsWritten) {
  LiveBridge live;
  const DataClient client = on_this_computer(live);
  ASSERT_EQ(client.post("app-exp", R"({"data":{"expenses":[{"id":"kept"}]}})").status, 200u);
  const std::filesystem::path file = live.world.tools->find_app("app-exp").value().storage_dir / "data.json";
  const std::string stored = quorvel::testing::read_file(file);
  mutations(live);

  const std::string form =
      "Not saved: the body must be a JSON object whose member \"data\" holds the tool's data";
  struct Case {
    const char* body;
    std::string error;
  };
  const Case cases[] = {
      {"{}", form + "; nothing was written."},
      {"[1,2,3]", form + "; nothing was written."},
      {R"({"expenses":[]})", form + "; nothing was written."},
      {R"("text")", form + "; nothing was written."},
      {"null", form + "; nothing was written."},
      {R"({"data":{},"rows":[]})",
       form + " (with \"revision\" and \"appId\" beside it), not \"rows\"; nothing was written."},
      {R"({"data":{},"revision":7})",
       "Not saved: \"revision\" must be the revision text the data was read with; nothing was written."},
      {R"({"data":{},"appId":"app-other"})",
       "Not saved: the body's \"appId\" names another tool than the address, \"app-exp\"; nothing was written."},
      {R"({"data":{"__revision":7}})",
       "The data's \"__revision\" must be the revision text it was read with; nothing was saved."},
  };
  for (const Case& c : cases) {
    Answer answer = client.post("app-exp", c.body);
    EXPECT_EQ(answer.status, 400u) << c.body;
    EXPECT_EQ(json_of(answer.body), json::Value({{"error", c.error}})) << c.body;
  }
  EXPECT_EQ(quorvel::testing::read_file(file), stored);
  EXPECT_EQ(mutations(live), 0u);

  // The page script's own form, with the tool's id beside the data.
  Answer page = client.post("app-exp", R"({"appId":"app-exp","data":{"expenses":[]}})");
  EXPECT_EQ(page.status, 200u);
  EXPECT_EQ(page.body, data_answer(R"({"expenses":[]})"));
}

// Two clients load the data, each adds a row and both save at once, round
// after round: every row of every save answered as a success is kept.
TEST(DataWriters, TwoClientsSavingAtOnceLoseNoRow) {
  LiveBridge live;
  const DataClient client = on_this_computer(live);
  constexpr int kRounds = 100;
  std::set<std::string> answered;
  int saves = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::string ids[2];
    bool ok[2] = {false, false};
    auto writer = [&](int who) {
      Answer loaded = client.get("app-exp");
      json::Value data = json_of(loaded.body);
      ids[who] = "r" + std::to_string(round) + (who == 0 ? "a" : "b");
      data["expenses"].push_back(json::Value{{"id", ids[who]}, {"amount", round}});
      Answer saved = client.post("app-exp", json::to_text(json::Value{{"data", data}}).value());
      ok[who] = saved.status == 200;
    };
    std::thread first(writer, 0);
    std::thread second(writer, 1);
    first.join();
    second.join();
    for (int who = 0; who < 2; ++who) {
      if (!ok[who]) continue;
      ++saves;
      answered.insert(ids[who]);
    }
  }
  std::set<std::string> kept;
  const json::Value stored = live.world.tools->load_data("app-exp").value();
  for (const json::Value& row : stored["expenses"]) kept.insert(row["id"].get<std::string>());
  std::size_t lost = 0;
  for (const std::string& id : answered) lost += kept.contains(id) ? 0 : 1;
  std::cout << "bridge: " << kRounds << " rounds, " << saves << " saves answered as saved, " << lost
            << " rows lost\n";
  EXPECT_EQ(saves, 2 * kRounds);
  EXPECT_EQ(lost, 0u);
}

TEST(DataWriters, ARefusedSaveAnswersTheDataAsItIsNow) {
  LiveBridge live;
  const DataClient client = on_this_computer(live);
  ASSERT_EQ(client.post("app-exp", R"({"data":{"tags":["x"]}})").status, 200u);
  const json::Value loaded = json_of(client.get("app-exp").body);
  ASSERT_EQ(client.post("app-exp", R"({"data":{"tags":["x","elsewhere"]}})").status, 200u);
  json::Value mine = loaded;
  mine["tags"].push_back("here");
  Answer refused = client.post("app-exp", json::to_text(json::Value{{"data", mine}}).value());
  EXPECT_EQ(refused.status, 409u);
  const json::Value answer = json_of(refused.body);
  EXPECT_TRUE(answer["error"].get<std::string>().starts_with("Not saved: this tool's data was changed elsewhere"));
  EXPECT_EQ(refused.body.find(R"({"data":)"), 0u);  // keys in byte order
  EXPECT_EQ(answer["data"], json_of(data_answer(R"({"tags":["x","elsewhere"]})")));
  // The revision can also travel beside data that carries none.
  Answer beside = client.post("app-exp", json::to_text(json::Value{{"data", json_of(R"({"tags":["y"]})")},
                                                                   {"revision", loaded["__revision"]}})
                                             .value());
  EXPECT_EQ(beside.status, 409u);
}

// A browser holding a tool's share code saves like any other writer: in the
// route's form, merged with what was saved since.
TEST(DataWriters, SavesThroughAShareCodeAreMergedLikeAnyOther) {
  LiveBridge live;
  const DataClient shared{live, kLan, {{"Host", live.lan_host()}, {"Cookie", "quorvel_token=" + live.share_code}}};
  const DataClient here = on_this_computer(live);
  json::Value seen = json_of(shared.get("app-shared").body);
  json::Value there = json_of(here.get("app-shared").body);
  there["rows"].push_back(json::Value{{"id", "on-the-computer"}});
  ASSERT_EQ(here.post("app-shared", json::to_text(json::Value{{"data", there}}).value()).status, 200u);
  seen["rows"].push_back(json::Value{{"id", "in-the-browser"}});
  Answer saved = shared.post("app-shared", json::to_text(json::Value{{"data", seen}}).value());
  ASSERT_EQ(saved.status, 200u) << saved.body;
  EXPECT_TRUE(json_of(saved.body).contains("__merged"));
  EXPECT_EQ(live.world.tools->load_data("app-shared").value(),
            json_of(R"({"rows":[{"id":"on-the-computer"},{"id":"in-the-browser"}]})"));
  EXPECT_EQ(shared.post("app-shared", "[]").status, 400u);
  EXPECT_EQ(live.world.tools->load_data("app-shared").value()["rows"].size(), 2u);
}

// The shared tool's page hears of its own tool's data and blueprint changes
// through the share code, and of nothing else.
TEST(DataWriters, AShareCodeHearsOnlyItsOwnToolsChanges) {
  LiveBridge live;
  boost::asio::io_context io;
  websocket::stream<tcp::socket> ws(io);
  ws.set_option(websocket::stream_base::decorator([&](websocket::request_type& request) {
    request.set(http::field::cookie, "quorvel_token=" + live.share_code);
  }));
  open_stream(ws, kLan, live.port, live.lan_host(), "/ws?tool=app-shared");
  const timeval wait{5, 0};
  ::setsockopt(ws.next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  const json::Value rows = json_of(R"({"rows":[1]})");
  core::publish_event(live.world.events, core::events::BuildProgress{"app-shared", 1, 2, "Lists"});
  core::publish_event(live.world.events, core::events::OutboxItemProcessed{"outbox-1", "app-shared", "completed", rows});
  core::publish_event(live.world.events, core::events::MiniAppStateMutated{"app-exp", rows, "test"});
  core::publish_event(live.world.events, core::events::MiniAppStateMutated{"app-shared", rows, "test"});
  beast::flat_buffer frame;
  ws.read(frame);
  EXPECT_EQ(beast::buffers_to_string(frame.data()),
            R"({"event_type":"MiniAppStateMutated","payload":{"app_id":"app-shared","updated_state":{"rows":[1]},"source":"test"}})");
}

}  // namespace
}  // namespace bridge_test
