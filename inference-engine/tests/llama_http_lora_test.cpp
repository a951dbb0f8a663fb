// Finding the writer adapter on the stand-in model server, switching global
// scales off, the per-base-URL cache and the per-request adapter lists.

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "quorvel/engine/testing/test_engine.hpp"
#include "quorvel/core/http_client.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/engine/chat_stream.hpp"
#include "quorvel/engine/decide.hpp"
#include "quorvel/engine/jobs.hpp"
#include "quorvel/engine/llama_http.hpp"
#include "quorvel/engine/lora.hpp"
#include "quorvel/testing/support.hpp"

namespace {

namespace engine = quorvel::engine;
namespace core = quorvel::core;
namespace json = core::json;
using engine::testing::FakeServerOptions;
using engine::testing::TestEngine;
using quorvel::testing::EnvGuard;
using quorvel::testing::TempDir;

// Runs the engine's adapter code against a fake llama-server and checks both what it returns and
// what the server logged. A test starts a server with START_FAKE, points a TestEngine at it and
// calls load, which lists the adapters and, where a scale is on, posts them all back at 0.
// request_list then shows the list for a model request; it takes no engine and reads what the last
// load left behind, so load has to come first. Counts of logged requests tell a remembered answer
// from a new one. A later group sends whole model requests and checks which adapters ran.
const char* const kListRoute = "GET /lora-adapters";

// Waits for the load to finish. No value means that there is no writer to use, which keeps that
// answer apart from a writer whose id is 0.
std::optional<std::uint64_t> load(TestEngine& test_engine) {
  return core::block_on(engine::load_lora_adapters(test_engine));
}

// "none" stands for no list at all, so it cannot be confused with an empty list, which would show
// as [].
std::string request_list(std::optional<std::uint64_t> chosen) {
  const auto list = engine::lora_request_list(chosen);
  return list ? json::to_text(*list).value_or("<not text>") : "none";
}

// Two loads with a count of 1 mean that the second was answered from the cache.
std::size_t list_requests(const engine::testing::FakeLlamaServer& server) {
  return engine::testing::requests_to(server, "GET", "/lora-adapters").size();
}

std::vector<engine::testing::LoggedRequest> scale_posts(const engine::testing::FakeLlamaServer& server) {
  return engine::testing::requests_to(server, "POST", "/lora-adapters");
}

// Adapter files for the stand-in's --lora arguments.
class AdapterFiles {
 public:
  // A braced list does not convert to a span by itself, so this overload passes on its pointer and
  // length. The list's array lives until the end of the calling expression, which is long enough
  // because the paths are copied into strings.
  std::vector<std::string> args(std::initializer_list<std::string_view> relative_paths, bool apply) {
    return args(std::span<const std::string_view>(relative_paths.begin(), relative_paths.size()), apply);
  }
  // The order of the paths matters: the server numbers the adapters from 0 in this order, and the
  // tests expect those ids. {"x.gguf", "y.gguf"} gives "--lora" and one argument with both full
  // paths and a comma between them.
  std::vector<std::string> args(std::span<const std::string_view> relative_paths, bool apply) {
    // One --lora for all of them, as the engine passes them.
    std::string joined;
    for (std::string_view relative : relative_paths) {
      const std::filesystem::path path = dir_ / std::filesystem::path(relative);
      // A path such as a/tarvo-1.gguf needs its folder made before the file can be written.
      std::filesystem::create_directories(path.parent_path());
      quorvel::testing::write_file(path, "");
      joined += (joined.empty() ? "" : ",") + path.string();
    }
    std::vector<std::string> out{"--lora", joined};
    if (!apply) out.push_back("--lora-init-without-apply");
    return out;
  }

