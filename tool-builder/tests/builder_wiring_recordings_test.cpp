/*
 * Checks that columns meant for sound leave their tables and become one media.audio part. Column
 * names are judged by their pieces, then add_recordings takes the matching photo columns out of
 * the table's props, its list and a card bound to it, and places the audio part after the first
 * table. An audio part already there is kept, and a table of just two such columns keeps both.
 */
#include <gtest/gtest.h>

#include "builder_wiring_support.hpp"
#include "quorvel/builder/collections/recording_columns.hpp"

namespace wiring_test {
namespace {

TEST(Recordings, RecordingNamesArePiecesWithTheirSRunCut) {
  // A name matches by a whole piece between underscores, less a final s: recordings becomes
  // recording. clipboard is one piece and no match, Voice fails on its capital, and 5 is no text.
  const std::vector<json::Value> names = {"voice_note", "audio", "sound_clips", "recordings", "photo", "clipboard",
                                          "Voice",      5,       "receipt_scan"};
  EXPECT_EQ(b::recording_column_names(names),
            (std::vector<std::string>{"voice_note", "audio", "sound_clips", "recordings"}));
  EXPECT_EQ(b::kRecordingWords, (std::array<std::string_view, 5>{"recording", "voice", "audio", "sound", "clip"}));
}

core::WidgetNode sightings(std::string id, std::string key) {
  return table(std::move(id), std::move(key), "Sightings",
               R"({"columns":["date","bird","photo","voice_note"],"photo_columns":["photo","voice_note"],
                   "reveal":["voice_note","bird"],"page":"p"})");
}

TEST(Recordings, SoundColumnsLeaveAndOneRecordingsPartFollowsTheFirstTable) {
  Trace trace;
  core::WidgetNode card = part("c", "data.card", "Card", R"({"show":["bird","voice_note"]})");
  // The shared key ties the card to the first table, so voice_note has to leave its show list too.
  card.binding_key = "birds";
  Tool tool{{sightings("t1", "birds"), card, sightings("t2", "more")}, {}};
  PassOver over(tool, "");
  b::add_recordings(over.pass);
  // Three parts stood here before, so the new id takes the number 4.
  ASSERT_EQ(ids_of(tool.parts), (std::vector<std::string>{"t1", "w_audio_4", "c", "t2"}));
  EXPECT_EQ(compact(tool.parts[0].props["columns"]), R"(["date","bird","photo"])");
  EXPECT_EQ(compact(tool.parts[0].props["photo_columns"]), R"(["photo"])");
  EXPECT_EQ(compact(tool.parts[0].props["reveal"]), R"(["bird"])");
  EXPECT_EQ(compact(tool.parts[2].props["show"]), R"(["bird"])");
  EXPECT_EQ(compact(tool.parts[3].props["columns"]), R"(["date","bird","photo"])");
  EXPECT_EQ(over.pass.lists[0].column_labels, "date, bird, photo");

  const core::WidgetNode& audio = tool.parts[1];
  EXPECT_EQ(audio.widget_type, "media.audio");
  EXPECT_EQ(audio.title, "Recordings");
  EXPECT_EQ(audio.binding_key, "recordings_w_audio_4");
  EXPECT_EQ(compact(audio.props), R"({"page":"p","per_row":true})");
  EXPECT_EQ(audio.grid.col_span, 6);
  EXPECT_EQ(audio.grid.row_span, 2);
  EXPECT_EQ(compact(trace.step("recordings_part_added")[0]), R"({"for":"Sightings","step":"recordings_part_added"})");
}

TEST(Recordings, AnExistingAudioPartIsKeptAlone) {
  Tool tool{{sightings("t1", "birds"), part("a", "media.audio", "Old")}, {}};
  PassOver over(tool, "");
  b::add_recordings(over.pass);
  EXPECT_EQ(ids_of(tool.parts), (std::vector<std::string>{"t1", "a"}));
  EXPECT_EQ(compact(tool.parts[0].props["columns"]), R"(["date","bird","photo"])");
}

TEST(Recordings, ATableKeepsTwoColumnsAndOnlyPhotoColumnsAreTested) {
  Tool tool{{table("t1", "notes", "Notes",
                   R"({"columns":["voice_note","audio_clip"],"photo_columns":["voice_note","audio_clip"]})"),
             table("t2", "log", "Log", R"({"columns":["date","voice_note"],"photo_columns":[]})")},
            {}};
  PassOver over(tool, "");
  b::add_recordings(over.pass);
  // Taking both columns out would leave the table with none, so they stay and no audio part comes.
  EXPECT_EQ(tool.parts.size(), 2u);
  EXPECT_EQ(over.pass.lists[0].columns.size(), 2u);
  // voice_note is a sound name, but photo_columns does not list it, so it stays.
  EXPECT_EQ(compact(tool.parts[1].props["columns"]), R"(["date","voice_note"])");
}

}  // namespace
}  // namespace wiring_test
