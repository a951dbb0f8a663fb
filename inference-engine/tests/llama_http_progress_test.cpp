// Progress lines, reply previews and the cutting of long texts.

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <ostream>
#include <string>
#include <vector>

#include "quorvel/engine/testing/test_engine.hpp"
#include "quorvel/core/system_event.hpp"
#include "quorvel/engine/progress.hpp"
#include "quorvel/testing/support.hpp"

namespace {

namespace engine = quorvel::engine;
namespace core = quorvel::core;
using quorvel::testing::EnvGuard;

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// ---------------------------------------------------------------- thinking_preview

TEST(ThinkingPreview, BlankReasoningShowsOnlyTheAnswer) {
  EXPECT_EQ(engine::thinking_preview("  ", "abc"), "abc");
  EXPECT_EQ(engine::thinking_preview("", "abc"), "abc");
  // Unicode white space counts as blank too.
  EXPECT_EQ(engine::thinking_preview("\xE2\x80\x83\n", "abc"), "abc");
}

TEST(ThinkingPreview, ReasoningWithAnEmptyAnswerEndsAfterTheLineFeeds) {
  EXPECT_EQ(engine::thinking_preview("x", ""), "[Thinking] x\n\n");
}

TEST(ThinkingPreview, ShortReasoningKeepsItsWhiteSpace) {
  EXPECT_EQ(engine::thinking_preview("  hmm \n", "ok"), "[Thinking]   hmm \n\n\nok");
}

TEST(ThinkingPreview, KeepsTheLastCharactersOfEachText) {
  // Two-byte characters at the start and one-byte ones at the end: cutting by
  // bytes or keeping the start would both show.
  const std::string reasoning = repeat("\xC3\xA9", 600) + repeat("r", 399) + "R";
  const std::string answer = repeat("\xC3\xBC", 3800) + repeat("a", 1199) + "A";
  const std::string preview = engine::thinking_preview(reasoning, answer);
  EXPECT_EQ(preview, "[Thinking] " + repeat("r", 399) + "R\n\n" + repeat("a", 1199) + "A");

  // Counted in characters, never splitting one.
  const std::string wide_answer = repeat("\xE2\x82\xAC", 1300);
  EXPECT_EQ(engine::thinking_preview("", wide_answer), repeat("\xE2\x82\xAC", 1200));
  const std::string wide_reasoning = "start" + repeat("\xF0\x9F\x99\x82", 400);
  EXPECT_EQ(engine::thinking_preview(wide_reasoning, "z"), "[Thinking] " + repeat("\xF0\x9F\x99\x82", 400) + "\n\nz");
}

// ---------------------------------------------------------------- timestamps and events

// A time zone for the rest of one scope; tzset() so that localtime_r sees it.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) : guard_("TZ", std::string(zone)) { tzset(); }

 private:
  // Destroyed after guard_ has put TZ back.
  struct Reread {
    ~Reread() { tzset(); }
  } reread_;
  EnvGuard guard_;
};

std::chrono::system_clock::time_point utc(int hour, int minute, int second) {
  using namespace std::chrono;
  return sys_days{year{2026} / 3 / 14} + hours{hour} + minutes{minute} + seconds{second};
}

TEST(ProgressTimestamp, LocalTimeAsHoursMinutesSeconds) {
  {
    TimeZone zone("UTC0");
    EXPECT_EQ(engine::progress_timestamp(utc(9, 5, 3)), "09:05:03");
    EXPECT_EQ(engine::progress_timestamp(utc(21, 30, 0)), "21:30:00");
    EXPECT_EQ(engine::progress_timestamp(utc(0, 0, 0) + std::chrono::milliseconds(999)), "00:00:00");
  }
  {
    // Local time, not UTC: two hours east of Greenwich.
    TimeZone zone("XYZ-2");
    EXPECT_EQ(engine::progress_timestamp(utc(23, 59, 59)), "01:59:59");
  }
}

bool is_clock_text(const std::string& text) {
  if (text.size() != 8 || text[2] != ':' || text[5] != ':') return false;
  for (std::size_t i : {0, 1, 3, 4, 6, 7})
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

TEST(LogWorkerProgress, PublishesOneEventWithItsFields) {
  engine::testing::TestEngine test_engine({"http://127.0.0.1:9", ""});
  engine::log_worker_progress(test_engine, "worker:1_plan", "Step 1/3: planning", std::nullopt);
  engine::log_worker_progress(test_engine, "llm:x", "sent", std::string("line one\nline two"));

  const auto lines = test_engine.progress();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].phase, "worker:1_plan");
  EXPECT_EQ(lines[0].message, "Step 1/3: planning");
  EXPECT_FALSE(lines[0].detail.has_value());
  EXPECT_TRUE(is_clock_text(lines[0].timestamp)) << lines[0].timestamp;
  EXPECT_EQ(lines[1].detail, "line one\nline two");

  // As the front end reads it: a missing detail is written null.
  auto text = core::system_event_to_json(core::SystemEvent(lines[0]));
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(
      *text,
      R"({"event_type":"WorkerProgressLog","payload":{"phase":"worker:1_plan","message":"Step 1/3: planning","detail":null,"timestamp":")" +
          lines[0].timestamp + R"("}})");
}

}  // namespace
