#pragma once
// The model bodies of the engine's jobs that are not constrained JSON
// requests of their own module: reading a picture's text, and the limits
// every job puts on what it sends.

#include <cstddef>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "quorvel/core/error.hpp"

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

// The text the model reads in the picture (a data URL, passed on as it
// stands), trimmed and never empty; every failure is an Inference error with
// one of the job's sentences.
boost::asio::awaitable<core::Result<std::string>> read_picture_text(ModelAccess& engine, std::string_view picture);

}  // namespace quorvel::engine
