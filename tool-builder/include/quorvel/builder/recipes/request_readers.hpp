#pragma once
// One small fact pulled out of a request's words: what a figure is grouped
// by, whether missed items are to come back, the things a stamp card counts,
// the window of a double tap and whether a press asks for an amount.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/builder/words/builder_list.hpp"

namespace quorvel::builder {

// Phrases that ask for missed items to come back.
inline constexpr std::array<std::string_view, 19> kRepeatMissesPhrases{
    " come up again", " comes up again", " round again",   " back again",        " again later",
    " again a few",   " again sooner",   " more often",    " comes back",        " come back",
    " see it again",  " shows it again", " show it again", " again in the same", " again before",
    " keep asking",   " keeps asking",   " until i get",   " till i get"};

// The period word ("month", "week", "year", "day"; only when a column holds
// dates) or the text column named after " for each ", " per ", " by " or
// " each " ("total spent by category"); none otherwise.
std::optional<std::string> split_by_words(std::string_view request, std::span<const ColumnSpec> columns);

// Words that ask which row group comes out on top ("who did the most
// chores", "which crop gave the least").
inline constexpr std::array<std::string_view, 5> kMostPhrases{" most ", " least ", " fewest ", " the most",
                                                              " the least"};
// Pieces of a column's name that make it the column of who a row is of.
inline constexpr std::array<std::string_view, 32> kPersonPieces{
    "who",    "person",  "people", "name",   "player",   "member", "child",  "kid",     "owner", "by",       "driver",
    "winner", "student", "pupil",  "client", "customer", "staff",  "worker", "helper",  "buyer", "runner",   "walker",
    "rider",  "swimmer", "reader", "seller", "guest",    "friend", "parent", "teacher", "cook",  "volunteer"};

// The text column whose groups a "who ... the most" or "which <thing> ...
// the least" ask weighs against each other: for "which", the column its
// next words name; for "who", the first column of who a row is of, else the
// list's one text column; none for words that ask neither.
std::optional<std::string> most_by_words(std::string_view request, std::span<const ColumnSpec> columns);

// Whether the (lower-cased) text holds one of kRepeatMissesPhrases.
bool asks_to_repeat_misses(std::string_view text);

// The 2 to 12 names a stamp card counts ("counting coffees, teas and the
// smoothies" gives Coffees, Teas, Smoothies), each of at most three words;
// empty otherwise.
std::vector<std::string> counted_thing_phrase(std::string_view request);

// The seconds of a double tap the request allows ("within 3 seconds", "tap
// again in 2 mins"): the first number before a unit word with a near word in
// the five words up to it, or anywhere when the request says "double tap" or
// "twice". None otherwise.
std::optional<std::uint64_t> double_tap_window_seconds(std::string_view request);

// Words of a button press that adds or takes something ...
inline constexpr std::array<std::string_view, 11> kAmountActionWords{
    "add", "log", "pay", "adds", "take", "takes", "enter", "remove", "deduct", "record", "subtract"};

// ... one thing at a time ...
inline constexpr std::array<std::string_view, 4> kOneThingWords{"1", "one", "new", "another"};

// ... or an amount.
inline constexpr std::array<std::string_view, 7> kAmountPhrases{" an amount",   " the amount", " how many", " how much",
                                                                " a number of", " a payment",  " a score"};

// First words after the action that ask for an amount.
inline constexpr std::array<std::string_view, 6> kSomeAmountWords{"to", "some", "more", "money", "points", "several"};

// Words before the thing added.
inline constexpr std::array<std::string_view, 4> kPossessiveWords{"my", "their", "the", "our"};

// Whether each press of a button asks how much to add ("add points for each
// goal", "log my runs"; not "add a coffee").
bool asks_for_amount(std::string_view text);

}  // namespace quorvel::builder
