#pragma once
// The system prompts of the wiring questions about letters, content of a
// part's own and buttons, each a fixed text sent unchanged with its question.

#include <string_view>

namespace quorvel::builder {

// letter_wording: a letter's template with gaps named by the list's columns.
extern const std::string_view kLetterWordingPrompt;
// own_or_each_row: is a part's own content kept once or for each row?
extern const std::string_view kOwnOrEachRowPrompt;
// button_actions: one or two actions a button runs when pressed.
extern const std::string_view kButtonActionsPrompt;
// sends_fits: is sending to this service what the button is for?
extern const std::string_view kSendsFitsPrompt;
// source_fits: does this source give what the button fetches?
extern const std::string_view kSourceFitsPrompt;

}  // namespace quorvel::builder
