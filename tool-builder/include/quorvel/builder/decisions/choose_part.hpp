#pragma once
// Which one part of the parts library goes into one place on a tool's page,
// given what the person wants there: its kind, a title and, for a figure or
// a chart, which column it works on and which figure it shows.
//
// Routes, the first that answers wins: a part the words name outright; a
// plain "a table of ..."; the library search with the decision adapter and
// the model ("part_choice"); and, when the model gives no usable answer,
// the part that the words suggest by rule ("the words alone").

#include <span>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "quorvel/builder/decisions/model_access.hpp"
#include "quorvel/builder/words/builder_list.hpp"
#include "quorvel/builder/words/part_choice.hpp"

namespace quorvel::library {
struct Part;
}  // namespace quorvel::library

namespace quorvel::builder {

// What the adapter is asked (206 bytes).
inline constexpr std::string_view kPartChoiceQuestion =
    "Which part does exactly what the user wants in this place? Prefer the plain part that does only that (a table "
    "for a list of things, a big number for a total or a count) over a group of parts that does more.";

// The "part_choice" instructions, sent whole.
std::string_view part_choice_prompt();

// The user text: the tool, its table's columns ("date (date), ..."), what
// the user wants (clipped to 240 characters), the other words when there
// are any, then "PARTS:" and one "- id (name): about" line per part; every
// line ends with a line end.
std::string part_choice_user_text(std::string_view about, std::span<const ColumnSpec> columns, std::string_view need,
                                  std::span<const std::string> other_words,
                                  std::span<const library::Part* const> offered);

// `offer_all` lets every part the search finds be offered; otherwise only
// controls and visuals, and other parts (ready-made groups) only when the
// need names them. Never fails.
boost::asio::awaitable<PartChoice> choose_part(ModelAccess& engine, std::string_view about,
                                               std::span<const ColumnSpec> columns, std::string_view need,
                                               bool offer_all);

}  // namespace quorvel::builder
