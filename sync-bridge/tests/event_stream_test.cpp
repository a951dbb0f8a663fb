// The /ws event stream and the outbox routes under load, against the real
// server: what each kind of caller's session is shown, a session that stops
// reading is ended without holding up the others, many phones posting at
// once, and the byte-exact answers of the routes (keys in byte order).

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "live_bridge_support.hpp"
#include "quorvel/bridge/request_gate.hpp"
#include "quorvel/bridge/routes.hpp"
#include "quorvel/core/system_event.hpp"
#include "quorvel/factory/app_files.hpp"
#include "quorvel/factory/archive.hpp"
#include "quorvel/testing/support.hpp"

namespace bridge_test {
namespace {

using namespace std::chrono_literals;

void read_timeout(tcp::socket& socket, int seconds) {
  timeval tv{seconds, 0};
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

std::string next_frame(websocket::stream<tcp::socket>& ws) {
  beast::flat_buffer buffer;
  boost::system::error_code ec;
  ws.read(buffer, ec);
  if (ec) return "<" + ec.message() + ">";
  return beast::buffers_to_string(buffer.data());
}

core::SystemEvent processed(std::string id, std::string app, std::string status, std::string extracted) {
  return core::events::OutboxItemProcessed{std::move(id), std::move(app), std::move(status),
                                           json::parse(extracted).value()};
}

TEST(EventStream, EachCallerSeesItsEvents) {
  LiveBridge live;
  const std::string pairing = live.state.pairing_token;
  // Two items a phone sent and one sent on this computer.
  auto insert = [&](bridge::OutboxSender sender) {
    return bridge::outbox_insert(*live.state.outbox, "app-exp", "text_note", "milk", sender).value().id;
  };
  const std::string from_phone = insert(bridge::OutboxSender::Phone);
  const std::string from_computer = insert(bridge::OutboxSender::Computer);
  const std::string failed_on_phone = insert(bridge::OutboxSender::Phone);
  boost::asio::io_context io;
  websocket::stream<tcp::socket> computer(io), phone(io), page(io);
  open_stream(computer, kLocal, live.port, live.host(), "/ws?token=" + pairing);
  open_stream(phone, kLan, live.port, live.lan_host(), "/ws?token=" + bridge::phone_token(pairing));
  open_stream(page, kLocal, live.port, live.host(),
              "/ws?tool=app-exp&token=" + bridge::tool_page_token(pairing, "app-exp"));
  // Each session is subscribed once its handshake is done: what follows
  // reaches it.
  for (auto* ws : {&computer, &phone, &page}) read_timeout(ws->next_layer(), 5);

  core::publish_event(live.world.events, core::events::BuildProgress{"app-exp", 1, 2, "Lists"});
  core::publish_event(live.world.events,
                      core::events::MiniAppStateMutated{"app-shared", json::parse(R"({"rows":[1]})").value(), "test"});
  core::publish_event(live.world.events,
                      processed(from_phone, "app-exp", "completed", R"({"expenses":[{"id":"r1"}]})"));
  core::publish_event(live.world.events,
                      processed(from_computer, "app-exp", "completed", R"({"expenses":[{"id":"r2"}]})"));
  core::publish_event(live.world.events, core::events::ProgramCompleted{"prog-1"});
  // The last one every session is shown: nothing else came before it.
  core::publish_event(live.world.events, processed(failed_on_phone, "app-exp", "failed", R"({"error":"no"})"));

  const std::string progress =
      R"({"event_type":"BuildProgress","payload":{"app_id":"app-exp","done":1,"total":2,"label":"Lists"}})";
  const std::string mutated =
      R"({"event_type":"MiniAppStateMutated","payload":{"app_id":"app-shared","updated_state":{"rows":[1]},"source":"test"}})";
  const std::string added = R"({"event_type":"OutboxItemProcessed","payload":{"item_id":")" + from_phone +
                            R"(","target_app_id":"app-exp","status":"completed","extracted":{"expenses":[{"id":"r1"}]}}})";
  const std::string added_unshown = R"({"event_type":"OutboxItemProcessed","payload":{"item_id":")" + from_phone +
                                    R"(","target_app_id":"app-exp","status":"completed","extracted":null}})";
  const std::string added_here = R"({"event_type":"OutboxItemProcessed","payload":{"item_id":")" + from_computer +
                                 R"(","target_app_id":"app-exp","status":"completed","extracted":{"expenses":[{"id":"r2"}]}}})";
  const std::string program = R"({"event_type":"ProgramCompleted","payload":{"program_id":"prog-1"}})";
  const std::string last = R"({"event_type":"OutboxItemProcessed","payload":{"item_id":")" + failed_on_phone +
                           R"(","target_app_id":"app-exp","status":"failed","extracted":{"error":"no"}}})";

  auto frames = [](websocket::stream<tcp::socket>& ws, std::size_t n) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(next_frame(ws));
    return out;
  };
  EXPECT_EQ(frames(computer, 6), (std::vector<std::string>{progress, mutated, added, added_here, program, last}));
  // The phone: word of the items phones sent, without the data of the tool
  // they went into; nothing of tools, shared or not.
  EXPECT_EQ(frames(phone, 2), (std::vector<std::string>{added_unshown, last}));
  EXPECT_EQ(frames(page, 4), (std::vector<std::string>{progress, added, added_here, last}));
}

