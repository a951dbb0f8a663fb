#pragma once
// Wiring detectors over a request: the tool is to fetch or look something
// up (and the kinds of facts the chosen service cannot give), one button for
// each of several things, answers marked right or wrong, what a pull-out job
// takes from each row, and a pasted text split into rows.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::builder {

// The tool is to fetch or look something up.
inline constexpr std::array<std::string_view, 27> kFetchPhrases{" have it find ",
                                                                " has it find ",
                                                                " it finds the ",
                                                                " it find the ",
                                                                " find the title",
                                                                " find out the ",
                                                                " look up ",
                                                                " looks up ",
                                                                " look it up",
                                                                " looked up",
                                                                " fetch",
                                                                " get the latest",
                                                                " gets the latest",
                                                                " get today s",
                                                                " gets today s",
                                                                " fill in the rest",
                                                                " fills in the rest",
                                                                " pull in ",
                                                                " pulls in ",
                                                                " check online",
                                                                " from the internet",
                                                                " from the web",
                                                                " whether that flight",
                                                                " is on time",
                                                                " find the botanical",
                                                                " find its ",
                                                                " finds its "};
// Phrases before the things that each get a button ...
inline constexpr std::array<std::string_view, 4> kButtonPerItemStarts{" buttons for ", " button each for ",
                                                                      " a button for each of ", " buttons to count "};
// ... which end at one of these.
inline constexpr std::array<std::string_view, 9> kButtonPerItemStops{
    "  and i ", " and i want", " and i need", " and it ", " so i ", " so that", " with the ", " that i ", " which "};
// Each answer marked as known or missed.
inline constexpr std::array<std::string_view, 26> kRightOrWrongPhrases{
    " i missed",       " missed it",      " if i miss ",    " say i missed", " got it wrong",  " i got wrong",
    " i get wrong",    " get it wrong",   " mark it right", " mark myself",  " mark whether",  " tick whether",
    " whether i knew", " i knew it",      " didn t know",   " did not know", " say whether i", " tell it whether",
    " knew it or not", " check myself",   " score myself",  " i got it or",  " got it or not", " whether i got",
    " say if i got",   " mark the ones i"};
// Phrases before what a pull-out job takes from each row.
inline constexpr std::array<std::string_view, 8> kPullOutPhrases{" get just ", " pull out ",  " and get ", " gives me ",
                                                                 " give me ",  " have each ", " lists ",   " list of "};
// A pasted text ...
inline constexpr std::array<std::string_view, 6> kPastePhrases{" paste ",   " pasted ",  " pasting ",
                                                               " paste it", " copy in ", " copy and paste"};
// ... split into rows.
inline constexpr std::array<std::string_view, 23> kPasteIntoRowsPhrases{
    " each one",       " for each",     " each line",     " every line",       " the lines",  " lines ",
    " all the ",       " list of ",     " the dates",     " dates and",        " items",      " split",
    " a row for each", " one row",      " each item",     " each of them",     " every one",  " pull out",
    " pulled out",     " get just the", " action points", " each transaction", " ingredients"};
// A kind of fact to look up: its label, the request phrases that ask for it
// and the source words of a service that covers it.
struct LookupTopic {
  std::string_view label;
  std::array<std::string_view, 10> phrases;
  std::size_t phrase_count;
  std::array<std::string_view, 8> source_words;
  std::size_t source_count;
};

// The kinds of facts no outside source of a button may cover, in the order
// they are tried.
inline constexpr std::array<LookupTopic, 14> kLookupTopics{{
    {"tide times", {" tide", " tides", " tidal"}, 3, {"tide"}, 1},
    {"share prices",
     {" share price", " shares ", " stock price", " stocks ", " shareholding", " asx", " ticker"},
     7,
     {"share", "stock"},
     2},
    {"what is in a food",
     {" carb", " calorie", " kilojoule", " nutrition", " protein", " sugar in"},
     6,
     {"food", "nutrition"},
     2},
    {"the distance by road",
     {" distance by road", " road distance", " driving distance", " kilometres between", " km between",
      " how far it is from", " drive time", " driving time", " distance between"},
     9,
     {"route", "distance", "road"},
     3},
    {"a business's registration",
     {" abn", " business register", " company number", " acn "},
     4,
     {"abn", "business", "register"},
     3},
    {"fuel prices", {" fuel price", " petrol price", " diesel price"}, 3, {"fuel"}, 1},
    {"timetables",
     {" train time", " bus time", " timetable", " departures", " next train", " next bus", " ferry time"},
     7,
     {"transit", "timetable"},
     2},
    {"flights", {" flight", " arrivals board"}, 2, {"flight"}, 1},
    {"postcodes", {" postcode", " zip code"}, 2, {"postcode", "postal"}, 2},
    {"the phase of the moon", {" moon phase", " full moon", " phase of the moon"}, 3, {"moon"}, 1},
    {"that kind of report",
     {" pollen", " uv index", " air quality", " fire danger", " river height", " river level", " dam level",
      " snow report", " surf report", " swell"},
     10,
     {"pollen", "uv", "air", "fire", "river", "snow", "surf", "marine"},
     8},
    {"sports results", {" score", " results of the game", " fixtures", " ladder"}, 4, {"sport", "score", "fixture"}, 3},
    {"that",
     {" recipe for", " lyrics", " chords for", " film ", " movie ", " cast of", " tv show"},
     7,
     {"recipe", "lyric", "film", "movie", "music"},
     5},
    {"shop prices",
     {" price of ", " prices at ", " cheapest ", " on special", " in stock at"},
     5,
     {"price", "shop"},
     2},
}};

// Whether the text (lower-cased) asks for something to be looked up or
// fetched.
bool asks_to_fetch(std::string_view text);

// The label of the first kind of fact the look-up text asks for that the
// named service does not cover ("tide times", "share prices" …); none when
// the service covers all that is asked, or nothing is.
std::optional<std::string_view> uncovered_lookup_topic(std::string_view lookup_text, std::string_view service);

// The labels of one button each: the offered names (when allowed and more
// than one), the 2 to 8 things after "buttons for" and the like, or (when
// allowed, for "a button for each") the list's tick columns (more than two).
std::optional<std::vector<std::string>> asks_for_button_per_item(std::string_view words,
                                                                 std::span<const std::string> offered,
                                                                 std::span<const std::string> tick_columns,
                                                                 bool from_lists);

// Whether each answer is to be marked as known or missed.
bool asks_to_mark_right_or_wrong(std::string_view text);

// "recipes: the ingredients and the method": the list key lower-cased and
// what the request wants from each row (when more than five bytes of it).
std::string asks_to_pull_out_items(std::string_view words, std::string_view list_key);

// Whether a pasted text is to be split into rows.
bool asks_to_paste_lines(std::string_view words);

}  // namespace quorvel::builder
