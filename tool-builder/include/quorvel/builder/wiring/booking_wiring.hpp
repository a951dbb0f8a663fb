#pragma once
// The words a booking chart is wired by: whether the bookings are stays that
// run over days, and which of the booking list's columns hold the start, the
// length and the end of a time block. The step itself (wire_booking_chart)
// is declared with the other steps in wiring_pass.hpp.

#include <array>
#include <string_view>

namespace quorvel::builder {

// Bookings that run from one day to another (tested against the padded
// request words, so the leading blank is part of each phrase).
inline constexpr std::array<std::string_view, 7> kStayingPhrases{" night", " nights",       " days", " until",
                                                                 " week",  " from one day", " stay"};
// Words of a column's name that make it the start, the length or the end of
// a block.
inline constexpr std::array<std::string_view, 7> kBlockStartWords{"start",  "starts", "from", "time",
                                                                  "begins", "at",     "when"};
inline constexpr std::array<std::string_view, 5> kBlockMinutesWords{"minutes", "mins", "length", "duration", "long"};
inline constexpr std::array<std::string_view, 7> kBlockEndWords{"end",    "ends",     "to",  "until",
                                                                "finish", "finishes", "till"};

}  // namespace quorvel::builder
