// The bridge's server over real loopback connections: the gate's refusals,
// 404 and 405 after the gate, HEAD, pre-flight answers, the body limit and
// the event stream's frames.

#include "quorvel/bridge/server.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "quorvel/core/runtime.hpp"
#include "quorvel/core/system_event.hpp"
#include "bridge_test_support.hpp"
#include "quorvel/testing/support.hpp"

namespace {

namespace bridge = quorvel::bridge;
namespace core = quorvel::core;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = boost::asio::ip::tcp;
using quorvel::testing::TempDir;

// A bridge with its server started, one per test. The order of the members matters: state is made
// from dir and events, so they stand before it, and since members are destroyed in reverse order
// the bridge goes before its folder and its event channel.
struct Running {
  TempDir dir;
  // Kept here so that a test can publish into the same channel the bridge was made with.
  core::EventBus events = core::event_channel(256);
  bridge::SyncBridge state;
  std::uint16_t port = 0;

  // Static because it runs in the constructor's initializer list, while state does not exist yet;
  // it may use just the two members built before it, which are passed in.
  static bridge::SyncBridge make(const TempDir& dir, const core::EventBus& events) {
    auto made = bridge::start_companion_bridge_at(dir.path() / "data", nullptr, {}, events, 0);
    // A bridge that could not be made fails the test here, with its reason,
    // instead of being used.
    if (!made) throw std::runtime_error("the bridge could not be made: " + core::format_core_error(made.error()));
    // Moves the bridge out of the result, which is a local about to end.
    return std::move(*made);
  }