TEST(EventStream, SessionThatStopsReadingEndsAloneAndTheOthersGetEverything) {
  LiveBridge live;
  const std::string target = "/ws?token=" + live.state.pairing_token;
  boost::asio::io_context io;
  websocket::stream<tcp::socket> slow(io), fast(io);
  // A small window, so that the stalled session's sends back up quickly.
  slow.next_layer().open(tcp::v4());
  slow.next_layer().set_option(boost::asio::socket_base::receive_buffer_size(4096));
  slow.next_layer().connect(tcp::endpoint(ip::make_address(kLocal), live.port));
  slow.handshake(live.host(), target);
  open_stream(fast, kLocal, live.port, live.host(), target);
  read_timeout(slow.next_layer(), 5);
  read_timeout(fast.next_layer(), 5);

  // 2,000 events of 8 KB, published in steps the reading session keeps up
  // with: far more than the slow session's buffers and the channel's 256.
  constexpr int kSteps = 40;
  constexpr int kPerStep = 50;
  const std::string label(8000, 'x');
  int received = 0;
  bool in_order = true;
  for (int step = 0; step < kSteps; ++step) {
    for (int i = 0; i < kPerStep; ++i)
      core::publish_event(live.world.events, core::events::BuildProgress{"app-exp", static_cast<std::uint32_t>(
                                                                                         step * kPerStep + i),
                                                                         kSteps * kPerStep, label});
    for (int i = 0; i < kPerStep; ++i) {
      const std::string frame = next_frame(fast);
      const std::string want = "\"done\":" + std::to_string(received) + ",";
      in_order = in_order && frame.find(want) != std::string::npos;
      ++received;
    }
  }
  EXPECT_EQ(received, kSteps * kPerStep);
  EXPECT_TRUE(in_order);

  // The stalled session got the start, then its connection was closed
  // without a close frame once it fell more than 256 behind.
  int slow_frames = 0;
  std::string ending;
  while (true) {
    ending = next_frame(slow);
    if (ending.front() == '<') break;
    ++slow_frames;
  }
  EXPECT_GT(slow_frames, 0);
  EXPECT_LT(slow_frames, kSteps * kPerStep);
  EXPECT_NE(ending, "<" + boost::system::error_code(boost::asio::error::would_block).message() + ">") << ending;
  EXPECT_NE(ending, "<Resource temporarily unavailable>") << "the stalled session was never ended";

  // The fast session is still served.
  core::publish_event(live.world.events, core::events::ProgramCompleted{"prog-after"});
  EXPECT_NE(next_frame(fast).find("prog-after"), std::string::npos);
}

