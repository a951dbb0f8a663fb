// One reader worker against the stand-in worker script: the request line,
// every kind of answer line, and every way a worker can fail or die. No
// outcome may leave the caller waiting past its limits.

#include "quorvel/ingest/worker.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "quorvel/testing/fake_nolk.hpp"
#include "quorvel/testing/support.hpp"

namespace quorvel::ingest {
namespace {

namespace json = core::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quorvel::testing::TempDir;

class FakeWorker : public ::testing::Test {
 protected:
  NolkWorker start(std::uint32_t heap = 2048) {
    auto worker = spawn_nolk_worker(quorvel::testing::test_node(),
                                    quorvel::testing::nolk_script_in(quorvel::testing::fake_nolk_folder()), heap);
    EXPECT_TRUE(worker.has_value()) << nolk_error_text(worker.error());
    return std::move(*worker);
  }

  // An extract request for a file whose text is `content`.
  json::Value extract(const std::string& content) {
    const fs::path file = dir / ("doc-" + std::to_string(++files) + ".txt");
    quorvel::testing::write_file(file, content);
    json::Value request = json::Value::object();
    request["op"] = "extract";
    request["path"] = file.string();
    request["name"] = "doc.txt";
    request["opts"] = json::Value::object({{"tableRows", 250}});
    return request;
  }

  std::expected<json::Value, NolkError> call(NolkWorker& worker, const std::string& content,
                                             std::chrono::milliseconds limit = 20s) {
    return nolk_worker_call(worker, extract(content), limit, 2s);
  }