  // Starts the server, then checks that the callback, the file and the bridge itself name the same
  // port. A failed EXPECT here marks the test as failed but lets it go on; a throw from make ends
  // it.
  Running() : state(make(dir, events)) {
    // The callback writes to seen and file_then by reference, so it has to have run before this
    // constructor returns. seen begins at 0, so a callback that was never called shows up as a
    // mismatch with the real port.
    std::uint16_t seen = 0;
    std::string file_then;
    bridge::ServerStart start;
    // By the time the shell records where the app is, bridge_port.txt says
    // so too: an end that follows finds both to take away.
    start.on_bound = [&seen, &file_then, folder = dir.path()](std::uint16_t p) {
      seen = p;
      file_then = quorvel::testing::read_file(folder / "bridge_port.txt");
    };
    // The port file is looked for in this folder itself, while the bridge's own data lies in its
    // "data" subfolder.
    start.shell_state_folder = dir.path();
    // Waits until the start has finished; the port and the values left by the callback are read
    // after it.
    core::block_on(bridge::start_companion_server(state, std::move(start)));
    port = bridge::bridge_port(state);
    EXPECT_EQ(seen, port);
    EXPECT_EQ(file_then, std::to_string(port));
    // Read a second time, since the file must still be there once the start is over and not just
    // while the callback runs.
    EXPECT_EQ(quorvel::testing::read_file(dir.path() / "bridge_port.txt"), std::to_string(port));
  }
};

// What came back for one request. A status of 0 means that no whole answer could be read, so a
// comparison with a real status fails instead of the test ending in an exception.
struct Answer {
  unsigned status = 0;
  std::string body;
  // Keys are compared with their case, so a lookup must spell a name as the server sends it.
  // Looking up a missing name with [] adds it with an empty value, which is why tests for absence
  // use count.
  std::map<std::string, std::string> headers;
};

// Sends one request on a connection of its own and reads the answer. Connecting and writing throw
// when they fail; a failed read gives the empty Answer.
Answer send(std::uint16_t port, http::verb method, std::string target, std::map<std::string, std::string> headers,
            std::string body = "") {
  boost::asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
  http::request<http::string_body> request{method, target, 11};
  request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  // Comes after the Host line and replaces a field of the same name, so a caller can send a Host
  // of its own.
  for (auto& [name, value] : headers) request.set(name, value);
  request.body() = std::move(body);
  // Has to follow the body, because it works out the Content-Length from it.
  request.prepare_payload();
  http::write(socket, request);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // Beast's default limit for a response body is 8 MiB; this raises it to 64 MiB so that a long
  // answer is not taken for a read error.
  parser.body_limit(64 * 1024 * 1024);
  // An answer to HEAD may state a length without sending a body. Unless told so, the parser would
  // wait for bytes that never come.
  if (method == http::verb::head) parser.skip(true);
  boost::system::error_code ec;
  http::read(socket, buffer, parser, ec);
  Answer answer;
  if (ec) return answer;
  answer.status = parser.get().result_int();
  answer.body = parser.get().body();
  // If a field name is sent twice in the same spelling, the last value stays.
  for (const auto& field : parser.get()) answer.headers[std::string(field.name_string())] = std::string(field.value());
  return answer;
}

TEST(BridgeServer, GateAndRouterAnswers) {
  Running server;
  const std::string token = server.state.pairing_token;
  Answer refused = send(server.port, http::verb::get, "/api/apps", {});
  EXPECT_EQ(refused.status, 403u);
  EXPECT_EQ(refused.body, R"({"error":"Scan the code in Quorvel's Phone capture page to connect."})");
  EXPECT_EQ(refused.headers["Content-Type"], "application/json");

  EXPECT_EQ(send(server.port, http::verb::get, "/nothing?token=" + token, {}).status, 404u);
  // The target has a GET route, so with the token sent the method alone is at fault.
  EXPECT_EQ(send(server.port, http::verb::post, "/ws?token=" + token, {}).status, 405u);
  // A refusal comes before 404: the gate runs first.
  EXPECT_EQ(send(server.port, http::verb::get, "/nothing", {}).status, 403u);
  // OPTIONS without pre-flight headers passes the gate and gets 405.
  EXPECT_EQ(send(server.port, http::verb::options, "/ws", {}).status, 405u);

  // No token is sent here, yet the answer is 200 where the plain GET above got 403: a browser's
  // pre-flight request cannot carry the caller's own headers.
  Answer preflight = send(server.port, http::verb::options, "/api/apps",
                          {{"Origin", "quorvel://localhost"}, {"Access-Control-Request-Method", "POST"}});
  EXPECT_EQ(preflight.status, 200u);
  EXPECT_EQ(preflight.headers["access-control-allow-origin"], "quorvel://localhost");
  // Whether a development server's origin is accepted depends on a constant of the build, so the
  // expected count follows that constant.
  Answer development = send(server.port, http::verb::options, "/api/apps",
                            {{"Origin", "http://localhost:1420"}, {"Access-Control-Request-Method", "POST"}});
  EXPECT_EQ(development.headers.count("access-control-allow-origin"),
            bridge::kAcceptsDevelopmentOrigins ? 1u : 0u);
  EXPECT_EQ(preflight.headers["access-control-allow-methods"], "GET,POST");
  // The missing header is what makes a browser withhold access, so its absence is checked and not
  // the status.
  Answer stranger = send(server.port, http::verb::options, "/api/apps",
                         {{"Origin", "https://evil.example"}, {"Access-Control-Request-Method", "POST"}});
  EXPECT_EQ(stranger.headers.count("access-control-allow-origin"), 0u);
}

TEST(BridgeServer, WebSocketHandshakeProblems) {
  Running server;
  const std::string target = "/ws?token=" + server.state.pairing_token;
  // This request lacks all the handshake headers, so the message also shows that Connection is
  // reported ahead of the others.
  Answer plain_get = send(server.port, http::verb::get, target, {});
  EXPECT_EQ(plain_get.status, 400u);
  EXPECT_EQ(plain_get.body, "Connection header did not include 'upgrade'");
  // Getting as far as the key shows that "Upgrade" was found inside a list and in spite of its
  // capital letter.
  Answer no_key = send(server.port, http::verb::get, target,
                       {{"Connection", "keep-alive, Upgrade"}, {"Upgrade", "websocket"}, {"Sec-WebSocket-Version", "13"}});
  EXPECT_EQ(no_key.status, 400u);
  EXPECT_EQ(no_key.body, "`Sec-WebSocket-Key` header missing");
  // The same target by GET gives 400, so the 405 shows that HEAD is refused for its method before
  // the handshake headers count.
  Answer head = send(server.port, http::verb::head, target, {});
  EXPECT_EQ(head.status, 405u);
  EXPECT_EQ(head.body, "");
  // Everything but the version is in order, so no other check can be the one that answers. The
  // next request does the same for Upgrade.
  Answer old = send(server.port, http::verb::get, target,
                    {{"Connection", "upgrade"}, {"Upgrade", "websocket"}, {"Sec-WebSocket-Version", "8"},
                     {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}});
  EXPECT_EQ(old.body, "`Sec-WebSocket-Version` header did not include '13'");
  Answer other = send(server.port, http::verb::get, target,
                      {{"Connection", "upgrade"}, {"Upgrade", "h2c"}, {"Sec-WebSocket-Version", "13"},
                       {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}});
  EXPECT_EQ(other.status, 400u);
  EXPECT_EQ(other.body, "`Upgrade` header did not include 'websocket'");
  // A valid opening without the token is the gate's to refuse, before any
  // upgrade.
  Answer unpaired = send(server.port, http::verb::get, "/ws",
                         {{"Connection", "upgrade"}, {"Upgrade", "websocket"}, {"Sec-WebSocket-Version", "13"},
                          {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}});
  EXPECT_EQ(unpaired.status, 403u);
  EXPECT_EQ(unpaired.body, R"({"error":"Scan the code in Quorvel's Phone capture page to connect."})");
}

TEST(BridgeServer, BodyLimit) {
  Running server;
  // No route reads bodies yet beyond the limit check; an over-long body is
  // refused whatever the route, an admitted one of 10 MiB is read whole.
  const std::string target = "/nothing?token=" + server.state.pairing_token;
  // 10u << 20 is 10,485,760 bytes. The 404 comes from the router, so the body passed the limit.
  EXPECT_EQ(send(server.port, http::verb::post, target, {}, std::string(10u << 20, 'a')).status, 404u);
  // 17u << 20 is 17,825,792 bytes, sent to the same target, so the limit lies between the two
  // sizes. send writes the whole body before it reads, and a connection broken off during that
  // write would throw.
  const Answer refused = send(server.port, http::verb::post, target, {}, std::string(17u << 20, 'a'));
  EXPECT_EQ(refused.status, 413u);
  EXPECT_EQ(refused.body, "Payload Too Large");
}

// A head too big to take in (one huge header, or thousands) is answered
// 431 rather than cut off, and serving goes on.
TEST(BridgeServer, HeadsTooBigAreAnswered431) {
  Running server;
  const std::string target = "/nothing?token=" + server.state.pairing_token;
  // Written by hand: a client library refuses to send such heads.
  const auto sent = [&](const std::string& fields) {
    boost::asio::io_context io;
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), server.port));
    const std::string head = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + fields + "\r\n";
    boost::system::error_code ec;
    // An error here is overwritten by the read below: the server may answer and stop reading
    // before it has the whole head, and that answer is what counts.
    boost::asio::write(socket, boost::asio::buffer(head), ec);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(socket, buffer, response, ec);
    return ec ? Answer{} : Answer{response.result_int(), response.body(), {}};
  };
  std::string thousands;
  // The lines are 10 to 13 bytes long and come to 63,890 bytes in all, far less than the single 1
  // MiB header below, so this case tries many fields rather than one huge one.
  for (int n = 0; n < 5000; ++n) thousands += "X-H-" + std::to_string(n) + ": v\r\n";
  const Answer many = sent(thousands);
  EXPECT_EQ(many.status, 431u);
  EXPECT_EQ(many.body, "Request Header Fields Too Large");
  EXPECT_EQ(sent("X-Big: " + std::string(1u << 20, 'a') + "\r\n").status, 431u);
  // The same head without extra fields reaches the router, so the 431 answers were due to the
  // fields.
  EXPECT_EQ(sent("").status, 404u);
}