TEST(OutboxUnderLoad, ConcurrentPostsAddEveryItemOnce) {
  LiveBridge live;
  const std::string target = "/api/outbox?token=" + bridge::phone_token(live.state.pairing_token);
  constexpr int kPhones = 8;
  constexpr int kEach = 2;
  std::atomic<int> ok{0};
  std::vector<std::thread> phones;
  for (int phone = 0; phone < kPhones; ++phone) {
    phones.emplace_back([&, phone] {
      for (int i = 0; i < kEach; ++i) {
        const std::string body = R"({"target_app_id":"app-exp","media_type":"text_note","payload":"Shop )" +
                                 std::to_string(phone) + "-" + std::to_string(i) + R"(|1","auto_flush":true})";
        Answer answer = send_from(kLan, live.port, http::verb::post, target,
                                  {{"Host", live.lan_host()}, {"Content-Type", "application/json"}}, body);
        if (answer.status == 200) ++ok;
      }
    });
  }
  for (auto& thread : phones) thread.join();
  EXPECT_EQ(ok.load(), kPhones * kEach);

  // Every background flush has finished once no item is left to do.
  std::vector<bridge::OutboxItem> items;
  for (int wait = 0; wait < 400; ++wait) {
    items = bridge::outbox_list(*live.state.outbox).value();
    bool busy = false;
    for (const auto& item : items) busy = busy || item.status == "queued" || item.status == "processing";
    if (!busy) break;
    std::this_thread::sleep_for(25ms);
  }
  ASSERT_EQ(items.size(), static_cast<std::size_t>(kPhones * kEach));
  std::set<std::string> ids;
  for (const auto& item : items) {
    EXPECT_EQ(item.status, "completed") << item.id;
    ids.insert(item.id);
  }
  EXPECT_EQ(ids.size(), items.size());
  std::map<std::string, int> rows;
  const json::Value data = live.world.tools->load_data("app-exp").value();
  for (const auto& row : data["expenses"]) ++rows[row["vendor"].get<std::string>()];
  EXPECT_EQ(rows.size(), static_cast<std::size_t>(kPhones * kEach));
  for (const auto& [vendor, count] : rows) EXPECT_EQ(count, 1) << vendor;
}

// The keys of the outermost object of a JSON text, in the order written.
std::vector<std::string> top_keys(std::string_view text) {
  std::vector<std::string> keys;
  int depth = 0;
  bool in_string = false;
  std::string current;
  bool expecting_key = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
        if (depth == 1 && expecting_key) keys.push_back(current);
        expecting_key = false;
      } else {
        current += c;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
      current.clear();
    } else if (c == '{' || c == '[') {
      ++depth;
      if (c == '{' && depth == 1) expecting_key = true;
    } else if (c == '}' || c == ']') {
      --depth;
    } else if (c == ',' && depth == 1) {
      expecting_key = true;
    }
  }
  return keys;
}

