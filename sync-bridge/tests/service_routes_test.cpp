// The service, small-job, document and ingest routes: what each hands on,
// its answers and errors, and the refusal of this computer's files to
// callers on other machines.

#include "quorvel/bridge/service_routes.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "quorvel/core/input_limits.hpp"
#include "quorvel/ingest/nolk.hpp"
#include "quorvel/testing/fake_nolk.hpp"
#include "quorvel/testing/support.hpp"
#include "quorvel/testing/stand_in_engine.hpp"
#include "route_client.hpp"

namespace {

namespace bridge = quorvel::bridge;
namespace core = quorvel::core;
namespace engine = quorvel::engine;
namespace ingest = quorvel::ingest;
namespace json = quorvel::core::json;
namespace http = boost::beast::http;
namespace fs = std::filesystem;
using bridge_test::data_answer;
using bridge_test::Reply;
using bridge_test::Served;
using bridge_test::http_send;

// Every call the service hook gets is appended here in order of arrival, refused ones included.
// Nothing empties the list between tests, so tests look at the last entry or compare sizes, never
// at absolute positions. The mutex covers a hook that runs while a test reads.
struct Calls {
  std::mutex mutex;
  std::vector<std::pair<std::string, json::Value>> services;
};
// The hook captures nothing and finds the record through this function. The static is built at
// first use and lives as long as the process, so it is there for a hook that stays installed after
// the test that set it.
Calls& calls() {
  static Calls c;
  return c;
}

// The hook is held by the bridge library, not by one Served, and nothing here takes it out again.
// Once this has run, the state without services cannot be seen any more in the same process.
void install_service_hooks() {
  bridge::set_service_hook([](std::string what, json::Value body) -> boost::asio::awaitable<bridge::ServiceAnswer> {
    {
      // Recording comes before the refusals below, so a refused verb counts as having reached the
      // shell. The inner braces release the lock before the coroutine returns.
      std::lock_guard lock(calls().mutex);
      calls().services.emplace_back(what, body);
    }
    // Refusals as the shell's services make them: a sentence of its own,
    // an error with its kind's lead, one whose kind has none.
    if (what == "fly")
      co_return std::unexpected(core::CoreError::validation("That is not something a tool can ask for.")
                                    .marked(core::CoreError::Mark::Worded));
    if (what == "keep") co_return std::unexpected(core::CoreError::storage("The disk is full."));
    if (what == "find") co_return std::unexpected(core::CoreError::not_found("There is no connector x in Quorvel."));
    // Echoing the verb and body lets a test read from the answer what the route handed on. Keys
    // come out sorted, so "body" stands before "verb" in the expected texts although it is given
    // second here.
    co_return json::Value::object({{"verb", what}, {"body", body}});
  });
}

// Returns a copy made under the lock. At least one call must have been recorded before, since
// back() on an empty vector is undefined.
std::pair<std::string, json::Value> last_service() {
  std::lock_guard lock(calls().mutex);
  return calls().services.back();
}
// A route called as from a phone on the local network.
bridge::BridgeRequest from_network(const std::string& token, const std::string& body) {
  // Built by hand because a request sent over a socket inside the test would come from this
  // computer; here the peer can be any address. No router fills params, so callers set "what" or
  // "app_id" themselves. The path "/x" only carries the token.
  bridge::BridgeRequest request;
  request.head.method = "POST";
  request.head.target = "/x?token=" + token;
  request.head.add_header("content-type", "application/json");
  request.body = body;
  request.peer = boost::asio::ip::make_address("192.168.1.50");
  return request;
}

// Without a filename the key is left out altogether, which differs from an empty name: the extract
// route turns a missing name into "document.txt" but passes "" on as "".
std::string content_body(const std::string& content, std::optional<std::string> filename = std::nullopt) {
  json::Value body = json::Value::object({{"content", content}});
  if (filename) body["filename"] = *filename;
  return json::to_text(body).value();
}

TEST(ServiceRoutes, BeforeTheShellLendsItsServices) {
  // In declaration order this test comes first and finds no hook. When tests are shuffled or
  // repeated in one process the hook may already be set, and then the 503 cannot be provoked.
  if (bridge::service_hook() != nullptr) GTEST_SKIP() << "the hook was installed by an earlier test";
  Served served;
  const Reply reply = served.post_json("/api/service/list", "");
  EXPECT_EQ(reply.status, 503u);
  EXPECT_EQ(reply.body, R"({"error":"Outside sources are not available here."})");
}

TEST(ServiceRoutes, ServiceRequestsReachTheShell) {
  install_service_hooks();
  Served served;
  // No body, and a body that is not JSON whatever its type: null.
  Reply listed = http_send(served.port, http::verb::post, served.at("/api/service/list"));
  EXPECT_EQ(listed.status, 200u);
  EXPECT_EQ(listed.body, R"({"body":null,"verb":"list"})");
  // The answer is not looked at; the recorded body is what shows that broken JSON arrives at the
  // hook as null and does not stop the call.
  http_send(served.port, http::verb::post, served.at("/api/service/use"), {{"Content-Type", "text/plain"}}, "{oops");
  EXPECT_EQ(last_service().second, nullptr);
  // Valid JSON sent as text/plain is still parsed: this route goes by the body and not by its
  // type, while the small-job route answers 415 to the same type.
  const Reply used = http_send(served.port, http::verb::post, served.at("/api/service/use"),
                               {{"Content-Type", "text/plain"}}, R"({"connectorId":"web.weather"})");
  EXPECT_EQ(used.body, R"({"body":{"connectorId":"web.weather"},"verb":"use"})");
  // All three kinds of error give status 500, not_found too. Only the text differs: the storage
  // error gains the lead "Storage error: ", the other two pass through as written.
  const std::pair<std::string_view, std::string_view> refusals[] = {
      {"fly", R"({"error":"That is not something a tool can ask for."})"},
      {"keep", R"({"error":"Storage error: The disk is full."})"},
      {"find", R"({"error":"There is no connector x in Quorvel."})"},
  };
  for (const auto& [what, error] : refusals) {
    const Reply refused = served.post_json("/api/service/" + std::string(what), "{}");
    EXPECT_EQ(refused.status, 500u) << what;
    EXPECT_EQ(refused.body, error) << what;
  }

  // Allowing a connection is for Quorvel's own front end alone.
  EXPECT_EQ(served.post_json("/api/service/allow", R"({"connectionId":"c","level":"read"})").status, 200u);
  EXPECT_EQ(last_service().first, "allow");
  // Taken after the accepted "allow", so the four refused calls below must leave it as it is.
  // Reading without the mutex relies on the last request having been answered and no other being
  // under way.
  const std::size_t before = calls().services.size();
  struct Case {
    std::string peer;
    std::string token;
  };
  // The rows show that neither half is enough alone: the pairing token fails from another machine,
  // and this computer's address fails without that token. The second token has the shape of a
  // share code, 64 hex characters.
  const Case strangers[] = {
      {"192.168.1.50", served.bridge.pairing_token},  // a paired phone
      {"192.168.1.50", std::string(64, 'a')},          // a share code
      {"127.0.0.1", ""},                               // no token at all
      {"127.0.0.1", "page-token-of-one-tool-0000"},    // a token of its own
  };
  for (const Case& c : strangers) {
    bridge::BridgeRequest request = from_network(c.token, R"({"connectionId":"c","level":"change"})");
    request.peer = boost::asio::ip::make_address(c.peer);
    request.params["what"] = "allow";
    const auto answer = core::block_on(bridge::service_route(served.bridge, request));
    EXPECT_EQ(answer.status, 403u) << c.peer << " " << c.token;
    EXPECT_EQ(answer.body, R"({"error":"Only Quorvel itself can allow a connection."})");
  }
  // An unchanged count shows that the refusal happens before the hook is called, not merely that
  // its answer is replaced by a 403.
  EXPECT_EQ(calls().services.size(), before);
}

// Answers small jobs with what it was given; fails the job "fail".
struct JobEngine final : quorvel::testing::StandInEngine {
  std::shared_ptr<bridge_test::RowEngine> rows = std::make_shared<bridge_test::RowEngine>();
  JobEngine() { inner = rows; }
  // Wrapping the task in "got" shows exactly which part of the request body the route took as the
  // task. The task is a reference, so the caller has to keep it alive until the coroutine has
  // finished.
  engine::EngineTask<json::Value> run_small_job(const json::Value& task) override {
    if (task == "fail")
      co_return std::unexpected(
          core::CoreError::inference("The model is not running on this computer, so this cannot be done yet."));
    co_return json::Value::object({{"got", task}});
  }
};

TEST(ServiceRoutes, SmallJobs) {
  Served served;
  auto folders = quorvel::factory::open_factory_dirs(served.dir.path() / "cache", served.dir.path() / "data", 1, false);
  ASSERT_TRUE(folders.has_value());
  // A copy, so that changing its factory leaves served.bridge with its own engine. The request
  // over the wire further down depends on that: it expects the error "not here", not an echo.
  bridge::SyncBridge with_jobs = served.bridge;
  with_jobs.factory =
      std::make_shared<quorvel::factory::EphemeralFactory>(*folders, std::make_shared<JobEngine>(), served.events);
  struct Case {
    std::string body;
    std::string answer;
  };
  // An object with a "task" member is unwrapped and its other members are dropped, so "other":1 is
  // gone from the first answer. Any other body is the task as a whole: an object without "task",
  // an array, a bare string.
  const Case cases[] = {
      {R"({"task":{"job":"summary","text":"t"},"other":1})", R"({"got":{"job":"summary","text":"t"}})"},
      {R"({"job":"choice"})", R"({"got":{"job":"choice"}})"},
      {R"([1,2])", R"({"got":[1,2]})"},
      {R"("just text")", R"({"got":"just text"})"},
  };
  for (const Case& c : cases) {
    bridge::BridgeRequest request = from_network("", c.body);
    const auto answer = core::block_on(bridge::small_job_route(with_jobs, request));
    EXPECT_EQ(answer.status, 200u) << c.body;
    EXPECT_EQ(answer.body, c.answer) << c.body;
  }
  bridge::BridgeRequest failing = from_network("", R"({"task":"fail"})");
  const auto failed = core::block_on(bridge::small_job_route(with_jobs, failing));
  EXPECT_EQ(failed.status, 500u);
  EXPECT_EQ(failed.body,
            R"({"error":"Inference error: The model is not running on this computer, so this cannot be done yet."})");

  // Over the wire: the stand-in engine of the served tools has no model.
  const Reply no_model = served.post_json("/api/model/small-job", R"({"task":{"job":"x"}})");
  EXPECT_EQ(no_model.status, 500u);
  EXPECT_EQ(no_model.body, R"({"error":"Inference error: not here"})");
  // The body "{}" is valid JSON, so the 415 can only come from the content type. This refusal is
  // plain text, not an object with "error".
  const Reply not_json = http_send(served.port, http::verb::post, served.at("/api/model/small-job"),
                                   {{"Content-Type", "text/plain"}}, "{}");
  EXPECT_EQ(not_json.status, 415u);
  EXPECT_EQ(not_json.body, "Expected request with `Content-Type: application/json`");
}

// The stand-in document reader for this process's reads.
struct FakeReader {
  // The registration is a bare pointer to the member below. The pool is complete before the
  // constructor's body runs, and the destructor's body clears the pointer before the pool is
  // destroyed, so the pointer never outlasts it.
  FakeReader() { ingest::use_nolk_pool(&pool); }
  ~FakeReader() { ingest::use_nolk_pool(nullptr); }
  ingest::NolkPool pool{ingest::NolkPaths{quorvel::testing::test_node(),
                                          quorvel::testing::nolk_script_in(quorvel::testing::fake_nolk_folder())},
                        ingest::NolkPoolLimits{.max_workers = 1, .call_limit = std::chrono::seconds(20)}};
};

// The text the reader read and the name and options it was sent.
struct Read {
  std::string text;
  std::string name;
  json::Value opts;
};
// Fits only the answer of a successful reading. The request the reader was sent lies in "meta" as
// JSON text inside the JSON, hence the second parse.
Read read_of(const std::string& body) {
  const json::Value reading = json::parse(body).value();
  const json::Value request = json::parse(reading["meta"]["request"].get<std::string>()).value();
  return {reading["text"], request["name"], request["opts"]};
}

TEST(ServiceRoutes, DocumentReading) {
  // Declared before served and therefore destroyed after it, so the pool stays registered for as
  // long as the served bridge exists.
  FakeReader reader;
  Served served;
  const Reply read = served.post_json("/api/nolk/extract", content_body("  Total 42  "));
  ASSERT_EQ(read.status, 200u) << read.body;
  // The whole reading, keys sorted; the reader got the untrimmed content,
  // the default name and the route's limits.
  EXPECT_TRUE(read.body.starts_with(R"({"family":"text","kind":"fake","label":"Fake","meta":{"folder_mode":448,)"))
      << read.body;
  const Read total = read_of(read.body);
  EXPECT_EQ(total.text, "  Total 42  ");
  EXPECT_EQ(total.name, "document.txt");
  EXPECT_EQ(json::to_text(total.opts).value(), R"({"maxChars":250000,"tableRows":250})");
  // Content starting with "base64:" is decoded before it is read: "aGk=" arrives as "hi".
  const Read hi = read_of(served.post_json("/api/nolk/extract", content_body("base64:aGk=", "")).body);
  EXPECT_EQ(hi.text, "hi");
  EXPECT_EQ(hi.name, "");

  // The short limit spares the test a wait of 20 seconds on content that never finishes. It is put
  // back at once because the same pool serves the readings below.
  reader.pool.change_limits({.call_limit = std::chrono::milliseconds(300)});
  const Reply timed_out = served.post_json("/api/nolk/extract", content_body("#hang", "slow.pdf"));
  reader.pool.change_limits({.call_limit = std::chrono::seconds(20)});
  EXPECT_EQ(timed_out.status, 400u);
  EXPECT_EQ(timed_out.body, R"({"error":"Nolk Viewer timed out reading the file"})");
  const Reply no_content = served.post_json("/api/nolk/extract", R"({"filename":"a.txt"})");
  EXPECT_EQ(no_content.status, 422u);
  EXPECT_TRUE(no_content.body.starts_with("Failed to deserialize the JSON body into the target type: "));

  // A file of this computer is never read for a caller of the bridge: other
  // machines are refused, pages of this computer get the path as the text;
  // a folder or a long content is never a file.
  const fs::path secret = served.dir / "secret.txt";
  quorvel::testing::write_file(secret, "private");
  // With the space and newline trimmed off, this would name an existing file. Getting the very
  // same string back shows that neither the file was opened nor the text trimmed.
  const std::string named = " " + secret.string() + "\n";
  EXPECT_EQ(read_of(served.post_json("/api/nolk/extract", content_body(named, "s.txt")).body).text, named);
  // The peer decides here, since even the pairing token does not help. The spaces around the path
  // must not hide it from the check.
  bridge::BridgeRequest remote = from_network(served.bridge.pairing_token, content_body(" " + secret.string() + " "));
  const auto refused = core::block_on(bridge::nolk_extract_route(served.bridge, remote));
  EXPECT_EQ(refused.status, 403u);
  EXPECT_EQ(refused.body, R"({"error":"Send the file itself."})");
  // The closing dot keeps the 1100 spaces from being trimmed away, so the content stays long. Both
  // contents come from another machine and still get 200, because only a path to a file is
  // refused.
  for (const std::string& content : {std::string(served.dir.path().string()), secret.string() + std::string(1100, ' ') + "."}) {
    bridge::BridgeRequest request = from_network("", content_body(content));
    const auto answer = core::block_on(bridge::nolk_extract_route(served.bridge, request));
    EXPECT_EQ(answer.status, 200u);
    EXPECT_EQ(read_of(answer.body).text, content);
  }
}

TEST(ServiceRoutes, DocumentReadingWithoutAReader) {
  ingest::NolkPool missing(
      std::unexpected(quorvel::core::CoreError::not_found("Nolk Viewer's src/ingest/worker.js was not found")), {});
  // The pool is local to the test, so its registration is taken back right after the one request
  // and before the checks. The error it was built with only shows when a document is to be read.
  ingest::use_nolk_pool(&missing);
  Served served;
  const Reply reply = served.post_json("/api/nolk/extract", content_body("text"));
  ingest::use_nolk_pool(nullptr);
  EXPECT_EQ(reply.status, 400u);
  EXPECT_EQ(reply.body, R"({"error":"Nolk Viewer is not available: Nolk Viewer's src/ingest/worker.js was not found"})");
}

TEST(ServiceRoutes, IngestAddsTheFileToTheTool) {
  Served served;
  const Reply added = served.post_json("/api/apps/app-exp/ingest", content_body("Corner Shop|4.5", "note.txt"));
  ASSERT_EQ(added.status, 200u) << added.body;
  // The expected answer is the stored data with "__added" put in front: substr(1) drops the
  // opening brace so the two texts join into one object. "__added" comes first because an
  // underscore sorts before small letters.
  const std::string stored = data_answer(R"({"expenses":[{"amount":4.5,"id":"row-1","vendor":"Corner Shop"}]})");
  // The answer says what the drop added.
  EXPECT_EQ(added.body, R"({"__added":{"already":false,"ids":["row-1"],"note":"Added 1 row from note.txt.","rows":1},)" +
                            stored.substr(1));
  // Empties the event queue without waiting and counts only changes whose source is the drop zone.
  // Events taken out are gone, so each call counts what came since the one before. The route must
  // have published its event before it answers.
  const auto mutations = [&] {
    int count = 0;
    while (auto next = served.receiver.next_event_for(std::chrono::milliseconds(0)))
      if (const auto* event = std::get_if<core::SystemEvent>(&*next))
        if (const auto* mutated = std::get_if<core::events::MiniAppStateMutated>(event))
          count += mutated->source == "app-dropzone";
    return count;
  };
  EXPECT_EQ(mutations(), 1);
  // The same file again: nothing added, nothing written, and said so.
  const Reply again = served.post_json("/api/apps/app-exp/ingest", content_body("Corner Shop|4.5", "note.txt"));
  ASSERT_EQ(again.status, 200u) << again.body;
  EXPECT_EQ(again.body, R"({"__added":{"already":true,"ids":["row-1"],"note":"Nothing was added: note.txt was added )"
                        R"(before, and its 1 row is in the tool still.","rows":0},)" +
                            stored.substr(1));
  EXPECT_EQ(mutations(), 0);

  // A picture that cannot be read, and one with no picture reader on this
  // computer, are refused: the picture's bytes are never added.
  const auto before = served.tools->load_data("app-exp");
  {
    // Here a reader is configured but the program is not there, which gives 400: the picture could
    // not be read. The block ends the guard before the next case sets the variable differently.
    quorvel::testing::EnvGuard reader("TESSERACT_CLI_PATH", (served.dir / "no-tesseract").string());
    const Reply photo =
        served.post_json("/api/apps/app-exp/ingest", content_body("data:image/jpeg;base64,AAAA", "Scan.JPEG"));
    EXPECT_EQ(photo.status, 400u);
    EXPECT_EQ(photo.body, R"({"error":"The picture could not be read on this computer."})");
  }
  {
    // Both settings are needed: with only the variable removed, a tesseract installed on the
    // machine running the test could be found through PATH, and the 503 would not come.
    quorvel::testing::EnvGuard reader("TESSERACT_CLI_PATH", std::nullopt);
    quorvel::testing::EnvGuard path("PATH", (served.dir / "no-programs").string());
    const Reply photo =
        served.post_json("/api/apps/app-exp/ingest", content_body("data:image/jpeg;base64,AAAA", "Scan.JPEG"));
    EXPECT_EQ(photo.status, 503u);
    EXPECT_EQ(photo.body,
              R"({"error":"Pictures need the picture reader tesseract, which is not set up on this computer."})");
  }
  const auto after = served.tools->load_data("app-exp");
  ASSERT_TRUE(before && after);
  EXPECT_TRUE(json::json_equal(*before, *after)) << after->dump();

  const Reply gone = served.post_json("/api/apps/nope/ingest", content_body("x"));
  EXPECT_EQ(gone.status, 500u);
  EXPECT_EQ(gone.body, R"({"error":"There is no tool nope on this computer."})");
  EXPECT_EQ(served.post_json("/api/apps/app-exp/ingest", R"({"filename":null})").status, 422u);

  // This computer's files are not for other machines to name; a folder is
  // not a file, and from this computer the path is the content.
  const fs::path file = served.dir / "bank.csv";
  quorvel::testing::write_file(file, "private");
  bridge::BridgeRequest remote = from_network(served.bridge.pairing_token, content_body(file.string()));
  remote.params["app_id"] = "app-exp";
  const auto refused = core::block_on(bridge::ingest_route(served.bridge, remote));
  EXPECT_EQ(refused.status, 403u);
  EXPECT_EQ(refused.body, R"({"error":"Send the file itself."})");
  bridge::BridgeRequest folder = from_network("", content_body(served.dir.path().string()));
  folder.params["app_id"] = "app-exp";
  EXPECT_EQ(core::block_on(bridge::ingest_route(served.bridge, folder)).status, 200u);
  // The path is looked for in its JSON form, with quotes and escapes, because the answer is JSON
  // text.
  const Reply local = served.post_json("/api/apps/app-exp/ingest", content_body(file.string()));
  EXPECT_NE(local.body.find(json::to_text(json::Value(file.string())).value()), std::string::npos) << local.body;
}

