#pragma once
// Column kinds corrected by the columns' names (a photo, a yes/no tick, a
// weekday that is no number), and two small column filters. All work in
// place and keep order.

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/builder/words/builder_list.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::builder {

inline constexpr std::array<std::string_view, 9> kPhotoWords{"pic",     "photo",    "image",    "photos",    "selfie",
                                                             "picture", "pictures", "snapshot", "photograph"};
inline constexpr std::array<std::string_view, 40> kDoneWords{
    "done",      "paid",       "returned",  "signed",    "sent",    "received", "checked", "present",
    "attended",  "completed",  "finished",  "developed", "ready",   "packed",   "loaded",  "approved",
    "confirmed", "collected",  "delivered", "booked",    "ticked",  "fed",      "watered", "cleaned",
    "tested",    "washed",     "posted",    "invoiced",  "banked",  "settled",  "cleared", "passed",
    "absent",    "vaccinated", "wormed",    "serviced",  "replied", "thanked",  "consent", "frail"};
inline constexpr std::array<std::string_view, 8> kDayWords{"day",      "days",      "weekday",     "weekdays",
                                                           "week_day", "which_day", "day_of_week", "day_of_the_week"};
inline constexpr std::array<std::string_view, 3> kTickFirstPieces{"is", "has", "have"};
// First pieces that keep a "<x>_<done word>" column as text ("date_paid").
inline constexpr std::array<std::string_view, 11> kNotTickFirstPieces{"by",   "to",   "who",  "day",  "how",   "not",
                                                                      "date", "when", "time", "last", "amount"};

// Each column object's "holds" corrected by its name's key; nothing else of
// an object changes.
void fix_column_holds(std::vector<core::json::Value>& columns);
// Keeps the columns whose key is wanted, and those whose key is not unwanted.
void keep_wanted_columns(std::vector<core::json::Value>& columns, std::span<const std::string> wanted,
                         std::span<const std::string> unwanted);
// With the flag set, drops the columns whose name is_total_key accepts.
void columns_without_total_names(std::vector<ColumnSpec>& columns, bool drop_totals);

}  // namespace quorvel::builder
