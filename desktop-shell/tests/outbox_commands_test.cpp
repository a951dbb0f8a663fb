// The outbox and pairing commands through the dispatcher over a real bridge
// in the application state: the IPC form of the list (keys in field order),
// queueing with and without processing, argument failures that store
// nothing, and the pairing information with the server's status.

#include <algorithm>

#include <boost/asio/ip/address.hpp>

#include "quorvel/bridge/outbox.hpp"
#include "quorvel/bridge/request_gate.hpp"
#include "quorvel/bridge/server.hpp"
#include "quorvel/core/base64.hpp"
#include "quorvel/core/regex.hpp"
#include "quorvel/factory/intake_record.hpp"
#include "quorvel/platform/process.hpp"
#include "quorvel/shell/app_state.hpp"
#include "quorvel/shell/testing/stand_in_server_app.hpp"
#include "shell_support.hpp"

namespace shell_test {
namespace {

namespace bridge = quorvel::bridge;

class OutboxCommandsTest : public ShellFixture {};

bool matches_whole(std::string_view pattern, std::string_view text) {
  return quorvel::core::Regex("(?s)^(?:" + std::string(pattern) + ")$").contains(text);
}

TEST_F(OutboxCommandsTest, QueueListAndFlush) {
  EXPECT_EQ(ok("list_outbox_items"), "[]");
  make_tool("groceries");
  const std::string later = ok("enqueue_outbox_item",
                               R"({"targetAppId":"groceries","mediaType":"TextNote","payload":"milk","autoFlush":false})");
  auto listed = bridge::outbox_list(*state->bridge.outbox).value();
  ASSERT_EQ(listed.size(), 1u);
  const bridge::OutboxItem& item = listed[0];
  // Kept for later: "saved" until the person sends it.
  EXPECT_EQ(later, R"([{"id":")" + item.id +
                       R"(","target_app_id":"groceries","media_type":"TextNote","payload":"milk","status":"saved",)"
                       R"("extracted_summary":null,"created_at":)" +
                       std::to_string(item.created_at) + "}]");
  EXPECT_TRUE(matches_whole("outbox-[0-9a-f]{8}", item.id));

  // A picture is listed by its label; the stored payload stays whole.
  ok("enqueue_outbox_item",
     R"({"targetAppId":"groceries","mediaType":"receipt_image","payload":"data:image/png;base64,AAAA","autoFlush":false})");
  auto photo = j(ok("list_outbox_items"));
  ASSERT_EQ(photo.size(), 2u);
  int photos = 0;
  for (const auto& entry : photo) photos += entry["payload"] == "A photo";
  EXPECT_EQ(photos, 1);
  EXPECT_EQ(bridge::outbox_pending(*state->bridge.outbox).value().size(), 0u);

  // A note for a tool that is not there is refused at once, in words, and
  // nothing is kept: it could never be added.
  EXPECT_EQ(fails("enqueue_outbox_item",
                  R"({"targetAppId":"nowhere","mediaType":"text_note","payload":"eggs","autoFlush":true})"),
            "There is no tool nowhere on this computer.");
  EXPECT_EQ(j(ok("list_outbox_items")).size(), 2u);
  EXPECT_EQ(*state->factory->load_data("groceries"), json::Value::object());

  // The person adds the waiting items: now they are processed.
  auto sent = j(ok("flush_outbox_queue"));
  ASSERT_EQ(sent.size(), 2u);
  for (const auto& entry : sent) EXPECT_EQ(entry["status"] == "saved" || entry["status"] == "queued", false) << entry.dump();
  // Nothing is left to do.
  EXPECT_EQ(ok("flush_outbox_queue"), ok("list_outbox_items"));
}

TEST_F(OutboxCommandsTest, ArgumentFailuresStoreNothing) {
  struct Case {
    const char* args;
    const char* failure;
  };
  const Case cases[] = {
      {R"({"targetAppId":"a","mediaType":"TextNote","payload":"x"})",
       "invalid args `autoFlush` for command `enqueue_outbox_item`: command enqueue_outbox_item missing required key "
       "autoFlush"},
      {R"({"targetAppId":"a","mediaType":"TextNote","payload":7,"autoFlush":false})",
       "invalid args `payload` for command `enqueue_outbox_item`: invalid type: integer `7`, expected a string"},
      {R"({"mediaType":"TextNote","payload":"x","autoFlush":false})",
       "invalid args `targetAppId` for command `enqueue_outbox_item`: command enqueue_outbox_item missing required "
       "key targetAppId"},
  };
  for (const Case& c : cases) EXPECT_EQ(fails("enqueue_outbox_item", c.args), c.failure) << c.args;
  EXPECT_EQ(ok("list_outbox_items"), "[]");
}