TEST(ServiceRoutes, IngestPastWhatAToolMayHoldIsRefused) {
  Served served;
  // The names and brackets around the x's take 41 bytes in compact form, so the data is 60 - 41 =
  // 19 bytes under the limit and can be saved. A row like the one in the test above takes 51 with
  // its comma, which goes past it.
  const json::Value big{{"expenses", json::Value::array({json::Value{
                                         {"id", "row-0"}, {"vendor", std::string(core::kToolDataBytes - 60, 'x')}}})}};
  ASSERT_TRUE(core::block_on(served.tools->save_data("app-exp", big, "page")).has_value());
  const Reply over = served.post_json("/api/apps/app-exp/ingest", content_body("Corner Shop|4.5", "note.txt"));
  EXPECT_EQ(over.status, 400u);
  EXPECT_EQ(over.body,
            R"({"error":"Nothing was kept: with this the tool's data would take 16.1 MB, and a tool's data may take )"
            R"(at most 16 MB. Remove some rows, or keep the new ones in a tool of their own."})");
  // The refusal is all or nothing: the data saved before is still there in full, without a part of
  // the new row.
  EXPECT_TRUE(json::json_equal(*served.tools->load_data("app-exp"), big));
}

TEST(ServiceRoutes, IngestKindByFileName) {
  // Endings are matched without regard to case. Whatever is not a listed picture or sound ending
  // falls back to "document", which covers "memo.ogg", an unknown ending and an empty name.
  const std::pair<std::string, std::string> cases[] = {
      {"Scan.JPEG", "receipt_image"}, {"x.webp", "receipt_image"}, {"a.png", "receipt_image"},
      {"VOICE.M4A", "voice_memo"},    {"b.wav", "voice_memo"},     {"c.mp3", "voice_memo"},
      {"memo.ogg", "document"},       {"a.b", "document"},         {"", "document"},
  };
  for (const auto& [name, kind] : cases) EXPECT_EQ(bridge::ingest_kind(name), kind) << name;
}

}  // namespace