TEST(BridgeAnswers, RecordsWithSortedKeys) {
  LiveBridge live;
  const std::string token = "?token=" + live.state.pairing_token;
  const std::map<std::string, std::string> local{{"Host", live.host()}, {"Content-Type", "application/json"}};
  Answer queued = send_from(kLocal, live.port, http::verb::post, "/api/outbox" + token, local,
                            R"({"target_app_id":"app-exp","media_type":"text_note","payload":"milk","auto_flush":false})");
  ASSERT_EQ(queued.status, 200u);
  const bridge::OutboxItem item = bridge::outbox_list(*live.state.outbox).value().at(0);
  EXPECT_EQ(queued.body, R"([{"created_at":)" + std::to_string(item.created_at) +
                             R"(,"extracted_summary":null,"id":")" + item.id +
                             R"(","media_type":"text_note","payload":"milk","status":"saved","target_app_id":"app-exp"}])");
  EXPECT_EQ(queued.headers["content-type"], "application/json");

  Answer apps = send_from(kLocal, live.port, http::verb::get, "/api/apps" + token, local);
  ASSERT_EQ(apps.status, 200u);
  const std::vector<std::string> app_keys = top_keys(apps.body.substr(1));
  EXPECT_EQ(std::vector<std::string>(app_keys.begin(), app_keys.begin() + std::min<std::size_t>(8, app_keys.size())),
            (std::vector<std::string>{"app_id", "created_at", "description", "lifespan", "state_schema", "storage_dir",
                                      "title", "updated_at"}));

  Answer blueprint = send_from(kLocal, live.port, http::verb::get, "/api/apps/app-shared/blueprint" + token, local);
  ASSERT_EQ(blueprint.status, 200u);
  EXPECT_EQ(top_keys(blueprint.body),
            (std::vector<std::string>{"app_id", "connector_pipes", "description", "deterministic_formulas",
                                      "global_prompt", "icon", "mode", "notify_flagged", "pages", "regions",
                                      "share_code", "shared_on_network", "state_schema", "theme", "title",
                                      "updated_at", "widgets"}));
  const std::size_t theme = blueprint.body.find(R"("theme":)");
  ASSERT_NE(theme, std::string::npos);
  EXPECT_EQ(top_keys(blueprint.body.substr(theme + 8)),
            (std::vector<std::string>{"accent_color", "border_color", "border_radius", "canvas_bg", "card_bg",
                                      "font_family", "id", "muted_color", "name", "text_color"}));

  struct Failure {
    http::verb method;
    std::string path;
    std::string body;
    unsigned status;
    std::string answer;
  };
  const Failure failures[] = {
      {http::verb::get, "/api/apps/nope/data", "", 404, R"({"error":"There is no tool nope on this computer."})"},
      {http::verb::get, "/api/apps/nope/blueprint", "", 404, R"({"error":"There is no tool nope on this computer."})"},
      {http::verb::post, "/api/apps/nope/data", R"({"data":{}})", 404,
       R"({"error":"There is no tool nope on this computer."})"},
      // A note for a tool that is not there is refused at once, not kept to
      // fail later.
      {http::verb::post, "/api/outbox", R"({"target_app_id":"nope","media_type":"text_note","payload":"milk"})", 404,
       R"({"error":"There is no tool nope on this computer."})"},
      {http::verb::post, "/api/apps/app-exp/patch", R"({"request":{"prompt":"x"}})", 400,
       R"({"error":"missing field `scope`"})"},
  };
  for (const Failure& f : failures) {
    Answer answer = send_from(kLocal, live.port, f.method, f.path + token, local, f.body);
    EXPECT_EQ(answer.status, f.status) << f.path;
    EXPECT_EQ(answer.body, f.answer) << f.path;
  }
  EXPECT_EQ(bridge::outbox_list(*live.state.outbox).value().size(), 1u);
}

// What `read` answers once it answers other than `before`, or `before` still
// after ten seconds.
template <class Read>
auto answer_once_changed(const Read& read, const decltype(read())& before) {
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  for (;;) {
    auto now = read();
    if (now != before || std::chrono::steady_clock::now() > give_up) return now;
    std::this_thread::yield();
  }
}

TEST(BridgeAnswers, DataAnswerFollowsEveryWrite) {
  LiveBridge live;
  const std::string target = "/api/apps/app-exp/data?token=" + live.state.pairing_token;
  const std::map<std::string, std::string> local{{"Host", live.host()}};
  auto read = [&] { return send_from(kLocal, live.port, http::verb::get, target, local).body; };
  EXPECT_EQ(read(), data_answer(R"({"expenses":[]})"));
  // Kept answers for every file: a save through the factory (a new file of
  // the same length) is still seen at once.
  bridge::set_data_answer_settle_for_test(std::chrono::milliseconds(0));
  EXPECT_EQ(read(), data_answer(R"({"expenses":[]})"));
  EXPECT_EQ(read(), data_answer(R"({"expenses":[]})"));
  ASSERT_TRUE(core::block_on(live.world.tools->save_data("app-exp", json::parse(R"({"expenses":[1]})").value(), "t")));
  EXPECT_EQ(read(), data_answer(R"({"expenses":[1]})"));
  bridge::set_data_answer_settle_for_test(std::chrono::milliseconds(1000));
  // The file changed in place by another program, same length again: seen
  // soon after (the store looks for other programs' changes now and then,
  // not on every request).
  const auto file = live.world.tools->find_app("app-exp").value().storage_dir / "data.json";
  std::string text = quorvel::testing::read_file(file);
  const std::size_t one = text.find('1');
  ASSERT_NE(one, std::string::npos);
  text[one] = '2';
  {
    std::ofstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    out << text;
  }
  EXPECT_EQ(answer_once_changed(read, data_answer(R"({"expenses":[1]})")), data_answer(R"({"expenses":[2]})"));
  // A file gone from a tool that is there is no kept answer either: the
  // tool's data cannot be read (422), which is not a missing tool (404).
  std::filesystem::remove(file);
  const auto status = [&] { return send_from(kLocal, live.port, http::verb::get, target, local).status; };
  EXPECT_EQ(answer_once_changed(status, 200u), 422u);
}