  TempDir dir;
  int files = 0;
};

TEST_F(FakeWorker, RequestsCarryRisingIdsAndTheirMembersInKeyOrder) {
  NolkWorker worker = start();
  const auto first = call(worker, "hello");
  ASSERT_TRUE(first.has_value()) << nolk_error_text(first.error());
  EXPECT_EQ((*first)["text"], "hello");
  const std::string line = (*first)["meta"]["request"];
  EXPECT_TRUE(line.starts_with(R"({"id":1,"name":"doc.txt","op":"extract","opts":{"tableRows":250},"path":")")) << line;

  json::Value entry = json::Value::object({{"op", "entry"}, {"address", "a#1"}, {"opts", {{"tableRows", 5}}}});
  const auto second = nolk_worker_call(worker, entry, 20s);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ((*second)["meta"]["request"], R"({"address":"a#1","id":2,"op":"entry","opts":{"tableRows":5}})");
  EXPECT_EQ(worker.next_id(), 3u);

  // A new worker starts at 1 again.
  NolkWorker fresh = start();
  const auto again = call(fresh, "x");
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE((*again)["meta"]["request"].get<std::string>().starts_with(R"({"id":1,)"));
}

TEST_F(FakeWorker, AnswersAndTheirOutcomes) {
  struct Case {
    std::string content;
    NolkError::Kind kind;
    std::string text;  // the error's text, or the reading's text
  };
  const std::string long_line(500, 'x');
  const Case cases[] = {
      {"#error the file is damaged", NolkError::Kind::ReaderFailed, "the file is damaged"},
      {"#error-null", NolkError::Kind::ReaderFailed, "null"},
      {"#error-object", NolkError::Kind::ReaderFailed, R"({"code":7})"},
      {"#both", NolkError::Kind::ReaderFailed, "both"},
      {"#no-result", NolkError::Kind::WorkerStopped, R"(an answer with no result: {"id":1})"},
      {"#not-json", NolkError::Kind::WorkerStopped, "it wrote a line that is not an answer: progress 50%"},
      {"#not-json 500", NolkError::Kind::WorkerStopped,
       "it wrote a line that is not an answer: " + std::string(160, 'x')},
      // Lines that answer another request, or no request, are passed over.
      {"#other-ids", NolkError::Kind{}, "the real answer"},
      // A byte that is not UTF-8 is read as U+FFFD: the answer still counts.
      {"#latin1", NolkError::Kind{}, "caf\xEF\xBF\xBD"},
      {"#garbage", NolkError::Kind::WorkerStopped,
       "it wrote a line that is not an answer: \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    NolkWorker worker = start();
    const auto got = call(worker, c.content);
    if (c.kind == NolkError::Kind{} && got.has_value()) {
      EXPECT_EQ((*got)["text"], c.text) << c.content;
      continue;
    }
    ASSERT_FALSE(got.has_value()) << c.content;
    EXPECT_EQ(got.error().kind, c.kind) << c.content;
    EXPECT_EQ(got.error().text, c.text) << c.content;
  }
}

TEST_F(FakeWorker, ADeadWorkerIsAccountedForByItsErrorOutput) {
  struct Case {
    std::string content;
    std::string account;
  };
  const Case cases[] = {
      {"#crash TypeError: Cannot read properties of undefined|    at Module._compile "
       "(node:internal/modules/cjs/loader:1364:14)|    at readSheet (/opt/reader/src/ingest/worker.js:88:12)",
       "TypeError: Cannot read properties of undefined (at readSheet (/opt/reader/src/ingest/worker.js:88:12))"},
      {"#oom-always", "FATAL ERROR: Reached heap limit Allocation failed - JavaScript heap out of memory"},
      {"#crash ", "it said nothing"},
      // What is not UTF-8 on the error output is read as U+FFFD, and the
      // reading goes on to the end.
      {"#stderr-binary", "Error: \xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    NolkWorker worker = start();
    const auto got = call(worker, c.content);
    ASSERT_FALSE(got.has_value()) << c.content;
    EXPECT_EQ(got.error(), NolkError::worker_stopped(c.account)) << c.content;
  }

  // A request to a worker that is gone fails at once with its account.
  NolkWorker worker = start();
  ASSERT_FALSE(call(worker, "#crash Error: bad header").has_value());
  const auto after = call(worker, "hello");
  ASSERT_FALSE(after.has_value());
  EXPECT_EQ(after.error(), NolkError::worker_stopped("Error: bad header"));
}

TEST_F(FakeWorker, TheErrorTailKeepsItsLastBytes) {
  NolkWorker worker = start();
  ASSERT_FALSE(call(worker, "#stderr-bytes 3000").has_value());
  const std::string tail = worker.errors().text();
  EXPECT_EQ(tail, std::string(2047, 'e') + "\n");

  // A cut never splits a character: it moves on to the next one.
  ErrorTail cut;
  cut.append_line("\xC3\xA9" + std::string(2045, 'a'));  // 2048 bytes with its LF
  cut.append_line("");                                   // one byte more: the cut falls inside the "é"
  EXPECT_EQ(cut.text(), std::string(2045, 'a') + "\n\n");
}

TEST_F(FakeWorker, EveryWaitEnds) {
  // No answer in time.
  NolkWorker hung = start();
  const auto slow = call(hung, "#hang", 300ms);
  ASSERT_FALSE(slow.has_value());
  EXPECT_EQ(slow.error(), NolkError::timed_out());

  // A worker that closes its output and runs on is killed after the wait.
  NolkWorker closed = start();
  const auto start_time = std::chrono::steady_clock::now();
  const auto got = nolk_worker_call(closed, extract("#close-output"), 20s, 200ms);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind, NolkError::Kind::WorkerStopped);
  EXPECT_LT(std::chrono::steady_clock::now() - start_time, 10s);
}

TEST(ReaderWorker, ANodeThatCannotStartIsUnavailable) {
  const auto worker = spawn_nolk_worker("/nonexistent/node", "/nonexistent/worker.js", 2048);
  ASSERT_FALSE(worker.has_value());
  EXPECT_EQ(worker.error().kind, NolkError::Kind::Unavailable);
  EXPECT_TRUE(worker.error().text.starts_with("/nonexistent/node: ")) << worker.error().text;
  EXPECT_EQ(nolk_error_text(worker.error()), "Nolk Viewer is not available: " + worker.error().text);
}

TEST(ReaderWorker, TheAccountOfADeadWorker) {
  struct Case {
    std::string tail;
    std::string account;
  };
  const Case cases[] = {
      {"TypeError: Cannot read properties of undefined\n    at Module._compile "
       "(node:internal/modules/cjs/loader:1364:14)\n    at readSheet "
       "(D:\\tools\\reader\\src\\ingest\\worker.js:88:12)\n",
       "TypeError: Cannot read properties of undefined (at readSheet "
       "(D:\\tools\\reader\\src\\ingest\\worker.js:88:12))"},
      {"Error: bad header\n    at next (node:internal/x:1:1)\n", "Error: bad header"},
      // The stack line must come after the error line.
      {"    at f (/a/b.js:1:1)\r\nRangeError: too deep\r\n", "RangeError: too deep"},
      {"Uncaught Error: no\nsomething else\n", "something else"},
      {"FATAL ERROR: heap out of memory\nNode.js v20.11.1\n", "FATAL ERROR: heap out of memory"},
      {"  \n\nNode.js v20.11.1\nNode.js v20.11.1\n", "it said nothing"},
      {"", "it said nothing"},
      {"last words  ", "last words"},
  };
  for (const Case& c : cases) EXPECT_EQ(summarize_error_tail(c.tail), c.account) << c.tail;
}

TEST(ReaderWorker, ErrorTexts) {
  EXPECT_EQ(nolk_error_text(NolkError::unavailable("x")), "Nolk Viewer is not available: x");
  EXPECT_EQ(nolk_error_text(NolkError::timed_out()), "Nolk Viewer timed out reading the file");
  EXPECT_EQ(nolk_error_text(NolkError::worker_stopped("x")), "Nolk Viewer worker stopped: x");
  EXPECT_EQ(nolk_error_text(NolkError::reader_failed("x")), "Nolk Viewer reader failed: x");
}

}  // namespace
}  // namespace quorvel::ingest
