// Writers of one tool's data through the bridge's data route: the route's
// form, two clients saving at once, a refusal with the data as it is, and a
// browser holding a share code.

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <set>
#include <string>
#include <thread>

#include "live_bridge_support.hpp"
#include "quorvel/testing/two_writers.hpp"
#include "quorvel/core/input_limits.hpp"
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

// Two clients reach the store through the route.
quorvel::testing::TwoWriters through_the_route(const DataClient& client, const std::string& app,
                                               json::Value& (*items)(json::Value&)) {
  quorvel::testing::TwoWriters road;
  road.load = [&client, app]() -> std::optional<json::Value> {
    Answer loaded = client.get(app);
    if (loaded.status != 200) return std::nullopt;
    return json_of(loaded.body);
  };
  road.save = [&client, app](const json::Value& data) {
    Answer saved = client.post(app, json::to_text(json::Value{{"data", data}}).value());
    using quorvel::testing::SaveAnswer;
    if (saved.status == 200) return SaveAnswer{SaveAnswer::Status::Saved};
    if (saved.status != 409) return SaveAnswer{SaveAnswer::Status::Failed};
    // A refusal comes with the data as it is now.
    return SaveAnswer{SaveAnswer::Status::Refused, json_of(saved.body)["data"]};
  };
  road.items = items;
  return road;
}

json::Value& tool_rows(json::Value& data) { return data["expenses"]; }
json::Value& checklist(json::Value& data) { return data["cards"][0]["checklist"]; }

// Two clients load the data, each adds an item and both save at once, round
// after round: every item of every save answered as a success is kept, in
// the tool's own list and in a list inside one of its rows.
TEST(DataWriters, TwoClientsSavingAtOnceLoseNoRow) {
  LiveBridge live;
  const DataClient client = on_this_computer(live);
  constexpr int kRounds = 100;
  struct Shape {
    const char* what;
    const char* data;
    json::Value& (*items)(json::Value&);
  };
  const Shape shapes[] = {
      {"rows of the tool's list", R"({"expenses":[]})", &tool_rows},
      {"items of a card's checklist", R"({"cards":[{"checklist":[],"id":"card1","title":"Packing"}]})", &checklist},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.what);
    ASSERT_TRUE(core::block_on(live.world.tools->save_data("app-exp", json_of(shape.data), "test")).has_value());
    const auto road = through_the_route(client, "app-exp", shape.items);
    const auto outcome = quorvel::testing::run_two_writers(road, kRounds);
    const std::size_t lost = quorvel::testing::items_lost(road, outcome, live.world.tools->load_data("app-exp").value());
    std::cout << "bridge, " << shape.what << ": " << kRounds << " rounds, " << outcome.saved
              << " saves answered as saved, " << lost << " items lost\n";
    EXPECT_EQ(outcome.saved, 2 * kRounds);
    EXPECT_EQ(lost, 0u);
  }
}

// A client whose copy is older than what the store keeps (another place
// saved meanwhile: it changed the card and removed an item) is answered 409
// with the data as it is now, and makes its change again on that, at the
// same moment as another client saves, round after round: no item answered
// as saved is lost, no item removed elsewhere comes back, and no change made
// elsewhere is undone.
TEST(DataWriters, AClientWithACopyOlderThanTheStoreKeepsLosesNothingAndUndoesNothing) {
  LiveBridge live;
  const DataClient client = on_this_computer(live);
  constexpr int kRounds = 100;
  ASSERT_TRUE(core::block_on(live.world.tools->save_data(
                                 "app-exp", json_of(R"({"cards":[{"checklist":[{"id":"doomed-0"}],"id":"card1"}]})"),
                                 "test"))
                  .has_value());
  live.world.tools->folders().revisions->set_bounds_for_test(
      {2, factory::DataRevisions::kMostBytes, factory::DataRevisions::kMostBytesInAll});
  auto road = through_the_route(client, "app-exp", &checklist);
  road.meanwhile = [&](int round) {
    json::Value data = road.load().value();
    data["cards"][0]["title"] = "Round " + std::to_string(round);
    json::Value& items = checklist(data);
    const json::Value doomed = "doomed-" + std::to_string(round);
    items.erase(std::remove_if(items.begin(), items.end(), [&](const json::Value& item) { return item["id"] == doomed; }),
                items.end());
    Answer first = client.post("app-exp", json::to_text(json::Value{{"data", data}}).value());
    ASSERT_EQ(first.status, 200u);
    data = json_of(first.body);
    checklist(data).push_back(json::Value{{"id", "doomed-" + std::to_string(round + 1)}});
    ASSERT_EQ(client.post("app-exp", json::to_text(json::Value{{"data", data}}).value()).status, 200u);
  };
  const auto outcome = quorvel::testing::run_two_writers(road, kRounds);
  json::Value stored = live.world.tools->load_data("app-exp").value();
  const std::size_t lost = quorvel::testing::items_lost(road, outcome, stored);
  std::size_t back = 0;
  for (const json::Value& item : checklist(stored))
    back += item["id"].get<std::string>().starts_with("doomed-") && item["id"] != "doomed-100" ? 1 : 0;
  std::cout << "bridge, copies too old: " << kRounds << " rounds, " << outcome.refused << " refusals made again, "
            << outcome.saved << " saves answered as saved, " << lost << " items lost, " << back
            << " removed items back\n";
  EXPECT_EQ(outcome.saved, 2 * kRounds);
  EXPECT_GE(outcome.refused, kRounds);
  EXPECT_EQ(lost, 0u);
  EXPECT_EQ(back, 0u);
  EXPECT_EQ(stored["cards"][0]["title"], "Round 99");
}

// The biggest tool the store keeps is answered and saved back whole through
// the route; one byte more is refused in words, before anything is kept.
TEST(DataWriters, TheBiggestToolTheStoreKeepsIsSavedBack) {
  LiveBridge live;
  const DataClient client = on_this_computer(live);
  // {"expenses":[{"text":"…"}]} is 26 bytes around its text.
  const std::string big(core::kToolDataBytes - 26, 'x');
  ASSERT_TRUE(core::block_on(live.world.tools->save_data(
                                 "app-exp", json::Value{{"expenses", json::Value::array({json::Value{{"text", big}}})}},
                                 "test"))
                  .has_value());
  Answer loaded = client.get("app-exp");
  ASSERT_EQ(loaded.status, 200u);
  const std::string changed = std::string(big.size(), 'y');
  std::string body = R"({"data":)" + loaded.body + "}";
  body.replace(body.find(big), big.size(), changed);
  Answer saved = client.post("app-exp", body);
  ASSERT_EQ(saved.status, 200u) << saved.body.substr(0, 300);
  EXPECT_EQ(live.world.tools->load_data("app-exp").value()["expenses"][0]["text"], changed);

  body = R"({"data":)" + saved.body + "}";
  body.replace(body.find(changed), changed.size(), changed + "z");
  Answer over = client.post("app-exp", body);
  EXPECT_EQ(over.status, 400u);
  EXPECT_EQ(json_of(over.body)["error"],
            "Nothing was kept: with this the tool's data would take 16.1 MB, and a tool's data may take at most 16 MB. "
            "Remove some rows, or keep the new ones in a tool of their own.");
  EXPECT_EQ(live.world.tools->load_data("app-exp").value()["expenses"][0]["text"], changed);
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
