#pragma once
// Wiring detectors over a request or a part's title: the labels rows are
// sorted into, stepping through steps and marking them done, a draw or
// fixtures, rows put out of sight, and a rule about a written text's wording.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::builder {

// Phrases after which the labels rows are sorted into stand.
inline constexpr std::array<std::string_view, 21> kSortPhrases{
    " put under ",    " go under ",          " goes under ",  " sorted into ", " sorted as ",        " sort into ",
    " sorted under ", " under one of ",      " as one of ",   " into one of ", " marked as ",        " labelled as ",
    " labelled ",     " tagged as ",         " under ",       " as either ",   " mark each one as ", " mark it as ",
    " mark them as ", " mark each song as ", " mark each as "};
// The labels end at the earliest of these.
inline constexpr std::array<std::string_view, 16> kSortLabelStops{
    ". ",         ", with ",     " with a ",  ", and ",     " and have ", " and a ", " and see ", " and show ",
    " and tell ", " and count ", " and let ", " and keep ", " and i ",    " so ",    ";",         ":"};
// Stepping through steps and marking them done ...
inline constexpr std::array<std::string_view, 18> kMarkDonePhrases{
    " next step", " done next", " mark done",   " mark as done",     " mark it done", " mark the step",
    " step done", " skip",      " start again", " start over",       " restart",      " previous step",
    " go back",   " next one",  " move on",     " move to the next", " done and",     " tick it off"};
// ... or a title of one such word.
inline constexpr std::array<std::string_view, 3> kMarkDoneTitles{"done", "next", "back"};
// A draw, fixtures, a ladder, standings, a roster or a timetable.
inline constexpr std::array<std::string_view, 18> kDrawOrFixturePhrases{
    " ladder",       " leaderboard", " leader board", " results", " placings", " standings",
    " points table", " summary",     " totals",       " draw",    " drawn ",   " fixture",
    " schedule",     " roster",      " timetable",    " bracket", " everyone", " whole "};
// Rows put out of sight without losing them ...
inline constexpr std::array<std::string_view, 14> kHidePhrases{
    " disappear",      " hide",        " hidden",         " out of sight", " off the list",
    " off the map",    " gone from",   " not show",       " stop showing", " no longer show",
    " without losing", " keep it but", " out of the way", " drop off"};
// ... crossed off ...
inline constexpr std::array<std::string_view, 11> kCrossOffPhrases{
    " cross a ",   " cross it off",  " cross them off", " cross off", " cross one off", " crossed off",
    " strike off", " strike it off", " rule out",       " ruled out", " rule one out"};
// ... or set aside.
inline constexpr std::array<std::string_view, 4> kSetAsidePhrases{" put away", " put it away", " set aside", " shelve"};
// A rule about the wording of a written text ...
inline constexpr std::array<std::string_view, 43> kWordingRulePhrases{
    " dont call ",         " don t call ",        " do not call ",        " never call ",
    " dont say ",          " don t say ",         " do not say ",         " never say ",
    " dont mention",       " don t mention",      " never mention",       " dont use the word",
    " don t use the word", " cant be more than ", " can t be more than ", " cannot be more than ",
    " no more than ",      " keep it under ",     " keep it short",       " keep it to ",
    " keep them short",    " at most ",           " under 80 ",           " shorter",
    " make it sound",      " sound more ",        " sound less ",         " more formal",
    " less formal",        " more friendly",      " friendlier",          " politer",
    " more polite",        " plain english",      " plain words",         " in my own words",
    " sound like me",      " start with ",        " end with ",           " sign it ",
    " sign off ",          " always mention",     " always say"};
// ... not about the tool's columns, rows, lists or parts.
inline constexpr std::array<std::string_view, 12> kToolThingPhrases{
    " column", " row ",  " rows ",     " list ",        " table",    " button",
    " page",   " chart", " challenge", " places above", " per week", " a day"};
// Pairs of name parts of the two sides of a match.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kSidePairs{{
    {"_a", "_b"},
    {"_1", "_2"},
    {"_one", "_two"},
    {"home", "away"},
    {"winner", "loser"},
    {"from_", "to_"},
    {"first_", "second_"},
}};

// The 2 to 12 labels after the first sort phrase that stands ("sort each job
// under urgent, later or done"); none otherwise.
std::optional<std::vector<std::string>> labels_after_sort_phrase(std::string_view text);

// Whether the text (a part's title, say) asks to step through steps and
// mark them done.
bool asks_to_mark_done(std::string_view text);

// A draw, fixtures or standings, or columns that read as two sides of a
// match (team_a and team_b, home and away).
bool asks_for_draw_or_fixtures(std::string_view text, std::span<const std::string> column_names);

// "crossed_off", "archived" or "set_aside" for rows put out of sight
// without losing them; none otherwise. Letter case is left as given.
std::optional<std::string_view> asks_to_hide_rows(std::string_view text);

// Whether the text lays down a rule about a written text's wording and
// speaks of no part of the tool. Letter case is left as given.
bool asks_to_avoid_a_word(std::string_view text);

}  // namespace quorvel::builder
