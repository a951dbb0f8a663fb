#pragma once
// Settings of a new tool's tick grids and tap counters read from the request
// by rule: levels, a grid of values (a roster, a week plan, a timetable) with
// its column labels, rows and limit per row; a counter per day, the time
// since the last tap, a limit; then the target step.

#include <array>
#include <string_view>

#include "quorvel/core/service_records.hpp"

namespace quorvel::builder {

// Tick grids show levels (the padded request).
inline constexpr std::array<std::string_view, 10> kLevelPhrases{" colour",      " color",    " level", " how far along",
                                                                " how well",    " shade",    " stage", " progress",
                                                                " skills grid", " competenc"};
// A grid of values: a roster, a week plan, a timetable (the spaced request).
inline constexpr std::array<std::string_view, 20> kGridOfValuesPhrases{" roster",         " rota ",
                                                                       " timetable",      " who is on",
                                                                       " whos on",        " who works",
                                                                       " a name in each", " name in each box",
                                                                       " hours each day", " hours for each day",
                                                                       " hours per day",  " each day of the week",
                                                                       " days across",    " time slots",
                                                                       " slots ",         " week plan",
                                                                       " weekly plan",    " plan the week",
                                                                       " weekly planner", " week planner"};
// Each cell of such a grid holds a number.
inline constexpr std::array<std::string_view, 7> kNumberCellPhrases{
    " hours", " how many", " number of", " minutes", " shifts each", " kilometres", " amount"};
// ... or a tick, for a grid of things ticked off (the spaced request).
inline constexpr std::array<std::string_view, 10> kTickCellPhrases{
    " tick ",     " ticks ",      " ticked ",    " ticking ",    " check off",
    " checked off", " mark off", " marked off", " cross off", " crossed off"};
// Column labels Mon to Fri ...
inline constexpr std::array<std::string_view, 6> kWeekdayPhrases{" monday to friday", " mon to fri",  " weekdays",
                                                                 " week days",        " school days", " five days"};
// ... Jan to Dec ...
inline constexpr std::array<std::string_view, 6> kMonthPhrases{
    " each month", " every month", " twelve months", " months of the year", " month by month", " the months"};
// ... and Mon to Sun.
inline constexpr std::array<std::string_view, 11> kWeekPhrases{
    " day of the week", " days of the week", " seven days", " monday to sunday", " each day", " every day",
    " the week",        " weekly",           " a week",     " roster",           " rota "};
// Words before a number of hours that make it a limit per row, each a word
// of its own or with an "s" ("almost" holds no "most").
inline constexpr std::array<std::string_view, 13> kRowLimitWords{
    "over",  "more than", "above",   "past", "exceed", "exceeded", "exceeding",
    "limit", "limited",   "most",    "maximum", "max", "cap"};
// A tap counter counts per day ...
inline constexpr std::array<std::string_view, 7> kPerDayPhrases{" today", " each day",  " every day", " per day",
                                                                " a day", " yesterday", " daily"};
// ... shows the time since the last tap ...
inline constexpr std::array<std::string_view, 5> kSinceLastPhrases{" since the last", " since my last",
                                                                   " how long since", " time since", " since i last"};
// ... and stops at a limit named near a number, by words of their own or
// with an "s" ("households" holds no "holds", "unlimited" no "limit").
inline constexpr std::array<std::string_view, 10> kCounterLimitWords{
    "limit", "limited", "capacity", "full at", "no more than", "at most", "maximum", "max", "allowed", "holds"};

inline constexpr std::array<std::string_view, 5> kWeekdayLabels{"Mon", "Tue", "Wed", "Thu", "Fri"};
inline constexpr std::array<std::string_view, 7> kWeekLabels{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
inline constexpr std::array<std::string_view, 12> kMonthLabels{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Settles the tool's input.tick_grid and input.tap_counter settings from the
// request text as written, then measures the tool against a target the
// request sets (target_from_words, apply_target). Each key written replaces
// what stood there.
void set_counter_targets(std::string_view request, core::ToolChange& tool);

}  // namespace quorvel::builder
