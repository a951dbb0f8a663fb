#pragma once
// Around the model decisions: the build-trace lines of the part choice and
// the ready-made group fit, the part choice made from the words alone, the
// test over a big number's proposed rows, prompt inputs, and the note of a
// change request that changed nothing.

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "quorvel/builder/words/part_choice.hpp"
#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/service_records.hpp"

namespace quorvel::builder {

// The words with which a person says they will change the tool by hand.
inline constexpr std::array<std::string_view, 13> kByHandPhrases{
    " let me change",     " let me move",  " let me edit",        " let me fix", " let me correct",
    " change it by hand", " change one",   " move one",           " by hand",    " change it myself",
    " fix it myself",     " let me alter", " let me put it under"};
inline constexpr std::string_view kTableTypingNote =
    "Nothing needed adding for that: any box in a table can be changed by typing over what it says, and the change "
    "is kept.";
inline constexpr std::string_view kNothingChangedNote =
    "Nothing was changed: Quorvel could not tell what to change from that. Say it another way, or select the part "
    "and write what it should do in its note.";
// The reasons the group fit gives for keeping the stored texts.
inline constexpr std::string_view kFitAnswerMisfit = "the answer did not fit the group";
inline constexpr std::string_view kFitNoAnswer = "the model gave no answer";

// Traces the step "choose" with "chosen" and "chosen_by" set.
void trace_choice(const core::json::Value& fields, std::string_view chosen, std::string_view chosen_by);
// The part kind and figure that the words pick, traced as chosen by "the words alone".
PartChoice trace_words_alone_choice(std::string_view words, const core::json::Value& fields);
// Whether a proposed row test ("when", "column") must not be kept for a big
// number that adds up `column` (empty for a count): "past" when the part's
// title says "since", "today" when the title does not name the present
// moment (`counts_today`), "filled" on the column it adds up.
bool metric_test_misfits(std::string_view column, const core::WidgetNode& part, bool counts_today,
                         const core::json::Value& rows);
std::string worked_out_prompt_input(std::string_view tool, std::string_view work_out,
                                    std::span<const std::string> number_columns,
                                    std::span<const std::string> date_columns);
std::string join_with_commas(std::span<const std::string> texts, bool reverse);
// Traces the step "fit" with "part", "words" (240 characters), "stored" and
// "used_as_stored".
void trace_group_fit(std::string_view part, std::string_view words, std::span<const std::string> stored,
                     std::string_view reason);
// The result with the parts as they were and the note that says why nothing
// changed appended.
core::ToolChange nothing_changed_note(std::span<const core::WidgetNode> before, std::string_view request,
                                      core::ToolChange result);

}  // namespace quorvel::builder
