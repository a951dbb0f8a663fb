#pragma once
// The note droppers: a later build step that covers an ask after all takes
// back the note written about it, recognised by its exact opening words.
// Each removes, in place, every note that starts with its prefix (byte for
// byte: nothing is lower-cased or trimmed unless said).

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::builder {

inline constexpr std::string_view kWritingNotePrefix = "You asked for words to be written, translated or checked";
inline constexpr std::string_view kWorkOutOrChooseNotePrefix = "You asked for the tool to work something out or choose";
inline constexpr std::string_view kPlanToScaleNotePrefix = "You asked for a plan drawn to scale";
inline constexpr std::string_view kLookUpNotePrefix = "You asked for the tool to look something up or fetch it";
inline constexpr std::string_view kReminderNotePrefix = "You asked to be reminded or warned";
inline constexpr std::array<std::string_view, 3> kWorkOutNotePrefixes = {
    "You asked for the tool to work something out", "Quorvel could not tell how to work out", "Check the sum:"};
inline constexpr std::string_view kButtonNotePrefix = "You asked for a button";
// Words that, in a lower-cased button note, name what a rule-wired button does.
inline constexpr std::array<std::string_view, 6> kButtonActionNoteWords = {" load ", " click", " measure",
                                                                           " trace", " stamp", " save the"};

void drop_writing_notes(std::vector<std::string>& notes);
void drop_work_out_or_choose_notes(std::vector<std::string>& notes);
void drop_plan_to_scale_notes(std::vector<std::string>& notes);
void drop_look_up_notes(std::vector<std::string>& notes);
void drop_reminder_notes(std::vector<std::string>& notes);
// Any of kWorkOutNotePrefixes.
void drop_work_out_notes(std::vector<std::string>& notes);
// For any of the titles t: "You asked for a button, “t”" or "You asked for "
// + t lower-cased + " to be fetched".
void drop_button_and_fetch_notes(std::vector<std::string>& notes, std::span<const std::string> titles);
// kButtonNotePrefix, when the note lower-cased also holds one of
// kButtonActionNoteWords.
void drop_button_action_notes(std::vector<std::string>& notes);
// The caller's own prefix.
void remove_texts_starting_with(std::vector<std::string>& notes, std::string_view prefix);

}  // namespace quorvel::builder