TEST(BridgeServer, EventStreamFramesInOrder) {
  Running server;
  boost::asio::io_context io;
  auto open_stream = [&](websocket::stream<tcp::socket>& ws) {
    ws.next_layer().connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), server.port));
    ws.handshake("127.0.0.1:" + std::to_string(server.port), "/ws?token=" + server.state.pairing_token);
  };
  // Published before anyone listens: never seen.
  core::publish_event(server.events, core::events::BuildProgress{"app-0", 0, 1, "before"});
  websocket::stream<tcp::socket> first(io), second(io);
  // Each session is subscribed once its handshake is done.
  open_stream(first);
  // Both handshakes must be done before the next publish, or the second stream could miss an
  // event.
  open_stream(second);
  core::publish_event(server.events, core::events::BuildProgress{"app-1", 1, 3, "Lists"});
  core::publish_event(server.events, core::events::BuildProgress{"app-1", 2, 3, "Parts"});
  // The first stream is read to its end before the second, so each must have its own copy of both
  // events, in the order of publishing.
  for (auto* ws : {&first, &second}) {
    beast::flat_buffer buffer;
    ws->read(buffer);
    EXPECT_TRUE(ws->got_text());
    // Being the first frame, this also shows that the event labelled "before" was not delivered.
    EXPECT_EQ(beast::buffers_to_string(buffer.data()),
              R"({"event_type":"BuildProgress","payload":{"app_id":"app-1","done":1,"total":3,"label":"Lists"}})");
    // read appends to the buffer, so without this the second frame's text would follow the first
    // one's.
    buffer.clear();
    ws->read(buffer);
    EXPECT_NE(beast::buffers_to_string(buffer.data()).find("\"Parts\""), std::string::npos);
  }
}

