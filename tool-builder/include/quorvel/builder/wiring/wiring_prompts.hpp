#pragma once
// The system prompts of the wiring pass's questions, each fixed text sent
// unchanged with its question.

#include <string_view>

namespace quorvel::builder {

// paste_splits: does one pasted text hold many rows?
extern const std::string_view kPasteSplitsPrompt;
// second_list_belongs: is each row of the second list about one row of the first?
extern const std::string_view kSecondListBelongsPrompt;
// card_columns: which columns a card shows at once and which it keeps back.
extern const std::string_view kCardColumnsPrompt;
// board_stages: a board's stages and the column that holds them.
extern const std::string_view kBoardStagesPrompt;

}  // namespace quorvel::builder
