#pragma once
// Finders that pick a column from a list of names by its words, and tests of
// whether a text names a column or a column holds money or an end date. The
// columns are visited in order and the first that passes is the answer (a
// view into the caller's names, or an owned copy where said); where a finder
// has a word table, all of a column's pieces meet all of the table's words
// before the next column is visited, so column order alone decides.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quorvel/builder/words/builder_list.hpp"

namespace quorvel::builder {

inline constexpr std::array<std::string_view, 8> kGroupingWords{"category", "kind",  "type",   "heading",
                                                                "group",    "under", "bucket", "label"};
inline constexpr std::array<std::string_view, 12> kClientWords{
    "client", "customer", "name", "who", "person", "guest", "member", "patient", "pupil", "student", "family", "job"};
inline constexpr std::array<std::string_view, 10> kGuestWords{"guest",    "name",   "who",    "person", "driver",
                                                              "customer", "family", "member", "client", "hirer"};
inline constexpr std::array<std::string_view, 7> kMoneyWords{"amount", "cost",  "price", "paid",
                                                             "spent",  "total", "bill"};
inline constexpr std::array<std::string_view, 14> kTallyFragments{"lap",   "load",  "count", "owe",   "amount",
                                                                  "point", "score", "tally", "total", "times",
                                                                  "visit", "goal",  "win",   "tip"};
inline constexpr std::array<std::string_view, 8> kNamingColumnNames{"job",  "name",  "item",  "what",
                                                                    "task", "title", "thing", "description"};
inline constexpr std::array<std::string_view, 12> kEndDateFragments{
    "end",    "until",    "left",         "leave",       "finish",    "close",
    "return", "received", "arrived_back", "checked_out", "check_out", "harvest"};

using Names = std::span<const std::string>;
using Words = std::span<const std::string_view>;

// ---- finders by pieces ----------------------------------------------------

std::optional<std::string_view> find_grouping_column(Names names);
std::optional<std::string_view> find_client_column(Names names, Names excluded,
                                                   std::optional<std::string_view> pass_over);
std::optional<std::string_view> find_guest_column(Names names, std::string_view pass_over, Names taken);
std::optional<std::string_view> find_money_word_column(Names names, Names excluded);
std::optional<std::string_view> find_time_named_column(Names names);
std::optional<std::string_view> find_other_time_column(Names names, std::optional<std::string_view> pass_over);
// A piece of 4 bytes or more stands in the text.
std::optional<std::string_view> find_column_word_in_text(Names names, std::string_view text);
// Not the first column, with a piece equal to a wanted word.
std::optional<std::string> find_later_column_by_words(Names names, Words wanted);
std::optional<std::string> find_free_column_by_words(Names names, Words wanted, Names taken);
std::optional<std::string> find_person_column(Names names, std::string_view payer, Names taken_a, Names taken_b,
                                              Names taken_c, Words person_words);
// The first list's columns, then the second's, by column_words_match_any.
std::optional<std::string> find_column_for_words(Names first, Names second, Words wanted);
// The column of a booked resource: a piece (s run cut) that is a wanted
// word, or a name (s run cut) that is another list's first column (cut too).
std::optional<std::string_view> find_column_by_words(Names names, Names taken, Words wanted,
                                                     std::span<const ListFirstColumn> others);
std::optional<std::string_view> find_column_by_words_after(Names names, Names taken, Words wanted,
                                                           std::span<const ListFirstColumn> others, std::size_t n);

// ---- finders by the whole name ----------------------------------------------

std::optional<std::string_view> find_total_column(Names names);
std::optional<std::string_view> find_tally_column(Names names);
std::optional<std::string_view> find_column_like_name(Names names, std::string_view name);
std::optional<std::string_view> find_column_named_in_text(Names names, std::string_view text);
const ListFirstColumn* find_column_by_stem(std::span<const ListFirstColumn> others, std::string_view word);
std::optional<std::string_view> find_other_column_named(Names names, std::size_t n, std::string_view pass_over,
                                                        std::string_view prepared);

// ---- tests ---------------------------------------------------------------------

bool text_names_column(std::string_view prepared, std::string_view name);
bool text_shares_list_word(std::string_view text, const BuilderList& list);
bool has_naming_column(Names names, std::string_view word);
bool is_money_like_column(std::span<const ColumnSpec> specs, std::string_view name);
bool is_end_date_word(std::string_view text);

// The spaced name with its trailing s run cut.
std::string spaced_singular_name(std::string_view name);

}  // namespace quorvel::builder
