#pragma once
// The wiring pass's fall-backs: each takes the optional result of a search
// and gives it back unchanged when present; only when it is absent does it
// take a default name, pick the first suitable column or list, or add a
// column to the list being wired (appending to `added`).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/builder/words/builder_list.hpp"

namespace quorvel::builder {

// What a booking chart books, in the order they are tried.
inline constexpr std::array<std::string_view, 30> kResourceWords{
    "unit",     "room",    "car",   "vehicle", "cabin",   "site",      "court", "boat",   "bike",  "hall",
    "desk",     "machine", "van",   "ute",     "trailer", "table",     "lane",  "pitch",  "item",  "tool",
    "resource", "what",    "chair", "stylist", "staff",   "therapist", "bay",   "studio", "tutor", "instructor"};
inline constexpr std::array<std::string_view, 5> kPlannedTimeFragments{"minute", "mins", "length", "duration", "time"};
inline constexpr std::array<std::string_view, 5> kSpentTimeFragments{"spent", "over", "taken", "actual", "used"};
inline constexpr std::array<std::string_view, 13> kDoneFragments{
    "done",      "finish", "painted", "fixed",   "complete", "found", "collected",
    "delivered", "closed", "sorted",  "cleared", "removed",  "sold"};
inline constexpr std::array<std::string_view, 6> kDurationNumberFragments{"minute",   "mins", "length",
                                                                          "duration", "time", "allow"};

// ---- defaults and added columns ------------------------------------------

std::string width_or_default(std::optional<std::string_view> name);
std::string depth_or_default(std::optional<std::string_view> name);
std::string notes_title_or_default(std::optional<std::string_view> title);
std::string date_column_or_add(std::optional<std::string_view> column, std::vector<ColumnSpec>& added);
std::string start_column_or_add(std::optional<std::string_view> column, std::vector<ColumnSpec>& added);
// The end column; else {end, text} added unless a duration column exists
// (then none, nothing added).
std::optional<std::string> end_column_or_add(std::optional<std::string_view> end,
                                             std::optional<std::string_view> duration, std::vector<ColumnSpec>& added);
// The column; else a column named for what is booked (the first other list's
// rows, a resource word of the request, or "unit"), added as text.
std::string resource_column_or_add(std::optional<std::string_view> column, std::span<const ListFirstColumn> others,
                                   std::span<const std::string_view> resource_words, std::string_view prepared,
                                   std::vector<ColumnSpec>& added);

// ---- columns picked from a list ---------------------------------------------

// The first name with a piece "date", "when" or "day" (a copy).
std::optional<std::string> date_named_column(std::optional<std::string_view> column,
                                             std::span<const std::string> names);
// The first name not taken and not `other` (each test only when given).
std::optional<std::string_view> first_free_column(std::optional<std::string_view> column,
                                                  std::span<const std::string> names,
                                                  const std::vector<std::string>* taken,
                                                  std::optional<std::string_view> other);
std::optional<std::string_view> first_column_besides(std::optional<std::string_view> column,
                                                     std::span<const std::string> names, std::string_view avoid,
                                                     std::span<const std::string> avoid_list);
// A planned time, not a time already spent.
std::optional<std::string_view> planned_time_column_or_find(std::optional<std::string_view> column,
                                                            std::span<const std::string> names);
std::optional<std::string_view> done_column_or_find(std::optional<std::string_view> column,
                                                    std::span<const std::string> names);

// ---- lists picked ------------------------------------------------------------

// The first list whose spec "date_columns" holds a string.
const BuilderList* first_list_date_column(const BuilderList* list, std::span<const BuilderList> lists);
// The first list whose spec "date_columns" is a non-empty array.
const BuilderList* first_list_with_dates(const BuilderList* list, std::span<const BuilderList> lists);
// The last list for which number_like_columns finds a column.
const BuilderList* last_list_with_numbers(const BuilderList* list, std::span<const BuilderList> lists);
std::uint8_t has_duration_number_column(const BuilderList* list);

// ---- copies of lists ---------------------------------------------------------

BuilderList list_or_clone(std::optional<BuilderList> list, const BuilderList& fallback);
std::optional<BuilderList> list_cloned(const BuilderList* list);

struct ListNames {
  std::string part_id;
  std::string key;
  std::string page;

  bool operator==(const ListNames&) const = default;
};
std::optional<ListNames> list_names_cloned(const BuilderList* list);

}  // namespace quorvel::builder
