#pragma once
// The model's answers about a working-out sheet: the schemas of one given
// figure and one result, merging an answer's figures into the sheet, and the
// word tests that decide what of the answer the sheet takes (a starting
// value only when the person's words give that number, a warning only when
// they ask for one).

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/builder/words/workings_sheet.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::builder {

// A word and the numbers it stands for, in the number-word table.
struct NumberWordEntry {
  std::string_view word;
  std::array<double, 4> values;
  std::size_t count;
  double first() const { return values[0]; }
};

// The number-word table, in order; the first eleven are "two" to "twelve".
inline constexpr std::array<NumberWordEntry, 26> kNumberWordTable{{
    {"two", {2}, 1},
    {"three", {3}, 1},
    {"four", {4}, 1},
    {"five", {5}, 1},
    {"six", {6}, 1},
    {"seven", {7}, 1},
    {"eight", {8}, 1},
    {"nine", {9}, 1},
    {"ten", {10}, 1},
    {"eleven", {11}, 1},
    {"twelve", {12}, 1},
    {"half", {0.5}, 1},
    {"double", {2}, 1},
    {"twice", {2}, 1},
    {"week", {7}, 1},
    {"weekly", {7}, 1},
    {"fortnight", {14}, 1},
    {"fortnightly", {14}, 1},
    {"month", {30, 31, 28}, 3},
    {"monthly", {30, 31}, 2},
    {"quarter", {90, 91, 92, 0.25}, 4},
    {"quarterly", {90, 91, 92}, 3},
    {"year", {365, 366}, 2},
    {"yearly", {365}, 1},
    {"annual", {365}, 1},
    {"annually", {365}, 1},
}};

// Numbers a formula may use without the words giving them.
inline constexpr std::array<double, 12> kCommonConstants{100, 1000, 60, 24, 7, 12, 52, 365, 2, 10000, 1000000, 3600};

// Phrases that ask to be warned at a limit.
inline constexpr std::array<std::string_view, 23> kWarnLimitPhrases{
    " warn",     " alert",     " tell me if",   " tell me when", " let me know if", " let me know when",
    " flag ",    " too ",      " more than",    " higher than",  " over ",          " above ",
    " exceed",   " less than", " lower than",   " under ",       " below ",         " shallower",
    " at least", " at most",   " no more than", " no less than", " limit"};

// The JSON schemas of one given figure and one result; with the change flag
// the result also carries "sum_changes".
std::pair<core::json::Value, core::json::Value> workings_schema(bool change);

// What an answer did to the sheet's figures.
struct WorkingsPlanKeys {
  std::vector<std::string> touched_given_keys;  // added or given a new value, in that order
  std::vector<std::string> named_result_keys;   // named by the answer, new or not, in its order
};

// Merges the answer's "given" and "results" into the two lists (empty for a
// new sheet, the sheet's lists for a change). A starting value is taken only
// when the request gives that number; a warning only when the request asks
// for one and its limit is a given figure. At most 14 given figures and 12
// results; a key already on the sheet is never added twice.
WorkingsPlanKeys parse_workings_plan(const core::json::Value& answer, std::vector<GivenFigure>& given,
                                     std::vector<ResultFigure>& results, std::string_view request, bool new_sheet);

// Whether the request's words give the number (its size, not its sign): as
// written, as a percentage (15% for 0.15, 10% more for 1.1), as a number
// word, as a percentage in words, or as a span of weeks, months or years.
bool words_mention_number(double x, std::string_view request);

// Whether the request asks to be warned, alerted or told about a limit.
bool mentions_warn_limit(std::string_view request);

// Whether a number a formula uses is accounted for: the words give it (or,
// below 1, its percentage or the percentage off), it is a common constant,
// or it is 11 with the request speaking of GST.
bool mentions_gst(double x, std::string_view request);

}  // namespace quorvel::builder
