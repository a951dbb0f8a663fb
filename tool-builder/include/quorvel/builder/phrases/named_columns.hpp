#pragma once
// A request's words tied to a tool's columns and parts: the one figure
// column a phrase speaks of, the subject of "a table of …", the short list
// of library parts offered for some words, and the kind of a column a
// change adds.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/json.hpp"
#include "quorvel/library/records.hpp"

namespace quorvel::builder {

// Stems that never tie a phrase to a column.
inline constexpr std::array<std::string_view, 20> kFillerStems{"thi",   "month",  "week",  "year", "per", "of",   "the",
                                                               "total", "number", "count", "time", "a",   "each", "so",
                                                               "far",   "in",     "to",    "date", "day", "all"};
// Phrases after which a word is what is counted.
inline constexpr std::array<std::string_view, 3> kCountingPhrases{"how many ", "number of ", "count of "};
// A "table of" phrase that asks for another kind of view.
inline constexpr std::array<std::string_view, 12> kOtherViewPhrases{
    "side by side", "compare", "comparison", "calendar",  "timeline",  "board",
    " map",         "chart",   "tick",       "checklist", "by status", "ranked"};
// The subject of a "table of" phrase ends where one of these begins.
inline constexpr std::array<std::string_view, 9> kTableSubjectEnds{" with ",  " and ",  ", ",    ": ",  " showing ",
                                                                   " where ", " that ", " for ", " by "};
// Words that make a new column hold a number ...
inline constexpr std::array<std::string_view, 8> kNumberKindPhrases{
    "out of ten", "out of 10", "out of five", "out of 5", "from 1 to", "from one to", "how many", "number of"};
// ... a tick (when the column's name stands in the words) ...
inline constexpr std::array<std::string_view, 5> kTickKindPhrases{" tick", "mark ", "whether ", "yes or no", "flag "};
// ... or writing, which keeps the caller's kind.
inline constexpr std::array<std::string_view, 8> kWritingKindWords{" write",  " note", " notes",    " words",
                                                                   " space ", " box ", " describe", " comment"};
// Column keys that hold a tick by their name alone.
inline constexpr std::array<std::string_view, 20> kTickColumnKeys{
    "away",     "sold",      "hard",      "told",      "known",     "wrong",       "spare",
    "closed",   "learnt",    "urgent",    "learned",   "arrived",   "starred",     "favorite",
    "left_out", "attention", "practised", "practiced", "favourite", "weekend_only"};

// The name of the one number or money column (JSON {name, holds}) a piece
// of whose name the phrase says; with "how many"/"number of"/"count of" the
// counted word must be that column's or "time"/"total". None otherwise.
std::optional<std::string> columns_named_by_words(std::string_view phrase, std::span<const core::json::Value> columns);

// "Birthdays" for "a table of birthdays with names and dates": one to three
// words, not a table of contents nor another kind of view.
std::optional<std::string> table_phrase_parts(std::string_view phrase);

// The offered parts mixed with what the library search finds for the
// words: some of the offered first, then found ones, then the rest of the
// offered, up to 10 less the always-offered ones (at least 2), then those.
std::vector<const library::Part*> library_parts_for_words(std::vector<const library::Part*> offered,
                                                          std::span<const std::string> words);

// "number", "tick" or none for a column a change adds, read from the words
// around its name (or, with `whole_text` and the name not there, from all
// of them), else from its name.
std::optional<std::string> column_kind_from_words(std::string_view change_words, std::string_view column_name,
                                                  bool whole_text);

}  // namespace quorvel::builder