TEST_F(OutboxCommandsTest, CompanionInfo) {
  const std::string text = ok("get_companion_info");
  const json::Value info = j(text);
  const std::string token = state->bridge.pairing_token;
  const std::string port = std::to_string(bridge::bridge_port(state->bridge));
  // Keys in the record's order, then the server's status.
  EXPECT_TRUE(matches_whole(
      R"(\{"server_url":"[^"]*","companion_url":"[^"]*","ws_url":"[^"]*","qr_payload":"[^"]*",)"
      R"("pairing_token":"[^"]*","qr_svg":"<\?xml .*<svg .*</svg>","port":\d+,"server_error":null\})",
      text))
      << text;
  EXPECT_EQ(info["server_url"], "http://127.0.0.1:" + port);
  // The phone's addresses carry the phone's token; the pairing token is the
  // front end's, on this computer.
  const std::string phone = bridge::phone_token(token);
  EXPECT_TRUE(matches_whole(R"(http://[0-9.]+:)" + port + "/companion\\?token=" + phone,
                            info["companion_url"].get<std::string>()));
  EXPECT_TRUE(matches_whole(R"(ws://[0-9.]+:)" + port + "/ws\\?token=" + phone, info["ws_url"].get<std::string>()));
  EXPECT_EQ(info["qr_payload"], info["companion_url"]);
  EXPECT_EQ(info["pairing_token"], token);
  EXPECT_EQ(j(ok("get_companion_info"))["pairing_token"], token);

  // A server that could not listen anywhere says why.
  bridge::ServerStart start;
  start.listen_on = {{boost::asio::ip::make_address("192.0.2.1"), 0}};
  quorvel::core::block_on(bridge::start_companion_server(state->bridge, start));
  const json::Value failed = j(ok("get_companion_info"));
  ASSERT_TRUE(failed["server_error"].is_string()) << failed.dump();
  EXPECT_TRUE(failed["server_error"].get<std::string>().starts_with(
      "The companion bridge could not listen on any address (192.0.2.1:0: "))
      << failed["server_error"];
}

TEST(AppStateBridge, AnOutboxThatCannotBeOpenedStopsStartUpAndADamagedOneIsKeptAside) {
  TempDir dir;
  EnvGuard data_dir("QUORVEL_DATA_DIR", (dir / "root").string());
  EnvGuard models_dir("QUORVEL_MODELS_DIR", (dir / "models").string());
  const auto build = [] {
    shell::AppStateOptions options;
    options.install_examples = false;
    options.factory_engine = std::make_shared<StubEngine>();
    return shell::build_app_state(std::move(options));
  };
  // A folder in the file's place: nothing to keep aside, nothing opens.
  fs::create_directories(dir / "root" / "data" / "companion_outbox.sqlite3");
  auto built = build();
  ASSERT_FALSE(built.has_value());
  // One sentence of the bridge's own kind, printed as it stands.
  EXPECT_EQ(built.error().kind(), quorvel::core::CoreError::Kind::Sync);
  EXPECT_EQ(built.error().mark(), quorvel::core::CoreError::Mark::Worded);
  EXPECT_TRUE(built.error().text().starts_with("Failed to initialize SyncBridge: Sync error: SQLite open error: "))
      << built.error().text();

  // A file that is no database is kept aside, and the state is built.
  fs::remove(dir / "root" / "data" / "companion_outbox.sqlite3");
  write_file(dir / "root" / "data" / "companion_outbox.sqlite3", std::string(4096, 'x'));
  built = build();
  ASSERT_TRUE(built.has_value()) << built.error().text();
  const auto kept = quorvel::bridge::outbox_kept_aside(*(*built)->bridge.outbox);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(read_file(kept->file), std::string(4096, 'x'));
}

// Notes from the phone through the application's own engine with no model,
// on the example tools.
class PhoneNotesTest : public shell::testing::StandInServerApp {
 protected:
  void SetUp() override {
    shell::AppStateOptions options = state_options();
    options.install_examples = true;
    build_state(std::move(options));
  }

  // Sends the note and answers the phone's line for it.
  std::string send(const std::string& app_id, const std::string& note) {
    return send_from_phone(*dispatcher, app_id, note);
  }
  json::Value data_of(const std::string& app_id) { return state->factory->load_data(app_id).value(); }
};

