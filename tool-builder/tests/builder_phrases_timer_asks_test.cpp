// What a request asks of a stopwatch, and whether a name speaks of a
// recording.

#include <gtest/gtest.h>

#include "quorvel/builder/collections/recording_columns.hpp"
#include "quorvel/builder/words/stopwatch_words.hpp"

namespace {

namespace builder = quorvel::builder;

// Checks two word tests: a stopwatch ask needs an action word together with a clock word, in any
// letter case, and a column name speaks of a recording when one of its underscore-separated pieces
// is a known word.
TEST(TimerAsks, StopwatchNeedsAnActionAndAClock) {
  struct Case {
    const char* text;
    bool asks;
  };
  for (const Case& c : {Case{"Start the stopwatch", true}, Case{"lap timer", true}, Case{"Record the session", true},
                        Case{"A stopwatch", true} /* " stop" stands inside " stopwatch" */, Case{"start here", false},
                        Case{"it's the end, timer", true}, Case{"ending the timer", false}, Case{"TIME, TIMER", true},
                        Case{"the clock's time.", true}, Case{"", false}})
    EXPECT_EQ(builder::asks_for_stopwatch(c.text), c.asks) << c.text;
}

TEST(RecordingWords, SnakePiecesWithTheirSCut) {
  struct Case {
    const char* name;
    bool recording;
  };
  // A final s is cut, so "clips" matches, but a piece must match whole and in lower case:
  // "audiobook" and "Voice" do not. Empty pieces, as in "__clip__", are passed over.
  for (const Case& c : {Case{"voice_notes", true}, Case{"clips", true}, Case{"audio", true}, Case{"audiobook", false},
                        Case{"Voice", false}, Case{"sound_check", true}, Case{"recordings_list", true}, Case{"", false},
                        Case{"__clip__", true}})
    EXPECT_EQ(builder::underscore_split_next(c.name), c.recording) << c.name;
  EXPECT_EQ(builder::kRecordingWords.size(), 5U);
}

}  // namespace