 private:
  // Tests declare AdapterFiles before START_FAKE, so it is destroyed after the server that was
  // given its paths.
  TempDir dir_;
};

TEST(LoraAdapters, FindsTheWriterAndBuildsPerRequestLists) {
  // With no value set here, a QUORVEL_WRITER from the surrounding shell, such as off, cannot
  // change which adapter is found.
  EnvGuard writer("QUORVEL_WRITER", std::nullopt);
  AdapterFiles files;
  START_FAKE(server,
             FakeServerOptions{.extra_args = files.args({"a/tarvo-1.gguf", "a/quorvel-writer-2-f16.gguf"}, false)});
  TestEngine test_engine(engine::testing::endpoint_of(server));

  // The writer is second in the --lora list, so its id is 1.
  EXPECT_EQ(load(test_engine), 1u);
  // The global scales read 1.0 after --lora-init-without-apply, so they were
  // switched off once.
  EXPECT_EQ(scale_posts(server).size(), 1u);
  EXPECT_EQ(request_list(1), R"([{"id":0,"scale":0.0},{"id":1,"scale":1.0}])");
  EXPECT_EQ(request_list(std::nullopt), R"([{"id":0,"scale":0.0},{"id":1,"scale":0.0}])");
  // No adapter has id 7. The unknown id is not added to the list, and the two known ones stay at
  // 0.
  EXPECT_EQ(request_list(7), R"([{"id":0,"scale":0.0},{"id":1,"scale":0.0}])");

  // Asked once per base URL.
  EXPECT_EQ(load(test_engine), 1u);
  EXPECT_EQ(list_requests(server), 1u);
  const auto requests = server.requests();
  ASSERT_FALSE(requests.empty());
  // With the second load answered from the cache, the last request should be the POST that
  // switched the scales off, so the key has to go along on that one too.
  EXPECT_EQ(requests.back().headers.at("authorization"), server.authorization());
}

TEST(LoraAdapters, AGloballyAppliedAdapterIsSwitchedOffFirst) {
  EnvGuard writer("QUORVEL_WRITER", std::nullopt);
  AdapterFiles files;
  // Without --lora-init-without-apply, too, every adapter starts at scale 1.0.
  START_FAKE(server, FakeServerOptions{.extra_args = files.args({"one.gguf", "quorvel-writer-2-f16.gguf"}, true)});
  TestEngine test_engine(engine::testing::endpoint_of(server));

  EXPECT_EQ(load(test_engine), 1u);
  const auto posts = scale_posts(server);
  ASSERT_EQ(posts.size(), 1u);
  // The POST names both adapters, the writer included: it is off globally and gets its scale back
  // only in the requests that ask for it.
  EXPECT_EQ(posts[0].body, R"([{"id":0,"scale":0.0},{"id":1,"scale":0.0}])");
  EXPECT_EQ(posts[0].headers.at("content-type"), "application/json");
  // The server now applies nothing by itself.
  auto check = core::http::send([&] {
    // This request goes to the server directly, past the engine and its cache, so the answer shows
    // the server's present scales.
    core::http::Request r;
    r.url = server.url("/lora-adapters");
    r.headers.add("Authorization", server.authorization());
    return r;
  }());
  ASSERT_TRUE(check.has_value());
  // The search is on the raw text, so it depends on the server writing a full scale as 1.0 with no
  // space after the colon.
  EXPECT_EQ(check->body.find("\"scale\":1.0"), std::string::npos) << check->body;
}

// One list the server may answer with, and what load, request_list and the POST count should be
// after it.
struct ListCase {
  // It becomes part of the test's name, so GoogleTest needs it unique and made of letters, digits
  // and underscores.
  const char* name;
  const char* listed;  // the JSON the server lists
  std::optional<std::uint64_t> writer;
  const char* request_list;  // for no chosen adapter
  bool switched_off;         // a POST was sent
};

// GoogleTest finds this by argument type, so it must stay in the namespace of ListCase. Failures
// then show the case's name instead of its raw bytes.
void PrintTo(const ListCase& c, std::ostream* os) {
  *os << c.name;
}

class LoraAdapterLists : public ::testing::TestWithParam<ListCase> {};

TEST_P(LoraAdapterLists, ReadsTheServersList) {
  EnvGuard writer("QUORVEL_WRITER", std::nullopt);
  const ListCase& c = GetParam();
  // The scripted answer wraps the case's text: a listed value of [] would become {"json":[]}, and
  // the server sends the inner part as its body.
  START_FAKE(server, FakeServerOptions{.script = engine::testing::script_for(
                                           kListRoute, std::string(R"({"json":)") + c.listed + "}")});
  TestEngine test_engine(engine::testing::endpoint_of(server));
  EXPECT_EQ(load(test_engine), c.writer);
  EXPECT_EQ(request_list(std::nullopt), c.request_list);
  EXPECT_EQ(scale_posts(server).size(), c.switched_off ? 1u : 0u);
  // Whatever came back is remembered for this server.
  EXPECT_EQ(load(test_engine), c.writer);
  // The count stays at 1 for the cases without a writer too, so "no writer" is remembered just as
  // an id is.
  EXPECT_EQ(list_requests(server), 1u);
}

// The marker counts in any letter case, but only in the file name, with either kind of slash
// before it. An entry needs a whole, non-negative number as its id to be listed. In
// FirstUsableWriterWins, id -1 is passed over, 4 wins over 5, and both 4 and 5 are named. A POST
// is sent only when some scale is a number that is really on: 1 and 1.0 count, while a missing
// scale, the text "1" and 1e-17 do not.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoraAdapterLists,
    ::testing::Values(
        ListCase{"MarkerInCapitalsInTheFileName", R"([{"id":0,"path":"C:\\models\\Quorvel-WRITER.gguf","scale":0.0}])",
                 0, R"([{"id":0,"scale":0.0}])", false},
        ListCase{"MarkerOnlyInAFolderName", R"([{"id":0,"path":"/m/quorvel-writer/base.gguf","scale":0.0}])",
                 std::nullopt, R"([{"id":0,"scale":0.0}])", false},
        ListCase{"StringIdIsPassedOver", R"([{"id":"1","path":"/m/quorvel-writer.gguf","scale":0.0}])", std::nullopt,
                 "none", false},
        ListCase{"FirstUsableWriterWins",
                 R"([{"id":-1,"path":"/m/quorvel-writer-a.gguf"},{"id":4,"path":"/m/quorvel-writer-b.gguf"},)"
                 R"({"id":5,"path":"/m/quorvel-writer-c.gguf"}])",
                 4, R"([{"id":4,"scale":0.0},{"id":5,"scale":0.0}])", false},
        ListCase{"ThreeAdaptersAllOffWithoutAChoice",
                 R"([{"id":0,"path":"/m/x.gguf","scale":0},{"id":1,"path":"/m/y.gguf"},)"
                 R"({"id":2,"path":"/m/quorvel-writer.gguf","scale":"1"}])",
                 2, R"([{"id":0,"scale":0.0},{"id":1,"scale":0.0},{"id":2,"scale":0.0}])", false},
        ListCase{"AnIntegerScaleCountsByItsValue",
                 R"([{"id":0,"path":"/m/x.gguf","scale":1},{"id":1,"path":"/m/quorvel-writer.gguf","scale":0.0}])", 1,
                 R"([{"id":0,"scale":0.0},{"id":1,"scale":0.0}])", true},
        ListCase{"AScaleBelowEpsilonIsOff",
                 R"([{"id":0,"path":"/m/x.gguf","scale":1e-17},{"id":1,"path":"/m/quorvel-writer.gguf"}])", 1,
                 R"([{"id":0,"scale":0.0},{"id":1,"scale":0.0}])", false},
        ListCase{"NoWriterStillNamesEveryAdapter", R"([{"id":0,"path":"/m/x.gguf","scale":1.0}])", std::nullopt,
                 R"([{"id":0,"scale":0.0}])", true},
        ListCase{"NotAnArray", R"({"id":0,"path":"/m/quorvel-writer.gguf"})", std::nullopt, "none", false},
        ListCase{"EntriesThatAreNotObjects", R"([7,"quorvel-writer",{"id":3,"path":"quorvel-writer"}])", 3,
                 R"([{"id":3,"scale":0.0}])", false}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

TEST(LoraAdapters, ARefusedListIsRememberedAsNoWriter) {
  EnvGuard writer("QUORVEL_WRITER", std::nullopt);
  for (const char* answer : {R"({"status":404})", R"({"body":"not json"})"}) {
    START_FAKE(server, FakeServerOptions{.script = engine::testing::script_for(kListRoute, answer)});
    TestEngine test_engine(engine::testing::endpoint_of(server));
    EXPECT_EQ(load(test_engine), std::nullopt) << answer;
    EXPECT_EQ(load(test_engine), std::nullopt) << answer;
    EXPECT_EQ(list_requests(server), 1u) << answer;
    // The outer optional says whether the server is remembered, the inner one which writer it has.
    // std::in_place is needed to build "remembered, no writer"; a bare nullopt would mean "not
    // remembered".
    EXPECT_EQ(test_engine.writer_adapter_cache().lookup(server.base_url()),
              std::optional<std::optional<std::uint64_t>>(std::in_place, std::nullopt));
    EXPECT_EQ(request_list(std::nullopt), "none");
  }
}

// No answer, a server still loading its model (503) or one refusing the key
// may answer otherwise soon: nothing is remembered.
TEST(LoraAdapters, AnswersThatMayChangeAreNotRemembered) {
  EnvGuard writer("QUORVEL_WRITER", std::nullopt);
  for (const char* first : {R"({"drop":true})", R"({"status":503})", R"({"status":401})"}) {
    AdapterFiles files;
    // The script has two answers: the failing one, then {}, which lets the server list its --lora
    // files as usual. The parentheses around the options keep the comma between .script and
    // .extra_args from splitting the macro's argument.
    START_FAKE(server,
               (FakeServerOptions{.script = engine::testing::script_for(kListRoute, "[" + std::string(first) + ",{}]"),
                                  .extra_args = files.args({"quorvel-writer.gguf"}, false)}));
    TestEngine test_engine(engine::testing::endpoint_of(server));
    EXPECT_EQ(load(test_engine), std::nullopt) << first;
    // The outer optional is empty here, unlike after a 404, where a remembered "no writer" is
    // found.
    EXPECT_FALSE(test_engine.writer_adapter_cache().lookup(server.base_url()).has_value()) << first;
    // The next call asks again and finds the adapter.
    EXPECT_EQ(load(test_engine), 0u) << first;
    EXPECT_EQ(list_requests(server), 2u) << first;
  }
}

TEST(LoraAdapters, TheCacheFollowsTheBaseUrl) {
  EnvGuard writer("QUORVEL_WRITER", std::nullopt);
  AdapterFiles files;
  START_FAKE(with_writer, FakeServerOptions{.extra_args = files.args({"x.gguf", "quorvel-writer.gguf"}, false)});
  START_FAKE(without, FakeServerOptions{});
  TestEngine first(engine::testing::endpoint_of(with_writer));
  EXPECT_EQ(load(first), 1u);
  EXPECT_EQ(request_list(1), R"([{"id":0,"scale":0.0},{"id":1,"scale":1.0}])");

  // Another server, through the same cache: asked anew, and the process's
  // list follows the server read last.
  TestEngine second(engine::testing::endpoint_of(without));
  EXPECT_EQ(load(second), std::nullopt);
  // Id 1 was the first server's writer. The second server has no adapters, so nothing of the first
  // list may be left over.
  EXPECT_EQ(request_list(1), "none");
  EXPECT_EQ(list_requests(without), 1u);
}

TEST(LoraAdapters, TheWriterSwitch) {
  AdapterFiles files;
  START_FAKE(server, FakeServerOptions{.extra_args = files.args({"quorvel-writer.gguf"}, false)});
  {
    // Off, the adapters are still read once: requests must name them at 0.
    EnvGuard writer("QUORVEL_WRITER", std::string("off"));
    TestEngine test_engine(engine::testing::endpoint_of(server));
    EXPECT_EQ(load(test_engine), std::nullopt);
    EXPECT_EQ(load(test_engine), std::nullopt);
    // The switch changes which id load returns, not whether the list is fetched and remembered.
    EXPECT_EQ(list_requests(server), 1u);
    EXPECT_EQ(request_list(std::nullopt), R"([{"id":0,"scale":0.0}])");
  }
  // Only "off" itself switches the adapter off.
  std::size_t asked = 1;
  for (const char* value : {"OFF", " off", "off ", "no", "0", ""}) {
    EnvGuard writer("QUORVEL_WRITER", std::string(value));
    // A new engine for each value makes load ask again, so the count goes from 1 to 7 over the six
    // values.
    TestEngine test_engine(engine::testing::endpoint_of(server));
    EXPECT_EQ(load(test_engine), 0u) << '"' << value << '"';
    EXPECT_EQ(list_requests(server), ++asked);
  }
}

// Each request kind the engine sends, against a server whose global scales
// read 1.0 (as llama-server's do after --lora-init-without-apply): every
// request names every loaded adapter, and runs with the one it wants only.
// The full list matters: a request with no list, or an empty one, would
// reuse the cached prompt of the request before it, adapters and all.
struct AdapterSetup {
  const char* name;
  // The position in this list is the adapter's id, which writer and decision below refer to.
  std::vector<std::string_view> files;  // --lora order
  std::optional<std::string> writer_switch;
  std::optional<std::uint64_t> writer;    // the adapter the writer schema gets
  std::optional<std::uint64_t> decision;  // the adapter the decision passes get
};

void PrintTo(const AdapterSetup& c, std::ostream* os) {
  *os << c.name;
}

class AdaptersOfEachRequest : public ::testing::TestWithParam<AdapterSetup> {};

TEST_P(AdaptersOfEachRequest, RunWithTheWantedAdapterOnly) {
  const AdapterSetup& c = GetParam();
  EnvGuard writer("QUORVEL_WRITER", c.writer_switch);
  // The decision passes are set to use an adapter here, so whether they run depends only on one
  // being loaded.
  EnvGuard decisions("QUORVEL_DECISIONS", std::string("adapter"));
  AdapterFiles files;
  START_FAKE(server, FakeServerOptions{.extra_args = files.args(c.files, false)});
  TestEngine test_engine(engine::testing::endpoint_of(server));
  const json::Value schema = json::Value{{"type", "object"}};

  // Neither this schema, the streamed chat nor the picture reading should run with an adapter.
  // Only sheet_formula below gets the writer.
  ASSERT_TRUE(core::block_on(engine::ask_model_json(test_engine, "s", "u", "plan_blueprint", schema, 100)));
  ASSERT_TRUE(core::block_on(engine::ask_model_json(test_engine, "s", "u", "sheet_formula", schema, 100)));
  ASSERT_TRUE(core::block_on(
      engine::stream_chat_completion(test_engine, server.base_url(), "p", "l", "s", "u", std::nullopt, 100, 0.1F)));
  ASSERT_TRUE(core::block_on(engine::read_picture_text(test_engine, "data:image/png;base64,AAAA")));
  const std::vector<engine::DecisionOption> options{{"Red", ""}, {"Blue", ""}};
  // Without a decision adapter the call gives no value, and it sends no /completion request, as
  // the count at the end shows.
  EXPECT_EQ(engine::decide_with_adapter(test_engine, "e", "c", options).has_value(), c.decision.has_value());

  using Applied = std::vector<std::pair<std::uint64_t, double>>;
  std::size_t answered = 0;
  for (const auto& request : server.requests()) {
    // Requests for which the server logged no adapters, such as the listing itself, are not model
    // requests and are left out.
    if (!request.adapters) continue;
    ++answered;
    const json::Value body = engine::testing::body_of(request);
    ASSERT_TRUE(body.contains("lora")) << request.body;
    EXPECT_EQ(body.at("lora").size(), c.files.size()) << request.body;
    // In the setup Both, /completion wants id 0, sheet_formula wants id 1, and the other requests
    // keep no value and so expect an empty list.
    std::optional<std::uint64_t> wanted;
    if (request.path == "/completion") wanted = c.decision;
    if (request.body.find("\"name\":\"sheet_formula\"") != std::string::npos) wanted = c.writer;
    const Applied expected = wanted ? Applied{{*wanted, 1.0}} : Applied{};
    // The whole list is compared, so a second adapter running beside the wanted one fails too.
    EXPECT_EQ(*request.adapters, expected) << request.body;
  }
  // Four requests are sent in any setup, and the decision adds two more. The count also keeps the
  // loop from passing with nothing checked.
  EXPECT_EQ(answered, c.decision ? 6u : 4u);
}

// The ids follow the file order: in Both, the tarvo file is 0 and the writer 1. Switching the
// writer off leaves the decision adapter at work.
INSTANTIATE_TEST_SUITE_P(
    Setups, AdaptersOfEachRequest,
    ::testing::Values(
        AdapterSetup{"DecisionAdapterOnly", {"tarvo-qwen35-4b-adapter-f16.gguf"}, std::nullopt, std::nullopt, 0},
        AdapterSetup{"WriterSwitchedOff", {"quorvel-writer-2-f16.gguf"}, "off", std::nullopt, std::nullopt},
        AdapterSetup{"Both", {"tarvo-qwen35-4b-adapter-f16.gguf", "quorvel-writer-2-f16.gguf"}, std::nullopt, 1, 0},
        AdapterSetup{"BothWithTheWriterSwitchedOff",
                     {"tarvo-qwen35-4b-adapter-f16.gguf", "quorvel-writer-2-f16.gguf"},
                     "off",
                     std::nullopt,
                     0}),
    [](const ::testing::TestParamInfo<AdapterSetup>& info) { return std::string(info.param.name); });

// Of the six entries only ids 0 and 4 are kept. -1 is negative, "2" is text, 1.0 is a
// floating-point number although its value is whole, and the last entry has no id. Both helpers
// must follow the same rule and keep the list's order.
TEST(LoraAdapterList, EntriesOffAndIdsReadOnlyWholeNonNegativeIds) {
  const auto adapters =
      json::parse(R"([{"id":0,"scale":1.0,"path":"a"},{"id":-1},{"id":"2"},{"id":1.0},{"id":4},{}])").value();
  EXPECT_EQ(json::to_text(json::Value(engine::lora_list_all_off(adapters))).value(),
            R"([{"id":0,"scale":0.0},{"id":4,"scale":0.0}])");
  EXPECT_EQ(engine::adapter_ids(adapters), (std::vector<std::uint64_t>{0, 4}));
}

}  // namespace