TEST_F(PhoneNotesTest, ANoteGoesIntoTheListTheToolShows) {
  struct Case {
    std::string app_id;
    std::string shown;  // the list its parts show
    std::string note;
    double amount;
    std::string reply;
  };
  const Case cases[] = {
      {"app-weekend-itinerary", "activities", "Milk 3.20", 3.2, "Added Milk, $3.20."},
      {"app-weekend-itinerary", "activities", "Green tea 4.50", 4.5, "Added Green tea, $4.50."},
      {"app-weekend-itinerary", "activities", "Lunch $4.50", 4.5, "Added Lunch, $4.50."},
      {"app-renovation-tracker", "expenses", "Grout 12.95", 12.95, "Added Grout, $12.95."},
  };
  for (const Case& c : cases) {
    const json::Value before = data_of(c.app_id);
    EXPECT_EQ(send(c.app_id, c.note), c.reply) << c.note;
    const json::Value after = data_of(c.app_id);
    // One row more in the list it shows, every other value as it was
    // (beside the note of the last addition).
    json::Value others = after;
    json::Value others_before = before;
    for (const char* key : {c.shown.c_str(), "last_extracted_record", "last_ingested_at"}) {
      others.erase(key);
      others_before.erase(key);
    }
    EXPECT_EQ(others, others_before) << c.note;
    ASSERT_EQ(after[c.shown].size(), before[c.shown].size() + 1) << c.note << after.dump();
    bool found = false;
    for (const json::Value& row : after[c.shown]) {
      if (std::find(before[c.shown].begin(), before[c.shown].end(), row) != before[c.shown].end()) continue;
      found = true;
      const json::Value amount = row.contains("amount") ? row["amount"] : row.value("cost", json::Value());
      EXPECT_EQ(amount, c.amount) << c.note << ": " << row.dump();
    }
    EXPECT_TRUE(found) << c.note;
  }
}

// With no model, a phone's photo is read by the picture reader, as a
// picture dropped on this computer is.
TEST_F(PhoneNotesTest, APhotoIsReadByThePictureReaderWhenNoModelRuns) {
  if (!quorvel::platform::find_on_path("tesseract")) GTEST_SKIP() << "tesseract is not installed";
  const std::string photo =
      "data:image/png;base64," +
      quorvel::core::encode_base64(read_file(quorvel::testing::source_path("media-pipeline/tests/data/till_receipt.png")));
  shell::InvokePayload payload;
  payload.args = json::Value{
      {"targetAppId", "app-renovation-tracker"}, {"mediaType", "receipt_image"}, {"payload", photo}, {"autoFlush", true}};
  auto reply = dispatcher->call_blocking("enqueue_outbox_item", std::move(payload), {"main", true});
  ASSERT_TRUE(reply.has_value()) << quorvel::core::shown_text(reply.error());
  const json::Value item = j(reply->json_text())[0];
  EXPECT_EQ(item["payload"], "A photo");
  EXPECT_EQ(item["status"], "completed") << item.dump();
  // Its date could be read either way: the phone is told how it was.
  EXPECT_EQ(item["extracted_summary"],
            "Added Corner Shop, $13.70. Its dates were read day first (01/12/2026 as 1 December 2026): nothing in it "
            "tells the day from the month.");
  EXPECT_EQ(data_of("app-renovation-tracker")["expenses"][0]["date"], "2026-12-01");
}

// A note of several things is a row for each, and the phone is told of
// every row; a size is no amount.
TEST_F(PhoneNotesTest, EachThingOfANoteIsARowAndTheReplyNamesThemAll) {
  struct Case {
    std::string note;
    std::vector<std::pair<std::string, double>> rows;  // vendor, amount
    std::string reply;
  };
  const Case cases[] = {
      {"Milk 3.20, bread 4.50", {{"Milk", 3.2}, {"bread", 4.5}}, "Added 2 rows: Milk, $3.20; bread, $4.50 ($7.70 in all)."},
      {"Milk $3.20 bread $4.50", {{"Milk", 3.2}, {"bread", 4.5}}, "Added 2 rows: Milk, $3.20; bread, $4.50 ($7.70 in all)."},
      {"Screws 8x40 3.50", {{"Screws 8x40", 3.5}}, "Added Screws 8x40, $3.50."},
      {"Timber 2x4 12.00", {{"Timber 2x4", 12}}, "Added Timber 2x4, $12.00."},
      // A decimal comma, a whole amount after a thing's words, a name after
      // its amount.
      {"Coffee 4,50", {{"Coffee", 4.5}}, "Added Coffee, $4.50."},
      {"Milk 3,20, bread 4,50",
       {{"Milk", 3.2}, {"bread", 4.5}},
       "Added 2 rows: Milk, $3.20; bread, $4.50 ($7.70 in all)."},
      {"Lunch 24 and parking 6",
       {{"Lunch", 24}, {"parking", 6}},
       "Added 2 rows: Lunch, $24.00; parking, $6.00 ($30.00 in all)."},
      {"$3.20 milk", {{"milk", 3.2}}, "Added milk, $3.20."},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> before = quorvel::factory::row_ids_of(data_of("app-renovation-tracker"));
    EXPECT_EQ(send("app-renovation-tracker", c.note), c.reply) << c.note;
    std::vector<std::pair<std::string, double>> added;
    const json::Value after = data_of("app-renovation-tracker");
    for (const json::Value& row : after["expenses"]) {
      if (std::find(before.begin(), before.end(), row["id"].get<std::string>()) != before.end()) continue;
      const double amount = row["amount"].is_number() ? row["amount"].get<double>() : 0.0;
      added.emplace_back(row["vendor"].get<std::string>(), amount);
    }
    EXPECT_EQ(added, c.rows) << c.note;
  }
}

}  // namespace
}  // namespace shell_test
