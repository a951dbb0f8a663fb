#pragma once
// A working-out sheet placed on a tool: the request test for one, turning a
// tool built as lists into a bare sheet tool, the sheet's figures in its
// part's props, the list that keeps worked-out rows, and the sheet's one-line
// summary.

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/builder/words/workings_sheet.hpp"
#include "quorvel/core/blueprint.hpp"

namespace quorvel::builder {

// A person types figures in ...
inline constexpr std::array<std::string_view, 13> kTypeInPhrases{
    " type in", " types in", " typing in", " put in",  " puts in",   " punch in", " key in",
    " plug in", " tap in",   " enter ",    " fill in", " i give it", " feed in"};
// ... and is given an answer worked out from them.
inline constexpr std::array<std::string_view, 25> kWorkedOutAnswerPhrases{
    " get ",          " gets ",      " tell me",   " tells me",   " be told",      " told how",     " work out",
    " works out",     " worked out", " give me",   " gives me",   " see how many", " see how much", " know how many",
    " know how much", " comes to",   " calculate", " calculates", " i want the ",  " and i want ",  " want it to ",
    " show me",       " shows me",   " it gives",  " have it "};

// True for " calculator", or for a typing phrase together with an answer
// phrase, in the request words (lower-cased, one blank at each end).
bool asks_to_type_and_work_out(std::string_view request_words);

// Removes the tables, every other part (but the headings, banners, cards,
// callouts, dividers and sheets) bound to or reading one of their lists, the
// lists' rows, every heading after the first and the pages (and each part's
// "page"). Answers the removed parts' titles in their order.
std::vector<std::string> drop_lists_for_sheet(core::AppBlueprint& tool);

// Writes "given" and "results" into the sheet part's props and lets the part
// grow (never shrink) to fit its figures: rows (m + 3) / 3 held between 2 and
// 6, m the larger of the given figures and twice the results.
void set_workings_props(core::WidgetNode& sheet_part, std::span<const GivenFigure> given,
                        std::span<const ResultFigure> results);

// Adds the list that keeps worked-out rows ("kept_workings", or
// "kept_workings_2" and on when a part is bound to that already), its table
// right after the sheet part, an empty row array for it, and the sheet's
// "keep". Nothing when no part has the sheet's id.
void add_kept_workings_list(core::AppBlueprint& tool, std::string_view sheet_id, std::string_view title,
                            std::span<const GivenFigure> given, std::span<const ResultFigure> results);

// "Works out {results} from {typed-in figures}." with at most four names of
// each, lower-cased.
std::string workings_summary_line(std::span<const GivenFigure> given, std::span<const ResultFigure> results);

}  // namespace quorvel::builder
