#pragma once
// The texts a build hands back to the person besides the tool: notes on asks
// that no tool can meet, the better reminders note for a tool that flags
// rows, the error of a stopped build, and the one-sentence description of a
// new tool from its parts.

#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/error.hpp"
#include "quorvel/engine/service_records.hpp"

namespace quorvel::builder {

inline constexpr std::string_view kRemindersNote =
    "You asked to be reminded or warned. Quorvel does not send reminders yet: the dates are in the tool, and "
    "nothing will tell you when one comes round.";
inline constexpr std::string_view kMessagesNote =
    "You asked for messages to be sent. Quorvel does not send texts or emails yet.";
inline constexpr std::string_view kOtherDevicesNote =
    "You asked for other people to use this from their own devices. A device on the same network as this "
    "computer can open the tool: with the tool in use, press Share. It cannot be reached from outside your "
    "network.";
inline constexpr std::string_view kToScaleNote =
    "You asked for a plan drawn to scale, or things to drag into place. A tool can hold a picture of a plan and "
    "let you mark places on it; it does not draw to scale or let things be dragged about yet.";
inline constexpr std::string_view kWorkOutNote =
    "You asked for the tool to work something out or choose for you (a plan, a draw, who goes with whom). A tool "
    "keeps the lists, adds them up and flags rows; it does not plan or choose yet, so that part is yours to fill "
    "in.";
inline constexpr std::string_view kLookUpNote =
    "You asked for the tool to look something up or fetch it for you. A tool keeps what you put in it; it does "
    "not fetch things by itself yet.";
inline constexpr std::string_view kWritingNote =
    "You asked for words to be written, translated or checked for you. A tool holds what you type into it; it "
    "does not write or check text itself yet.";
// What replaces a reminders note once the tool flags its rows by rule.
inline constexpr std::string_view kFlaggedRemindersNote =
    "You asked to be reminded or warned. The rows are flagged in the table when they are due, the tool's tile on "
    "the Tools page shows how many, and Quorvel shows a notice on this computer while it is running. Nothing is "
    "sent to a phone or by email.";
inline constexpr std::string_view kBuildStoppedText = "The build was stopped. Nothing was changed.";

// One note for each kind of unmet ask the request text names, at most one a
// kind, in this order: reminders, messages, other people's devices, drawing
// to scale, working out or choosing, looking up, writing. None for a request
// that asks for none of them.
std::vector<std::string> notes_for_unmet_asks(std::string_view request_text);

// When a table of the tool flags rows by rule (a data.grid with non-empty
// props "row_rules"), every note that begins "You asked to be reminded or
// warned." becomes kFlaggedRemindersNote and, if one did, the tool is marked
// for notices on flagged rows.
void reminder_note(engine::ToolChange& tool);

// The error a build ends with when the person stopped it.
core::CoreError build_stopped_error();

// "A list of …" / "Lists of …, with …" from the tool's table titles (at most
// four), its first two figures, its charts and its row rules, cut to 150
// characters and ended with "."; replaces a present description. Nothing for
// a tool with no description, with a working-out sheet, or with no titled
// table.
void tool_outline_text(engine::ToolChange& tool);

}  // namespace quorvel::builder
