#pragma once
// The model bodies of the engine's jobs on a person's own material: reading a
// picture's text and the small jobs a tool page asks for, with the limits
// they put on what they send.

#include <cstddef>
#include <string>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "quorvel/core/error.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::engine {

class ModelAccess;

// A picture's data URL longer than this is refused before it is sent: the
// whole picture travels inside one JSON body.
inline constexpr std::size_t kMaxPictureBytes = 20u * 1024u * 1024u;
inline constexpr std::string_view kPictureTooLargeText =
    "The picture is too large to read: pictures of up to 20 MB can be read.";

inline constexpr std::string_view kPicturePrompt =
    "Copy out every word and number you can read in this picture, line by line, exactly as written. For a receipt "
    "or an invoice include the shop or supplier, the date, each item with its price, and the total. Do not describe "
    "the picture and do not add anything that is not written in it. If nothing in it can be read, reply with the "
    "single word NOTHING.";

// ---- small jobs inside a tool

// Longest lists a small job sends, and the longest entry of them; larger
// tasks are refused before anything is sent.
inline constexpr std::size_t kMaxSmallJobEntries = 40;
inline constexpr std::size_t kMaxSmallJobEntryChars = 200;

// The system prompt of a job for its trimmed "with", or none for a job that
// is none of the nine (or "rework" with no way to rework).
std::optional<std::string> small_job_prompt(std::string_view job, std::string_view with);
// The task's "text", trimmed (empty when absent or not a string).
std::string task_text(const core::json::Value& task);
// The task's "fields": trimmed, non-empty strings in order.
std::vector<std::string> task_fields(const core::json::Value& task);
// One small job on a person's text: the reply object for the page, or an
// Inference error with the job's own sentence.
boost::asio::awaitable<core::Result<core::json::Value>> run_in_tool_job(ModelAccess& engine,
                                                                        const core::json::Value& task);

// The text the model reads in the picture (a data URL, passed on as it
// stands), trimmed and never empty; every failure is an Inference error with
// one of the job's sentences.
boost::asio::awaitable<core::Result<std::string>> read_picture_text(ModelAccess& engine, std::string_view picture);

}  // namespace quorvel::engine
