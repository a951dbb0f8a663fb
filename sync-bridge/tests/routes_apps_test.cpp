// The tool routes over a real server and factory: payload selection, the
// mode words, the page's colour report, and the failure statuses.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "bridge_test_support.hpp"
#include "quorvel/bridge/routes.hpp"
#include "quorvel/bridge/server.hpp"
#include "quorvel/core/runtime.hpp"

namespace {

namespace bridge = quorvel::bridge;
namespace core = quorvel::core;
namespace json = quorvel::core::json;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;
using bridge_test::data_answer;
using bridge_test::World;

struct AppsAnswer {
  unsigned status = 0;
  std::string body;
  std::string type;
  // Every X-Content-Type-Options the answer carries, joined by commas.
  std::string nosniff;
};

struct AppsServer {
  World world;
  bridge::SyncBridge state = world.state();
  std::uint16_t port = 0;

  AppsServer() {
    state.pairing_token = "0f8c2d1e-5b7a-4c3d-9e2f-1a2b3c4d5e6f";
    state.port = std::make_shared<std::atomic<std::uint16_t>>(0);
    core::block_on(bridge::start_companion_server(state, {}));
    port = bridge::bridge_port(state);
  }

  AppsAnswer call(http::verb method, const std::string& path, const std::string& body = "",
                  const std::string& type = "application/json") {
    boost::asio::io_context io;
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
    http::request<http::string_body> request{method, path, 11};
    request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    request.set("x-quorvel-token", state.pairing_token);
    if (method == http::verb::post) request.set(http::field::content_type, type);
    request.body() = body;
    request.prepare_payload();
    http::write(socket, request);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(socket, buffer, response);
    std::string nosniff;
    for (auto [at, end] = response.equal_range("X-Content-Type-Options"); at != end; ++at)
      nosniff += (nosniff.empty() ? "" : ",") + std::string(at->value());
    return {response.result_int(), response.body(), std::string(response[http::field::content_type]), nosniff};
  }
};

TEST(AppRoutes, PayloadAndModeRules) {
  EXPECT_EQ(bridge::route_payload(*json::parse(R"({"appId":"a","data":{"x":1}})"), "data"), *json::parse(R"({"x":1})"));
  EXPECT_EQ(bridge::route_payload(*json::parse(R"({"x":1})"), "data"), *json::parse(R"({"x":1})"));
  EXPECT_TRUE(bridge::route_payload(*json::parse(R"({"data":null})"), "data").is_null());
  for (const char* yes : {R"({"mode":"Committed"})", R"({"mode":"COMMITTED"})", R"({"mode":"committed"})"})
    EXPECT_TRUE(bridge::mode_asks_committed(*json::parse(yes))) << yes;
  for (const char* no_ : {R"({"mode":" committed"})", R"({"mode":true})", "{}", "[]", R"("committed")",
                          R"({"mode":"Draft"})"})
    EXPECT_FALSE(bridge::mode_asks_committed(*json::parse(no_))) << no_;
  const std::string script(bridge::kColourReportScript);
  EXPECT_EQ(bridge::page_with_colour_report("<body>a</body>b</body>c"), "<body>a</body>b" + script + "</body>c");
  EXPECT_EQ(bridge::page_with_colour_report("<BODY>x</BODY>"), "<BODY>x</BODY>" + script);
}

TEST(AppRoutes, OverHttp) {
  AppsServer served;
  AppsAnswer list = served.call(http::verb::get, "/api/apps");
  EXPECT_EQ(list.status, 200u);
  EXPECT_NE(list.body.find("\"app_id\":\"app-exp\""), std::string::npos) << list.body;

  AppsAnswer saved = served.call(http::verb::post, "/api/apps/app-exp/data",
                                 R"({"appId":"app-exp","data":{"expenses":[{"id":"r1"}]}})");
  EXPECT_EQ(saved.status, 200u);
  EXPECT_EQ(saved.body, data_answer(R"({"expenses":[{"id":"r1"}]})"));
  AppsAnswer read = served.call(http::verb::get, "/api/apps/app-exp/data");
  EXPECT_EQ(read.body, data_answer(R"({"expenses":[{"id":"r1"}]})"));

  AppsAnswer missing = served.call(http::verb::get, "/api/apps/app-none/data");
  EXPECT_EQ(missing.status, 404u);
  EXPECT_EQ(missing.body, R"({"error":"There is no tool app-none on this computer."})");
  AppsAnswer lost_page = served.call(http::verb::get, "/api/apps/a%3Cb%26c/html");
  EXPECT_EQ(lost_page.status, 404u);
  EXPECT_EQ(lost_page.type, "text/html; charset=utf-8");
  EXPECT_NE(lost_page.body.find("a&lt;b&amp;c"), std::string::npos) << lost_page.body;
  AppsAnswer page = served.call(http::verb::get, "/api/apps/app-exp/html");
  EXPECT_EQ(page.status, 200u);
  EXPECT_NE(page.body.find(bridge::kColourReportScript), std::string::npos);
  EXPECT_EQ(served.call(http::verb::get, "/api/apps/%FF/data").status, 400u);

  AppsAnswer committed = served.call(http::verb::post, "/api/apps/app-exp/mode", R"({"mode":"COMMITTED"})");
  EXPECT_EQ(committed.status, 200u);
  EXPECT_NE(committed.body.find(R"("mode":"Committed")"), std::string::npos) << committed.body;
  EXPECT_EQ(served.call(http::verb::post, "/api/apps/app-none/mode", R"({"mode":"Draft"})").status, 500u);
  EXPECT_EQ(served.call(http::verb::post, "/api/apps/app-exp/mode", "{}", "text/plain").status, 415u);

  AppsAnswer no_scope = served.call(http::verb::post, "/api/apps/app-exp/patch",
                                    R"({"request":{"app_id":"other","prompt":"add a list"}})");
  EXPECT_EQ(no_scope.status, 400u);
  EXPECT_NE(no_scope.body.find("scope"), std::string::npos) << no_scope.body;

  AppsAnswer bad_blueprint =
      served.call(http::verb::post, "/api/apps/app-exp/blueprint", R"({"blueprint":{"title":5}})");
  EXPECT_EQ(bad_blueprint.status, 400u);
  AppsAnswer blueprint = served.call(http::verb::get, "/api/apps/app-exp/blueprint");
  ASSERT_EQ(blueprint.status, 200u);
  auto value = json::parse(blueprint.body);
  ASSERT_TRUE(value.has_value());
  (*value)["app_id"] = "someone-else";
  (*value)["title"] = "Renamed";
  AppsAnswer stored = served.call(http::verb::post, "/api/apps/app-exp/blueprint", json::to_text(*value).value());
  ASSERT_EQ(stored.status, 200u) << stored.body;
  auto written = json::parse(stored.body);
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ((*written)["app_id"], "app-exp");
  EXPECT_EQ((*written)["title"], "Renamed");
}

// Every answer names its type for good, a missing route and a refusal as
// well; a tool whose data file does not parse says why, instead of passing
// for a tool that is not there.
TEST(AppRoutes, AnswersSayWhatTheyAreAndUnreadableDataIsNotAMissingTool) {
  AppsServer served;
  // Once: an answer whose route names it already (a tool's page, in any
  // case of letters) gets no second copy.
  for (const char* path : {"/api/apps", "/api/apps/app-none/data", "/no/such/route", "/api/apps/app-exp/html",
                           "/api/apps/app-none/html"}) {
    const AppsAnswer answer = served.call(http::verb::get, path);
    EXPECT_EQ(answer.nosniff, "nosniff") << path << " " << answer.status;
  }
  EXPECT_EQ(served.call(http::verb::get, "/no/such/route").status, 404u);

  // Bytes that do not parse, and JSON that is no tool's data (a list, a
  // text, a number): each is said, with the file's name and why.
  const auto folder = served.world.tools->find_app("app-exp").value().storage_dir;
  const struct {
    const char* bytes;
    const char* why;
  } unreadable[] = {
      {R"({"expenses":[{"id":"r1",}]})", "line 1 column"},
      {R"([{"id":"r1","amount":5}])", "it holds a list, and a tool's data is one JSON object"},
      {R"("all my rows")", "it holds a text"},
      {"12", "it holds a number"},
  };
  for (const auto& c : unreadable) {
    quorvel::testing::write_file(folder / "data.json", c.bytes);
    const AppsAnswer broken = served.call(http::verb::get, "/api/apps/app-exp/data");
    EXPECT_EQ(broken.status, 422u) << c.bytes << ": " << broken.body;
    EXPECT_EQ(broken.nosniff, "nosniff");
    const auto said = json::parse(broken.body);
    ASSERT_TRUE(said.has_value()) << broken.body;
    const std::string error = (*said)["error"].get<std::string>();
    EXPECT_TRUE(error.starts_with("The tool's data file (data.json) cannot be read: ")) << error;
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
    // The file is left as it was.
    EXPECT_EQ(quorvel::testing::read_file(folder / "data.json"), c.bytes);
  }
  // A save to a tool that is not there is a missing tool too.
  const AppsAnswer nowhere = served.call(http::verb::post, "/api/apps/app-none/data", R"({"data":{"rows":[]}})");
  EXPECT_EQ(nowhere.status, 404u);
  EXPECT_EQ(nowhere.body, R"({"error":"There is no tool app-none on this computer."})");
}

// A save whose data is not an object would put it in the place of every
// row: refused, and the rows stay. Each body is one the page or a caller
// might send.
TEST(AppRoutes, ASaveOfDataThatIsNotAnObjectIsRefused) {
  AppsServer served;
  ASSERT_EQ(served.call(http::verb::post, "/api/apps/app-exp/data", R"({"data":{"expenses":[{"id":"r1"}]}})").status,
            200u);
  const auto folder = served.world.tools->find_app("app-exp").value().storage_dir;
  const std::string before = quorvel::testing::read_file(folder / "data.json");
  for (const char* body : {R"({"data":null})", R"({"appId":"app-exp","data":null})", R"({"data":[1,2]})",
                           R"({"data":[]})", R"({"appId":"app-exp"})", "null", "[1,2]", R"({"data":"rows"})"}) {
    const AppsAnswer refused = served.call(http::verb::post, "/api/apps/app-exp/data", body);
    EXPECT_EQ(refused.status, 400u) << body << ": " << refused.body;
    EXPECT_TRUE(refused.body.find("\"error\":\"") != std::string::npos) << refused.body;
  }
  EXPECT_EQ(quorvel::testing::read_file(folder / "data.json"), before);
}

// A tool whose blueprint.json could not be read is shown with a blueprint
// made afresh, and the answer says where the old file is kept, until the
// tool is saved again.
TEST(AppRoutes, ABlueprintMadeInPlaceOfAnUnreadableOneSaysSo) {
  AppsServer served;
  const auto folder = served.world.tools->find_app("app-exp").value().storage_dir;
  quorvel::testing::write_file(folder / "blueprint.json", "{\"title\": ");
  for (int twice = 0; twice < 2; ++twice) {
    const AppsAnswer loaded = served.call(http::verb::get, "/api/apps/app-exp/blueprint");
    ASSERT_EQ(loaded.status, 200u);
    const json::Value value = json::parse(loaded.body).value();
    ASSERT_TRUE(value.contains("__kept_aside")) << loaded.body;
    const std::string file = value["__kept_aside"]["file"].get<std::string>();
    EXPECT_EQ(quorvel::testing::read_file(file), "{\"title\": ");
    EXPECT_EQ(value["__kept_aside"]["note"],
              "The tool's blueprint (blueprint.json) could not be read, so it was kept as " + file +
                  " and the tool is shown as its data lays it out; saving the tool keeps it so.");
  }
  const json::Value shown = json::parse(served.call(http::verb::get, "/api/apps/app-exp/blueprint").body).value();
  json::Value saved = shown;
  saved.erase("__kept_aside");
  ASSERT_EQ(served.call(http::verb::post, "/api/apps/app-exp/blueprint", saved.dump()).status, 200u);
  EXPECT_FALSE(json::parse(served.call(http::verb::get, "/api/apps/app-exp/blueprint").body).value().contains(
      "__kept_aside"));
}

// An address whose tool id no tool can have (a NUL, thousands of
// characters) is a mistake of the caller's: 400 or 404, never a failure of
// the program's.
TEST(AppRoutes, IdsNoToolCanHaveAreTheCallersMistake) {
  AppsServer served;
  for (const std::string& id : {std::string("a%00b"), std::string(5000, 'x'), std::string("%0A")}) {
    for (const char* route : {"data", "html", "blueprint"}) {
      const unsigned status = served.call(http::verb::get, "/api/apps/" + id + "/" + route).status;
      EXPECT_TRUE(status == 400u || status == 404u) << id.substr(0, 12) << " GET " << route << ": " << status;
    }
    for (const char* route : {"data", "mode", "blueprint", "patch", "ingest"}) {
      const unsigned status =
          served.call(http::verb::post, "/api/apps/" + id + "/" + route, R"({"data":{},"content":"a note"})").status;
      EXPECT_TRUE(status == 400u || status == 404u) << id.substr(0, 12) << " POST " << route << ": " << status;
    }
  }
}

// An answer far larger than a socket takes at once is written in parts as
// the client reads; requests sent one after the other without waiting are
// answered in order on the one connection, HEAD with the length alone.
TEST(AppRoutes, LargeAnswersOnOneKeptConnection) {
  AppsServer served;
  std::string big(6u << 20, 'x');
  for (std::size_t i = 0; i < big.size(); i += 4099) big[i] = static_cast<char>('a' + i % 26);
  const std::string sent = json::to_text(json::Value::object({{"notes", big}})).value();
  AppsAnswer saved = served.call(http::verb::post, "/api/apps/app-exp/data", R"({"data":)" + sent + "}");
  ASSERT_EQ(saved.status, 200u);
  const std::string data = data_answer(sent);

  boost::asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), served.port));
  auto request = [&](http::verb method) {
    http::request<http::empty_body> out{method, "/api/apps/app-exp/data", 11};
    out.set(http::field::host, "127.0.0.1:" + std::to_string(served.port));
    out.set("x-quorvel-token", served.state.pairing_token);
    http::write(socket, out);
  };
  request(http::verb::get);
  request(http::verb::head);
  request(http::verb::get);
  // Nothing is read for a while: the server's writes find the socket full.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  beast::flat_buffer buffer;
  for (const bool head : {false, true, false}) {
    http::response_parser<http::string_body> parser;
    parser.body_limit(64u << 20);
    parser.skip(head);
    http::read(socket, buffer, parser);
    EXPECT_EQ(parser.get().result_int(), 200u);
    EXPECT_EQ(parser.get()[http::field::content_length], std::to_string(data.size()));
    EXPECT_TRUE(parser.get().keep_alive());
    if (head) {
      EXPECT_EQ(parser.get().body(), "");
    } else {
      EXPECT_TRUE(parser.get().body() == data) << parser.get().body().size() << " bytes";
    }
  }
}

}  // namespace