TEST(BridgeRoutes, OutboxOverHttp) {
  Running server;
  const std::string target = "/api/outbox?token=" + server.state.pairing_token;
  const std::map<std::string, std::string> as_json = {{"Content-Type", "application/json"}};
  Answer empty = send(server.port, http::verb::get, target, {});
  EXPECT_EQ(empty.status, 200u);
  EXPECT_EQ(empty.body, "[]");

  // The unknown key "extra" is ignored, and the answer to a POST is the outbox's list, not just
  // the new item.
  Answer queued = send(server.port, http::verb::post, target, as_json,
                       R"({"target_app_id":"app-x","media_type":"text_note","payload":"milk","auto_flush":false,"extra":1})");
  EXPECT_EQ(queued.status, 200u);
  auto list = core::json::parse(queued.body);
  ASSERT_TRUE(list.has_value()) << queued.body;
  ASSERT_EQ(list->size(), 1u);
  // Sent with auto_flush false: kept until the person sends it.
  EXPECT_EQ((*list)[0]["status"], "saved");
  EXPECT_EQ((*list)[0]["payload"], "milk");

  // The same fields can come as an array, by position: target app, media type, payload,
  // auto_flush.
  Answer as_array = send(server.port, http::verb::post, target, as_json,
                         R"(["app-x","receipt_image","data:image/jpeg;base64,AAAA",false])");
  EXPECT_EQ(as_array.status, 200u);
  EXPECT_NE(as_array.body.find("\"A photo\""), std::string::npos);

  struct Case {
    std::map<std::string, std::string> headers;
    std::string body;
    unsigned status;
    // Just the beginning of the answer is compared, since some messages go on with details of the
    // failure.
    std::string starts;
  };
  // The status tells how far a body got: 415 for its type before it is parsed, 400 when it is not
  // JSON, 422 when it is JSON with a key missing, repeated or of the wrong type. The outbox's own
  // limits give 400 again: 70,000 bytes against 65,536, and 129 against 128.
  const Case refusals[] = {
      {{{"Content-Type", "text/plain"}}, "{}", 415, "Expected request with `Content-Type: application/json`"},
      {as_json, "{nope", 400, "Failed to parse the request body as JSON: "},
      {as_json, R"({"media_type":"x","payload":"y"})", 422, "Failed to deserialize the JSON body into the target type: "},
      {as_json, R"({"target_app_id":"a","target_app_id":"b","media_type":"x","payload":"y"})", 422,
       "Failed to deserialize the JSON body into the target type: "},
      {as_json, R"({"target_app_id":"a","media_type":"x","payload":7})", 422,
       "Failed to deserialize the JSON body into the target type: "},
      // Items larger than the outbox takes: the sender's fault, not the
      // server's, and the route's own answer in JSON.
      {as_json, R"({"target_app_id":"a","media_type":"text_note","payload":")" + std::string(70000, 'n') + "\"}", 400,
       R"({"error":"Validation error: A payload of this media type may have at most 65536 bytes; this one has 70000)"},
      {as_json, R"({"target_app_id":")" + std::string(129, 'a') + R"(","media_type":"text_note","payload":"y"})", 400,
       R"({"error":"Validation error: A target app id may have at most 128 bytes)"},
      // A body over the bridge's limit: the JSON body reader could not buffer it.
      {as_json, std::string(17u << 20, 'a'), 413, "Failed to buffer the request body: length limit exceeded"},
  };
  for (const Case& c : refusals) {
    Answer answer = send(server.port, http::verb::post, target, c.headers, c.body);
    EXPECT_EQ(answer.status, c.status) << c.body;
    EXPECT_TRUE(answer.body.starts_with(c.starts)) << answer.body;
  }
  // Nothing was stored by the refused bodies.
  auto stored = bridge::outbox_list(*server.state.outbox);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->size(), 2u);
}

