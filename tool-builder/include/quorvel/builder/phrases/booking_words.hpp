#pragma once
// What a request asks of a booking chart (whether one is meant, how long a
// slot is, the hours of the day it covers) and of a writing button (which
// writing job it hands on). The request words come lower-cased with one
// blank at each end.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace quorvel::builder {

// A booking chart asked for outright ...
inline constexpr std::array<std::string_view, 14> kBookingSheetPhrases{
    " appointment book", " booking sheet",     " bookings sheet", " appointments for the day",
    " my appointments",  " book appointments", " book clients",   " book my clients",
    " book a slot",      " time slots",        " booking slots",  " book the court",
    " court bookings",   " day planner with"};
// ... or a chart of bookings ...
inline constexpr std::array<std::string_view, 25> kBookingChartPhrases{
    " booking chart",     " bookings chart",   " chart of bookings",       " down the side",    " across the top",
    " block out",         " blocked out",      " who has the car",         " who has the ute",  " who has it when",
    " who s got it when", " see what is free", " see what s free",         " which are free",   " availability",
    " booked on which",   " which nights",     " which days it is booked", " double book",      " double-book",
    " same night",        " same day twice",   " on the same day",         " at the same time", " clash"};
// ... together with a word of booking.
inline constexpr std::array<std::string_view, 12> kBookingWords{" book",   " hire",   " reserve",     " stay",
                                                                " nights", " rental", " rent out",    " lend",
                                                                " borrow", " roster", " appointment", " slot"};
inline constexpr std::array<std::string_view, 4> kTenMinutePhrases{" 10 minute", " ten minute", " 10-minute",
                                                                   " ten-minute"};
inline constexpr std::array<std::string_view, 8> kQuarterHourPhrases{
    " 15 minute",    " fifteen minute", " 15-minute",          " fifteen-minute",
    " quarter hour", " quarter-hour",   " quarter of an hour", " 15 min"};
inline constexpr std::array<std::string_view, 4> kTwentyMinutePhrases{" 20 minute", " twenty minute", " 20-minute",
                                                                      " twenty-minute"};
inline constexpr std::array<std::string_view, 8> kHalfHourPhrases{" half hour",     " half-hour",     " half an hour",
                                                                  " 30 minute",     " thirty minute", " 30-minute",
                                                                  " thirty-minute", " 30 min"};
inline constexpr std::array<std::string_view, 8> kHourPhrases{
    " by the hour",       " hourly",    " hour slots", " one hour slots",
    " an hour at a time", " hour-long", " per hour",   " each hour"};
// Bookings by the night or the day ...
inline constexpr std::array<std::string_view, 28> kStayPhrases{
    " night",           " nights",      " stay",        " stays",
    " check in",        " check-in",    " check out",   " checkout",
    " arrive",          " arrival",     " by the day",  " for the day",
    " for the weekend", " for a week",  " days i need", " day at a time",
    " accommodation",   " motel",       " cabin",       " bach ",
    " holiday house",   " holiday let", " guest house", " caravan",
    " campsite",        " camp site",   " airbnb",      " bed and breakfast"};
// ... or in slots of a day ...
inline constexpr std::array<std::string_view, 13> kSlotPhrases{
    " time slot", " timeslot",     " time slots",  " slots",        " appointment",  " appointments", " o clock",
    " what time", " session time", " lesson time", " at what time", " times of day", " hour by hour"};
// ... or by a trade that books by the slot.
inline constexpr std::array<std::string_view, 39> kTradeWords{" hairdresser",
                                                              " hair salon",
                                                              " salon",
                                                              " barber",
                                                              " gardener",
                                                              " gardening round",
                                                              " tutor",
                                                              " tutoring",
                                                              " lessons",
                                                              " physio",
                                                              " massage",
                                                              " therapist",
                                                              " clinic",
                                                              " dentist",
                                                              " vet ",
                                                              " mechanic",
                                                              " workshop bookings",
                                                              " groomer",
                                                              " grooming",
                                                              " cleaner",
                                                              " cleaning round",
                                                              " beautician",
                                                              " nail",
                                                              " tattoo",
                                                              " personal trainer",
                                                              " driving instructor",
                                                              " driving lessons",
                                                              " consult",
                                                              " court ",
                                                              " courts ",
                                                              " studio time",
                                                              " rehearsal room",
                                                              " meeting room",
                                                              " handyman",
                                                              " mowing round",
                                                              " window cleaning",
                                                              " dog walking",
                                                              " photographer",
                                                              " counsellor"};
// Words before a pair of times that make them opening hours.
inline constexpr std::array<std::string_view, 6> kOpeningLeadWords{"from", "between", "open", "hours", "work", "start"};
inline constexpr std::array<std::string_view, 5> kTranslatePhrases{" translate", " translation", " into english",
                                                                   " into french", " into spanish"};
inline constexpr std::array<std::string_view, 6> kSumUpPhrases{" summarise",    " summarize",    " sum it up",
                                                               " a summary of", " boil it down", " the gist"};
inline constexpr std::array<std::string_view, 11> kTidyUpPhrases{
    " fix the spelling", " fix my spelling", " tidy up my", " tidy it up", " make it clear", " clean up my",
    " correct my",       " proofread",       " reword",     " rewrite",    " sound more "};
inline constexpr std::array<std::string_view, 10> kWriteItPhrases{
    " write me ",        " writes me ", " write it for me", " have it write", " it to write",
    " like it to write", " draft me ",  " draft a reply",   " draft the ",    " compose "};

// A booking chart: asked for outright, or a chart of bookings with a word
// of booking ("which nights the bach is booked").
bool asks_for_booking_chart(std::string_view words);

// The minutes of one slot (10, 15, 20, 30 or 60): named, or 15 for slots and
// trades that book by the slot unless the bookings are stays; none else.
std::optional<unsigned> slot_minutes_from_words(std::string_view words);

// The start and end of the day in minutes after midnight ("open from 9 to 5"
// is 540 to 1020): two times around "-", "to", "until" …, led by a word of
// opening hours or written with am/pm, at least two hours apart.
std::optional<std::pair<std::uint32_t, std::uint32_t>> opening_hours_from_words(std::string_view words);

// The writing button's label: "Translate it", "Sum it up", "Tidy it up" or
// "Write it" (tested in that order); none when no writing job is asked for.
std::optional<std::string_view> asks_for_writing_job(std::string_view words);

}  // namespace quorvel::builder