// The store's look for other programs' changes held off while it lives.
class NoTimedLook {
 public:
  NoTimedLook() : shipped_(factory::set_outside_change_look_for_test(std::chrono::hours(1))) {}
  ~NoTimedLook() { factory::set_outside_change_look_for_test(shipped_); }
  NoTimedLook(const NoTimedLook&) = delete;
  NoTimedLook& operator=(const NoTimedLook&) = delete;

 private:
  std::chrono::nanoseconds shipped_;
};

// A data answer, once kept, is not given again after anything it was made of
// changed: what the store does is seen by the very next request (with the
// store's timed look for other programs' changes held off, so that only its
// own notice of its writes can show it), what another program does to the
// files soon after; the tool's sharing is judged on every request.
TEST(BridgeAnswers, AKeptDataAnswerIsNotGivenAfterAChange) {
  struct Change {
    const char* what;
    const char* tool;
    bool through_store;
    bool by_share_code;
    std::function<void(LiveBridge& live, const std::filesystem::path& file)> make;
    unsigned status;   // answered after the change
    const char* data;  // the data answered, when 200
  };
  const auto pretty = [](const char* data) {
    return json::to_text(json::parse(data).value(), json::Style::Pretty).value();
  };
  const std::vector<Change> changes = {
      {"a save through the store", "app-exp", true, false,
       [](LiveBridge& live, const std::filesystem::path&) {
         ASSERT_TRUE(core::block_on(live.world.tools->save_data("app-exp", json::parse(R"({"expenses":[1]})").value(), "t")));
       },
       200, R"({"expenses":[1]})"},
      {"the tool archived through the store", "app-exp", true, false,
       [](LiveBridge& live, const std::filesystem::path&) {
         ASSERT_TRUE(core::block_on(live.world.tools->archive_app("app-exp")));
       },
       404, nullptr},
      {"its sharing turned off", "app-shared", true, true,
       [](LiveBridge& live, const std::filesystem::path&) {
         ASSERT_TRUE(core::block_on(bridge::set_tool_shared_state(*live.world.tools, "app-shared", false)));
       },
       403, nullptr},
      {"data.json replaced by another program", "app-exp", false, false,
       [&](LiveBridge&, const std::filesystem::path& file) {
         quorvel::testing::write_file(file.string() + ".new", pretty(R"({"expenses":[3]})"));
         std::filesystem::rename(file.string() + ".new", file);
       },
       200, R"({"expenses":[3]})"},
      {"the tool's folder removed by another program", "app-exp", false, false,
       [](LiveBridge&, const std::filesystem::path& file) { std::filesystem::remove_all(file.parent_path()); }, 404,
       nullptr},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    LiveBridge live;
    const std::string tool = change.tool;
    const std::map<std::string, std::string> headers =
        change.by_share_code
            ? std::map<std::string, std::string>{{"Host", live.lan_host()}, {"Cookie", "quorvel_token=" + live.share_code}}
            : std::map<std::string, std::string>{{"Host", live.host()}, {"x-quorvel-token", live.state.pairing_token}};
    const char* from = change.by_share_code ? kLan : kLocal;
    const auto read = [&] {
      const Answer answer = send_from(from, live.port, http::verb::get, "/api/apps/" + tool + "/data", headers);
      return std::make_pair(answer.status, answer.body);
    };
    const auto kept = read();
    ASSERT_EQ(kept.first, 200u);
    ASSERT_EQ(read(), kept);
    const std::filesystem::path file = live.world.tools->find_app(tool).value().storage_dir / "data.json";
    std::optional<NoTimedLook> held;
    if (change.through_store) held.emplace();
    change.make(live, file);
    const auto after = change.through_store ? read() : answer_once_changed(read, kept);
    EXPECT_EQ(after.first, change.status);
    if (change.data != nullptr) {
      EXPECT_EQ(after.second, data_answer(change.data));
    }
  }
}

}  // namespace
}  // namespace bridge_test