TEST(BridgeRoutes, InstanceApi) {
  bridge_test::install_recording_instance_hook();
  Running server;
  const std::string good = bridge_test::kInstanceToken;
  // The token must match in its exact case. This needs a token with at least one lower-case
  // letter, or the copy would equal the original.
  std::string upper = good;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // No pairing token is sent: these routes are admitted by the x-quorvel-instance header.
  Answer ping = send(server.port, http::verb::post, "/api/instance/ping", {{"x-quorvel-instance", good}});
  EXPECT_EQ(ping.status, 200u);
  EXPECT_TRUE(ping.body.starts_with(R"({"ok":true,"pid":)")) << ping.body;
  EXPECT_EQ(send(server.port, http::verb::post, "/api/instance/ping", {{"x-quorvel-instance", upper}}).status, 403u);
  EXPECT_EQ(send(server.port, http::verb::post, "/api/instance/ping", {}).status, 403u);
  // The header is right here, so the 404 shows that paths are compared with their case.
  EXPECT_EQ(send(server.port, http::verb::post, "/api/instance/Ping", {{"x-quorvel-instance", good}}).status, 404u);
  EXPECT_EQ(send(server.port, http::verb::post, "/api/instance/viewer-alive",
                 {{"x-quorvel-instance", good}, {"Content-Type", "application/json"}}, R"({"viewer":"42:app-a"})")
                .status,
            200u);
  // The same route without a JSON content type still answers 200, but the viewer named in the body
  // is not taken, as the last check shows.
  EXPECT_EQ(send(server.port, http::verb::post, "/api/instance/viewer-alive", {{"x-quorvel-instance", good}},
                 R"({"viewer":"42:app-a","app_id":"app-a"})")
                .status,
            200u);
  // Held to the end of the test, as the references below point into the shared record.
  std::lock_guard lock(bridge_test::recorded().mutex);
  const auto& messages = bridge_test::recorded().messages;
  // The ping and the two viewer-alive calls were accepted. The record may hold more, so the
  // messages are picked from its end: with three, size() - 2 is index 1, the call sent as JSON.
  ASSERT_GE(messages.size(), 3u);
  const auto& with_json = messages[messages.size() - 2];
  EXPECT_EQ(with_json.kind, bridge::InstanceMessage::Kind::ViewerAlive);
  EXPECT_EQ(with_json.viewer, "42:app-a");
  EXPECT_EQ(with_json.app_id, "");
  EXPECT_EQ(messages.back().viewer, "");
}

}  // namespace
