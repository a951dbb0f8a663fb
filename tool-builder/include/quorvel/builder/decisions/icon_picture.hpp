#pragma once
// The picture on a tool's icon: one glyph of the built-in glyph list, for
// the tool's name and what it is for.
//
// Without a model the word stems of the name alone decide. With one: the
// model proposes a few everyday nouns ("icon_pictures"), the nouns, the name
// and what the tool is for are matched against the glyph list (at most ten
// candidates), and when two or more remain the decision adapter picks one
// (whatever its probability), else the model does ("icon_choice"). Every
// failed step falls back to the next rule; the worst outcome is no icon.
// The engine's icon operation and the builder's icon step both choose here.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "quorvel/builder/decisions/model_access.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/builder/words/prompt_lines.hpp"

namespace quorvel::builder {

inline constexpr std::string_view kIconPicturesPrompt =
    "You pick pictures for the icons of tools in Quorvel, a desktop app. You get a tool's name and what it is for. "
    "Reply with JSON only.\n"
    "\n"
    "\"pictures\": 3 to 6 single everyday nouns. Each is a thing that can be drawn as a simple picture and would "
    "make a person think of this tool. Things only (book, clock, hammer, dog, coin, calendar, house), never ideas "
    "(tracking, management, record).\n"
    "\n"
    "Examples.\n"
    "\n"
    "A tool called \"Piano lessons\". The pupils I teach, their lessons and what each has paid.\n"
    "{\"pictures\":[\"piano\",\"music\",\"teacher\",\"book\",\"coin\"]}\n"
    "\n"
    "A tool called \"Rent and bills\". What each flatmate owes for rent, power and internet.\n"
    "{\"pictures\":[\"house\",\"coin\",\"receipt\",\"key\",\"wallet\"]}\n"
    "\n"
    "A tool called \"Hive inspections\". Each hive, when it was last opened and what I found.\n"
    "{\"pictures\":[\"bee\",\"honey\",\"flower\",\"box\",\"glasses\"]}";

inline constexpr std::string_view kIconChoicePrompt =
    "You choose the picture for a tool's icon in Quorvel, a desktop app. You get the tool's name, what it is for, "
    "and a short list of PICTURES, each with words for what it shows. Reply with JSON only: \"picture\" is the one "
    "that a person would most readily take to mean this tool.";

inline constexpr std::string_view kIconQuestion = "Which picture best stands for this tool on its icon?";

// Most candidates offered for one icon.
inline constexpr std::size_t kMaxIconCandidates = 10;

// `A tool called "{name, trimmed}". {about clipped to 300 characters}`: how
// the tool is introduced to the model and to the adapter.
std::string icon_tool_text(std::string_view name, std::string_view about);

// The "icon_pictures" schema: 3 to 6 strings under "pictures".
core::json::Value icon_pictures_schema();
// The "icon_choice" schema: "picture", one of the candidates' glyph names.
core::json::Value icon_choice_schema(std::span<const IconCandidate> candidates);
// The tool text, then "\nPICTURES:\n" and "- {glyph}: {words}\n" per candidate.
std::string icon_choice_user_text(std::string_view tool_text, std::span<const IconCandidate> candidates);

// The glyph matches of the nouns (best 8), then of the name (best 4), then
// of what the tool is for (best 4), each glyph once at its first place, at
// most kMaxIconCandidates.
std::vector<IconCandidate> icon_candidates(std::span<const std::string> nouns, std::string_view name,
                                           std::string_view about);

// The glyph name, or none when no glyph fits. Never fails. Choices among
// two or more candidates write an "icon" line to the build trace.
boost::asio::awaitable<std::optional<std::string>> choose_icon_picture(std::string_view name, std::string_view about,
                                                                       ModelAccess& engine);

}  // namespace quorvel::builder
