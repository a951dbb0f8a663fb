// The two model failures callers act on: read back from their errors and
// from the server's refusal, and how much of a request part may stay.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "quorvel/engine/model_failures.hpp"

namespace {

namespace engine = quorvel::engine;
namespace core = quorvel::core;
using engine::ContextOverflow;

TEST(ModelFailures, EachIsReadBackFromItsOwnErrorOnly) {
  const core::CoreError too_long = engine::context_overflow_error({20480, 16384});
  const core::CoreError context_full = engine::context_overflow_error({});
  const core::CoreError cut = engine::cut_off_error(700);
  EXPECT_EQ(engine::context_overflow_of(too_long), (ContextOverflow{20480, 16384}));
  EXPECT_EQ(engine::context_overflow_of(context_full), ContextOverflow{});
  EXPECT_FALSE(engine::is_cut_off(too_long));
  EXPECT_FALSE(engine::is_cut_off(context_full));
  EXPECT_TRUE(engine::is_cut_off(cut));
  EXPECT_FALSE(engine::context_overflow_of(cut));
  // Asked again, each would fail the same way.
  for (const core::CoreError& same : {too_long, context_full, cut})
    EXPECT_TRUE(engine::fails_alike_when_asked_again(same)) << same.text();
  EXPECT_EQ(engine::overflow_counts_text({20480, 16384}), " (they take 20480 tokens; it holds 16384)");
  EXPECT_EQ(engine::overflow_counts_text({}), " (with the other requests it was answering at the same time)");
  // Only the errors made here are these failures: the same words from
  // another maker are not.
  const core::CoreError others[] = {
      core::CoreError::inference(too_long.text()),
      core::CoreError::inference(context_full.text()),
      core::CoreError::inference(cut.text()),
      core::CoreError::inference("llama-server returned 400 Bad Request: no schema"),
      core::CoreError::validation(too_long.text()),
      core::CoreError::inference(too_long.text() + " and more"),
      core::CoreError::inference("llama-server refused the request as too long for the model's context (x tokens; "
                                 "the context holds 5)"),
  };
  for (const core::CoreError& other : others) {
    EXPECT_FALSE(engine::context_overflow_of(other)) << other.text();
    EXPECT_FALSE(engine::is_cut_off(other)) << other.text();
    EXPECT_FALSE(engine::fails_alike_when_asked_again(other)) << other.text();
  }
}

TEST(ModelFailures, OnlyTheServersTooLongRefusalGivesItsCounts) {
  const struct {
    const char* body;
    std::optional<ContextOverflow> counts;
  } cases[] = {
      {R"({"error":{"code":400,"type":"exceed_context_size_error","message":"request (20480 tokens) exceeds the )"
       R"(available context size (16384 tokens), try increasing it","n_prompt_tokens":20480,"n_ctx":16384}})",
       ContextOverflow{20480, 16384}},
      {R"({"error":{"code":400,"message":"Failed to initialize samplers: failed to parse grammar",)"
       R"("type":"invalid_request_error"}})",
       std::nullopt},
      // The context the slots share ran out beside the other answers: no
      // counts come with it.
      {R"({"error":{"code":500,"message":"Context size has been exceeded.","type":"server_error"}})",
       ContextOverflow{}},
      {R"({"error":{"code":500,"message":"Context size has been exceeded","type":"server_error"}})", std::nullopt},
      {R"({"message":"Context size has been exceeded."})", std::nullopt},
      {R"({"error":{"type":"exceed_context_size_error","n_ctx":16384}})", std::nullopt},
      {R"({"error":{"type":"exceed_context_size_error","n_prompt_tokens":-1,"n_ctx":16384}})", std::nullopt},
      {R"({"type":"exceed_context_size_error","n_prompt_tokens":1,"n_ctx":1})", std::nullopt},
      {"exceed_context_size_error", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(engine::context_overflow_in(c.body), c.counts) << c.body;
}

// A request of 4,000 bytes that took 1,000 tokens (4 bytes a token), of
// which the part is `part` bytes.
TEST(ModelFailures, ThePartKeepsWhatLeavesRoomForTheAnswer) {
  const struct {
    ContextOverflow overflow;
    std::size_t part;
    std::uint64_t answer;
    std::optional<std::size_t> keep;
  } cases[] = {
      // 500 tokens besides the part; 900 - 100 for the answer leaves 300
      // for it, 270 with the tenth to spare: 1,080 bytes.
      {{1000, 900}, 2000, 100, 1080},
      // The answer may keep at most half the context free: 600, leaving
      // 100 for the part, 90 to spare.
      {{1000, 1200}, 2000, 5000, 360},
      // Nothing but the part would fit already.
      {{1000, 600}, 2000, 100, std::nullopt},
      // The server refused it, so the part loses a tenth at least, whatever
      // the reckoning says.
      {{1000, 1100}, 3600, 1, 3239},
      {{1000, 900}, 0, 100, std::nullopt},
      {{0, 900}, 2000, 100, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(engine::bytes_that_fit(c.overflow, 4000, c.part, c.answer), c.keep)
        << c.overflow.prompt_tokens << " of " << c.overflow.context_tokens << ", part " << c.part;
}

}  // namespace
