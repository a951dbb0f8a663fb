// The thing picked from a list and the detail kept about it, and the two
// planned lists shaped for them.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "builder_phrases_support.hpp"
#include "quorvel/builder/phrases/picked_things.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/testing/support.hpp"

namespace {

namespace builder = quorvel::builder;
namespace core = quorvel::core;
using builder::PickedThing;
using builder::PlannedList;
using Value = core::json::Value;
using phrases_test::column;

// Turns columns into compact JSON text, so that one string comparison checks the names, the kinds
// and the order of the columns at once. The expected strings below put "holds" before "name" in
// each object. Taking value() relies on the columns being writable as JSON.
std::string compact_columns(const std::vector<Value>& columns) {
  return core::json::to_text(Value(columns)).value();
}

TEST(PickedThingAndDetail, ThingAndDetailFromTheRequest) {
  // An empty picked means the request must give no pair at all. Words come back in the singular:
  // "show all his goals" gives "goal". The shape of the sentence is not enough, as the first
  // request with "recipe" or "note" put in gives nothing. Order counts too: recording a rating and
  // then showing photos gives the rating, while photos first gives nothing.
  const struct {
    std::string_view request;
    std::optional<PickedThing> picked;
  } cases[] = {
      {"tap a song and record a rating for it", PickedThing{"song", "rating"}},
      {"pick the song and add a new rating for the song", PickedThing{"song", "rating"}},
      {"pick the song and add a new rating for the songs", PickedThing{"song", "rating"}},
      {"for the plant I select, log a watering against it please", PickedThing{"plant", "watering"}},
      {"tap a recipe and record a rating for it", std::nullopt},
      {"tap a song and record a note for it", std::nullopt},
      {"pick a random song and log a play for it", std::nullopt},
      {"tap a song, show me their ratings", PickedThing{"song", "rating"}},
      {"tap a song, show each rating", PickedThing{"song", "rating"}},
      {"tap a song, show their rating", std::nullopt},
      {"tap a song, show their photos and record a rating for it", std::nullopt},
      {"tap a song and record a rating for it, then show their photos", PickedThing{"song", "rating"}},
      {"tap a song and record a rating", std::nullopt},  // a record verb among the last three words
      {"click one player, show all his goals", PickedThing{"player", "goal"}},
      {"tap a song, show their song's", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(builder::picked_thing_and_detail(c.request), c.picked) << c.request;
}

// List names paired with their descriptions, shared by the tests below. A planned list is found
// through the name here, so renaming "songs" or "ratings" would stop the lists in those tests from
// matching.
const std::vector<std::pair<std::string, std::string>> kEntries{{"songs", "songs I like"},
                                                                {"ratings", "ratings of them"}};

TEST(ApplyPickedAndIts, ALogMovesItsColumnsToTheDetailsList) {
  quorvel::testing::TempDir dir;
  // The guard has to stay alive across the call below, since the variable names the trace file
  // read at the end. It is declared after the directory and so is undone before the directory
  // goes.
  quorvel::testing::EnvGuard trace("QUORVEL_BUILD_TRACE", (dir / "t.jsonl").string());
  // Both columns of songs belong to the detail. The rating moves over as a number, the date is
  // already in ratings and is not doubled, and songs is left with "song" and "notes".
  std::vector<PlannedList> lists{{"songs", {column("date", "date"), column("rating", "number")}},
                                 {"ratings", {column("date", "date")}}};
  builder::apply_picked_and_its("tap a song and record a rating for it", kEntries, lists);
  EXPECT_EQ(compact_columns(lists[0].columns), R"([{"holds":"text","name":"song"},{"holds":"text","name":"notes"}])");
  EXPECT_EQ(compact_columns(lists[1].columns), R"([{"holds":"date","name":"date"},{"holds":"text","name":"song"},)"
                                               R"({"holds":"number","name":"rating"}])");
  // The whole file is compared, so a second trace line would fail the test as well.
  EXPECT_EQ(quorvel::testing::read_file(dir / "t.jsonl"),
            "{\"from\":\"song\",\"moved_to\":\"rating\",\"step\":\"picked_and_its\"}\n");
}

TEST(ApplyPickedAndIts, TheThingsColumnFirstAndALinkInTheDetails) {
  // The song_name column already names the thing: it moves ahead of title, and ratings gets a link
  // of the same name in front of stars.
  std::vector<PlannedList> lists{{"songs", {column("title"), column("song_name")}},
                                 {"ratings", {column("stars", "number")}}};
  builder::apply_picked_and_its("tap a song and record a rating for it", kEntries, lists);
  EXPECT_EQ(compact_columns(lists[0].columns),
            R"([{"holds":"text","name":"song_name"},{"holds":"text","name":"title"}])");
  EXPECT_EQ(compact_columns(lists[1].columns),
            R"([{"holds":"text","name":"song_name"},{"holds":"number","name":"stars"}])");

  // A "Songs" column in the details gives way to the link song_name rather than standing beside
  // it.
  std::vector<PlannedList> replaced{{"songs", {column("song_name")}}, {"ratings", {column("stars"), column("Songs")}}};
  builder::apply_picked_and_its("tap a song and record a rating for it", kEntries, replaced);
  EXPECT_EQ(compact_columns(replaced[1].columns),
            R"([{"holds":"text","name":"stars"},{"holds":"text","name":"song_name"}])");

  // Here the name goes the other way: ratings already links through "song", so songs gains a
  // "song" column in front and ratings stays as it was.
  std::vector<PlannedList> linked{{"songs", {column("title")}}, {"ratings", {column("song")}}};
  builder::apply_picked_and_its("tap a song and record a rating for it", kEntries, linked);
  EXPECT_EQ(compact_columns(linked[0].columns), R"([{"holds":"text","name":"song"},{"holds":"text","name":"title"}])");
  EXPECT_EQ(compact_columns(linked[1].columns), R"([{"holds":"text","name":"song"}])");

  // No planned list is called "songs", so title must stay alone, with no song column put before
  // it.
  std::vector<PlannedList> unmatched{{"tunes", {column("title")}}, {"ratings", {column("stars")}}};
  builder::apply_picked_and_its("tap a song and record a rating for it", kEntries, unmatched);
  EXPECT_EQ(compact_columns(unmatched[0].columns), R"([{"holds":"text","name":"title"}])");
}

}  // namespace
