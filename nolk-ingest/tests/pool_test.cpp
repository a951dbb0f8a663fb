// The pool of reader workers over the stand-in worker: reuse, the ends of
// broken workers, the one retry with a larger heap, the limit on workers
// and the bounded wait for one.

#include "quorvel/ingest/pool.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <future>
#include <thread>

#include "quorvel/testing/fake_nolk.hpp"
#include "quorvel/testing/support.hpp"

namespace quorvel::ingest {
namespace {

namespace json = core::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quorvel::testing::TempDir;

NolkPaths fake_paths() {
  return {quorvel::testing::test_node(), quorvel::testing::nolk_script_in(quorvel::testing::fake_nolk_folder())};
}

// The 20 second call limit is a ceiling, not a time that a passing test waits out. Tests about
// timeouts lower one field on their own copy.
NolkPoolLimits limits(unsigned workers) {
  NolkPoolLimits l;
  l.max_workers = workers;
  l.call_limit = 20s;
  l.exit_wait = 2s;
  return l;
}

// Waits, within a generous bound, until `done` holds.
template <class F>
bool eventually(F done) {
  // The steady clock is not moved by a change of the system time. The condition is tried before
  // the deadline is looked at, so one that already holds returns without sleeping.
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// The pools are locals of the test bodies, so they are destroyed before the fixture's folder and
// the documents in it.
class Pool : public ::testing::Test {
 protected:
  fs::path document(const std::string& content) {
    const fs::path file = dir / ("doc-" + std::to_string(++files) + ".txt");
    quorvel::testing::write_file(file, content);
    return file;
  }
  NolkResult read(NolkPool& pool, const std::string& content, std::size_t max_chars = 250000) {
    return nolk_extract(pool, document(content), "doc.txt", max_chars, 250);
  }
  // A failed reading gives -2 and one without a pid gives -1, so neither can pass for a real
  // process. Two failures would compare equal, which is why callers assert success first.
  static long pid_of(const NolkResult& reading) { return reading ? reading->meta.value("pid", -1L) : -2L; }
  // The request stays raw JSON text, so tests can check the order of its fields and that a key is
  // absent.
  static std::string request_of(const NolkResult& reading) {
    return reading ? reading->meta.value("request", std::string()) : std::string();
  }

  TempDir dir;
  int files = 0;
};

TEST(PoolSize, AQuarterOfTheHardwareThreadsBetweenOneAndThree) {
  // Whole division by four, then held between one and three: 7 / 4 is 1, 11 / 4 is 2, 12 / 4 is 3,
  // and 64 / 4 is 16, cut to 3. Zero, which the standard library reports when the thread count is
  // unknown, still gives one worker.
  const std::pair<unsigned, unsigned> cases[] = {{0, 1}, {1, 1}, {2, 1}, {7, 1}, {8, 2}, {11, 2}, {12, 3}, {64, 3}};
  for (const auto& [threads, workers] : cases) EXPECT_EQ(max_workers_for(threads), workers) << threads;
}

TEST_F(Pool, AHealthyWorkerServesTheNextRequest) {
  NolkPool pool(fake_paths(), limits(1));
  const auto first = read(pool, "one");
  ASSERT_TRUE(first.has_value()) << nolk_error_text(first.error());
  EXPECT_EQ(first->text, "one");
  EXPECT_EQ(first->meta["heap"], "--max-old-space-size=2048");

  // A reader's own failure keeps the worker: the next request is its second.
  const auto damaged = read(pool, "#error damaged");
  ASSERT_FALSE(damaged.has_value());
  EXPECT_EQ(damaged.error(), NolkError::reader_failed("damaged"));
  // So does an answer that is no reading.
  const auto odd = read(pool, "#bad-reading");
  ASSERT_FALSE(odd.has_value());
  // The kind is WorkerStopped although the process lives on; the pid and request id checked below
  // show that it was not replaced.
  EXPECT_EQ(odd.error().kind, NolkError::Kind::WorkerStopped);
  EXPECT_EQ(odd.error().text, "its reading did not parse: invalid type: integer `5`, expected a string");
  const auto null_result = read(pool, "#null-result");
  ASSERT_FALSE(null_result.has_value());
  EXPECT_EQ(null_result.error().text, "its reading did not parse: invalid type: null, expected struct Reading");

  const auto next = read(pool, "two");
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(pid_of(next), pid_of(first));
  // Ids count up from 1 within one worker. The requests before this were one, #error, #bad-reading
  // and #null-result, so this is the fifth.
  EXPECT_TRUE(request_of(next).starts_with(R"({"id":5,)")) << request_of(next);
  EXPECT_EQ(pool.counts().live, 1u);
  EXPECT_EQ(pool.counts().idle, 1u);

  // No text limit: the options hold the rows alone.
  const auto whole = read(pool, "three", 0);
  EXPECT_NE(request_of(whole).find(R"("opts":{"tableRows":250})"), std::string::npos) << request_of(whole);
}

TEST_F(Pool, AWorkerThatTimesOutIsEndedAndReplaced) {
  NolkPool pool(fake_paths(), limits(1));
  const auto first = read(pool, "one");
  ASSERT_TRUE(first.has_value());
  // The worker is started under the long limit, so 300 ms bounds only the hung call.
  NolkPoolLimits quick = limits(1);
  quick.call_limit = 300ms;
  pool.change_limits(quick);
  const auto slow = read(pool, "#hang");
  ASSERT_FALSE(slow.has_value());
  EXPECT_EQ(slow.error(), NolkError::timed_out());
  EXPECT_EQ(pool.counts().live, 0u);
  // The next read needs a new process, which the 300 ms limit could end before it answers.
  pool.change_limits(limits(1));
  const auto after = read(pool, "two");
  ASSERT_TRUE(after.has_value());
  EXPECT_NE(pid_of(after), pid_of(first));
  EXPECT_TRUE(request_of(after).starts_with(R"({"id":1,)"));
}

TEST_F(Pool, AWorkerThatDiesIsRetriedOnceWithALargerHeap) {
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
  nolk_worker_log().sinks().push_back(sink);
  struct Case {
    std::string content;
    // Holds either the text expected after the retry or the error expected when the retry dies
    // too.
    std::expected<std::string, NolkError> outcome;
  };
  const Case cases[] = {
      {"#oom", "read with a larger heap"},
      {"#oom-always", std::unexpected(NolkError::worker_stopped(
                          "FATAL ERROR: Reached heap limit Allocation failed - JavaScript heap out of memory"))},
  };
  NolkPool pool(fake_paths(), limits(1));
  for (const Case& c : cases) {
    // Counted before the read, so that the check below asks for exactly one new warning in each
    // case. The ring holds 16 messages, well above the two expected, so its size is a true count.
    const std::size_t warned = sink->last_raw().size();
    const auto got = read(pool, c.content);
    if (c.outcome) {
      ASSERT_TRUE(got.has_value()) << nolk_error_text(got.error());
      EXPECT_EQ(got->text, *c.outcome);
      // Twice the 2048 a first worker gets, which shows that the answer came from the retry.
      EXPECT_EQ(got->meta["heap"], "--max-old-space-size=4096");
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), c.outcome.error());
    }
    const auto logged = sink->last_raw();
    ASSERT_EQ(logged.size(), warned + 1) << c.content;
    EXPECT_EQ(logged.back().level, spdlog::level::warn);
    EXPECT_EQ(logged.back().logger_name, "nolk_ingest::worker");
    // The payload is a view with a length and no promised terminator, so the comparison gives
    // both.
    EXPECT_EQ(std::string_view(logged.back().payload.data(), logged.back().payload.size()),
              "a Nolk worker died on a file; retrying once with a larger heap");
    // The dead worker's place is free again; the retry worker is gone.
    EXPECT_EQ(pool.counts().live, 0u);
  }
  // Failures other than a dead worker are not retried.
  const auto failed = read(pool, "#error no");
  EXPECT_FALSE(failed.has_value());
  // Still the two warnings from the cases above: the failed read added none.
  EXPECT_EQ(sink->last_raw().size(), 2u);
  nolk_worker_log().sinks().pop_back();
}

TEST_F(Pool, AtMostTheLimitOfWorkersReadSideBySide) {
  NolkPool pool(fake_paths(), limits(2));
  const std::string hold = "#hold " + dir.path().string();
  auto first = std::async(std::launch::async, [&] { return read(pool, hold); });
  auto second = std::async(std::launch::async, [&] { return read(pool, hold); });
  auto started = [&] {
    int n = 0;
    // The documents lie in the same folder, so the marks are told apart by their extension.
    for (const auto& entry : fs::directory_iterator(dir.path()))
      if (entry.path().extension() == ".started") ++n;
    return n;
  };
  // Both places must be taken before the third read starts, or it could get a worker without
  // waiting.
  ASSERT_TRUE(eventually([&] { return started() == 2; }));
  auto third = std::async(std::launch::async, [&] { return read(pool, hold); });
  ASSERT_TRUE(eventually([&] { return pool.counts().waiting == 1; }));
  EXPECT_EQ(pool.counts().live, 2u);
  // The file stays, so the third read, which holds on the same folder, finds it as well.
  quorvel::testing::write_file(dir / "release", "");
  const auto a = first.get();
  const auto b = second.get();
  const auto c = third.get();
  ASSERT_TRUE(a && b && c);
  EXPECT_NE(pid_of(a), pid_of(b));
  EXPECT_TRUE(pid_of(c) == pid_of(a) || pid_of(c) == pid_of(b));
  EXPECT_EQ(pool.counts().live, 2u);
  EXPECT_EQ(pool.counts().idle, 2u);
}

TEST_F(Pool, AReaderWaitsForABusyPoolOnlySoLong) {
  NolkPoolLimits l = limits(1);
  l.pool_wait = 200ms;
  NolkPool pool(fake_paths(), l);
  auto held = std::async(std::launch::async, [&] { return read(pool, "#hold " + dir.path().string()); });
  // Waits until the only worker is busy; otherwise the second read could take it first.
  ASSERT_TRUE(eventually([&] { return pool.counts().live == 1 && pool.counts().idle == 0; }));
  const auto waited = read(pool, "other");
  ASSERT_FALSE(waited.has_value());
  // Running out of patience for a place gives the same error as a call that hangs.
  EXPECT_EQ(waited.error(), NolkError::timed_out());
  quorvel::testing::write_file(dir / "release", "");
  EXPECT_TRUE(held.get().has_value());
}

TEST_F(Pool, WithoutNodeOrTheScriptEveryReadIsUnavailable) {
  NolkPool missing(std::unexpected(core::CoreError::not_found("node was not found beside the program or on PATH")),
                   limits(1));
  const auto got = read(missing, "x");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(nolk_error_text(got.error()),
            "Nolk Viewer is not available: node was not found beside the program or on PATH");

  // Here the paths are given but name nothing, so the failure comes when a worker is started. The
  // count below shows that the failed start keeps no place.
  NolkPool broken(NolkPaths{"/nonexistent/node", "/nonexistent/worker.js"}, limits(1));
  const auto failed = read(broken, "x");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind, NolkError::Kind::Unavailable);
  EXPECT_EQ(broken.counts().live, 0u);
}

TEST(PoolRequests, PathsAreSentAbsolute) {
  const fs::path here = fs::current_path();
  EXPECT_EQ(absolute_path_text("a/./b/../c.pdf"), (here / "a/c.pdf").string());
  EXPECT_EQ(absolute_path_text("/x/y/../z"), "/x/z");
  EXPECT_EQ(absolute_path_text(""), "");
  // The lone byte E9 is not valid UTF-8, which JSON text must be, so it is sent as the replacement
  // character U+FFFD, the bytes EF BF BD.
  EXPECT_EQ(absolute_path_text("/tmp/caf\xe9.txt"), "/tmp/caf\xEF\xBF\xBD.txt");
  EXPECT_EQ(json::to_text(reader_options(250000, 250)).value(), R"({"maxChars":250000,"tableRows":250})");
  EXPECT_EQ(json::to_text(reader_options(0, 250)).value(), R"({"tableRows":250})");
}

}  // namespace
}  // namespace quorvel::ingest
